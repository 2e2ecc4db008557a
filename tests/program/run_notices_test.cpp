// What the streaming thread's notices do on the user-interface thread during a run: the automatic
// stop after each frame, painted or not; keys that must not end a run.
#include <functional>

#include "tests/program/measurement_fixture.h"

namespace {

using Names = std::vector<std::wstring>;

// The automatic stop follows the frames themselves: the window here is minimised and never
// painted, and each frame's notice is handled as the user-interface thread's loop would.
TEST_F(MeasurementTest, TheAutomaticStopFollowsEachFrameWithoutAPaint) {
    struct Case {
        const wchar_t* duration;
        std::vector<double> frameTimes;
        bool runningAfter;
    };
    const Case cases[] = {
        {L"10", {9.0, 10.0}, true},   // equal to the duration is not past it
        {L"10", {9.0, 10.5}, false},  // the first frame past it stops
        {L"0", {1.0e6}, true},        // 0: no limit
        {L"-3", {0.001}, true},       // negative: no limit either
    };
    capture.AddDevice(Device(L"Camera", 8, 4));
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        window.SetIconic(true);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(i);
            Start(c.duration);
            const std::size_t paints = window.Paints().size();
            TestFrame frame(8, 4);
            frame.SetWhite(2, 1);
            for (double time : c.frameTimes) {
                ASSERT_TRUE(capture.DeliverFrame(time, Bytes(frame)));
                EXPECT_EQ(window.DeliverPosted(), 1);
            }
            EXPECT_EQ(vc.IsRunning(), c.runningAfter);
            EXPECT_EQ(window.Text(IDC_START), c.runningAfter ? L"Stop" : L"Start");
            EXPECT_EQ(window.ReadOnly(IDC_DURATION), c.runningAfter);
            EXPECT_EQ(window.Paints().size(), paints);
            // The results stay those of the last frame.
            EXPECT_EQ(vc.ImpactCount(), static_cast<std::int32_t>(c.frameTimes.size()));
            EXPECT_EQ(vc.ElapsedSeconds(), static_cast<float>(c.frameTimes.back()));
            if (vc.IsRunning()) window.Click(IDC_START);
        }
    });
    EXPECT_TRUE(BoxTexts().empty());
}

// A frame's notice that is handled only after its run has ended (and a new one started with a
// duration it passes) stops nothing of the new run.
TEST_F(MeasurementTest, ANoticeOfAnEndedRunStopsNothing) {
    capture.AddDevice(Device(L"Camera", 8, 4));
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        Start(L"5");
        ASSERT_TRUE(capture.DeliverFrame(6.0, Bytes(TestFrame(8, 4))));
        window.Click(IDC_START);
        Start(L"5");
        vc.SetElapsedSeconds(6.0f);  // as if the new run had passed it too, unseen yet
        EXPECT_EQ(window.DeliverPosted(), 1);
        EXPECT_TRUE(vc.IsRunning());
    });
}

// Enter in "Dauer:" (or after a radio button) during a run leaves the run and the program alone.
TEST_F(MeasurementTest, EnterDuringARunChangesNothing) {
    capture.AddDevice(Device(L"Camera", 8, 4));
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        Start(L"100");
        TestFrame frame(8, 4);
        frame.SetWhite(3, 3);
        ASSERT_TRUE(capture.DeliverFrame(1.0, Bytes(frame)));
        for (int id : {IDC_DURATION, IDC_MODE_FRAME}) {
            window.Focus(id);
            window.PressEnter();
            EXPECT_FALSE(window.Ended()) << id;
            EXPECT_TRUE(vc.IsRunning()) << id;
            EXPECT_TRUE(capture.IsStreaming()) << id;
            EXPECT_EQ(window.Text(IDC_START), L"Stop") << id;
        }
        EXPECT_EQ(vc.ImpactCount(), 1);
        EXPECT_EQ(vc.DurationSeconds(), 100.0f);
    });
}

const wchar_t* const kStoppedSending = L"The video device has stopped sending frames.";

// The stream of a run ends: by a failure (a device gone) with one error box, or at its end
// without one. Either way the measurement ends with its results kept, and the next start works.
TEST_F(MeasurementTest, TheEndOfTheStreamEndsTheRunWithItsResultsKept) {
    struct Case {
        const char* name;
        bool fails;
    };
    for (const Case c : {Case{"device gone", true}, Case{"end of stream", false}}) {
        bool runningWhileBoxShown = true;
        const Names boxes = RunFresh(
            {Device(L"Camera", 8, 4)},
            [&](CQuorvelDlg& dialog, FakeWindowBackend& backend, FakeCaptureSystem& system) {
                VideoCapture& vc = *dialog.m_capture;
                backend.OnMessageBox(
                    [&](const std::wstring&) { runningWhileBoxShown = vc.IsRunning(); });
                backend.SetWindowText(backend.Control(IDC_DURATION), L"0");
                backend.Click(IDC_START);
                TestFrame frame(8, 4);
                frame.SetWhite(5, 2);
                ASSERT_TRUE(system.DeliverFrame(1.5, Bytes(frame)));
                if (c.fails)
                    system.FailStream("device gone");
                else
                    system.EndStream();
                backend.DeliverPosted();
                EXPECT_FALSE(vc.IsRunning()) << c.name;
                EXPECT_FALSE(system.IsStreaming()) << c.name;
                EXPECT_EQ(backend.Text(IDC_START), L"Start") << c.name;
                EXPECT_FALSE(backend.ReadOnly(IDC_DURATION)) << c.name;
                EXPECT_EQ(vc.ImpactCount(), 1) << c.name;
                EXPECT_EQ(vc.ElapsedSeconds(), 1.5f) << c.name;
                EXPECT_EQ(NonZero(vc.TotalMap(), 8, 4),
                          (std::vector<std::tuple<int, int, int>>{{5, 2, 1}}))
                    << c.name;
                EXPECT_EQ(backend.DeliverPosted(), 0) << c.name;  // one notice, one box

                backend.Click(IDC_START);
                EXPECT_TRUE(vc.IsRunning()) << c.name;
                EXPECT_EQ(vc.ImpactCount(), 0) << c.name;
            });
        EXPECT_EQ(boxes, c.fails ? Names{kStoppedSending} : Names{}) << c.name;
        if (c.fails) {
            EXPECT_FALSE(runningWhileBoxShown) << c.name;  // idle before the box
        }
    }
}

