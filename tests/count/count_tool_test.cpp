// Runs the quorvel-count executable on generated raw frames.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tests/count/tool_runner.h"
#include "tests/support/frame_builder.h"
#include "tests/support/test_folder.h"

namespace {

class CountTool : public TestFolder {
protected:
    CountTool() : TestFolder("quorvel-count-test-") {}

    void Write(const std::string& name, const std::vector<TestFrame>& frames,
               std::size_t extra = 0) {
        std::ofstream out(Path(name), std::ios::binary);
        for (const TestFrame& f : frames)
            out.write(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
        for (std::size_t i = 0; i < extra; ++i) out.put('\xff');
    }

    // Runs the tool with the arguments (a shell fragment); standard error goes to err.txt.
    Result Run(const std::string& args) { return RunTool(args, Path("err.txt")); }
    // Runs a shell script; its standard error goes to err.txt.
    Result RunShell(const std::string& script) { return RunScript(script, Path("err.txt")); }

    std::string Read(const std::string& name) const { return ReadText(Path(name)); }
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
        std::string message;
    } const cases[] = {
        {"", 2, "a recording is missing"},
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
        {"--raw 4x4 --fps 1e-300", 2, "outside what a camera can do"},
        {"--raw 4x4 --intervals i.csv --every 1e-9", 2, "shorter than a millisecond"},
        {"--list-devices --summary " + Path("x.json"), 2, "no other option"},
        // Outputs are checked before anything is read or written.
        {"--raw 4x4 --events " + Path("no/such/dir.csv") + " -", 2, "does not exist"},
        {"--raw 4x4 --summary " + dir_.string(), 2, "is a folder"},
        {"--raw 4x4 --plots " + Path("plain.txt"), 2,
         "--plots " + Path("plain.txt") + ": is not a folder"},
        {"--raw 4x4 --plots " + Path("plain.txt/new/plots"), 2,
         Path("plain.txt") + " is not a folder"},
        {"--raw 4x4 --summary " + Path("s.json") + " --map " + Path("s.json"), 2,
         "--map " + Path("s.json") + " is the same file as --summary"},
        // A background summary is a small regular file with the numbers of a run.
        {"--raw 4x4 --background /dev/zero", 2, "not a regular file"},
        {"--raw 4x4 --background " + dir_.string(), 2, "not a regular file"},
        {"--raw 4x4 --background " + Path("fifo"), 2, "not a regular file"},
        {"--raw 4x4 --background " + Path("huge.json"), 2, "larger than 64 KiB"},
        {"--raw 4x4 --background " + Path("tiny.json"), 2, "not that of a measurement"},
        {"--raw 4x4 --background " + Path("tiny-observed.json"), 2,
         "its observed time 1e-300 s is not that of a measurement"},
        // A frame size edited by hand into text, or left out, is said as it is.
        {"--raw 4x4 --background " + Path("text-width.json"), 2,
         "its \"width\" \"320\" is not a number of pixels"},
        {"--raw 4x4 --background " + Path("no-width.json"), 2,
         "records no frame size (\"width\" and \"height\"); this run is at 4x4"},
        // So is a calibration.
        {"--raw 4x4 --dark /dev/zero", 2, "not a regular file"},
        {"--raw 4x4 --dark " + Path("fifo"), 2, "not a regular file"},
        {"--raw 4x4 --dark " + dir_.string(), 2, "not a regular file"},
        // Every write failure names its reason, the readout's on standard output too.
        {"--raw 4x4 --summary /dev/full", 1, "cannot write /dev/full: No space left on device"},
        {"--raw 4x4 --map /dev/full", 1, "cannot write /dev/full: No space left on device"},
        {"--raw 4x4 > /dev/full", 1, "readout to standard output: No space left on device"},
    };
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);  // no writer: reading it would hang
    std::ofstream(Path("plain.txt")) << "a file";
    std::ofstream(Path("huge.json"))
        << "{\"impacts\": 1, \"live_time\": 1" << std::string(70000, ' ') << "}";
    std::ofstream(Path("tiny.json")) << "{\"impacts\": 3, \"live_time\": 1e-320}";
    std::ofstream(Path("tiny-observed.json"))
        << "{\"impacts\": 3, \"live_time\": 10, \"observed_time\": 1e-300}";
    std::ofstream(Path("text-width.json"))
        << "{\"impacts\": 3, \"live_time\": 9, \"width\": \"320\", \"height\": 240}";
    std::ofstream(Path("no-width.json")) << "{\"impacts\": 3, \"live_time\": 9, \"height\": 4}";
    for (const auto& c : cases) {
        const Result r = Run(c.args + " < /dev/null");
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args << ": " << r.err;
        EXPECT_NE(Read("err.txt").find(c.message), std::string::npos)
            << c.args << ": " << Read("err.txt");
    }
}

