// Runs quorvel-count on recordings of the simulated sensor and on its live devices: the outputs
// against the sensor's ground truth, against raw mode on the same frames, and against each other.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"
#include "tests/count/pipeline_runner.h"
#include "tests/count/tool_runner.h"
#include "tests/support/frame_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 90;  // 3 s at 30 frames per second
constexpr double kActivity = 20.0;

class CountCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gst_init(nullptr, nullptr);
        s_dir = fs::temp_directory_path() / ("quorvel-count-capture-" + std::to_string(::getpid()));
        fs::create_directories(s_dir);
        const std::string caps = "video/x-raw,format=BGR,width=" + std::to_string(kWidth) +
                                 ",height=" + std::to_string(kHeight) + ",framerate=30/1";
        // The same seed draws the same frames twice: once into a lossless recording, once as
        // raw frames (rows of 320 BGR pixels need no padding). One streaming thread each.
        const std::string sensor =
            "quorvelsimsrc is-live=false num-buffers=" + std::to_string(kFrames) +
            " activity=" + std::to_string(kActivity) + " seed=11 min-separation=4";
        RunPipeline(sensor + " truth-location=" + (s_dir / "truth.csv").string() + " ! " + caps +
                    " ! matroskamux ! filesink location=" + (s_dir / "rec.mkv").string());
        RunPipeline(sensor + " ! " + caps + " ! filesink location=" + (s_dir / "rec.raw").string());
        RunPipeline("quorvelsimsrc is-live=false num-buffers=0 ! " + caps +
                    " ! matroskamux ! filesink location=" + (s_dir / "empty.mkv").string());
        RunPipeline("audiotestsrc num-buffers=10 ! wavenc ! filesink location=" +
                    (s_dir / "sound.wav").string());
        std::ofstream(s_dir / "text.txt") << "no video here\n";
        // White pictures of three sizes, two of each, read in turn.
        int n = 0;
        for (const char* size : {"width=32,height=24", "width=16,height=12", "width=64,height=48"})
            for (int copy = 0; copy < 2; ++copy)
                RunPipeline(std::string("videotestsrc num-buffers=1 pattern=white ! video/x-raw,") +
                            size + " ! pngenc ! filesink location=" +
                            (s_dir / ("mixed" + std::to_string(n++) + ".png")).string());
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    static std::string P(const std::string& name) { return (s_dir / name).string(); }

    static Result Run(const std::string& args) { return RunTool(args, P("err.txt")); }

    static std::string AllOutputs(const std::string& prefix) {
        return " --events " + P(prefix + "events.csv") + " --summary " +
               P(prefix + "summary.json") + " --map " + P(prefix + "map.png") + " --count-map " +
               P(prefix + "counts.png") + " --intervals " + P(prefix + "intervals.csv") +
               " --every 0.5 ";
    }

    static inline fs::path s_dir;
};

