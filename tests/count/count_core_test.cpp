// The counter's plain parts: statistics, intervals, the summary and its reading back, PNG images.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "count/files/png_writer.h"
#include "count/files/summary_json.h"
#include "count/plots/plot_data.h"
#include "count/run/count_run.h"
#include "count/run/frame_pace.h"
#include "count/run/hot_pixel_watch.h"
#include "count/run/progress.h"
#include "count/sources/avi_length.h"
#include "count/statistics/intervals.h"
#include "tests/support/frame_builder.h"

namespace {

namespace fs = std::filesystem;

fs::path TempPath(const std::string& name) {
    return fs::temp_directory_path() /
           ("quorvel-count-core-" + std::to_string(::getpid()) + "-" + name);
}

// Frame numbers `first` up to, not including, `end`, then `more`.
std::vector<int> Frames(int first, int end, std::vector<int> more = {}) {
    std::vector<int> frames;
    for (int n = first; n < end; ++n) frames.push_back(n);
    frames.insert(frames.end(), more.begin(), more.end());
    return frames;
}

TEST(CountIntervals, FramesFallIntoHalfOpenIntervalsAndTheLastEndsAtTheLastFrame) {
    std::vector<IntervalRow> rows;
    IntervalCounter counter(1.0, [&](const IntervalRow& row) { rows.push_back(row); });
    counter.AddFrame(0.0, 2);
    counter.AddFrame(0.5, 1);
    counter.AddFrame(1.0, 4);   // opens the second interval
    counter.AddFrame(3.25, 1);  // the third interval has no frames
    counter.Finish();
    ASSERT_EQ(rows.size(), 4u);
    const IntervalRow expected[] = {{0, 1, 2, 3}, {1, 2, 1, 4}, {2, 3, 0, 0}, {3, 3.25, 1, 1}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].start, expected[i].start) << i;
        EXPECT_EQ(rows[i].end, expected[i].end) << i;
        EXPECT_EQ(rows[i].frames, expected[i].frames) << i;
        EXPECT_EQ(rows[i].impacts, expected[i].impacts) << i;
    }
    rows.clear();
    IntervalCounter empty(1.0, [&](const IntervalRow& row) { rows.push_back(row); });
    empty.Finish();
    EXPECT_TRUE(rows.empty());

    // A jump of 10^9 intervals in the sample times writes one row for the gap, not 10^9.
    IntervalCounter jump(0.001, [&](const IntervalRow& row) { rows.push_back(row); });
    jump.AddFrame(0.0, 1);
    jump.AddFrame(1e6, 2);
    jump.Finish();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].frames, 1);
    EXPECT_EQ(rows[1].start, 0.001);
    EXPECT_EQ(rows[1].end, 1e6);
    EXPECT_EQ(rows[1].frames, 0);
    EXPECT_EQ(rows[2].start, 1e6);
    EXPECT_EQ(rows[2].impacts, 2);

    // Up to 1000 empty intervals are rows of their own; more are one row spanning them.
    for (const std::int64_t empties : {std::int64_t{1000}, std::int64_t{1001}}) {
        rows.clear();
        IntervalCounter gap(1.0, [&](const IntervalRow& row) { rows.push_back(row); });
        gap.AddFrame(0.5, 1);
        gap.AddFrame(static_cast<double>(empties + 1) + 0.5, 1);
        gap.Finish();
        const std::size_t expected = empties > IntervalCounter::kLongestGap ? 3 : empties + 2;
        ASSERT_EQ(rows.size(), expected) << empties;
        EXPECT_EQ(rows[1].start, 1.0) << empties;
        EXPECT_EQ(rows[rows.size() - 2].end, static_cast<double>(empties + 1)) << empties;
        EXPECT_EQ(rows.back().start, static_cast<double>(empties + 1)) << empties;
    }
}