// A start whose stream doesn't run (Run fails, or the stream fails or ends before its first
// frame, as a camera busy in another program does) failed: the box says so, and the results, the
// window and the source of the measurement before are back. Stopped before its first frame, the
// new measurement is one of nothing.
TEST_F(MeasurementTest, AStartWhoseStreamDoesntRunLeavesTheLastMeasurement) {
    const wchar_t* const kNotStarted = L"The video stream of the device couldn't be started!";
    struct Case {
        const char* name;
        std::function<void(FakeCaptureSystem&, FakeWindowBackend&)> before, after;
        bool kept;
    };
    const auto nothing = [](FakeCaptureSystem&, FakeWindowBackend&) {};
    const Case cases[] = {
        {"Run fails", [](FakeCaptureSystem& s, FakeWindowBackend&) { s.FailWith(FakeCall::Run); },
         nothing, true},
        {"the stream fails before its first frame", nothing,
         [](FakeCaptureSystem& s, FakeWindowBackend&) { s.FailStream("busy"); }, true},
        {"the stream ends before its first frame", nothing,
         [](FakeCaptureSystem& s, FakeWindowBackend&) { s.EndStream(); }, true},
        {"stopped before its first frame", nothing,
         [](FakeCaptureSystem&, FakeWindowBackend& w) { w.Click(IDC_START); }, false},
    };
    for (const Case& c : cases) {
        const Names boxes = RunFresh(
            {Device(L"Camera", 8, 4), Device(L"Busy", 16, 8)},
            [&](CQuorvelDlg& dialog, FakeWindowBackend& backend, FakeCaptureSystem& system) {
                VideoCapture& vc = *dialog.m_capture;
                backend.Click(IDC_START);
                TestFrame frame(8, 4);
                frame.SetWhite(5, 2);
                ASSERT_TRUE(system.DeliverFrame(1.5, Bytes(frame)));
                backend.DeliverPosted();
                backend.Click(IDC_START);
                const RECT display = backend.Rect(IDC_DISPLAY);

                backend.Deliver(backend.Control(IDC_DEVICE), CB_SETCURSEL, 1, 0);
                c.before(system, backend);
                backend.Click(IDC_START);
                c.after(system, backend);
                backend.DeliverPosted();
                EXPECT_FALSE(vc.IsRunning()) << c.name;
                EXPECT_FALSE(system.IsStreaming()) << c.name;
                EXPECT_EQ(backend.Text(IDC_START), L"Start") << c.name;
                EXPECT_EQ(vc.Width(), c.kept ? 8 : 16) << c.name;
                EXPECT_EQ(vc.ImpactCount(), c.kept ? 1 : 0) << c.name;
                EXPECT_EQ(vc.ElapsedSeconds(), c.kept ? 1.5f : 0.0f) << c.name;
                EXPECT_EQ(NonZero(vc.TotalMap(), vc.Width(), vc.Height()).size(), c.kept ? 1u : 0u)
                    << c.name;
                EXPECT_EQ(vc.SourceName(), c.kept ? "Camera" : "Busy") << c.name;
                EXPECT_EQ(vc.EndReason(), "stop") << c.name;
                if (c.kept) {
                    const RECT now = backend.Rect(IDC_DISPLAY);
                    EXPECT_EQ(now.right - now.left, display.right - display.left) << c.name;
                    EXPECT_EQ(now.bottom - now.top, display.bottom - display.top) << c.name;
                }

                // The next start of a working device begins afresh.
                system.Restore(FakeCall::Run);
                backend.Deliver(backend.Control(IDC_DEVICE), CB_SETCURSEL, 0, 0);
                backend.Click(IDC_START);
                EXPECT_TRUE(vc.IsRunning()) << c.name;
                EXPECT_EQ(vc.ImpactCount(), 0) << c.name;
            });
        EXPECT_EQ(boxes, c.kept ? Names{kNotStarted} : Names{}) << c.name;
    }
    EXPECT_EQ(FakeCaptureSystem::LiveObjects(), 0);
}

// The end of a run's stream that is handled only after a new run started ends nothing of it.
TEST_F(MeasurementTest, TheStreamEndOfAnEndedRunEndsNothingLater) {
    capture.AddDevice(Device(L"Camera", 8, 4));
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        Start();
        capture.FailStream("device gone");
        window.Click(IDC_START);
        Start();
        EXPECT_EQ(window.DeliverPosted(), 1);
        EXPECT_TRUE(vc.IsRunning());
        EXPECT_TRUE(capture.IsStreaming());
    });
    EXPECT_TRUE(BoxTexts().empty());
}

}  // namespace
