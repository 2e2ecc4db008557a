// The run with slow frames on worker threads counts exactly what it counts on one thread: the
// same impacts, map, events, intervals and persistent pixels, committed in frame order, also when
// a duration ends it with frames still on the workers, while another thread ticks, when the
// workers read the frames handed over themselves (held) rather than copies, and when the frames
// come as views of padded rows, read where they lie.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "count/run/count_run.h"
#include "tests/support/frame_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320, kHeight = 240;

// Dense frames (slow to analyse, so they go to the workers) between dark ones and frames with a
// few impacts (quick: analysed where they come), and one of another size (rejected).
std::vector<TestFrame> Frames() {
    std::mt19937 rng(8);
    std::vector<TestFrame> frames;
    for (int n = 0; n < 48; ++n) {
        const int phase = (n / 8) % 3;
        TestFrame f = phase == 0 ? TestFrame(kWidth, kHeight)
                                 : RandomFrame(kWidth, kHeight, phase == 1 ? 0.5 : 0.002, rng);
        f.SetWhite(5, 7);  // a stuck pixel: persistent from the third frame on
        frames.push_back(std::move(f));
    }
    frames[20] = TestFrame(kWidth, kHeight - 1);
    return frames;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    std::int64_t frames = 0, rejected = 0, onWorkers = 0;
    std::int64_t held = 0, released = 0;  // frames handed over with a hold; holds let go
    std::int32_t impacts = 0;
    float elapsed = 0;
    MapCounts map;
    std::vector<std::int32_t> hot;
    std::string events, intervals;
    std::vector<std::uint16_t> darkLevels, darkNoise;  // the calibration gathered
};

// The frame's rows, 5 bytes apart, in a buffer whose padding is white: read as pixels it would
// count.
std::shared_ptr<std::vector<std::uint8_t>> PaddedRows(const TestFrame& f, std::size_t stride) {
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(f.width);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(stride * f.height, 255);
    for (int y = 0; y < f.height; ++y)
        std::copy_n(f.bytes.begin() + static_cast<std::ptrdiff_t>(y * rowBytes), rowBytes,
                    bytes->begin() + static_cast<std::ptrdiff_t>(y * stride));
    return bytes;
}