// A run stopped on its duration ends just past a whole number of intervals: the stub of a frame
// or two joins the interval before, which is handed over only once the next has reached a tenth
// of the length.
TEST(CountIntervals, AStubAtTheEndJoinsTheIntervalBefore) {
    const double period = 1.0 / 30.0;
    const struct {
        const char* name;
        std::vector<int> frames;  // at n · period
        std::vector<IntervalRow> rows;
    } cases[] = {
        {"a frame past 5 s", Frames(0, 152), {{3, 4, 30, 30}, {4, 151 * period, 32, 32}}},
        {"a tenth past 5 s", Frames(0, 154), {{4, 5, 30, 30}, {5, 153 * period, 4, 4}}},
        {"after a second without frames",
         Frames(0, 120, {151}),
         {{3, 4, 30, 30}, {4, 5, 0, 0}, {5, 151 * period, 1, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<IntervalRow> rows;
        IntervalCounter counter(
            1.0, [&](const IntervalRow& row) { rows.push_back(row); }, period);
        for (const int n : c.frames) counter.AddFrame(n * period, 1);
        counter.Finish();
        ASSERT_GE(rows.size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const IntervalRow& row = rows[rows.size() - c.rows.size() + i];
            EXPECT_EQ(row.start, c.rows[i].start) << i;
            EXPECT_DOUBLE_EQ(row.end, c.rows[i].end) << i;
            EXPECT_EQ(row.frames, c.rows[i].frames) << i;
            EXPECT_EQ(row.impacts, c.rows[i].impacts) << i;
        }
    }
    // While frames come, an interval is written once the next one has reached a tenth, or a
    // second of a longer one (what a kill may lose): a stub longer than that stays a row.
    for (const double length : {1.0, 60.0}) {
        const double reach = length > 10.0 ? 1.0 : length / 10.0;
        std::vector<IntervalRow> rows;
        IntervalCounter counter(length, [&](const IntervalRow& row) { rows.push_back(row); });
        for (const double t : {0.0, 0.5, length + 0.5 * reach}) counter.AddFrame(t, 1);
        EXPECT_TRUE(rows.empty()) << length;
        counter.AddFrame(length + reach, 1);
        ASSERT_EQ(rows.size(), 1u) << length;
        EXPECT_EQ(rows[0].frames, 2) << length;
        counter.Finish();
        ASSERT_EQ(rows.size(), 2u) << length;
        EXPECT_EQ(rows[1].frames, 2) << length;
    }
}

TEST(CountIntervals, RatesAreTakenOverTheTimeTheFramesObserved) {
    // 2 frames a second, one impact in each: 2 Bq in every interval that has frames, also in
    // one that lost 10 s of frames and in the last, which ends at its last frame's start (the
    // frames at 240 s and 240.5 s observe a second). Minutes without a frame have no rate.
    std::vector<IntervalRow> rows;
    IntervalCounter counter(
        60.0, [&](const IntervalRow& row) { rows.push_back(row); }, 0.5);
    for (int n = 0; n < 240; ++n)
        if (n < 20 || n >= 40) counter.AddFrame(n * 0.5, 1);
    counter.AddFrame(240.0, 1);
    counter.AddFrame(240.5, 1);
    counter.Finish();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].frames, 100);
    EXPECT_EQ(rows[4].end, 240.5);
    const std::vector<RatePoint> points = RatePoints(rows);
    ASSERT_EQ(points.size(), 3u);
    for (const RatePoint& p : points) {
        EXPECT_DOUBLE_EQ(p.rate, 2.0) << p.start;
        EXPECT_DOUBLE_EQ(p.sigma, 2.0 / std::sqrt(static_cast<double>(p.impacts))) << p.start;
    }
    EXPECT_EQ(points[2].start, 240.0);

    // The error bars drawn are the exact 68.3 % Poisson intervals (Gehrels 1986, 1σ): 0 impacts
    // are not a rate known to be 0.
    const struct {
        std::int64_t impacts;
        double low, high;
    } bars[] = {{0, 0.0, 1.841}, {1, 0.1728, 3.300}, {10, 6.891, 14.267}};
    for (const auto& b : bars) {
        const RatePoint p = RatePoints({{0.0, 2.0, 4, b.impacts, 2.0}}).at(0);
        EXPECT_NEAR(p.low * 2.0, b.low, 1e-3) << b.impacts;
        EXPECT_NEAR(p.high * 2.0, b.high, 1e-3) << b.impacts;
    }
}

TEST(CountFramePace, ACamerasOwnPaceIsNoDroppedFramesButLostFramesStayLost) {
    const double period = 1.0 / 30.0;
    std::mt19937 rng(3);
    // A busy machine losing 60 % of the frames at random: gaps of 1, 2, 3 … periods, the
    // camera still at its 30 fps.
    FramePace busy(period);
    std::bernoulli_distribution lost(0.6);
    std::int64_t missing = 0;
    for (int n = 0; n < 2000; ++n) {
        int gap = 1;
        for (; lost(rng); ++gap) ++missing;
        busy.AddGap(gap * period);
    }
    EXPECT_EQ(busy.Period(), period);
    EXPECT_EQ(busy.Dropped(), missing);
    // A camera at 7.5 fps, its timestamps jittering by 2 ms, one frame in 25 lost on the way.
    FramePace slow(period);
    std::uniform_real_distribution<double> jitter(-0.002, 0.002);
    for (int n = 0; n < 1000; ++n) slow.AddGap((n % 25 == 0 ? 2 : 1) / 7.5 + jitter(rng));
    EXPECT_NEAR(slow.Period(), 1 / 7.5, 1e-3);
    EXPECT_EQ(slow.Dropped(), 40);
    // A camera at 15 fps that loses 15 % of its frames: still its own pace, and those lost.
    FramePace half(period);
    std::bernoulli_distribution gone(0.15);
    std::int64_t gaps = 0;
    for (int n = 0; n < 1000; ++n) {
        int gap = 1;
        for (; gone(rng); ++gap) ++gaps;
        half.AddGap(gap * 2 * period + jitter(rng));
    }
    EXPECT_NEAR(half.Period(), 2 * period, 1e-3);
    EXPECT_EQ(half.Dropped(), gaps);
    // 25 fps delivered on caps of 30: every gap 1.2 periods, none of them a dropped frame.
    FramePace near(period);
    for (int n = 0; n < 100; ++n) near.AddGap(1 / 25.0 + jitter(rng));
    EXPECT_NEAR(near.Period(), 1 / 25.0, 1e-3);
    EXPECT_EQ(near.Dropped(), 0);
    // Too few gaps tell nothing.
    FramePace few(period);
    for (int n = 0; n < 4; ++n) few.AddGap(4 * period);
    EXPECT_EQ(few.Period(), period);
    EXPECT_EQ(few.Dropped(), 12);
}

TEST(CountFramePace, AFrameThatCameButWasRejectedIsNotDroppedAsWell) {
    const double period = 1.0 / 30.0;
    CountRun run(8, 4, 0.0f, period, nullptr, nullptr, 0.0);
    run.Configure(AnalysisConfig{});
    const TestFrame frame(8, 4);
    for (int n = 0; n < 4; ++n)
        run.AddFrame(n, n * period, frame.bytes.data(),
                     n == 2 ? frame.bytes.size() / 2 : frame.bytes.size());  // 2: cut short
    run.Finish();
    EXPECT_EQ(run.Frames(), 3);
    EXPECT_EQ(run.Rejected(), 1);
    EXPECT_EQ(run.Dropped(), 0);
}

// A leak is a share of the pixels bright and more than 100 of them: on a small frame a few
// impacts are all over it, and 100 bright pixels are still impacts.
TEST(CountLightLeak, MoreThanAHundredBrightPixelsAndTheShareMakeALeak) {
    constexpr int kWidth = 40, kHeight = 20;  // 800 pixels: 1 % is 8
    const struct {
        int bright;
        double fraction;
        bool leak;
    } cases[] = {{100, 0.01, false}, {101, 0.01, true}, {101, 0.2, false}, {200, 0.2, true}};
    for (const auto& c : cases) {
        CountRun run(kWidth, kHeight, 0.0f, 1.0 / 30.0, nullptr, nullptr, 0.0);
        AnalysisConfig config;
        config.maxBrightFraction = c.fraction;
        run.Configure(std::move(config));
        TestFrame frame(kWidth, kHeight);
        for (int i = 0; i < c.bright; ++i) frame.SetWhite((2 * i) % kWidth, (2 * i) / kWidth * 2);
        run.AddFrame(0, 0.0, frame.bytes.data(), frame.bytes.size());
        run.Finish();
        EXPECT_EQ(run.TooBright(), c.leak ? 1 : 0) << c.bright << " at " << c.fraction;
        EXPECT_EQ(run.Impacts(), c.leak ? 0 : c.bright) << c.bright << " at " << c.fraction;
    }
}

// A camera's sample times run from its own time 0, long before the first frame may come: the
// clock at time 0 is the clock at the first frame that came less its sample time, whether that
// frame is counted or not.
TEST(CountClock, TheStartIsTheFirstFramesClockLessItsSampleTime) {
    for (const bool leak : {false, true}) {
        CountRun run(16, 16, 0.0f, 1.0 / 30.0, nullptr, nullptr, 0.0);
        run.Configure(AnalysisConfig{});
        TestFrame frame(16, 16);
        if (leak)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) frame.SetWhite(x, y);
        const UtcTime before = UtcNow();
        run.AddFrame(0, 100.0, frame.bytes.data(), frame.bytes.size());
        const UtcTime after = UtcNow();
        run.AddFrame(1, 200.0, TestFrame(16, 16).bytes.data(), frame.bytes.size());
        run.Finish();
        ASSERT_TRUE(run.ClockStart()) << leak;
        EXPECT_GE(*run.ClockStart(), UtcAfter(before, -100.0)) << leak;
        EXPECT_LE(*run.ClockStart(), UtcAfter(after, -100.0)) << leak;
    }
}

