// The counter's capture source on the capture double: finding a device, reading a recording, and
// a run that ends with the stream, with its error, or without a frame.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "count/sources/capture_source.h"
#include "platform/capture/capture_fake.h"
#include "tests/support/frame_builder.h"

namespace {

// Drives CaptureSource through its public calls against a FakeCaptureSystem, so no camera is
// needed. The opening tests run tables of requests, giving each row a fresh CaptureSource and
// checking the return value, the width and the message. The run tests open a fake device first,
// size a CountRun from the source and then hand both to Run; RunWithFeeder plays the streaming
// side from a second thread. Live objects are counted by a static call, so the tests that check
// for leaks do so once their sources have been destroyed.
FakeDevice Device(const wchar_t* name, LONG width, LONG height) {
    FakeDevice device;
    device.name = name;
    device.width = width;
    device.height = height;
    return device;
}

TEST(CountCaptureSource, FindsADeviceByNameOrPosition) {
    struct {
        const char* asked;
        // Also decides the expected return value. The fake devices all differ in width, so 24 can
        // only mean that Camera B was opened.
        std::int32_t width;  // 0: none found
        const char* error;
    } const cases[] = {
        {"Camera B", 24, ""},
        {"1", 24, ""},
        {"2", 16, ""},  // a device named "2" wins over position 2
        {"Kamera \xc3\xa4\xe6\xbc\xa2", 32, ""},
        {"camera b", 24, ""},  // a part of one name, ignoring case
        {"RA A", 8, ""},
        {"\xe6\xbc\xa2", 32, ""},
        {"camera", 0,
         "several video input devices match 'camera'; give more of the name or the position:\n"
         "  0: Camera A\n  1: Camera B"},
        {"webcam", 0,
         "no video input device 'webcam'; the devices are:\n  0: Camera A\n  1: Camera B\n"
         "  2: 2\n  3: Kamera \xc3\xa4\xe6\xbc\xa2"},
        {"4", 0, "no video input device '4'"},
        {"", 0, "no video input device ''"},
    };
    FakeCaptureSystem capture;
    capture.AddDevice(Device(L"Camera A", 8, 4));
    capture.AddDevice(Device(L"Camera B", 24, 10));
    capture.AddDevice(Device(L"2", 16, 8));
    // The fake takes wide names while requests and messages are UTF-8: U+00E4 is the bytes c3 a4
    // and U+6F22 is e6 bc a2. "Kamera" doesn't contain "camera", so the ambiguous request lists
    // two devices, not three.
    capture.AddDevice(Device(L"Kamera \u00e4\u6f22", 32, 8));
    for (const auto& c : cases) {
        CaptureSource source;
        std::string error;
        EXPECT_EQ(source.OpenDevice(c.asked, error), c.width != 0) << c.asked;
        EXPECT_EQ(source.Width(), c.width) << c.asked;
        // Only the start of the message has to match, so the row for '4' can leave out whatever
        // follows its first words.
        EXPECT_EQ(error.find(c.error), 0u) << error;
        EXPECT_EQ(source.Ambiguous(), std::string(c.asked) == "camera") << c.asked;
    }
    // The fake system is still alive here, so a count of zero means the sources gave back what
    // they took, after failed opens too.
    EXPECT_EQ(FakeCaptureSystem::LiveObjects(), 0);
}

TEST(CountCaptureSource, DevicesThatCannotBeUsed) {
    struct {
        const char* name;
        std::function<void(FakeCaptureSystem&)> setUp;
        const char* error;
    } const cases[] = {
        {"no devices", [](FakeCaptureSystem&) {}, "no video input device '0' (there are none)"},
        {"no enumerator",
         [](FakeCaptureSystem& s) {
             // With a device present, the expected message can only come from the failed
             // enumerator, not from an empty list.
             s.AddDevice(FakeDevice{});
             s.FailWith(FakeCall::CoCreateSystemDeviceEnum);
         },
         "the system device enumerator couldn't be found"},
        {"no RGB24",
         [](FakeCaptureSystem& s) {
             FakeDevice device;
             // The device is found and named in the message; opening it fails later, for want of a
             // usable format.
             device.deliversRgb24 = false;
             s.AddDevice(device);
         },
         "no video from Fake Camera"},
        {"bind fails",
         [](FakeCaptureSystem& s) {
             s.AddDevice(FakeDevice{});
             s.FailWith(FakeCall::BindToObject);
         },
         "the device 'Fake Camera' couldn't be opened"},
        {"no grabber",
         [](FakeCaptureSystem& s) {
             s.AddDevice(FakeDevice{});
             s.FailWith(FakeCall::CoCreateSampleGrabber);
         },
         "the capture graph couldn't be made"},
    };
    for (const auto& c : cases) {
        FakeCaptureSystem capture;
        c.setUp(capture);
        // Declared after the fake system, so it is destroyed first and can still release its
        // objects into a living fake.
        CaptureSource source;
        std::string error;
        EXPECT_FALSE(source.OpenDevice("0", error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    EXPECT_EQ(FakeCaptureSystem::LiveObjects(), 0);
}

TEST(CountCaptureSource, RecordingsThroughTheUriSource) {
    FakeCaptureSystem capture;
    // Registered with a wide URI but opened below by its UTF-8 form. The two failing rows differ
    // in kind: a file URI with no recording behind it, and a scheme that no source handles.
    capture.AddRecording(L"file:///data/r\u00e4.mkv", Device(L"", 16, 8));
    struct {
        const char* uri;
        std::int32_t width;
        const char* error;
    } const cases[] = {
        {"file:///data/r\xc3\xa4.mkv", 16, ""},
        {"file:///data/missing.mkv", 0, "no video from file:///data/missing.mkv"},
        {"nosuch://host/r.mkv", 0, "no source can read 'nosuch://host/r.mkv'"},
    };
    for (const auto& c : cases) {
        CaptureSource source;
        std::string error;
        EXPECT_EQ(source.OpenUri(c.uri, error), c.width != 0) << c.uri;
        EXPECT_EQ(source.Width(), c.width) << c.uri;
        EXPECT_EQ(error, c.error) << c.uri;
    }
    EXPECT_EQ(FakeCaptureSystem::LiveObjects(), 0);
}

// Runs the source while a second thread delivers `frames` frames of 8x4 (the first with two
// impacts) once the graph streams, then does `end` to the stream.
struct RunResult {
    // 0 for a stream that ended after delivering frames, 1 for an error or a run without frames.
    int status;
    std::string end;
    std::int64_t frames;
    std::int32_t impacts;
};
RunResult RunWithFeeder(int frames, const std::function<void(FakeCaptureSystem&)>& end) {
    FakeCaptureSystem capture;
    capture.AddDevice(Device(L"Camera", 8, 4));
    CaptureSource source;
    std::string error;
    EXPECT_TRUE(source.OpenDevice("Camera", error)) << error;
    CountRun run(source.Width(), source.Height(), 0.0f, source.FramePeriod(), nullptr, nullptr,
                 0.0);
    ProgressReport progress(ProgressStyle::None, stderr);
    // Started before Run, which keeps the calling thread busy until the stream is over.
    std::thread feeder([&] {
        // The limit keeps this wait from blocking join() forever if the graph never streams.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!capture.IsStreaming() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < frames; ++i) {
            TestFrame frame(8, 4);
            // A new frame is built each time round, so the two white pixels appear at time 0 only
            // and not at 0.1 or 0.2.
            if (i == 0) frame.SetWhite({{1, 1}, {6, 2}});
            capture.DeliverFrame(0.1 * i, frame.bytes);
        }
        // Called on the thread that delivered the frames, so the stream can't end before the last
        // delivery has returned.
        end(capture);
    });
    RunResult result{};
    StopWait stops;
    result.status = source.Run(run, progress, stops, result.end);
    // The feeder uses this function's locals by reference, and destroying a joinable std::thread
    // would terminate the program.
    feeder.join();
    result.frames = run.Frames();
    result.impacts = run.Impacts();
    // The source is still in scope, so Run itself must have stopped the graph, not the destructor.
    EXPECT_FALSE(capture.IsStreaming());
    return result;
}

TEST(CountCaptureSourceThreads, ARunEndsWithItsStream) {
    const RunResult ended = RunWithFeeder(3, [](FakeCaptureSystem& s) { s.EndStream(); });
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(ended.end, "end of stream");
    EXPECT_EQ(ended.frames, 3);
    EXPECT_EQ(ended.impacts, 2);

    // Frames delivered before the failure still count, but the status is 1 and the end text is the
    // plain word "error", not the stream's own message.
    const RunResult failed =
        RunWithFeeder(2, [](FakeCaptureSystem& s) { s.FailStream("device gone"); });
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.end, "error");
    EXPECT_EQ(failed.frames, 2);

    // The end text is the same as for a good run; only the status tells them apart.
    const RunResult empty = RunWithFeeder(0, [](FakeCaptureSystem& s) { s.EndStream(); });
    EXPECT_EQ(empty.status, 1);  // no frame that could be analysed
    EXPECT_EQ(empty.end, "end of stream");
    EXPECT_EQ(FakeCaptureSystem::LiveObjects(), 0);
}

TEST(CountCaptureSource, AGraphThatWillNotRunIsAnError) {
    FakeCaptureSystem capture;
    capture.AddDevice(FakeDevice{});
    capture.FailWith(FakeCall::Run);
    CaptureSource source;
    std::string error, end;
    // Opening succeeds although Run is set to fail, so the failure shows up only when the source
    // is run. No feeder is needed, as no stream ever starts.
    ASSERT_TRUE(source.OpenDevice("0", error)) << error;
    CountRun run(source.Width(), source.Height(), 0.0f, 0.0, nullptr, nullptr, 0.0);
    ProgressReport progress(ProgressStyle::None, stderr);
    StopWait stops;
    EXPECT_EQ(source.Run(run, progress, stops, end), 1);
    EXPECT_EQ(end, "error");
}

}  // namespace