TEST_F(CountCapture, RecordingAgreesWithTruthRawModeAndItself) {
    const Result r = Run("--quiet " + AllOutputs("") + P("rec.mkv"));
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // Every impact the sensor drew, counted once at its centre.
    const std::vector<Event> events = ReadEvents(P("events.csv"));
    std::vector<Event> truth = ReadEvents(P("truth.csv"));
    ASSERT_GT(truth.size(), 30u);
    EXPECT_EQ(std::multiset<Event>(events.begin(), events.end()),
              std::multiset<Event>(truth.begin(), truth.end()));

    // The program's analysis and readout on the same frames as raw input.
    const Result raw = Run("--raw 320x240 --events " + P("raw-events.csv") + " " + P("rec.raw"));
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    EXPECT_EQ(ReadEvents(P("raw-events.csv")), events);
    EXPECT_EQ(raw.out.substr(0, raw.out.find('\n')), r.out.substr(0, r.out.find('\n')));

    const std::string summary = ReadText(P("summary.json"));
    EXPECT_EQ(JsonNumber(summary, "impacts"), static_cast<double>(events.size()));
    EXPECT_EQ(JsonNumber(summary, "frames"), kFrames);
    EXPECT_EQ(JsonNumber(summary, "width"), kWidth);
    EXPECT_NE(summary.find("\"end\": \"end of stream\""), std::string::npos);
    EXPECT_LE(JsonNumber(summary, "activity_ci95", 0), kActivity);
    EXPECT_GE(JsonNumber(summary, "activity_ci95", 1), kActivity);
    const double liveTime = JsonNumber(summary, "live_time");
    EXPECT_NEAR(liveTime, (kFrames - 1) / 30.0, 0.002);
    EXPECT_NE(r.out.find("Einschläge: " + std::to_string(events.size()) + "\n"), std::string::npos);

    // The intervals add up to the totals.
    std::ifstream intervals(P("intervals.csv"));
    std::string line;
    std::getline(intervals, line);
    EXPECT_EQ(line, "start,end,frames,impacts,rate,rate_sigma,utc,station");
    long frames = 0, impacts = 0, rows = 0;
    while (std::getline(intervals, line)) {
        double start, end;
        long f, i;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%ld,%ld", &start, &end, &f, &i), 4) << line;
        EXPECT_EQ(start, 0.5 * rows++);
        frames += f;
        impacts += i;
    }
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(frames, kFrames);
    EXPECT_EQ(impacts, static_cast<long>(events.size()));

    // The maps: white exactly at the counted centres, counts as often as they were counted.
    const QImage map(QString::fromStdString(P("map.png")));
    const QImage counts =
        QImage(QString::fromStdString(P("counts.png"))).convertToFormat(QImage::Format_Grayscale16);
    ASSERT_EQ(map.size(), QSize(kWidth, kHeight));
    ASSERT_EQ(counts.size(), QSize(kWidth, kHeight));
    std::map<std::pair<int, int>, int> perPixel;
    for (const auto& [frame, x, y] : events) ++perPixel[{x, y}];
    for (int y = 0; y < kHeight; ++y) {
        const auto* row = reinterpret_cast<const quint16*>(counts.constScanLine(y));
        for (int x = 0; x < kWidth; ++x) {
            const auto it = perPixel.find({x, y});
            const int expected = it == perPixel.end() ? 0 : it->second;
            ASSERT_EQ(qGray(map.pixel(x, y)), expected > 0 ? 255 : 0) << x << "," << y;
            ASSERT_EQ(row[x], expected) << x << "," << y;
        }
    }

    // The same recording again: the same files, byte for byte, but for the clock of the
    // analysis and the command line that named other files.
    ASSERT_EQ(Run("--quiet " + AllOutputs("again-") + P("rec.mkv")).exitCode, 0);
    for (const char* name : {"map.png", "counts.png"})
        EXPECT_EQ(ReadText(P(std::string("again-") + name)), ReadText(P(name))) << name;
    for (const char* name : {"events.csv", "intervals.csv"})
        EXPECT_EQ(WithoutLastColumn(ReadText(P(std::string("again-") + name))),
                  WithoutLastColumn(ReadText(P(name))))
            << name;
    auto withoutClock = [](const std::string& text) {
        nlohmann::json json = nlohmann::json::parse(text);
        for (const char* key : {"start_utc", "end_utc", "program", "run_id"}) json.erase(key);
        return json;
    };
    EXPECT_EQ(withoutClock(ReadText(P("again-summary.json"))), withoutClock(summary));
}