// An AVI's declared length from its headers; anything else, or headers that lie about their
// sizes or nest without end, declares none and is read no further than the file.
TEST(CountAviLength, HeadersDeclareTheLengthAndBrokenOnesNone) {
    auto le = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    auto chunk = [&](const std::string& id, const std::string& data) {
        return id + le(static_cast<std::uint32_t>(data.size())) + data +
               (data.size() % 2 ? std::string(1, '\0') : std::string());
    };
    std::string strh = "vids" + std::string(16, '\0') + le(1) + le(25) + le(0) + le(250);
    strh.resize(56, '\0');
    const std::string avih = le(40000) + std::string(12, '\0') + le(999) + std::string(36, '\0');
    const std::string headers =
        chunk("LIST", "hdrl" + chunk("avih", avih) + chunk("LIST", "strl" + chunk("strh", strh)));
    std::string nested = chunk("JUNK", "x");
    for (int i = 0; i < 5000; ++i) nested = chunk("LIST", "hdrl" + nested);
    const struct {
        const char* name;
        std::string bytes;
        double seconds;
    } cases[] = {
        {"video stream", "RIFF" + le(0) + "AVI " + headers + chunk("LIST", "movi"), 10.0},
        {"extended count",
         "RIFF" + le(0) + "AVI " + headers + chunk("LIST", "odml" + chunk("dmlh", le(500))), 20.0},
        {"not an AVI", "RIFF" + le(0) + "WAVE" + headers, 0.0},
        {"a size past the end", "RIFF" + le(0) + "AVI " + "LIST" + le(0xffffffff) + "hdrl", 0.0},
        {"nested without end", "RIFF" + le(0) + "AVI " + nested, 0.0},
        {"empty", "", 0.0},
    };
    const fs::path path = TempPath("length.avi");
    for (const auto& c : cases) {
        std::ofstream(path, std::ios::binary) << c.bytes;
        EXPECT_DOUBLE_EQ(AviDeclaredSeconds(path.string()), c.seconds) << c.name;
    }
    fs::remove(path);
    EXPECT_EQ(AviDeclaredSeconds("/dev/zero"), 0.0);
}

