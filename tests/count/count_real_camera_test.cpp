// The counter on what a real covered camera delivers, played by the simulated sensor: stuck and
// flickering pixels with a dark calibration, impact records against the truth, an MJPEG
// recording whose thin tracks fall apart, light leaks and dropped frames. Every claim is checked
// against the sensor's ground truth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/count/pipeline_runner.h"
#include "tests/count/tool_runner.h"
#include "tests/support/frame_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
const std::string kCaps = "video/x-raw,format=BGR,width=320,height=240,framerate=30/1";
// The same faulty sensor in every run: stuck and flickering pixels sit where the seed puts them.
const std::string kFaulty =
    "quorvelsimsrc is-live=false seed=7 hot-pixels=15 warm-pixels=25 warm-duty=0.3 ";

struct Row {
    long frame;
    int x, y;
    std::string shape;
    long pixels;
};

// The counter's last line on standard error; a sanitizer's report may follow it.
std::string LastCounterLine(const std::string& err) {
    const std::string prefix = "quorvel-count: ";
    std::size_t at = err.rfind("\n" + prefix);
    at = at == std::string::npos ? (err.rfind(prefix, 0) == 0 ? 0 : std::string::npos) : at + 1;
    if (at == std::string::npos) return {};
    return err.substr(at, err.find('\n', at) - at);
}

// frame,time,x,y,shape,pixels (the truth) or frame,time,x,y,pixels,...,shape,utc (the events).
std::vector<Row> ReadRows(const fs::path& path, bool truth) {
    std::vector<Row> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string v; std::getline(fields, v, ',');) f.push_back(v);
        if (f.size() < 6) continue;
        rows.push_back({std::stol(f[0]), std::stoi(f[2]), std::stoi(f[3]), truth ? f[4] : f.at(10),
                        std::stol(truth ? f[5] : f[4])});
    }
    return rows;
}

class CountRealCamera : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gst_init(nullptr, nullptr);
        s_dir = fs::temp_directory_path() / ("quorvel-real-camera-" + std::to_string(::getpid()));
        fs::create_directories(s_dir);
        RunPipeline(kFaulty + "activity=0 num-buffers=200 ! " + kCaps +
                    " ! filesink location=" + P("dark.raw"));
        RunPipeline(kFaulty + "activity=60 num-buffers=450 truth-location=" + P("source.csv") +
                    " ! " + kCaps + " ! filesink location=" + P("source.raw"));
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    static std::string P(const std::string& name) { return (s_dir / name).string(); }
    static Result Run(const std::string& args) { return RunTool(args, P("err.txt")); }
    static nlohmann::json Json(const std::string& name) {
        return nlohmann::json::parse(ReadText(P(name)));
    }

    static inline fs::path s_dir;
};