// --record keeps the analysed frames losslessly with their times and the run's clock: the
// recording analysed again gives the same files, byte for byte.
TEST_F(CountCapture, ARecordedRunAnalysedAgainGivesTheSameFiles) {
    const auto files = [](const std::string& prefix) {
        return " --events " + P(prefix + "events.csv") + " --intervals " +
               P(prefix + "intervals.csv") + " --every 0.5 --summary " +
               P(prefix + "summary.json") + " --count-map " + P(prefix + "counts.png") + " ";
    };
    // What differs in the summary is how the frames came: the source, and for raw frames the
    // end of the input, no drop count and the rate in the container's resolution (and the
    // observed time, which is taken with it, as are the intervals' rates).
    const auto same = [&](const std::string& first, const std::string& second,
                          std::vector<const char*> differ) {
        for (const char* name : {"events.csv", "counts.png"})
            EXPECT_EQ(ReadText(P(second + name)), ReadText(P(first + name))) << second << name;
        const bool sameRate = differ.empty();
        std::istringstream rowsA(ReadText(P(first + "intervals.csv"))),
            rowsB(ReadText(P(second + "intervals.csv")));
        std::string lineA, lineB;
        while (std::getline(rowsA, lineA)) {
            ASSERT_TRUE(std::getline(rowsB, lineB)) << second;
            if (sameRate || lineA.rfind("start,", 0) == 0) {
                EXPECT_EQ(lineB, lineA) << second;
                continue;
            }
            double startA, endA, rateA, startB, endB, rateB;
            long framesA, impactsA, framesB, impactsB;
            ASSERT_EQ(std::sscanf(lineA.c_str(), "%lf,%lf,%ld,%ld,%lf", &startA, &endA, &framesA,
                                  &impactsA, &rateA),
                      5);
            ASSERT_EQ(std::sscanf(lineB.c_str(), "%lf,%lf,%ld,%ld,%lf", &startB, &endB, &framesB,
                                  &impactsB, &rateB),
                      5);
            EXPECT_EQ(std::tie(startB, endB, framesB, impactsB),
                      std::tie(startA, endA, framesA, impactsA));
            EXPECT_NEAR(rateB, rateA, 1e-5 * rateA);  // written to 6 digits
        }
        EXPECT_FALSE(std::getline(rowsB, lineB)) << second;
        nlohmann::json a = nlohmann::json::parse(ReadText(P(first + "summary.json")));
        nlohmann::json b = nlohmann::json::parse(ReadText(P(second + "summary.json")));
        EXPECT_EQ(a["start_utc"], b["start_utc"]);
        differ.insert(differ.end(), {"program", "source", "source_kind", "run_id"});
        for (auto* json : {&a, &b})
            for (const char* key : differ) json->erase(key);
        EXPECT_EQ(a, b) << second;
    };

    // From a recording of the simulated sensor (its impacts against the sensor's truth above).
    ASSERT_EQ(
        Run("--quiet" + files("rec-") + "--record " + P("again.mkv") + " " + P("rec.mkv")).exitCode,
        0);
    const Result again = Run("--quiet" + files("again-rec-") + P("again.mkv"));
    ASSERT_EQ(again.exitCode, 0) << again.err;
    same("rec-", "again-rec-", {});
    EXPECT_GT(ReadEvents(P("again-rec-events.csv")).size(), 30u);

    // Raw frames of colours close to the threshold, rows of an odd length (GStreamer pads them):
    // any change of a byte would change the impacts.
    std::mt19937 rng(5);
    {
        std::ofstream out(P("odd.raw"), std::ios::binary);
        for (int n = 0; n < 40; ++n) {
            const TestFrame frame = RandomFrame(7, 5, 0.08, rng);
            out.write(reinterpret_cast<const char*>(frame.bytes.data()),
                      static_cast<std::streamsize>(frame.bytes.size()));
        }
    }
    ASSERT_EQ(Run("--quiet --raw 7x5 --fps 7" + files("raw-") + "--record " + P("odd.mkv") + " " +
                  P("odd.raw"))
                  .exitCode,
              0);
    const Result odd = Run("--quiet" + files("again-raw-") + P("odd.mkv"));
    ASSERT_EQ(odd.exitCode, 0) << odd.err;
    same("raw-", "again-raw-",
         {"end", "frames_dropped", "frame_rate", "observed_time", "observed_activity",
          "observed_activity_sigma", "observed_activity_ci95"});
    EXPECT_GT(ReadEvents(P("raw-events.csv")).size(), 40u);

    // A recording that can't be written is refused before anything is measured.
    const Result unwritable = Run("--record " + P("no/such/dir.mkv") + " " + P("rec.mkv"));
    EXPECT_EQ(unwritable.exitCode, 2);
    EXPECT_NE(unwritable.err.find("--record " + P("no/such/dir.mkv") + ": its folder"),
              std::string::npos)
        << unwritable.err;
}

// GStreamer's Matroska reader gives up at the first block of 15 MiB or more, and a 3840x2160
// frame of noise packs to more (random bytes more still): such frames go into the recording in
// parts of whole rows, joined again as it is read, so that it holds every frame and re-analyses
// to the same events (it held none of them).
TEST_F(CountCapture, A4kRecordingHoldsEveryFrameAndReanalysesToItsEvents) {
    constexpr int kWide = 3840, kHigh = 2160;
    const std::size_t bytes = std::size_t{3} * kWide * kHigh;
    {
        std::mt19937 rng(9);
        std::vector<char> frame(bytes, 0);
        std::ofstream out(P("large.raw"), std::ios::binary);
        out.write(frame.data(), static_cast<std::streamsize>(bytes));
        for (char& b : frame) b = static_cast<char>(rng());
        out.write(frame.data(), static_cast<std::streamsize>(bytes));
        std::fill(frame.begin(), frame.end(), 0);
        for (std::size_t i = 0; i + 3 <= bytes; i += 3 * 7919)  // single bright pixels
            std::fill_n(frame.begin() + static_cast<std::ptrdiff_t>(i), 3, '\xff');
        out.write(frame.data(), static_cast<std::streamsize>(bytes));
    }
    const std::string size = std::to_string(kWide) + "x" + std::to_string(kHigh);
    const Result recorded =
        Run("--quiet --max-bright-fraction 1 --raw " + size + " --events " + P("large-run.csv") +
            " --record " + P("large.mkv") + " " + P("large.raw"));
    ASSERT_EQ(recorded.exitCode, 0) << recorded.err;
    EXPECT_EQ(recorded.err.find("left out"), std::string::npos) << recorded.err;
    const Result again = Run("--quiet --max-bright-fraction 1 --summary " + P("large.json") +
                             " --events " + P("large-again.csv") + " " + P("large.mkv"));
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const nlohmann::json summary = nlohmann::json::parse(ReadText(P("large.json")));
    EXPECT_EQ(summary["width"], kWide);
    EXPECT_EQ(summary["height"], kHigh);
    EXPECT_EQ(summary["frames"], 3);
    EXPECT_EQ(summary["frames_rejected"], 0);
    EXPECT_EQ(summary["frames_dropped"], 0);
    const std::string events = WithoutLastColumn(ReadText(P("large-run.csv")));
    EXPECT_GT(events.size(), 1000u);
    EXPECT_TRUE(WithoutLastColumn(ReadText(P("large-again.csv"))) == events);
    for (const char* name : {"large.raw", "large.mkv", "large-run.csv", "large-again.csv"})
        fs::remove(P(name));
}