// A week into a run the elapsed time's single precision steps by 62.5 ms, more than a frame at
// 30 fps: the plots' gaps between impacts come from the sample times, so that impacts one frame
// apart stay one frame apart there.
TEST(CountPlotTimes, GapsDaysIntoARunAreThoseOfTheSampleTimes) {
    constexpr int kWidth = 32, kHeight = 24, kFrames = 40;
    const double period = 1.0 / 30.0;
    CountRun run(kWidth, kHeight, 0.0f, period, nullptr, nullptr, 0.0);
    run.Configure(AnalysisConfig{});
    run.KeepPlotData(0.0);
    const double start = 6.5 * 86400.0;
    for (int n = 0; n < kFrames; ++n) {
        TestFrame frame(kWidth, kHeight);
        frame.SetWhite(n % kWidth, 2 * (n / kWidth));  // one impact a frame, each elsewhere
        run.AddFrame(n, start + n * period, frame.bytes.data(), frame.bytes.size());
    }
    run.Finish();
    const PlotData data = run.TakePlotData("test");
    ASSERT_EQ(data.impacts, kFrames);
    const Histogram& gaps = data.gaps;
    ASSERT_GE(gaps.counts.size(), 3u);
    EXPECT_EQ(gaps.counts[0], 0);
    EXPECT_EQ(gaps.counts[1], kFrames - 1);
    EXPECT_EQ(gaps.counts[2], 0);
}