// An option error stays in view: the error and one line that points to --help, not the help.
TEST_F(CountTool, AnOptionErrorIsTheErrorAndAPointerToTheHelp) {
    for (const char* args : {"--raw 4x4 --bogus", "--raw 4x4 --fps", "--seconds -1 --raw 4x4"}) {
        const Result r = Run(args);
        EXPECT_EQ(r.exitCode, 2) << args;
        const std::string pointer = "Try 'quorvel-count --help' for the options.\n";
        ASSERT_GE(r.err.size(), pointer.size()) << args;
        EXPECT_EQ(r.err.substr(r.err.size() - pointer.size()), pointer) << args << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << args << ": " << r.err;
    }
}

// Counts are said with their noun in the singular where there is one, and the frames not counted
// by the kind the summary counts them in; the files give times to the microsecond and rates to 6
// significant digits (1/7 s is no time to 17 digits).
TEST_F(CountTool, MessagesAndFilesSayWhatTheNumbersMean) {
    TestFrame impact(16, 16), leak(16, 16);
    impact.SetWhite(3, 3);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) leak.SetWhite(x, y);
    Write("in.raw", {impact, TestFrame(16, 16), leak});
    const Result r = Run("--raw 16x16 --fps 7 --summary " + Path("s.json") + " --intervals " +
                         Path("i.csv") + " --every 10 " + Path("in.raw"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("quorvel-count: 1 impact in 0.286 s, 2 frames: 3.500 ± 3.500 Bq"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("quorvel-count: 1 frame too bright (33.3 %) of 3 frames; observed"),
              std::string::npos)
        << r.err;
    const std::string summary = Read("s.json");
    for (const char* number :
         {"\"live_time\": 0.285714,", "\"activity\": 3.5,", "\"observed_time\": 0.285714,",
          "\"frame_rate\": 7.0,", "\"activity_ci95\": [\n    0.08861"})
        EXPECT_NE(summary.find(number), std::string::npos) << number << "\n" << summary;
    // Garwood's lower bound for 1 impact, 0.0253178 / t, to 6 digits.
    const auto json = nlohmann::json::parse(summary);
    const double low = json["activity_ci95"][0].get<double>();
    EXPECT_NEAR(low, 0.0253178 / (2.0 / 7.0), 2e-7);
    char six[32];
    std::snprintf(six, sizeof six, "%.6g", low);
    EXPECT_EQ(std::strtod(six, nullptr), low);
    std::istringstream rows(Read("i.csv"));
    std::string header, row;
    std::getline(rows, header);
    std::getline(rows, row);
    EXPECT_EQ(row.substr(0, row.rfind(',', row.rfind(',') - 1)), "0,0.285714,2,1,3.5,3.5") << row;
}

// A background summary edited by hand, its frame size written as 4.0, is the same background.
TEST_F(CountTool, AHandEditedBackgroundKeepsItsFrameSize) {
    TestFrame frame(4, 4);
    Write("in.raw", {frame, frame});
    std::ofstream(Path("bg.json"))
        << "{\"impacts\": 3, \"live_time\": 9, \"width\": 4.0, \"height\": 4, \"settings\": "
           "{\"threshold\": 200, \"merge_distance\": 0, \"max_bright_fraction\": 0.01, "
           "\"calibration\": null}}";
    const Result r =
        Run("--raw 4x4 --quiet --background " + Path("bg.json") + " " + Path("in.raw"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Background: 0.333"), std::string::npos) << r.out;
}

// An output that is an input or another output, spelt in any way, refuses the run before any file
// is touched: the input, the earlier results and the folder stay exactly as they were.
TEST_F(CountTool, ClashingOutputsRefuseTheRunAndTouchNothing) {
    TestFrame frame(4, 4);
    frame.SetWhite(1, 1);
    Write("in.raw", {frame, frame});
    std::ofstream(Path("keep.csv")) << "frame,time,x,y\n0,0.000,1,1\n";
    std::ofstream(Path("keep.json")) << "{\"impacts\": 3, \"live_time\": 9}\n";
    fs::create_directories(dir_ / "sub");
    fs::create_symlink(Path("in.raw"), Path("link.raw"));
    fs::create_hard_link(Path("in.raw"), Path("hard.raw"));
    std::ofstream(Path("bg.json"))
        << "{\"impacts\": 3, \"live_time\": 9, \"plots\": \"" + Path("sub") + "\"}\n";
    const std::string keep = " --events " + Path("keep.csv") + " --summary " + Path("keep.json");
    struct {
        std::string args;
        std::string message;
    } const cases[] = {
        {Path("in.raw") + " --summary " + Path("in.raw"), "is the same file as the input"},
        {Path("in.raw") + " --events " + Path("sub/../in.raw"), "is the same file as the input"},
        {Path("in.raw") + " --map " + Path("link.raw"), "is the same file as the input"},
        {Path("in.raw") + " --count-map " + Path("hard.raw"), "is the same file as the input"},
        {"--summary " + Path("in.raw") + " < " + Path("in.raw"), "is the same file as the input"},
        {Path("in.raw") + " --events " + Path("same.csv") + " --intervals " +
             Path("sub/../same.csv") + " --every 1",
         "is the same file as --events"},
        {Path("in.raw") + " --map " + Path("same.png") + " --count-map " + Path("./same.png"),
         "is the same file as --map"},
        {Path("in.raw") + keep + " --map /nonexistent/dir/m.png", "does not exist"},
        {Path("in.raw") + " --background " + Path("keep.json") + " --summary " + Path("keep.json"),
         "is the same file as the background summary"},
        {Path("in.raw") + " --plots " + Path("sub") + " --map " + Path("sub/map.png"),
         "--plots " + Path("sub") + "/map.png is the same file as --map"},
        {Path("in.raw") + " --summary " + Path("sub/index.html") + " --plots " + Path("sub/"),
         "is the same file as --summary"},
        // The readout's file is no output's (written twice, the file would hold neither).
        {Path("in.raw") + " --events " + Path("keep.csv") + " >> " + Path("keep.csv"),
         "--events " + Path("keep.csv") + " is the same file as standard output"},
        {Path("in.raw") + " --summary " + Path("sub/../keep.json") + " >> " + Path("keep.json"),
         "is the same file as standard output"},
        // The background's plots, shown beside this run's, are not written over.
        {Path("in.raw") + " --background " + Path("bg.json") + " --plots " + Path("./sub"),
         "holds the plots of the background"},
    };
    const auto before = [&] {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(dir_))
            if (entry.is_regular_file() && entry.path().filename() != "err.txt")
                files[entry.path().string()] = ReadText(entry.path());
        return files;
    }();
    for (const auto& c : cases) {
        const Result r = Run("--raw 4x4 " + c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        std::map<std::string, std::string> after;
        for (const auto& entry : fs::recursive_directory_iterator(dir_))
            if (entry.is_regular_file() && entry.path().filename() != "err.txt")
                after[entry.path().string()] = ReadText(entry.path());
        EXPECT_EQ(after, before) << c.args;
    }
}

// A file written in place as the run goes (the events, the intervals, the recording) that can't
// be written is refused before anything is touched: the outputs before it keep their content.
TEST_F(CountTool, AnOutputWrittenInPlaceThatCantBeWrittenRefusesTheRun) {
    TestFrame frame(4, 4);
    frame.SetWhite(1, 1);
    Write("in.raw", {frame, frame});
    const std::string events = "frame,time,x,y\n0,0.000,1,1\n";
    std::ofstream(Path("old.csv")) << events;
    std::ofstream(Path("locked.mkv")) << "an earlier recording";
    // Immutable, so that not even root may write it.
    if (std::system(("chattr +i " + Path("locked.mkv") + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no immutable files here";
    const Result r = Run("--raw 4x4 --events " + Path("old.csv") + " --record " +
                         Path("locked.mkv") + " " + Path("in.raw"));
    EXPECT_EQ(std::system(("chattr -i " + Path("locked.mkv")).c_str()), 0);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--record " + Path("locked.mkv") + ": is not writable"), std::string::npos)
        << r.err;
    EXPECT_EQ(ReadText(Path("old.csv")), events);
}

// Raw input that stalls (a pipe on standard input, a FIFO) still stops cleanly on SIGINT,
// SIGTERM and SIGHUP: the frames before the stall are counted and every file is written. The events
// come out within about a second, before the stop.
TEST_F(CountTool, StalledInputStopsOnASignalKeepingItsFrames) {
    TestFrame frame(4, 4);
    frame.SetWhite(2, 1);
    Write("ten.raw", std::vector<TestFrame>(10, frame));
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    // The feeder writes the frames, then holds its end open until the file "done" appears.
    const std::string feeder =
        "{ cat " + Path("ten.raw") + "; until [ -e " + Path("done") + " ]; do sleep 0.05; done; }";
    struct {
        const char* name;
        std::string feed;  // runs the counter ($count) on frames that then stall
        const char* signal;
    } const cases[] = {
        {"pipe", feeder + " | $count - & pid=$!;", "INT"},
        {"fifo", feeder + " > " + Path("fifo") + " & $count " + Path("fifo") + " & pid=$!;",
         "TERM"},
        // The terminal of the run closed.
        {"hangup", feeder + " | $count - & pid=$!;", "HUP"},
    };
    for (const auto& c : cases) {
        fs::remove(Path("done"));
        const std::string events = Path(std::string(c.name) + ".csv");
        const std::string summary = Path(std::string(c.name) + ".json");
        const std::string count = std::string(QUORVEL_COUNT_PATH) + " --raw 4x4 --quiet --events " +
                                  events + " --summary " + summary;
        // Waits (at most 10 s) for the ten rows, signals, and gives the counter 5 s to end.
        const std::string script =
            "count='" + count + "'; " + c.feed + " for i in $(seq 200); do [ \"$(wc -l < " +
            events + " 2>/dev/null)\" = 11 ] && break; sleep 0.05; done; kill -" + c.signal +
            " $pid; for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done;"
            " kill -KILL $pid 2>/dev/null; touch " +
            Path("done") + "; wait $pid; status=$?; wait; exit $status";  // the feeder too
        const Result r = RunShell(script);
        EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        EXPECT_EQ(ReadEvents(events).size(), 10u) << c.name;
        const std::string json = Read(std::string(c.name) + ".json");
        EXPECT_EQ(JsonNumber(json, "frames"), 10) << c.name << ": " << json;
        EXPECT_NE(json.find("\"end\": \"signal\""), std::string::npos) << c.name;
    }
}

// Standard error whose reader has gone (a log piped to a program that ended) fails its writes,
// but ends nothing: the readout and the summary are still written.
TEST_F(CountTool, AClosedStandardErrorEndsNothing) {
    TestFrame frame(4, 4);
    frame.SetWhite(1, 1);
    Write("in.raw", {frame, frame});
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    const Result r =
        RunShell(std::string(QUORVEL_COUNT_PATH) + " --raw 4x4 --fps 4 --summary " +
                 Path("s.json") + " " + Path("in.raw") + " 2>&" + std::to_string(fds[1]));
    ::close(fds[1]);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Einschläge: 2\nZeit: 0.250 sec\nAktivität: 8.000 Bq\n");
    EXPECT_EQ(JsonNumber(Read("s.json"), "frames"), 2);
}

// A standard descriptor that is closed is no file's: standard input fails as one that can't be
// read, standard output's readout fails, and neither is taken by a file the run opens.
TEST_F(CountTool, ClosedStandardDescriptorsAreNoFiles) {
    TestFrame frame(4, 4);
    frame.SetWhite(1, 1);
    Write("in.raw", {frame, frame});
    const Result in =
        RunShell("timeout 10 " + std::string(QUORVEL_COUNT_PATH) + " --raw 4x4 --quiet - <&-");
    EXPECT_EQ(in.exitCode, 1);
    EXPECT_NE(in.err.find("error reading - after 0 frames: Bad file descriptor"), std::string::npos)
        << in.err;
    const Result out = RunShell(std::string(QUORVEL_COUNT_PATH) + " --raw 4x4 --quiet --events " +
                                Path("e.csv") + " " + Path("in.raw") + " >&-");
    EXPECT_EQ(out.exitCode, 1);
    EXPECT_NE(out.err.find("cannot write the readout to standard output"), std::string::npos)
        << out.err;
    EXPECT_EQ(ReadEvents(Path("e.csv")).size(), 2u);
    EXPECT_EQ(Read("e.csv").find("Einschläge"), std::string::npos);
}

// A stop signal while the run is set up or its files are written, where a FIFO without a reader
// holds it, still ends the program: at once before the measurement, at the second signal after
// it (the first says so).
TEST_F(CountTool, StopSignalsOutsideTheMeasurementStillEndTheProgram) {
    TestFrame frame(4, 4);
    Write("in.raw", {frame, frame});
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    struct {
        const char* name;
        const char* output;  // the FIFO as this output
        int signals;         // that end the program
    } const cases[] = {{"set-up", "--events", 1}, {"final writes", "--summary", 2}};
    for (const auto& c : cases) {
        // Signals once a second (at most 10 times, then kills) until the counter has ended.
        const Result r = RunShell(std::string(QUORVEL_COUNT_PATH) + " --raw 4x4 --quiet " +
                                  c.output + " " + Path("fifo") + " " + Path("in.raw") +
                                  " & pid=$!; n=0; while [ $n -lt 10 ]; do sleep 1;"
                                  " kill -0 $pid 2>/dev/null || break; kill -TERM $pid;"
                                  " n=$((n+1)); done; kill -KILL $pid 2>/dev/null; wait $pid;"
                                  " echo \"$? $n\"");
        EXPECT_EQ(r.out, std::to_string(128 + SIGTERM) + " " + std::to_string(c.signals) + "\n")
            << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find("a second signal ends the program") != std::string::npos,
                  c.signals == 2)
            << c.name << ": " << r.err;
    }
}

// Killed outright, a run leaves events that end with a whole row and earlier results intact.
TEST_F(CountTool, AKilledRunLeavesWholeRowsAndTheEarlierResults) {
    TestFrame frame(64, 8);
    for (int x = 0; x < 64; x += 2) frame.SetWhite(x, x % 8);  // 32 impacts a frame
    Write("frame.raw", {frame});
    std::ofstream(Path("keep.json")) << "{\"earlier\": true}\n";
    std::ofstream(Path("keep.png")) << "earlier map";
    const std::string events = Path("events.csv");
    const Result r = RunShell(
        "while cat " + Path("frame.raw") + "; do :; done | " + QUORVEL_COUNT_PATH +
        " --raw 64x8 --quiet --events " + events + " --summary " + Path("keep.json") + " --map " +
        Path("keep.png") + " & pid=$!; for i in $(seq 200); do [ \"$(wc -l < " + events +
        " 2>/dev/null)\" -gt 5000 ] && break; sleep 0.05; done; kill -KILL $pid; wait $pid");
    EXPECT_EQ(r.exitCode, 128 + SIGKILL);
    const std::string text = Read("events.csv");
    ASSERT_GT(text.size(), 5000u * 8);
    EXPECT_EQ(text.back(), '\n');
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    ASSERT_EQ(line.rfind("frame,time,x,y,", 0), 0u) << line;
    const auto columns = std::count(line.begin(), line.end(), ',');
    long rows = 0, frame0 = 0;
    // Every row whole: all its columns, down to the clock time that ends it.
    while (std::getline(lines, line)) {
        ASSERT_EQ(std::count(line.begin(), line.end(), ','), columns) << line;
        ASSERT_NE(UtcMilliseconds(line.substr(line.rfind(',') + 1)), -1) << line;
        const long f = std::stol(line);
        EXPECT_GE(f, frame0);
        frame0 = f;
        ++rows;
    }
    EXPECT_GT(rows, 5000);
    EXPECT_EQ(Read("keep.json"), "{\"earlier\": true}\n");
    EXPECT_EQ(Read("keep.png"), "earlier map");
}

// The events and intervals of an earlier run stay until this run's first frame comes: a run
// killed before it loses nothing; one stopped before it leaves the headers; after it, the
// headers are there at once. Nothing is left beside them.
TEST_F(CountTool, EarlierEventsAndIntervalsStayUntilTheFirstFrame) {
    TestFrame frame(4, 4);
    frame.SetWhite(1, 1);
    Write("one.raw", {frame});
    const std::string earlier = "earlier\n";
    const std::string eventsHeader =
        "frame,time,x,y,pixels,peak,grey_sum,width,height,elongation,shape,utc\n";
    const std::string intervalsHeader = "start,end,frames,impacts,rate,rate_sigma,utc,station\n";
    struct {
        const char* name;
        const char* feed;    // before the input stalls
        const char* signal;  // once the measurement runs (the reader's thread is there)
        bool kept;           // the earlier files stay
    } const cases[] = {{"killed before", "true", "KILL", true},
                       {"stopped before", "true", "INT", false},
                       {"killed after", "cat one.raw", "KILL", false}};
    for (const auto& c : cases) {
        for (const char* name : {"events.csv", "intervals.csv"})
            std::ofstream(Path(name)) << earlier;
        fs::remove(Path("done"));
        const std::string feeder =
            std::string("{ ") + c.feed + "; until [ -e done ]; do sleep 0.05; done; }";
        const std::string count = std::string(QUORVEL_COUNT_PATH) +
                                  " --raw 4x4 --quiet --events events.csv --intervals "
                                  "intervals.csv --every 1 -";
        // After the first frame, its rows are written within a second.
        const std::string ready = c.kept || std::string(c.signal) == "INT"
                                      ? "[ $(ls /proc/$pid/task | wc -l) -ge 3 ]"
                                      : "[ \"$(wc -l < events.csv)\" = 2 ]";
        const Result r = RunShell(
            "cd " + dir_.string() + "; " + feeder + " | " + count +
            " & pid=$!; for i in $(seq 200); do " + ready + " && break; sleep 0.05; done; kill -" +
            c.signal +
            " $pid; for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.05; "
            "done; touch done; wait $pid; status=$?; wait; exit $status");
        EXPECT_EQ(r.exitCode, std::string(c.signal) == "INT" ? 0 : 128 + SIGKILL) << c.name;
        EXPECT_EQ(Read("events.csv").substr(0, c.kept ? std::string::npos : eventsHeader.size()),
                  c.kept ? earlier : eventsHeader)
            << c.name;
        EXPECT_EQ(Read("intervals.csv"), c.kept ? earlier : intervalsHeader) << c.name;
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(dir_))
            files.push_back(entry.path().filename());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"done", "err.txt", "events.csv", "intervals.csv",
                                                   "one.raw"}))
            << c.name;
    }
}

// The recording is written where it is asked for, as the run goes: through a link into the file
// it points to, into a FIFO as it is, and a run killed outright leaves the frames recorded until
// then readable there.
TEST_F(CountTool, ARecordingIsWrittenWhereItIsAskedForAsItGoes) {
    TestFrame frame(16, 8);
    frame.SetWhite({{3, 2}, {12, 6}});
    Write("in.raw", std::vector<TestFrame>(30, frame));
    const std::string count = std::string(QUORVEL_COUNT_PATH) + " --raw 16x8 --quiet ";
    const Result raw = Run("--raw 16x8 --quiet --events " + Path("raw.csv") + " " + Path("in.raw"));
    ASSERT_EQ(raw.exitCode, 0) << raw.err;
    const std::vector<Event> counted = ReadEvents(Path("raw.csv"));
    ASSERT_EQ(counted.size(), 60u);

    fs::create_directory(Path("elsewhere"));
    fs::create_symlink(Path("elsewhere/real.mkv"), Path("link.mkv"));
    ASSERT_EQ(::mkfifo(Path("fifo.mkv").c_str(), 0600), 0);
    struct {
        const char* name;
        std::string script;  // records
        std::string recording;
    } const cases[] = {
        {"link", count + "--record " + Path("link.mkv") + " " + Path("in.raw"),
         Path("elsewhere/real.mkv")},
        {"fifo",
         "timeout 20 cat " + Path("fifo.mkv") + " > " + Path("copy.mkv") + " & " + count +
             "--record " + Path("fifo.mkv") + " " + Path("in.raw") + "; wait",
         Path("copy.mkv")},
        // Killed once it has counted 200 impacts (the events come out every second).
        {"killed",
         "while cat " + Path("in.raw") + "; do :; done | " + count + "--events " +
             Path("killed.csv") + " --record " + Path("killed.mkv") +
             " - & pid=$!; for i in $(seq 200); do [ \"$(wc -l < " + Path("killed.csv") +
             " 2>/dev/null)\" -gt 200 ] && break; sleep 0.05; done; kill -KILL $pid; wait $pid;"
             " exit 0",
         Path("killed.mkv")},
    };
    for (const auto& c : cases) {
        const Result recorded = RunShell(c.script);
        EXPECT_EQ(recorded.exitCode, 0) << c.name << ": " << recorded.err;
        const std::string events = Path(std::string(c.name) + "-again.csv");
        const Result again = Run("--quiet --events " + events + " " + c.recording);
        EXPECT_EQ(again.exitCode, 0) << c.name << ": " << again.err;
        const std::vector<Event> read = ReadEvents(events);
        if (std::string(c.name) == "killed") {
            // The frames recorded before the kill, as they were counted.
            EXPECT_GT(read.size(), 0u);
            EXPECT_TRUE(std::equal(read.begin(),
                                   read.begin() + std::min<std::size_t>(read.size(), 60),
                                   counted.begin()));
        } else {
            EXPECT_EQ(read, counted) << c.name;
        }
    }
    EXPECT_TRUE(fs::is_symlink(Path("link.mkv")));
    EXPECT_EQ(fs::status(Path("fifo.mkv")).type(), fs::file_type::fifo);
}

// A recording that comes through a pipe or a FIFO is read once, by the count, and counts as the
// file does.
TEST_F(CountTool, ARecordingThroughAPipeCountsAsTheFile) {
    TestFrame frame(16, 8);
    frame.SetWhite({{3, 2}, {12, 6}});
    Write("in.raw", std::vector<TestFrame>(20, frame));
    const std::string count = "timeout 20 " + std::string(QUORVEL_COUNT_PATH) + " --quiet ";
    ASSERT_EQ(Run("--raw 16x8 --quiet --events " + Path("raw.csv") + " --record " +
                  Path("rec.mkv") + " " + Path("in.raw"))
                  .exitCode,
              0);
    ASSERT_EQ(::mkfifo(Path("fifo.mkv").c_str(), 0600), 0);
    for (const std::string& script :
         {"cat " + Path("rec.mkv") + " | " + count + "--events " + Path("pipe.csv") + " /dev/stdin",
          "cat " + Path("rec.mkv") + " > " + Path("fifo.mkv") + " & " + count + "--events " +
              Path("fifo.csv") + " " + Path("fifo.mkv")}) {
        const Result r = RunShell(script);
        EXPECT_EQ(r.exitCode, 0) << script << ": " << r.err;
    }
    EXPECT_EQ(ReadEvents(Path("pipe.csv")), ReadEvents(Path("raw.csv")));
    EXPECT_EQ(ReadEvents(Path("fifo.csv")), ReadEvents(Path("raw.csv")));
}

// A disk that fills during the run ends it at once with the reason, keeping what was measured.
TEST_F(CountTool, AWriteFailureDuringTheRunEndsIt) {
    const Result r =
        Run("--raw 8x8 --quiet --events /dev/full --summary " + Path("s.json") + " < /dev/zero");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot write /dev/full: No space left on device"), std::string::npos)
        << r.err;
    const std::string json = Read("s.json");
    EXPECT_GT(JsonNumber(json, "frames"), 0) << json;
    EXPECT_NE(json.find("\"end\": \"error\""), std::string::npos) << json;
}

// A disk that fills in the middle of a row (played by a limit on the size of files, which takes
// part of a write before it refuses the rest) leaves the events ending with their last whole row.
TEST_F(CountTool, AFileThatFillsInARowEndsWithAWholeRow) {
    TestFrame frame(16, 8);
    frame.SetWhite({{2, 2}, {9, 5}, {14, 1}});
    Write("in.raw", std::vector<TestFrame>(200, frame));
    const Result r =
        RunShell("trap '' XFSZ; ulimit -f 16; " + std::string(QUORVEL_COUNT_PATH) +
                 " --raw 16x8 --quiet --events " + Path("e.csv") + " " + Path("in.raw"));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot write " + Path("e.csv") + ": File too large"), std::string::npos)
        << r.err;
    const std::string text = Read("e.csv");
    ASSERT_GT(text.size(), 4000u);
    EXPECT_EQ(text.back(), '\n');
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        EXPECT_EQ(std::count(line.begin(), line.end(), ','), 11) << line;
}

// A run stopped on its duration ends a frame past a whole number of intervals: that stub is no
// interval of its own, in the intervals file or on the rate plot.
TEST_F(CountTool, ARunStoppedOnItsDurationEndsWithoutAStubInterval) {
    std::vector<TestFrame> frames;
    for (int n = 0; n < 70; ++n) {
        frames.emplace_back(8, 8);
        frames.back().SetWhite(n % 8, n / 8 % 8);
    }
    Write("in.raw", frames);
    const Result r = Run("--quiet --raw 8x8 --seconds 2 --every 0.5 --intervals " + Path("i.csv") +
                         " --plots " + Path("plots") + " " + Path("in.raw"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Frames 0 to 61 (2.033 s, the first past 2 s): the last interval from 1.5 s holds 17.
    std::istringstream rows(Read("i.csv"));
    std::string line, last;
    int count = -1;
    while (std::getline(rows, line)) {
        last = line;
        ++count;
    }
    EXPECT_EQ(count, 4) << Read("i.csv");
    double start = 0.0, end = 0.0;
    long counted = 0, impacts = 0;
    ASSERT_EQ(std::sscanf(last.c_str(), "%lf,%lf,%ld,%ld", &start, &end, &counted, &impacts), 4);
    EXPECT_EQ(start, 1.5) << last;
    EXPECT_NEAR(end, 61 / 30.0, 1e-6) << last;
    EXPECT_EQ(counted, 17) << last;
    EXPECT_EQ(impacts, 17) << last;
    const nlohmann::json plotted = nlohmann::json::parse(Read("plots/plot-data.json"));
    const nlohmann::json& points = plotted["rate"]["points"];
    ASSERT_EQ(points.size(), 4u) << points;
    EXPECT_EQ(points.back()["start"], 1.5);
    EXPECT_EQ(points.back()["impacts"], 17);
    EXPECT_FALSE(points.back().contains("partial"));
}

// Every output name the start accepts is written at the end, also one as long as the folder takes
// (255 bytes); a name that can't be made, such as a calibration's mask beside a name that long, is
// refused at the start (it failed after the whole measurement).
TEST_F(CountTool, OutputNamesAsLongAsTheFolderTakes) {
    TestFrame frame(4, 4);
    frame.SetWhite(1, 1);
    Write("in.raw", {frame, frame, frame});
    auto named = [&](char c, const std::string& extension) {
        return Path(std::string(255 - extension.size(), c) + extension);
    };
    const std::vector<std::pair<std::string, std::string>> outputs = {
        {"--events", named('e', ".csv")},
        {"--intervals", named('i', ".csv")},
        {"--summary", named('s', ".json")},
        {"--map", named('m', ".png")},
        {"--count-map", named('c', ".png")}};
    std::string args = "--raw 4x4 --quiet --every 1";
    for (const auto& [option, path] : outputs) {
        std::ofstream(path) << "earlier";
        args += " " + option + " " + path;
    }
    const Result r = Run(args + " " + Path("in.raw"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    for (const auto& [option, path] : outputs)
        EXPECT_NE(ReadText(path).substr(0, 7), "earlier") << option;
    EXPECT_EQ(JsonNumber(ReadText(named('s', ".json")), "impacts"), 3);

    const std::string calibration = named('d', ".json");
    const Result dark = Run("--raw 4x4 --quiet --calibrate " + calibration + " " + Path("in.raw"));
    EXPECT_EQ(dark.exitCode, 2);
    EXPECT_NE(dark.err.find("File name too long"), std::string::npos) << dark.err;
    EXPECT_FALSE(fs::exists(calibration));
}

// A file name that starts with '-' after "--", and names that are no UTF-8 (Latin-1 "ä"): the
// summary, the calibration and the plots all parse, with each name read as Latin-1.
TEST_F(CountTool, OddFileNamesAfterTheEndOfOptions) {
    TestFrame frame(3, 2);
    frame.SetWhite(0, 0);
    const std::string name = "-\xe4.raw";
    const std::string shown = Path("-\xc3\xa4.raw");
    Write(name, {frame});
    const Result r =
        Run("--raw 3x2 --summary " + Path("s.json") + " --calibrate '" + Path("d\xe4rk.json") +
            "' --plots " + Path("plots") + " -- '" + Path(name) + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string json = Read("s.json");
    EXPECT_NE(json.find("\"source\": \"" + shown + "\""), std::string::npos) << json;
    EXPECT_EQ(JsonNumber(json, "impacts"), 1);
    EXPECT_EQ(nlohmann::json::parse(Read("d\xe4rk.json"))["source"], shown);
    EXPECT_EQ(nlohmann::json::parse(Read("plots/plot-data.json"))["title"], shown);
    EXPECT_NE(Read("plots/index.html").find("<h1>" + shown + "</h1>"), std::string::npos);

    // The calibration applied: the summary names it as it names the source.
    const Result dark = Run("--raw 3x2 --summary " + Path("s2.json") + " --dark '" +
                            Path("d\xe4rk.json") + "' -- '" + Path(name) + "'");
    ASSERT_EQ(dark.exitCode, 0) << dark.err;
    EXPECT_EQ(nlohmann::json::parse(Read("s2.json"))["calibration"]["file"],
              Path("d\xc3\xa4rk.json"));
}

}  // namespace

// Qt comes only with the plots: a run without them loads none of its libraries (as the dynamic
// loader reports them). The loader's report is what is read here: the leak check at exit, whose
// tracer once crashed here on its own (the sanitizer's fatal error, not a leak), is left to the
// other plot tests.
TEST_F(CountTool, OnlyARunWithPlotsLoadsQt) {
    TestFrame frame(8, 8);
    frame.SetWhite(3, 3);
    Write("in.raw", {frame});
    for (const bool plots : {false, true}) {
        SCOPED_TRACE(plots ? "with --plots" : "without --plots");
        const Result r = RunShell(
            "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" LD_DEBUG=libs " +
            std::string(QUORVEL_COUNT_PATH) + " --quiet --raw 8x8 " +
            (plots ? "--plots " + Path("plots") + " " : std::string()) + Path("in.raw"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err.find("libQt6Core") != std::string::npos, plots);
    }
    EXPECT_TRUE(fs::exists(Path("plots/index.html")));
}

// The plots go to the folder named, whatever its name's bytes (not UTF-8: Latin-1 "ä"), and a
// plot that can't be written (a full disk, played by a limit on the size of files) fails in one
// line with its reason.
TEST_F(CountTool, PlotsGoWhereTheyAreAskedForOrSayWhyNot) {
    TestFrame frame(8, 8);
    frame.SetWhite(3, 3);
    Write("in.raw", {frame});
    const std::string latin1 = Path("pl\xe4ts");
    const Result odd = Run("--quiet --raw 8x8 --plots '" + latin1 + "' " + Path("in.raw"));
    EXPECT_EQ(odd.exitCode, 0) << odd.err;
    EXPECT_TRUE(fs::exists(latin1 + "/rate.png"));
    EXPECT_TRUE(fs::exists(latin1 + "/index.html"));

    // Files of more than 2 KiB (the plots; the input is only read) fail with EFBIG.
    const Result full =
        RunShell("trap '' XFSZ; ulimit -f 4; " + std::string(QUORVEL_COUNT_PATH) +
                 " --quiet --raw 8x8 --plots " + Path("full") + " " + Path("in.raw"));
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err.substr(full.err.find("quorvel-count:")),
              "quorvel-count: cannot write " + Path("full") + "/rate.png: File too large\n");
}

// An output folder removed during the run (with the summary and the plots in it) fails every file
// that was to go there, the plots too: their folder, made as the run started, is not made again
// for them alone.
TEST_F(CountTool, AnOutputFolderRemovedDuringTheRunIsAnErrorForThePlotsToo) {
    TestFrame frame(8, 8);
    frame.SetWhite(3, 3);
    Write("in.raw", {frame, frame});
    const std::string out = Path("out");
    fs::create_directory(out);
    // The frames, then a stall until the folder has gone; then the input ends.
    const Result r = RunShell("{ cat " + Path("in.raw") + "; until [ -e " + Path("done") +
                              " ]; do sleep 0.05; done; } | " + QUORVEL_COUNT_PATH +
                              " --quiet --raw 8x8 --summary " + out + "/s.json --plots " + out +
                              "/plots - & pid=$!; for i in $(seq 200); do [ -d " + out +
                              "/plots ] && break; sleep 0.05; done; rm -r " + out + "; touch " +
                              Path("done") + "; wait $pid");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot write " + out + "/s.json"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cannot write the plots into " + out + "/plots: the folder is gone"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(out));
}

// A plot module that is missing, no shared object or of another build: one line with the reason
// and exit status 1, every other output still written.
TEST_F(CountTool, APlotModuleThatCannotBeUsedFailsOnlyThePlots) {
    TestFrame frame(8, 8);
    frame.SetWhite(3, 3);
    Write("in.raw", {frame});
    const fs::path bin = dir_ / "bin";
    const fs::path moduleDir = (bin / QUORVEL_PLOT_MODULE_RELATIVE_DIR).lexically_normal();
    fs::create_directories(bin);
    fs::create_directories(moduleDir);
    fs::copy_file(QUORVEL_COUNT_PATH, bin / "quorvel-count");
    const fs::path module = moduleDir / "quorvel-plots.so";
    const struct {
        const char* name;
        std::function<void()> lay;
        const char* reason;
    } cases[] = {
        {"missing", [] {}, "No such file"},
        {"not a shared object", [&] { std::ofstream(module) << std::string(256, 'p'); },
         "invalid ELF header"},
        {"of another build",
         [&] {
             fs::copy_file(OTHER_PLOT_MODULE_PATH, module, fs::copy_options::overwrite_existing);
         },
         "another build"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.lay();
        fs::remove(Path("s.json"));
        const Result r =
            RunShell((bin / "quorvel-count").string() + " --quiet --raw 8x8 --summary " +
                     Path("s.json") + " --plots " + Path("plots") + " " + Path("in.raw"));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.rfind("quorvel-count: cannot load the plot module: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(JsonNumber(Read("s.json"), "impacts"), 1);
    }
}
