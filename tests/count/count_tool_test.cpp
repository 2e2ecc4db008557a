// Runs the quorvel-count executable on generated raw frames.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tests/count/tool_runner.h"
#include "tests/support/frame_builder.h"

namespace {

class CountTool : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("quorvel-count-test-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    void Write(const std::string& name, const std::vector<TestFrame>& frames,
               std::size_t extra = 0) {
        std::ofstream out(Path(name), std::ios::binary);
        for (const TestFrame& f : frames)
            out.write(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
        for (std::size_t i = 0; i < extra; ++i) out.put('\xff');
    }

    // Runs the tool with the arguments (a shell fragment); standard error goes to err.txt.
    Result Run(const std::string& args) { return RunTool(args, Path("err.txt")); }

    std::string Read(const std::string& name) const { return ReadText(Path(name)); }

    fs::path dir_;
};

TEST_F(CountTool, CountsImpactsAndWritesEvents) {
    TestFrame first(16, 8), second(16, 8), dark(16, 8);
    first.SetWhite({{2, 0}, {2, 1}, {1, 1}, {0, 1}});  // hook: centre left of its seed
    first.SetWhite(14, 7);
    second.SetWhite({{3, 4}, {9, 2}});
    Write("in.raw", {first, dark, second});

    const long long before = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const Result r = Run("--raw 16x8 --fps 4 --events " + Path("events.csv") + " --summary " +
                         Path("summary.json") + " " + Path("in.raw"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Einschläge: 4\nZeit: 0.500 sec\nAktivität: 8.000 Bq\n");
    const std::string events = Read("events.csv");
    // Each impact with its record: the hook is 4 pixels in a 3 x 2 box, as long as it is wide
    // twice over (a track); the others single pixels.
    EXPECT_EQ(WithoutLastColumn(events),
              "frame,time,x,y,pixels,peak,grey_sum,width,height,elongation,shape\n"
              "0,0.000,1,0,4,255,1020,3,2,2.000,track\n0,0.000,14,7,1,255,255,1,1,1.000,spot\n"
              "2,0.500,9,2,1,255,255,1,1,1.000,spot\n2,0.500,3,4,1,255,255,1,1,1.000,spot\n");

    // On the clock: frame 0 at the summary's start, frame 2 half a second later.
    std::vector<long long> utc;
    std::istringstream rows(events);
    std::string line;
    std::getline(rows, line);
    EXPECT_EQ(line, "frame,time,x,y,pixels,peak,grey_sum,width,height,elongation,shape,utc");
    while (std::getline(rows, line))
        utc.push_back(UtcMilliseconds(line.substr(line.rfind(',') + 1)));
    ASSERT_EQ(utc.size(), 4u);
    const auto summary = nlohmann::json::parse(Read("summary.json"));
    const long long start = UtcMilliseconds(summary["start_utc"].get<std::string>());
    EXPECT_GE(start, before - 1);
    EXPECT_LT(start, before + 60000);
    EXPECT_EQ(utc, (std::vector<long long>{start, start, start + 500, start + 500}));
    EXPECT_EQ(UtcMilliseconds(summary["end_utc"].get<std::string>()), start + 500);
    EXPECT_EQ(summary["frame_rate"], 4.0);
    EXPECT_EQ(summary["settings"]["threshold"], 200);
    EXPECT_NE(summary["program"]["command_line"].get<std::string>().find(
                  "--raw 16x8 --fps 4 --events " + Path("events.csv")),
              std::string::npos);
}

TEST_F(CountTool, ReadsStandardInputAndDefaultsTo30Fps) {
    TestFrame frame(3, 2);
    frame.SetWhite(1, 1);
    Write("in.raw", {frame, frame, frame, frame});
    const Result r = Run("--raw 3x2 < " + Path("in.raw"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Einschläge: 4\nZeit: 0.100 sec\nAktivität: 40.000 Bq\n");
}

TEST_F(CountTool, EmptyInputGivesTheInitialReadout) {
    Write("empty.raw", {});
    const Result r = Run("--raw 640x480 " + Path("empty.raw"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Einschläge: 0\nZeit: 0.000 sec\nAktivität: 0.000 Bq\n");
}

TEST_F(CountTool, TrailingPartialFrameStillReportsTheFullFrames) {
    TestFrame frame(4, 4);
    frame.SetWhite(0, 0);
    Write("in.raw", {frame, frame}, 7);
    const Result r = Run("--raw 4x4 --fps 1 --events " + Path("events.csv") + " " + Path("in.raw"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "Einschläge: 2\nZeit: 1.000 sec\nAktivität: 2.000 Bq\n");
    EXPECT_EQ(WithoutLastColumn(Read("events.csv")),
              "frame,time,x,y,pixels,peak,grey_sum,width,height,elongation,shape\n"
              "0,0.000,0,0,1,255,255,1,1,1.000,spot\n1,1.000,0,0,1,255,255,1,1,1.000,spot\n");
    EXPECT_NE(Read("err.txt").find("partial frame"), std::string::npos);
}

TEST_F(CountTool, BadArgumentsAndInputs) {
    struct {
        std::string args;
        int exitCode;
        const char* message;
    } const cases[] = {
        {"", 2, "usage"},
        {"--raw", 2, "needs a value"},
        {"--raw 0x480", 2, "no pixels"},
        {"--raw 640x", 2, "not WIDTHxHEIGHT"},
        {"--raw -640x480", 2, "not WIDTHxHEIGHT"},
        {"--raw 40000x40000", 2, "too large"},
        {"--raw 4x4 --fps 0", 2, "positive"},
        {"--raw 4x4 --fps nan", 2, "positive"},
        {"--raw 4x4 --bogus", 2, "unknown option"},
        {"--raw 4x4 a b", 2, "more than one input"},
        {"--raw 4x4 " + Path("missing.raw"), 1, "cannot open"},
        {"--raw 4x4 --events " + Path("no/such/dir.csv") + " -", 1, "cannot write"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args + " < /dev/null");
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
        EXPECT_NE(Read("err.txt").find(c.message), std::string::npos)
            << c.args << ": " << Read("err.txt");
    }
}

}  // namespace