// With `held`, every frame is handed over in a buffer of its own with a hold, which whitens the
// buffer as it lets go: a frame read after that would count otherwise. With `padded`, as a view
// of padded rows; without a hold its buffer is whitened once AddFrame returns.
Outcome Count(const std::vector<TestFrame>& frames, bool workers, bool records, float seconds,
              bool held = false, bool padded = false) {
    const fs::path base =
        fs::temp_directory_path() /
        ("quorvel-workers-" + std::to_string(::getpid()) + "-" + (workers ? "w" : "s"));
    EventsCsv events;
    IntervalsCsv intervals;
    std::string error;
    EXPECT_TRUE(intervals.Open(base.string() + "-intervals.csv", error)) << error;
    if (records) {
        EXPECT_TRUE(events.Open(base.string() + "-events.csv", error)) << error;
    }
    Outcome o;
    std::atomic<std::int64_t> released{0};
    {
        CountRun run(kWidth, kHeight, seconds, 0.1, records ? &events : nullptr, &intervals, 0.5);
        AnalysisConfig config;
        config.watchHotPixels = true;
        config.maxBrightFraction = 1.0;
        config.calibrate = true;
        run.Configure(config);
        run.SetClockStart(UtcTime(std::chrono::microseconds(1'700'000'000'000'000)));
        if (workers) run.AnalyseOnWorkers();
        // Frames come on a thread of their own while this one ticks, as in the capture source.
        std::atomic<bool> fed{false};
        std::thread feeder([&] {
            for (std::size_t n = 0; n < frames.size() && !run.Done(); ++n) {
                const double time = 0.1 * static_cast<double>(n);
                if (padded) {
                    const TestFrame& f = frames[n];
                    const std::size_t stride = 3 * static_cast<std::size_t>(f.width) + 5;
                    auto bytes = PaddedRows(f, stride);
                    const FrameView view =
                        *FrameView::Of(bytes->data(), bytes->size(), f.width, f.height, stride);
                    FrameHold hold;
                    if (held) {
                        hold = FrameHold(bytes->data(), [bytes, &released](const void*) {
                            std::fill(bytes->begin(), bytes->end(), std::uint8_t{255});
                            ++released;
                        });
                        ++o.held;
                    }
                    run.AddFrame(static_cast<std::int64_t>(n), time, view, std::move(hold));
                    if (!held) std::fill(bytes->begin(), bytes->end(), std::uint8_t{255});
                    continue;
                }
                if (!held) {
                    run.AddFrame(static_cast<std::int64_t>(n), time, frames[n].bytes.data(),
                                 frames[n].bytes.size());
                    continue;
                }
                auto bytes = std::make_shared<std::vector<std::uint8_t>>(frames[n].bytes);
                FrameHold hold(bytes->data(), [bytes, &released](const void*) {
                    std::fill(bytes->begin(), bytes->end(), std::uint8_t{255});
                    ++released;
                });
                ++o.held;
                run.AddFrame(static_cast<std::int64_t>(n), time, bytes->data(), bytes->size(),
                             std::move(hold));
            }
            fed = true;
        });
        while (!fed) {
            run.Tick();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        feeder.join();
        run.Finish();
        o.frames = run.Frames();
        o.rejected = run.Rejected();
        o.onWorkers = run.FramesOnWorkers();
        o.impacts = run.Impacts();
        o.elapsed = run.Elapsed();
        o.map = run.Map().counts;
        o.hot = run.HotPixels();
        if (const auto dark = run.Calibration()) {
            o.darkLevels = dark->levels;
            o.darkNoise = dark->noise;
        }
        o.released = released.load();  // every hold let go once the run has finished
    }
    EXPECT_TRUE(intervals.Close(error)) << error;
    o.intervals = ReadFile(base.string() + "-intervals.csv");
    if (records) {
        EXPECT_TRUE(events.Close(error)) << error;
        o.events = ReadFile(base.string() + "-events.csv");
    }
    fs::remove(base.string() + "-intervals.csv");
    fs::remove(base.string() + "-events.csv");
    return o;
}

struct Case {
    const char* name;
    bool records;   // the events file: records made per impact
    float seconds;  // 0: all frames
    bool held = false;
    bool padded = false;  // views of padded rows
};

TEST(CountRunWorkerThreads, CountsExactlyWhatOneThreadCounts) {
    const std::vector<TestFrame> frames = Frames();
    const Case cases[] = {{"centres", false, 0.0f},
                          {"records", true, 0.0f},
                          {"ended by the duration amid dense frames", true, 3.15f},
                          {"held frames", true, 0.0f, true},
                          {"held frames, ended by the duration", false, 3.15f, true},
                          {"held views of padded rows", true, 0.0f, true, true},
                          {"views of padded rows, copied", true, 0.0f, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome one = Count(frames, false, c.records, c.seconds);
        const Outcome many = Count(frames, true, c.records, c.seconds, c.held, c.padded);
        EXPECT_EQ(many.released, many.held);
        EXPECT_EQ(one.onWorkers, 0);
        if (std::thread::hardware_concurrency() >= 2) {
            EXPECT_GT(many.onWorkers, 0);
        }
        EXPECT_EQ(many.frames, one.frames);
        EXPECT_EQ(many.rejected, one.rejected);
        EXPECT_EQ(many.impacts, one.impacts);
        EXPECT_EQ(many.elapsed, one.elapsed);
        EXPECT_TRUE(many.map == one.map);
        EXPECT_EQ(many.hot, one.hot);
        EXPECT_EQ(many.events, one.events);
        EXPECT_EQ(many.intervals, one.intervals);
        EXPECT_EQ(many.darkLevels, one.darkLevels);
        EXPECT_EQ(many.darkNoise, one.darkNoise);
    }
    // The plain run's own figures: the duration ends at the first frame past 3.15 s.
    const Outcome ended = Count(frames, true, false, 3.15f);
    EXPECT_FLOAT_EQ(ended.elapsed, 3.2f);
    EXPECT_EQ(ended.frames + ended.rejected, 33);
    EXPECT_EQ(ended.rejected, 1);
    ASSERT_FALSE(ended.hot.empty());
    EXPECT_EQ(ended.hot.front(), 7 * kWidth + 5);
}

}  // namespace