// A pixel is persistent once it is a centre in 3 frames in a row; found once, in that order.
TEST(CountHotPixels, CentresInThreeFramesInARowAreFoundOnce) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::int32_t>> frames;
        std::vector<std::int32_t> found;
    };
    const Case cases[] = {
        {"three in a row", {{5}, {5}, {5}}, {5}},
        {"a gap breaks the row", {{5}, {5}, {}, {5}, {5}}, {}},
        {"found once over a long row", {{7}, {7}, {7}, {7}, {7}, {}, {7}, {7}, {7}}, {7}},
        {"in order of finding, far apart", {{3, 200000}, {3, 200000}, {200000}, {3}}, {200000}},
        {"neighbours in one word are apart", {{0, 1, 63}, {1, 63}, {0, 63}, {0, 1}}, {63}},
        {"beside a dense frame", {{9}, {1, 2, 3, 4, 9, 70, 71}, {9, 64}, {64}}, {9}},
    };
    for (const Case& c : cases) {
        HotPixelWatch watch;
        std::vector<HotPixelWatch::CentreWord> words;
        std::size_t total = 0;
        for (const auto& frame : c.frames) {
            HotPixelWatch::Words(frame, words);
            total += watch.AddWords(words);
        }
        EXPECT_EQ(watch.Found(), c.found) << c.name;
        EXPECT_EQ(total, c.found.size()) << c.name;
    }
}