// The plots of a simulated run: what they draw is what the events and intervals files hold,
// and every picture decodes. With a background, the page shows the background's plots beside.
TEST_F(CountCapture, PlotsOfASimulatedRunShowItsEventsAndIntervals) {
    const Result r =
        Run("--quiet --events " + P("p-events.csv") + " --intervals " + P("p-intervals.csv") +
            " --every 0.5 --plots " + P("plots") + " " + P("rec.mkv"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json plotted = nlohmann::json::parse(ReadText(P("plots/plot-data.json")));

    // The rate plot: a point per row of the intervals file, with its rate and σ.
    std::istringstream intervals(ReadText(P("p-intervals.csv")));
    std::string line;
    std::getline(intervals, line);
    std::size_t row = 0;
    while (std::getline(intervals, line)) {
        double start, end, rate, sigma;
        long frames, impacts;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%ld,%ld,%lf,%lf", &start, &end, &frames,
                              &impacts, &rate, &sigma),
                  6)
            << line;
        const nlohmann::json& point = plotted["rate"]["points"].at(row++);
        EXPECT_EQ(point["start"].get<double>(), start);
        EXPECT_EQ(point["end"].get<double>(), end);
        EXPECT_EQ(point["impacts"].get<long>(), impacts);
        EXPECT_NEAR(point["rate"].get<double>(), rate, 1e-9 * rate);
        EXPECT_NEAR(point["sigma"].get<double>(), sigma, 1e-9 * sigma);
    }
    EXPECT_EQ(row, plotted["rate"]["points"].size());

    // The gaps: the times between consecutive events, counted in the plotted bins.
    std::vector<double> times;
    std::istringstream events(ReadText(P("p-events.csv")));
    std::getline(events, line);
    std::vector<Event> where;
    std::map<std::string, std::vector<long>> pixelsPerShape;
    while (std::getline(events, line)) {
        long frame, pixels;
        double time;
        int x, y;
        ASSERT_EQ(std::sscanf(line.c_str(), "%ld,%lf,%d,%d,%ld", &frame, &time, &x, &y, &pixels),
                  5);
        times.push_back(time);
        where.emplace_back(frame, x, y);
        const std::string shape = line.substr(0, line.rfind(','));
        pixelsPerShape[shape.substr(shape.rfind(',') + 1)].push_back(pixels);
    }
    // The sizes: each shape's pixels in the plotted bins.
    ASSERT_EQ(plotted["sizes"].size(), pixelsPerShape.size());
    for (const auto& [shape, pixels] : pixelsPerShape) {
        const nlohmann::json& h = plotted["sizes"][shape]["pixels"];
        const auto sizeEdges = h["edges"].get<std::vector<double>>();
        std::vector<long> perBin(sizeEdges.size() - 1, 0);
        for (long p : pixels)
            ++perBin[std::upper_bound(sizeEdges.begin(), sizeEdges.end(), p) - sizeEdges.begin() -
                     1];
        EXPECT_EQ(h["counts"].get<std::vector<long>>(), perBin) << shape;
    }
    const auto edges = plotted["gaps"]["edges"].get<std::vector<double>>();
    std::vector<long> counts(edges.size() - 1, 0);
    long beyond = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double gap = times[i] - times[i - 1];
        const auto bin = std::upper_bound(edges.begin(), edges.end(), gap) - edges.begin() - 1;
        if (bin >= 0 && bin < static_cast<long>(counts.size()))
            ++counts[static_cast<std::size_t>(bin)];
        else
            ++beyond;
    }
    EXPECT_EQ(plotted["gaps"]["counts"].get<std::vector<long>>(), counts);
    EXPECT_EQ(plotted["gaps"]["beyond"].get<long>(), beyond);
    // The exponential's rate: the impacts over the time the 90 frames observed.
    EXPECT_NEAR(plotted["gaps"]["rate"].get<double>(), times.size() / (90 / 30.0), 0.01);

    // The map: each event in the bin of its pixel.
    const int bin = plotted["map"]["bin_size"];
    const int columns = plotted["map"]["columns"];
    std::vector<long> map(static_cast<std::size_t>(columns) * plotted["map"]["rows"].get<int>(), 0);
    for (const auto& [frame, x, y] : where) ++map[(y / bin) * columns + x / bin];
    EXPECT_EQ(plotted["map"]["counts"].get<std::vector<long>>(), map);

    for (const char* name : {"rate", "gaps", "map", "pixels", "grey_sum"}) {
        EXPECT_FALSE(QImage(QString::fromStdString(P("plots/") + name + ".png")).isNull()) << name;
        EXPECT_NE(ReadText(P("plots/") + name + ".svg").find("</svg>"), std::string::npos) << name;
    }

    // A background run with plots of its own, then the source against it: side by side.
    ASSERT_EQ(Run("--quiet --raw 320x240 --summary " + P("bg-plots.json") + " --plots " +
                  P("bg-plots") + " " + P("rec.raw"))
                  .exitCode,
              0);
    ASSERT_EQ(Run("--quiet --background " + P("bg-plots.json") + " --plots " + P("net-plots") +
                  " --summary " + P("net-summary.json") + " " + P("rec.mkv"))
                  .exitCode,
              0);
    const std::string page = ReadText(P("net-plots/index.html"));
    EXPECT_NE(page.find("src=\"../bg-plots/gaps.svg\""), std::string::npos) << page;
    EXPECT_NE(page.find("decision threshold"), std::string::npos);
    // The background's rates on the source's scale beside the source's, and the net rate: each
    // interval's rate less the background's activity, against the net activity of the summary.
    EXPECT_NE(page.find("src=\"background_rate.svg\""), std::string::npos) << page;
    EXPECT_NE(page.find("src=\"net_rate.svg\""), std::string::npos) << page;
    const nlohmann::json net = nlohmann::json::parse(ReadText(P("net-plots/plot-data.json")));
    const nlohmann::json bg = nlohmann::json::parse(ReadText(P("bg-plots/plot-data.json")));
    EXPECT_EQ(net["background_rate"]["scale"], net["rate"]["scale"]);
    const double background = bg["impacts"].get<double>() / bg["observed_time"].get<double>();
    // Rates are written to 6 significant digits.
    EXPECT_NEAR(net["background_rate"]["activity"].get<double>(), background, 1e-5 * background);
    const nlohmann::json& points = net["net_rate"]["points"];
    ASSERT_EQ(points.size(), net["rate"]["points"].size());
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_NEAR(points[i]["rate"].get<double>(),
                    net["rate"]["points"][i]["rate"].get<double>() - background,
                    1e-5 * (net["rate"]["points"][i]["rate"].get<double>() + background))
            << i;
    const nlohmann::json summary = nlohmann::json::parse(ReadText(P("net-summary.json")));
    EXPECT_NEAR(net["net_rate"]["activity"].get<double>(),
                summary["background"]["net_activity"].get<double>(), 1e-9);  // both rounded
    for (const char* name : {"net_rate", "background_rate"})
        EXPECT_FALSE(QImage(QString::fromStdString(P("net-plots/") + name + ".png")).isNull())
            << name;
}

