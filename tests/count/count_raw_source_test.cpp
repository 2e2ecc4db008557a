// The counter's raw source without the executable: whole frames counted at n / fps, a trailing
// partial frame an error that keeps the frames before it, an input that isn't there refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "count/sources/raw_source.h"
#include "tests/support/frame_builder.h"

namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;
    // Zero bytes appended after the two whole frames, or 5: fewer than the 8 pixels of a 4x2
    // frame, so they can't complete a third.
    std::size_t trailingBytes;
    int status;
    const char* end;
};

TEST(CountRawSourceThreads, CountsWholeFramesAndRefusesAPartialOne) {
    const Case cases[] = {{"whole frames", 0, 0, "end of input"}, {"partial frame", 5, 1, "error"}};
    for (const Case& c : cases) {
        // The process id keeps test processes running at the same time off each other's file; both
        // cases reuse the path in turn.
        const fs::path path = fs::temp_directory_path() /
                              ("quorvel-raw-source-" + std::to_string(::getpid()) + ".raw");
        {
            TestFrame first(4, 2), second(4, 2);
            first.SetWhite(1, 1);
            second.SetWhite({{0, 0}, {3, 1}});
            // Closed at the end of this block, which flushes the frames to disk before the source
            // opens the path.
            std::ofstream out(path, std::ios::binary);
            for (const TestFrame* frame : {&first, &second})
                out.write(reinterpret_cast<const char*>(frame->bytes.data()),
                          static_cast<std::streamsize>(frame->bytes.size()));
            out << std::string(c.trailingBytes, '\0');
        }
        RawSource source;
        std::string error, end;
        ASSERT_TRUE(source.Open(path.string(), 4, 2, 10.0, error)) << error;
        CountRun run(4, 2, 0.0f, 0.1, nullptr, nullptr, 0.0);
        ProgressReport progress(ProgressStyle::None, stderr);
        StopWait stops;
        EXPECT_EQ(source.Run(run, progress, stops, end), c.status) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
        EXPECT_EQ(run.Frames(), 2) << c.name;
        // One impact in the first frame and two in the second, whose white pixels at (0, 0) and
        // (3, 1) don't touch.
        EXPECT_EQ(run.Impacts(), 3) << c.name;
        // The second frame's time, 1 / 10 s, not the 0.2 s that two frames span.
        EXPECT_FLOAT_EQ(run.Elapsed(), 0.1f) << c.name;
        fs::remove(path);
    }

    RawSource missing;
    std::string error;
    EXPECT_FALSE(missing.Open("/nonexistent/frames.raw", 4, 2, 10.0, error));
    // Matches only the start: the reason after the colon is left open.
    EXPECT_EQ(error.rfind("cannot open /nonexistent/frames.raw: ", 0), 0u) << error;
}

}  // namespace