TEST(CountSummary, WritesTheRunAndReadsBackAsBackground) {
    Summary summary;
    summary.sourceKind = "device";
    summary.source = "Cam \"1\"\\ \xff";  // quotes, a backslash and a byte that is no UTF-8
    summary.width = 64;
    summary.height = 48;
    summary.frameRate = 30.0;
    summary.start = UtcTime(std::chrono::sys_days(std::chrono::year(2026) / 12 / 22)) +
                    std::chrono::hours(9) + std::chrono::microseconds(1'999'500);
    summary.frames = 301;
    summary.impacts = 10;
    summary.liveTime = 10.0f;
    summary.end = "signal";
    summary.settings["threshold"] = 200;
    summary.version = "1.2.3";
    summary.commandLine = "quorvel-count --device 'Cam 1'";
    summary.background = BackgroundRun{"bg.json", 4, 8.0, 64, 48, AnalysisSettings::object(), ""};
    const std::string text = SummaryJson(summary);
    const nlohmann::json json = nlohmann::json::parse(text);
    EXPECT_EQ(json["source"], "Cam \"1\"\\ \xc3\xbf");  // the byte 0xff read as Latin-1
    EXPECT_EQ(json["activity"], 1.0);
    EXPECT_NEAR(json["activity_ci95"][0].get<double>(), 0.479539, 1e-6);
    EXPECT_EQ(json["readout"]["time"], "10.000");
    EXPECT_TRUE(json["frames_dropped"].is_null());
    EXPECT_EQ(json["frame_rate"], 30.0);
    // Milliseconds as they are, not rounded up; the end is the start plus the live time.
    EXPECT_EQ(json["start_utc"], "2026-12-22T09:00:01.999Z");
    EXPECT_EQ(json["end_utc"], "2026-12-22T09:00:11.999Z");
    EXPECT_EQ(json["settings"]["threshold"], 200);
    EXPECT_EQ(json["program"]["version"], "1.2.3");
    EXPECT_EQ(json["program"]["command_line"], "quorvel-count --device 'Cam 1'");
    const nlohmann::json& background = json["background"];
    EXPECT_EQ(background["net_activity"], 0.5);
    EXPECT_FALSE(background["significant"].get<bool>());
    EXPECT_TRUE(background["net_activity_ci95"].is_null());
    EXPECT_GT(background["net_activity_limit95"].get<double>(), 0.5);
    EXPECT_GT(background["detection_limit"].get<double>(),
              background["decision_threshold"].get<double>());

    const fs::path path = TempPath("summary.json");
    std::ofstream(path) << text;
    BackgroundRun read;
    std::string error;
    ASSERT_TRUE(ReadBackgroundSummary(path.string(), read, error)) << error;
    EXPECT_EQ(read.impacts, 10);  // the top level, not the nested background
    EXPECT_EQ(read.liveTime, 10.0);
    EXPECT_TRUE(BackgroundMatches(read, summary, error)) << error;

    // Another frame size, other settings, or none recorded: refused, saying what differs.
    Summary other = summary;
    other.width = 320;
    EXPECT_FALSE(BackgroundMatches(read, other, error));
    EXPECT_NE(error.find("64x48, this run at 320x48"), std::string::npos) << error;
    other = summary;
    other.settings["threshold"] = 180;
    EXPECT_FALSE(BackgroundMatches(read, other, error));
    EXPECT_NE(error.find("settings"), std::string::npos) << error;
    std::ofstream(path) << "{\"impacts\": 3, \"live_time\": 2, \"width\": 64, \"height\": 48}";
    ASSERT_TRUE(ReadBackgroundSummary(path.string(), read, error)) << error;
    EXPECT_FALSE(BackgroundMatches(read, summary, error));
    EXPECT_NE(error.find("no analysis settings"), std::string::npos) << error;

    for (const char* bad :
         {"", "[1]", "{\"impacts\": 3}", "{\"impacts\": 3, \"live_time\": 0}",
          "{\"impacts\": -1, \"live_time\": 2}", "{\"impacts\": 1.5, \"live_time\": 2}",
          "{\"impacts\": 3, \"live_time\": 2"}) {
        std::ofstream(path) << bad;
        EXPECT_FALSE(ReadBackgroundSummary(path.string(), read, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
    fs::remove(path);
    EXPECT_FALSE(ReadBackgroundSummary(path.string(), read, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos);
}

TEST(CountPng, MapsDecodeToTheirPixels) {
    CountMap map{5, 3, MapCounts(15)};
    map.Add(0);
    for (int i = 0; i < 3; ++i) map.Add(7);
    map.counts[14] = CountMap::kMost - 1;
    map.Add(14);
    EXPECT_FALSE(map.saturated);
    map.Add(14);  // past what 16 bits hold: stays, and says so
    EXPECT_TRUE(map.saturated);
    EXPECT_EQ(map.counts[14], CountMap::kMost);
    const fs::path hits = TempPath("hits.png");
    const fs::path counts = TempPath("counts.png");
    for (const auto& [path, sixteen] : {std::pair{hits, false}, std::pair{counts, true}}) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(sixteen ? WriteGreyPng(file, 5, 3, CountImage(map))
                            : WriteGreyPng(file, 5, 3, HitImage(map)));
        std::fclose(file);
    }
    const QImage hitImage(QString::fromStdString(hits.string()));
    ASSERT_FALSE(hitImage.isNull());
    EXPECT_EQ(hitImage.size(), QSize(5, 3));
    const QImage countImage =
        QImage(QString::fromStdString(counts.string())).convertToFormat(QImage::Format_Grayscale16);
    ASSERT_FALSE(countImage.isNull());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const int count = map.counts[y * 5 + x];
            EXPECT_EQ(qGray(hitImage.pixel(x, y)), count > 0 ? 255 : 0) << x << "," << y;
            const auto* row = reinterpret_cast<const quint16*>(countImage.constScanLine(y));
            EXPECT_EQ(row[x], count) << x << "," << y;
        }
    fs::remove(hits);
    fs::remove(counts);
    EXPECT_FALSE(WriteGreyPng(stdout, 5, 3, std::vector<std::uint8_t>(14)));  // too few samples
}

TEST(CountProgress, LineShowsTimeCountRateSpeedAndDrops) {
    EXPECT_EQ(ProgressText({90, 9, 3.0f, 2}, 29.97),
              "3.000 s  9 impacts  3.000 ± 1.000 Bq  30.0 fps  2 dropped");
    EXPECT_EQ(ProgressText({1, 0, 0.0f, std::nullopt}, 0.0), "0.000 s  0 impacts  - Bq  0.0 fps");
}

}  // namespace