TEST_F(CountRealCamera, DarkCalibrationMasksFaultyPixelsAndTheCountHoldsTheTruth) {
    const Result dark = Run("--raw 320x240 --calibrate " + P("dark.json") + " " + P("dark.raw"));
    ASSERT_EQ(dark.exitCode, 0) << dark.err;
    const nlohmann::json calibration = Json("dark.json");
    EXPECT_EQ(calibration["width"], kWidth);
    EXPECT_EQ(calibration["frames"], 200);
    EXPECT_EQ(calibration["threshold"], 200);
    EXPECT_EQ(calibration["source"], P("dark.raw"));
    EXPECT_EQ(calibration["created_utc"].get<std::string>().size(), 24u);
    // Every warm pixel, and the stuck ones above the threshold (about half of 15).
    const std::size_t faulty = calibration["pixels"].size();
    EXPECT_GE(faulty, 25u + 3u);
    EXPECT_LE(faulty, 25u + 15u);
    EXPECT_TRUE(calibration["rows"].empty());
    EXPECT_TRUE(fs::exists(P("dark-mask.png")));  // the mask as a picture
    EXPECT_EQ(
        Run("--raw 320x240 --calibrate " + P("no/such/dark.json") + " " + P("dark.raw")).exitCode,
        2);

    const auto truth = ReadRows(P("source.csv"), true);
    const double expected = static_cast<double>(truth.size());
    ASSERT_GT(expected, 600);
    const Result source = Run("--raw 320x240 --dark " + P("dark.json") + " --summary " +
                              P("masked.json") + " " + P("source.raw"));
    ASSERT_EQ(source.exitCode, 0) << source.err;
    const nlohmann::json masked = Json("masked.json");
    EXPECT_NEAR(masked["impacts"].get<double>(), expected, 3 * std::sqrt(expected));
    EXPECT_EQ(masked["calibration"]["file"], P("dark.json"));
    EXPECT_EQ(masked["calibration"]["masked_pixels"], faulty);
    EXPECT_EQ(source.err.find("--calibrate"), std::string::npos) << source.err;

    // Without it every stuck pixel is an impact in every frame: one warning, and where they are.
    const Result raw = Run("--raw 320x240 --summary " + P("unmasked.json") + " " + P("source.raw"));
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    const nlohmann::json unmasked = Json("unmasked.json");
    EXPECT_GT(unmasked["impacts"].get<double>(), expected + 1000);
    EXPECT_NE(raw.err.find("bright at the same place frame after frame"), std::string::npos);
    EXPECT_NE(raw.err.find("--calibrate"), std::string::npos);
    std::size_t warnings = 0;
    for (std::size_t at = 0; (at = raw.err.find("warning:", at)) != std::string::npos; ++at)
        ++warnings;
    EXPECT_EQ(warnings, 1u) << raw.err;
    const auto& persistent = unmasked["persistent_pixels"];
    EXPECT_GE(persistent["count"].get<std::size_t>(), 3u);
    EXPECT_EQ(persistent["positions"].size(), persistent["count"].get<std::size_t>());
    EXPECT_TRUE(unmasked["calibration"].is_null());
}