TEST_F(CountCapture, DurationStopsAfterTheFirstFramePastIt) {
    const Result r = Run("--seconds 1 --summary " + P("short.json") + " " + P("rec.mkv"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string summary = ReadText(P("short.json"));
    // Frame 30 lies at 1.000 s, not past it; frame 31 at 1.033 s is the last one counted.
    EXPECT_EQ(JsonNumber(summary, "frames"), 32);
    EXPECT_NEAR(JsonNumber(summary, "live_time"), 31 / 30.0, 0.002);
    EXPECT_NE(summary.find("\"end\": \"duration\""), std::string::npos);
    EXPECT_NE(r.out.find("Zeit: 1.033 sec\n"), std::string::npos) << r.out;
}

TEST_F(CountCapture, BadInputsSayWhatIsWrongAndFail) {
    std::ofstream(P("broken.json")) << "{\"impacts\": 3";
    const std::string recording = ReadText(P("rec.mkv"));
    struct {
        std::string args;
        int exitCode;
        const char* message;
    } const cases[] = {
        {"--device 'No such camera'", 1, "no video input device 'No such camera'"},
        {"--device 99", 1, "no video input device '99'"},
        {P("missing.mkv"), 1, "cannot open"},
        {P("text.txt"), 1, "no video from"},
        {P("sound.wav"), 1, "no video from"},
        {"--uri nosuchscheme://x", 1, "no source can read"},
        {P("empty.mkv") + " --summary " + P("empty.json"), 1, "gave no frame"},
        {"--background " + P("broken.json") + " " + P("rec.mkv"), 2, "background summary"},
        {"--summary " + P("no/such/dir.json") + " " + P("rec.mkv"), 2, "does not exist"},
        // The recording itself as an output, by its path or its URI: refused, left as it was.
        {P("rec.mkv") + " --summary " + P("rec.mkv"), 2, "is the same file as the input"},
        {"--uri file://" + P("rec.mkv") + " --events " + P("rec.mkv"), 2,
         "is the same file as the input"},
        // 30 frames a second: a 10 ms interval would hold no frame.
        {P("rec.mkv") + " --intervals " + P("i.csv") + " --every 0.01", 2,
         "shorter than one frame"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    }
    EXPECT_EQ(ReadText(P("rec.mkv")), recording);
    EXPECT_FALSE(fs::exists(P("i.csv")));
    // A part of a name that several simulated sensors share is no choice: refused with them.
    const Result several = Run("--device 'SIMULATED sensor 640'");
    EXPECT_EQ(several.exitCode, 2);
    EXPECT_NE(several.err.find("several video input devices match 'SIMULATED sensor 640'"),
              std::string::npos)
        << several.err;
    EXPECT_NE(several.err.find(": Quorvel simulated sensor 640x480 60 fps"), std::string::npos);
    EXPECT_EQ(several.err.find("1280x720"), std::string::npos) << several.err;

    // What was measured is still written: no frames, but a summary that says so.
    EXPECT_EQ(JsonNumber(ReadText(P("empty.json")), "frames"), 0);
}

// A recording broken off (the first part of a file whose container declares 10 s) is counted up
// to where it ends, with a warning and an end of its own. An AVI cut off has lost its index, and
// GStreamer gives the length of what is left: its headers' frame count tells.
TEST_F(CountCapture, ARecordingCutShortSaysSo) {
    for (const std::string muxer : {"matroskamux", "avimux"}) {
        const std::string extension = muxer == "avimux" ? ".avi" : ".mkv";
        const std::string whole = P("ten-seconds" + extension);
        const std::string cut = P("cut" + extension);
        RunPipeline(
            "quorvelsimsrc is-live=false num-buffers=300 seed=2 ! "
            "video/x-raw,format=BGR,width=64,height=48,framerate=30/1 ! " +
            muxer + " ! filesink location=" + whole);
        const std::string bytes = ReadText(whole);
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
        const Result r = Run("--quiet --summary " + P("cut.json") + " " + cut);
        EXPECT_EQ(r.exitCode, 0) << muxer << ": " << r.err;
        EXPECT_NE(r.err.find("container declares 10.000 s; it seems cut short"), std::string::npos)
            << muxer << ": " << r.err;
        const std::string summary = ReadText(P("cut.json"));
        EXPECT_NE(summary.find("\"end\": \"cut short\""), std::string::npos)
            << muxer << ": " << summary;
        EXPECT_LT(JsonNumber(summary, "frames"), 150) << muxer;
        // The whole recording is no warning.
        const Result full = Run("--quiet --summary " + P("whole.json") + " " + whole);
        EXPECT_EQ(full.exitCode, 0) << muxer << ": " << full.err;
        EXPECT_EQ(full.err.find("cut short"), std::string::npos) << muxer << ": " << full.err;
        EXPECT_NE(ReadText(P("whole.json")).find("\"end\": \"end of stream\""), std::string::npos)
            << muxer;
    }
}

// Recordings that store 24-bit rows tight, at widths whose rows GStreamer would pad to 4 bytes
// (and 1279: a width at which the tight frame is no multiple of 4 bytes either), count exactly
// as the same frames given raw: the same events, count map and crops, and a recording of the run
// that is analysed again gives those events once more. QuickTime's muxer takes frames of 16 × 16
// pixels and more.
TEST_F(CountCapture, TightRowsOfAnyWidthCountAsTheirRawFrames) {
    const auto files = [](const std::string& dir) {
        std::map<std::string, std::string> bytes;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            bytes[entry.path().filename().string()] = ReadText(entry.path().string());
        return bytes;
    };
    constexpr int kRows = 16;
    struct Container {
        const char* format;
        const char* mux;
        const char* extension;
    } const containers[] = {
        {"bgr", "matroskamux", "mkv"}, {"rgb", "matroskamux", "mkv"}, {"rgb", "qtmux", "mov"}};
    std::mt19937 rng(5);
    for (const int width : {1, 3, 17, 641, 1279}) {
        const std::string name = "tight" + std::to_string(width);
        {
            std::ofstream bgr(P(name + ".bgr"), std::ios::binary);
            std::ofstream rgb(P(name + ".rgb"), std::ios::binary);
            for (int n = 0; n < 4; ++n) {
                TestFrame frame = RandomFrame(width, kRows, 0.05, rng);
                frame.SetWhite(width - 1, n);  // the last byte of a row, in every frame
                bgr.write(reinterpret_cast<const char*>(frame.bytes.data()),
                          static_cast<std::streamsize>(frame.bytes.size()));
                for (std::size_t i = 0; i < frame.bytes.size(); i += 3)
                    std::swap(frame.bytes[i], frame.bytes[i + 2]);
                rgb.write(reinterpret_cast<const char*>(frame.bytes.data()),
                          static_cast<std::streamsize>(frame.bytes.size()));
            }
        }
        const std::string size = std::to_string(width) + "x" + std::to_string(kRows);
        // Random frames, 5 % bright: no light leak.
        const Result raw = Run("--raw " + size + " --max-bright-fraction 1 --events " +
                               P(name + "-raw.csv") + " --count-map " + P(name + "-raw.png") +
                               " --crops " + P(name + "-raw-crops") + " " + P(name + ".bgr"));
        ASSERT_EQ(raw.exitCode, 0) << raw.err;
        const std::vector<Event> expected = ReadEvents(P(name + "-raw.csv"));
        ASSERT_FALSE(expected.empty());
        for (const Container& c : containers) {
            if (width < 16 && std::string(c.mux) == "qtmux") continue;
            const std::string recording = P(name + c.format + "." + c.extension);
            RunPipeline("filesrc location=" + P(name + "." + c.format) +
                        " ! rawvideoparse framerate=30/1 width=" + std::to_string(width) +
                        " height=" + std::to_string(kRows) + " format=" + c.format +
                        " plane-strides=<" + std::to_string(3 * width) + "> ! " + c.mux +
                        " ! filesink location=" + recording);
            // FFV1 encodes frames 2 pixels wide and more.
            const bool record = width > 1;
            const std::string again = P(name + "-again.mkv");
            const std::string crops = P(name + c.format + c.extension + "-crops");
            const Result r =
                Run("--quiet --max-bright-fraction 1 --events " + P(name + "-rec.csv") +
                    " --count-map " + P(name + "-rec.png") + " --crops " + crops +
                    (record ? " --record " + again : "") + " " + recording);
            ASSERT_EQ(r.exitCode, 0) << recording << ": " << r.err;
            EXPECT_EQ(ReadEvents(P(name + "-rec.csv")), expected) << recording;
            EXPECT_EQ(r.out.substr(0, r.out.find('\n')), raw.out.substr(0, raw.out.find('\n')));
            EXPECT_EQ(ReadText(P(name + "-rec.png")), ReadText(P(name + "-raw.png"))) << recording;
            EXPECT_TRUE(files(crops) == files(P(name + "-raw-crops"))) << recording;
            if (!record) continue;
            const Result re = Run("--quiet --max-bright-fraction 1 --events " +
                                  P(name + "-again.csv") + " " + again);
            ASSERT_EQ(re.exitCode, 0) << again << ": " << re.err;
            EXPECT_EQ(ReadEvents(P(name + "-again.csv")), expected) << recording;
        }
    }
}

// A stream whose frames change size: the frames of the first size are counted, the first frame of
// another size ends the run with an error, and nothing is analysed at the wrong geometry.
TEST_F(CountCapture, FramesOfAnotherSizeEndTheRunKeepingWhatCameBefore) {
    // White frames, which are light leaks by default: here they are counted.
    const Result r =
        Run("--quiet --max-bright-fraction 1 --summary " + P("mixed.json") + " --events " +
            P("mixed.csv") + " multifile://" + P("mixed%25d.png"));  // %25: the URI's %
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("frame size changed from 32x24 to 16x12"), std::string::npos) << r.err;
    const std::string summary = ReadText(P("mixed.json"));
    EXPECT_EQ(JsonNumber(summary, "frames"), 2) << summary;
    EXPECT_EQ(JsonNumber(summary, "width"), 32);
    // A white frame is one impact, at its centre.
    EXPECT_EQ(ReadEvents(P("mixed.csv")), (std::vector<Event>{{0, 15, 11}, {1, 15, 11}}));
}

// A recording whose frames are larger or smaller than the size its caps declare: no frame of it
// is read at that size (the larger ones were, into false impacts); each is rejected and counted,
// with one warning.
TEST_F(CountCapture, FramesThatDontFitTheirDeclaredSizeAreRejected) {
    const struct {
        const char* name;
        const char* made;
        const char* declared;
        const char* warning;
    } cases[] = {{"larger", "width=64,height=48", "width=32,height=24",
                  "frame 0 has 9216 bytes, where a 32x24 frame has 2304"},
                 {"smaller", "width=32,height=24", "width=64,height=48",
                  "frame 0 has 2304 bytes, where a 64x48 frame has 9216"}};
    for (const auto& c : cases) {
        const std::string file = P(std::string(c.name) + "-unfit.mkv");
        RunPipeline(std::string("quorvelsimsrc is-live=false num-buffers=10 activity=3000 seed=2 ! "
                                "video/x-raw,format=BGR,framerate=30/1,") +
                    c.made + " ! capssetter caps=\"video/x-raw," + c.declared +
                    "\" ! matroskamux ! filesink location=" + file);
        const Result r = Run("--quiet --summary " + P("unfit.json") + " " + file);
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_NE(r.err.find(c.warning), std::string::npos) << c.name << ": " << r.err;
        const std::string summary = ReadText(P("unfit.json"));
        EXPECT_EQ(JsonNumber(summary, "frames"), 0) << c.name;
        EXPECT_EQ(JsonNumber(summary, "frames_rejected"), 10) << c.name;
        EXPECT_EQ(JsonNumber(summary, "impacts"), 0) << c.name;
    }
}

// Two raw runs with known rates, over the time they observed (frames × 1 s): 11 impacts in 11 s
// against a background of 5 in 9 s.
TEST_F(CountCapture, BackgroundOfAnEarlierRunIsSubtracted) {
    auto write = [](const std::string& name, int frames, int everyNth) {
        std::ofstream out(P(name), std::ios::binary);
        for (int n = 0; n < frames; ++n) {
            std::vector<char> frame(3 * 4 * 4, 0);
            if (n % everyNth == 0) frame[0] = frame[1] = frame[2] = '\xff';
            out.write(frame.data(), static_cast<std::streamsize>(frame.size()));
        }
    };
    write("background.raw", 9, 2);  // frames 0, 2, 4, 6, 8: 5 impacts in 9 frames
    write("source.raw", 11, 1);     // 11 impacts in 11 frames
    ASSERT_EQ(
        Run("--raw 4x4 --fps 1 --summary " + P("bg.json") + " " + P("background.raw")).exitCode, 0);
    const Result r = Run("--raw 4x4 --fps 1 --background " + P("bg.json") + " --summary " +
                         P("net.json") + " " + P("source.raw"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const double net = 1.0 - 5.0 / 9.0;
    const double sigma = std::sqrt(11.0 / 121.0 + 5.0 / 81.0);
    const std::string summary = ReadText(P("net.json"));
    // Written to 6 significant digits.
    EXPECT_NEAR(JsonNumber(summary, "net_activity"), net, 5e-6 * net);
    EXPECT_NEAR(JsonNumber(summary, "net_activity_sigma"), sigma, 5e-6 * sigma);
    // The exact test: given all 16 impacts, the source's share is binomial with p = 11/20.
    double p = 0.0;
    for (int k = 11; k <= 16; ++k) {
        double choose = 1.0;
        for (int i = 0; i < k; ++i) choose = choose * (16 - i) / (i + 1);
        p += choose * std::pow(11.0 / 20, k) * std::pow(9.0 / 20, 16 - k);
    }
    EXPECT_NEAR(JsonNumber(summary, "p_value"), p, 5e-6 * p);
    EXPECT_NE(r.out.find("Net activity: 0.444 ± 0.391 Bq, excess 0.85 sigma\n"
                         "Net activity below "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Decision threshold: "), std::string::npos) << r.out;

    // A background of another frame size is refused before anything is measured.
    write("wide.raw", 3, 1);
    const Result wide =
        Run("--raw 4x2 --fps 1 --background " + P("bg.json") + " " + P("source.raw"));
    EXPECT_EQ(wide.exitCode, 2);
    EXPECT_NE(wide.err.find("measured at 4x4, this run at 4x2"), std::string::npos) << wide.err;
    EXPECT_EQ(wide.out, "");
    // So is one measured with another threshold.
    const Result other = Run("--raw 4x4 --fps 1 --threshold 150 --background " + P("bg.json") +
                             " " + P("source.raw"));
    EXPECT_EQ(other.exitCode, 2);
    EXPECT_NE(other.err.find("measure the background with the same settings"), std::string::npos)
        << other.err;
}

}  // namespace
