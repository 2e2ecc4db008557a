// quorvel-count on the simulated sensor's live devices: frames arrive on the capture streaming
// thread while the main thread shows progress and waits for the stop. This process runs no
// GStreamer itself, so ThreadSanitizer checks the counter alone.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/count/tool_runner.h"
#include "tests/support/test_folder.h"

namespace {

class CountStreamThreads : public TestFolder {
protected:
    CountStreamThreads() : TestFolder("quorvel-count-stream-") {}
    std::string P(const std::string& name) const { return (dir_ / name).string(); }
    Result Run(const std::string& args) const { return RunTool(args, P("err.txt")); }
};

TEST_F(CountStreamThreads, LiveDeviceEndsCleanlyOnInterrupt) {
    const Result list = Run("--list-devices");
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find(": Quorvel simulated sensor 640x480\n"), std::string::npos) << list.out;

    // The device by position in that list, stopped by Ctrl-C once frames come: the first row of
    // short intervals says so, however slowly a loaded machine starts the counter (60 s at most).
    const std::string position =
        list.out.substr(0, list.out.find(": Quorvel simulated sensor 640x480"));
    const std::string line = position.substr(position.rfind('\n') + 1);
    // The shell's exit status is the counter's, through wait.
    const Result r = Run("--device " + line + " --events " + P("live.csv") + " --summary " +
                         P("live.json") + " --map " + P("live.png") + " --intervals " +
                         P("live-intervals.csv") + " --every 0.05 2>" + P("live-err.txt") +
                         " & pid=$!; n=0; until [ \"$(cat " + P("live-intervals.csv") +
                         " 2>/dev/null | wc -l)\" -ge 2 ] || [ $n -ge 600 ]; do sleep 0.1; "
                         "n=$((n+1)); done; kill -INT $pid; wait $pid");
    EXPECT_EQ(r.exitCode, 0) << ReadText(P("live-err.txt"));
    const std::string summary = ReadText(P("live.json"));
    EXPECT_NE(summary.find("\"end\": \"signal\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"source\": \"Quorvel simulated sensor 640x480\""), std::string::npos);
    EXPECT_GT(JsonNumber(summary, "frames"), 0);
    EXPECT_EQ(JsonNumber(summary, "width"), 640);
    EXPECT_EQ(JsonNumber(summary, "impacts"),
              static_cast<double>(ReadEvents(P("live.csv")).size()));
    EXPECT_EQ(QImage(QString::fromStdString(P("live.png"))).size(), QSize(640, 480));
}

TEST_F(CountStreamThreads, LiveDeviceStopsAfterItsDuration) {
    const Result r = Run("--device 'Quorvel simulated sensor 1280x720' --seconds 1 --intervals " +
                         P("i.csv") + " --every 0.25 --summary " + P("s.json"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string summary = ReadText(P("s.json"));
    EXPECT_NE(summary.find("\"end\": \"duration\""), std::string::npos) << summary;
    EXPECT_GT(JsonNumber(summary, "live_time"), 1.0);
    EXPECT_LT(JsonNumber(summary, "live_time"), 1.5);
    EXPECT_EQ(JsonNumber(summary, "width"), 1280);
}

// A calibration is that of one camera: applied to another of the same size it says so.
TEST_F(CountStreamThreads, CalibrationOfAnotherDeviceIsNamed) {
    ASSERT_EQ(
        Run("--quiet --device 'sensor 640x480 60' --seconds 0.2 --calibrate " + P("dark.json"))
            .exitCode,
        0);
    const Result other =
        Run("--quiet --device 'Quorvel simulated sensor 640x480' --seconds 0.2 --dark " +
            P("dark.json"));
    ASSERT_EQ(other.exitCode, 0) << other.err;
    EXPECT_NE(other.err.find("was made on \"Quorvel simulated sensor 640x480 60 fps\""),
              std::string::npos)
        << other.err;
    const Result same =
        Run("--quiet --device 'sensor 640x480 60' --seconds 0.2 --dark " + P("dark.json"));
    ASSERT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(same.err.find("was made on"), std::string::npos) << same.err;
}

// Recording while counting: frames arrive on the streaming thread, with the capture's running
// time, while the recorder encodes; the recording analysed again gives the same events.
TEST_F(CountStreamThreads, LiveDeviceRecordedWhileCountingGivesTheSameEventsAgain) {
    const Result r = Run("--device 'sensor 640x480 60' --seconds 2 --events " + P("live.csv") +
                         " --summary " + P("live.json") + " --record " + P("live.mkv"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Result again =
        Run(P("live.mkv") + " --events " + P("again.csv") + " --summary " + P("again.json"));
    ASSERT_EQ(again.exitCode, 0) << again.err;
    // The recorder keeps up with the camera: a frame it had no room for (a slow build) is left
    // out of the recording, counted apart, and the rest are the run's frames.
    const std::string live = ReadText(P("live.json"));
    const std::string recorded = ReadText(P("again.json"));
    EXPECT_GT(JsonNumber(live, "frames"), 0);
    const double notRecorded = JsonNumber(live, "frames_not_recorded");
    ASSERT_GE(notRecorded, 0) << live;
    EXPECT_EQ(JsonNumber(recorded, "frames") + notRecorded, JsonNumber(live, "frames"));
    if (notRecorded == 0) {
        EXPECT_EQ(ReadText(P("again.csv")), ReadText(P("live.csv")));
        EXPECT_EQ(again.out, r.out);
        // Even a run that saw no impact keeps its frames, their times and its clock.
        for (const char* key : {"frames", "frames_dropped", "impacts", "live_time"})
            EXPECT_EQ(JsonNumber(recorded, key), JsonNumber(live, key)) << key;
    } else {
        EXPECT_NE(r.err.find("not recorded in " + P("live.mkv")), std::string::npos) << r.err;
        // Every recorded frame's impacts are the run's.
        const std::vector<Event> all = ReadEvents(P("live.csv"));
        for (const Event& e : ReadEvents(P("again.csv")))
            EXPECT_NE(std::find(all.begin(), all.end(), e), all.end());
    }
    const auto text = [](const std::string& json, const char* key) {
        const auto at = json.find(std::string("\"") + key + "\": \"");
        return at == std::string::npos ? std::string() : json.substr(at, 40);
    };
    EXPECT_EQ(text(recorded, "start_utc"), text(live, "start_utc"));
    EXPECT_NE(text(live, "start_utc"), "");
    if (notRecorded == 0) {
        EXPECT_EQ(text(recorded, "end_utc"), text(live, "end_utc"));
    }
}

// A camera faster than the encoder (1080p at 60 fps of noise) is counted whole: the recording
// takes what its bounded queue holds, never nothing, and the summary counts the rest apart.
TEST_F(CountStreamThreads, ACameraFasterThanTheEncoderIsCountedWholeAndRecordedInPart) {
    const Result r = Run("--device 'sensor 1920x1080 60' --quiet --seconds 2 --summary " +
                         P("fast.json") + " --record " + P("fast.mkv"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Result again = Run("--quiet --summary " + P("fast-again.json") + " " + P("fast.mkv"));
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const std::string live = ReadText(P("fast.json"));
    const double recorded = JsonNumber(ReadText(P("fast-again.json")), "frames");
    const double notRecorded = JsonNumber(live, "frames_not_recorded");
    EXPECT_GE(recorded, 1);
    EXPECT_EQ(recorded + notRecorded, JsonNumber(live, "frames")) << live;
    EXPECT_EQ(r.err.find("not recorded") != std::string::npos, notRecorded > 0) << r.err;
}

}  // namespace