// A dark run without a frame (an empty file, a camera that sent none) finds nothing: the
// calibration made before stays as it was, mask included, and the run fails.
TEST_F(CountRealCamera, ADarkRunWithoutAFrameKeepsTheEarlierCalibration) {
    ASSERT_EQ(Run("--raw 320x240 --calibrate " + P("kept.json") + " " + P("dark.raw")).exitCode, 0);
    const std::string calibration = ReadText(P("kept.json"));
    const std::string mask = ReadText(P("kept-mask.png"));
    std::ofstream(P("empty.raw")).close();
    const Result r = Run("--raw 320x240 --calibrate " + P("kept.json") + " " + P("empty.raw"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("no calibration was made"), std::string::npos) << r.err;
    EXPECT_EQ(ReadText(P("kept.json")), calibration);
    EXPECT_EQ(ReadText(P("kept-mask.png")), mask);
}

TEST_F(CountRealCamera, CalibrationOfAnotherSizeIsRefusedBeforeAnythingIsWritten) {
    ASSERT_EQ(Run("--raw 320x240 --calibrate " + P("size.json") + " " + P("dark.raw")).exitCode, 0);
    const Result r = Run("--raw 160x480 --dark " + P("size.json") + " --events " + P("never.csv") +
                         " " + P("dark.raw"));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("made at 320x240, this source gives 160x480"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(P("never.csv")));
    EXPECT_EQ(r.out, "");
    std::ofstream(P("not-calibration.json")) << "{\"impacts\": 3}";
    const Result foreign = Run("--raw 320x240 --dark " + P("not-calibration.json") + " --events " +
                               P("never.csv") + " " + P("dark.raw"));
    EXPECT_EQ(foreign.exitCode, 2);
    EXPECT_NE(foreign.err.find("is not a dark calibration"), std::string::npos) << foreign.err;
    EXPECT_FALSE(fs::exists(P("never.csv")));
}

// A calibration made at another threshold than the run's still applies, said once in the words
// the program uses for it; at its own threshold nothing is said.
TEST_F(CountRealCamera, CalibrationOfAnotherThresholdIsAppliedWithAWarning) {
    ASSERT_EQ(Run("--raw 320x240 --calibrate " + P("at200.json") + " " + P("dark.raw")).exitCode,
              0);
    const Result other =
        Run("--raw 320x240 --threshold 150 --dark " + P("at200.json") + " " + P("dark.raw"));
    ASSERT_EQ(other.exitCode, 0) << other.err;
    EXPECT_NE(other.err.find("warning: the dark calibration " + P("at200.json") +
                             " was made at the threshold 200, this run uses 150"),
              std::string::npos)
        << other.err;
    const Result same = Run("--raw 320x240 --dark " + P("at200.json") + " " + P("dark.raw"));
    ASSERT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(same.err.find("was made at the threshold"), std::string::npos) << same.err;
}

// Separated impacts: every event's record against the impact the sensor drew.
TEST_F(CountRealCamera, RecordsOfSeparatedImpactsAgreeWithTheTruth) {
    RunPipeline(
        "quorvelsimsrc is-live=false seed=12 activity=900 min-separation=2 "
        "track-fraction=0.35 worm-fraction=0.3 num-buffers=60 truth-location=" +
        P("separated.csv") + " ! " + kCaps + " ! filesink location=" + P("separated.raw"));
    const Result r =
        Run("--raw 320x240 --events " + P("separated-events.csv") + " " + P("separated.raw"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto truth = ReadRows(P("separated.csv"), true);
    const auto events = ReadRows(P("separated-events.csv"), false);
    ASSERT_EQ(events.size(), truth.size());
    std::map<std::tuple<long, int, int>, Row> found;
    for (const Row& e : events) found[{e.frame, e.x, e.y}] = e;
    std::map<std::string, std::pair<int, int>> agree;
    for (const Row& t : truth) {
        const auto e = found.find({t.frame, t.x, t.y});
        ASSERT_NE(e, found.end()) << t.frame << ": " << t.x << "," << t.y;
        EXPECT_EQ(e->second.pixels, t.pixels);
        agree[t.shape].first += e->second.shape == t.shape;
        ++agree[t.shape].second;
    }
    for (const auto& [shape, least] : {std::pair{"spot", 0.95}, {"track", 0.95}, {"worm", 0.9}}) {
        const auto [same, all] = agree[shape];
        EXPECT_GT(all, 100) << shape;
        EXPECT_GE(same, least * all) << shape;
    }
}

// JPEG dims the thin parts of tracks and worms below the threshold and splits them; areas at
// most 2 pixels apart taken as one impact bring the count back to the truth.
TEST_F(CountRealCamera, MjpegRecordingWithMergedAreasCountsTheTruth) {
    RunPipeline(
        "quorvelsimsrc is-live=false seed=3 activity=30 track-fraction=0.4 "
        "worm-fraction=0.4 min-separation=3 num-buffers=900 truth-location=" +
        P("mjpeg.csv") +
        " ! video/x-raw,width=640,height=480,framerate=30/1 ! jpegenc quality=85 ! "
        "matroskamux ! filesink location=" +
        P("mjpeg.mkv"));
    const double truth = static_cast<double>(ReadRows(P("mjpeg.csv"), true).size());
    ASSERT_GT(truth, 700);
    const Result split = Run("--summary " + P("split.json") + " " + P("mjpeg.mkv"));
    const Result merged =
        Run("--merge-distance 2 --summary " + P("merged.json") + " " + P("mjpeg.mkv"));
    ASSERT_EQ(split.exitCode, 0) << split.err;
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_GT(Json("split.json")["impacts"].get<double>(), 1.01 * truth);
    EXPECT_NEAR(Json("merged.json")["impacts"].get<double>(), truth, 0.01 * truth);
    EXPECT_EQ(Json("merged.json")["settings"]["merge_distance"], 2.0);
}

// Frames bright all over are not counted: each run of them is one warning, and the summary
// counts them apart from the frames that could not be analysed.
TEST_F(CountRealCamera, LightLeaksAreRejectedAndReported) {
    std::ofstream out(P("leak.raw"), std::ios::binary);
    int impacts = 0;
    for (int n = 0; n < 40; ++n) {
        TestFrame f(64, 48);
        const bool leak = (n >= 12 && n < 15) || n == 30;  // 12 … 14: the interval 0.4 … 0.5 s
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                if (leak && x < 32) f.SetWhite(x, y);
        if (!leak && n % 3 == 0) {
            f.SetWhite(40, 20);
            ++impacts;
        }
        out.write(reinterpret_cast<const char*>(f.bytes.data()),
                  static_cast<std::streamsize>(f.bytes.size()));
    }
    out.close();
    const Result r = Run("--raw 64x48 --quiet --summary " + P("leak.json") + " --intervals " +
                         P("leak-intervals.csv") + " --every 0.1 " + P("leak.raw"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json summary = Json("leak.json");
    EXPECT_EQ(summary["frames_too_bright"], 4);
    EXPECT_EQ(summary["frames_rejected"], 0);
    EXPECT_EQ(summary["frames"], 36);
    EXPECT_EQ(summary["impacts"], impacts);
    EXPECT_EQ(summary["settings"]["max_bright_fraction"], 0.01);
    std::size_t warnings = 0;
    for (std::size_t at = 0; (at = r.err.find("light leak", at)) != std::string::npos; ++at)
        ++warnings;
    EXPECT_EQ(warnings, 2u) << r.err;
    EXPECT_NE(r.err.find("frame 12 has 50.0 %"), std::string::npos) << r.err;
    // The last line names the frames not counted and their share, as the summary counts them.
    const std::string last = LastCounterLine(r.err);
    EXPECT_NE(last.find("quorvel-count: 4 frames too bright (10.0 %) of 40 frames"),
              std::string::npos)
        << r.err;
    // Intervals that hold only rejected frames have no rate.
    std::ifstream intervals(P("leak-intervals.csv"));
    std::string line;
    std::getline(intervals, line);
    int empty = 0;
    while (std::getline(intervals, line))
        if (line.find(",0,0,,,") != std::string::npos) ++empty;
    EXPECT_GE(empty, 1);

    // With a higher limit they are counted, each as one impact.
    EXPECT_EQ(Run("--raw 64x48 --max-bright-fraction 0.6 --summary " + P("leak2.json") + " " +
                  P("leak.raw"))
                  .exitCode,
              0);
    EXPECT_EQ(Json("leak2.json")["impacts"], impacts + 4);
}

// A leak's frames are not counted, but their time passes: a run of nothing but leaks ends at its
// duration (it ran for ever), its intervals reach its live time, and its clock is set.
TEST_F(CountRealCamera, LightLeakFramesStillEndTheRunAtItsDuration) {
    TestFrame leak(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) leak.SetWhite(x, y);
    std::ofstream out(P("all-leak.raw"), std::ios::binary);
    for (int n = 0; n < 300; ++n)  // 10 s at 30 fps
        out.write(reinterpret_cast<const char*>(leak.bytes.data()),
                  static_cast<std::streamsize>(leak.bytes.size()));
    out.close();
    const Result r = Run("--raw 16x16 --quiet --seconds 1 --summary " + P("all-leak.json") +
                         " --intervals " + P("all-leak.csv") + " --every 0.5 " + P("all-leak.raw"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json summary = Json("all-leak.json");
    EXPECT_EQ(summary["end"], "duration");
    // Frame 31, at 1.033 s, is the first past the duration.
    EXPECT_EQ(summary["frames_too_bright"], 32);
    EXPECT_EQ(summary["frames"], 0);
    EXPECT_NEAR(summary["live_time"].get<double>(), 31.0 / 30.0, 1e-6);
    EXPECT_TRUE(summary["start_utc"].is_string());
    std::ifstream intervals(P("all-leak.csv"));
    std::string line, last;
    std::getline(intervals, line);
    int rows = 0;
    while (std::getline(intervals, line)) {
        ++rows;
        last = line;
    }
    EXPECT_EQ(rows, 3);
    double start = 0, end = 0;
    long frames = -1, impacts = -1;
    ASSERT_EQ(std::sscanf(last.c_str(), "%lf,%lf,%ld,%ld", &start, &end, &frames, &impacts), 4);
    EXPECT_EQ(start, 1.0);
    EXPECT_NEAR(end, 31.0 / 30.0, 1e-6);
    EXPECT_EQ(frames, 0);
    EXPECT_NE(last.find(",0,0,,,"), std::string::npos) << last;
}

// Frames lost before they reach the counter leave gaps in the sample times: the rate over the
// observed time (frames analysed × the frame period) is the sensor's, the readout's is lower.
TEST_F(CountRealCamera, DroppedFramesLeaveTheObservedRateTrue) {
    constexpr double kActivity = 40;
    RunPipeline(
        "quorvelsimsrc is-live=false seed=5 activity=40 num-buffers=900 ! " + kCaps +
        " ! identity drop-probability=0.3 ! matroskamux ! filesink location=" + P("dropped.mkv"));
    const Result r = Run("--summary " + P("dropped.json") + " " + P("dropped.mkv"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const nlohmann::json s = Json("dropped.json");
    const double dropped = s["frames_dropped"].get<double>();
    EXPECT_NEAR(dropped, 0.3 * 900, 60);
    // The recording's frame period is rounded to its timestamps' resolution.
    EXPECT_NEAR(s["observed_time"].get<double>(), s["frames"].get<double>() / 30.0, 1e-3);
    const double n = s["impacts"].get<double>();
    EXPECT_NEAR(s["observed_activity"].get<double>(), kActivity,
                4 * std::sqrt(n) / s["observed_time"].get<double>());
    EXPECT_LT(s["activity"].get<double>(), 0.85 * kActivity);
    const std::string last = LastCounterLine(r.err);
    EXPECT_NE(last.find(std::to_string(static_cast<long long>(dropped)) + " frames dropped ("),
              std::string::npos)
        << r.err;
    EXPECT_NE(last.find("observed "), std::string::npos) << r.err;
}

// A covered webcam in the dark may expose each frame longer than its caps' frame rate says: 30
// fps announced, 7.5 delivered. Its gaps of 4 periods are no dropped frames, and each frame
// observed 4 periods; the few frames really lost on the way still count as dropped.
TEST_F(CountRealCamera, ACameraSlowerThanItsFrameRateObservesAllItsTime) {
    constexpr double kActivity = 40;
    RunPipeline(
        "quorvelsimsrc is-live=false seed=8 activity=40 num-buffers=400 ! "
        "video/x-raw,format=BGR,width=320,height=240,framerate=15/2 ! capssetter "
        "caps=video/x-raw,framerate=30/1 ! identity drop-probability=0.04 ! matroskamux "
        "! filesink location=" +
        P("slow.mkv"));
    const Result r = Run("--summary " + P("slow.json") + " --intervals " + P("slow.csv") +
                         " --every 10 " + P("slow.mkv"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("delivers a frame every 133."), std::string::npos) << r.err;
    const nlohmann::json s = Json("slow.json");
    const double frames = s["frames"].get<double>();
    EXPECT_NEAR(s["frames_dropped"].get<double>(), 400 - frames, 3);  // but at either end
    EXPECT_NEAR(s["frames_dropped"].get<double>(), 0.04 * 400, 12);
    EXPECT_NEAR(s["observed_time"].get<double>(), frames / 7.5, 0.01);
    const double n = s["impacts"].get<double>();
    const double sigma = std::sqrt(n) / s["observed_time"].get<double>();
    EXPECT_NEAR(s["observed_activity"].get<double>(), kActivity, 4 * sigma);
    // Each interval of 10 s holds some 75 frames: its rate is the sensor's too.
    std::istringstream rows(ReadText(P("slow.csv")));
    std::string line;
    std::getline(rows, line);
    double impacts = 0, observed = 0;
    while (std::getline(rows, line)) {
        double start, end, rate;
        long frameCount, count;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%ld,%ld,%lf", &start, &end, &frameCount,
                              &count, &rate),
                  5)
            << line;
        impacts += static_cast<double>(count);
        observed += static_cast<double>(count) / rate;
    }
    EXPECT_EQ(impacts, n);
    EXPECT_NEAR(impacts / observed, kActivity, 4 * sigma);
}

}  // namespace
