// Start and stop of a measurement: the graph, the controls, the failures and the states after.
#include <cmath>
#include <deque>
#include <filesystem>
#include <optional>

#include "platform/com/wide_text.h"

#include "tests/program/measurement_fixture.h"

namespace {

using Names = std::vector<std::wstring>;

// The one button does both jobs: a click starts when idle and stops when running. State is read in
// three places: while streaming, after the stop, and from the recorded calls once Run has
// returned.
TEST_F(MeasurementTest, StartBuildsAndRunsTheGraphAndStopTakesItDown) {
    capture.AddDevice(Device(L"Camera", 640, 480));
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        Start(L"12.5");
        EXPECT_TRUE(vc.IsRunning());
        EXPECT_TRUE(capture.IsStreaming());
        // 12.5 has an exact binary form, so the float can be compared for equality without a
        // tolerance.
        EXPECT_EQ(vc.DurationSeconds(), 12.5f);
        EXPECT_EQ(window.Text(IDC_START), L"Stop");
        EXPECT_TRUE(window.ReadOnly(IDC_DURATION));
        EXPECT_TRUE(window.ReadOnly(IDC_REFRESH_INTERVAL));
        EXPECT_NE(vc.TotalMap(), nullptr);
        EXPECT_NE(vc.FrameMap(), nullptr);
        // The maps exist before the first frame at the full connected size, 640 × 480, and start
        // with no hits in them.
        EXPECT_EQ(NonZero(vc.TotalMap(), 640, 480).size(), 0u);

        // The assertion on the optional comes first because the checks below dereference it.
        const auto type = capture.LastMediaTypeSet();
        ASSERT_TRUE(type.has_value());
        EXPECT_TRUE(IsEqualGUID(type->type.majortype, MEDIATYPE_Video));
        EXPECT_TRUE(IsEqualGUID(type->type.subtype, MEDIASUBTYPE_RGB24));
        // Only the major type and the subtype are asked for. The empty format block prescribes no
        // frame size, so the size has to come from the connection made afterwards.
        EXPECT_TRUE(IsEqualGUID(type->type.formattype, GUID_NULL));
        EXPECT_EQ(type->type.cbFormat, 0u);
        EXPECT_EQ(type->type.bFixedSizeSamples, FALSE);

        window.Click(IDC_START);
        EXPECT_FALSE(vc.IsRunning());
        EXPECT_FALSE(capture.IsStreaming());
        EXPECT_EQ(window.Text(IDC_START), L"Start");
        EXPECT_FALSE(window.ReadOnly(IDC_DURATION));
        EXPECT_FALSE(window.ReadOnly(IDC_REFRESH_INTERVAL));
        // Two separate checks: the measurement no longer holds the graph, and the count of live
        // fake objects is back to zero, so a reference leaked elsewhere would show too.
        EXPECT_FALSE(vc.HoldsGraph());
        EXPECT_EQ(FakeCaptureSystem::LiveObjects(), 0);

        // A second stop finds no graph and only resets the controls.
        vc.StopMeasurement();
        EXPECT_FALSE(vc.IsRunning());
        EXPECT_EQ(window.Text(IDC_START), L"Start");
    });
    EXPECT_TRUE(BoxTexts().empty());

    std::vector<std::string> filters;
    // With start position 0, rfind can match only at the very beginning, so this is a prefix test
    // and keeps the calls in the order they were made.
    for (const std::string& call : capture.Calls())
        if (call.rfind("AddFilter", 0) == 0) filters.push_back(call);
    ASSERT_EQ(filters.size(), 3u);
    // The order is part of the check: the grabber goes in first, then the capture device, and the
    // renderer last.
    EXPECT_NE(filters[0].find("Sample Grabber"), std::string::npos);
    EXPECT_NE(filters[1].find("Video Capture"), std::string::npos);
    EXPECT_NE(filters[2].find("Null Renderer"), std::string::npos);
}

// A duration is read as far as it makes a number, and whatever gives no positive number ends as 0.
// "12,5" stops at the comma and gives 12, " 7" loses its leading blank, and "1e999" overflows to
// infinity and is kept, while "-1e999" and "nan" become 0. The "-0" case holds for either sign of
// zero, since the two compare equal.
TEST_F(MeasurementTest, DurationTexts) {
    capture.AddDevice(Device(L"Camera"));
    struct {
        const wchar_t* text;
        float seconds;
    } const cases[] = {{L"12.5", 12.5f}, {L"12,5", 12.0f}, {L"", 0.0f},          {L"abc", 0.0f},
                       {L" 7", 7.0f},    {L"-3", 0.0f},    {L"1e999", INFINITY}, {L"-1e999", 0.0f},
                       {L"nan", 0.0f},   {L"-0", 0.0f}};
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        // All texts go through one dialog, so each start needs its stop: the next click would
        // otherwise end the running measurement instead of reading the new text. A failure prints
        // the length of the text.
        for (const auto& c : cases) {
            Start(c.text);
            EXPECT_EQ(vc.DurationSeconds(), c.seconds) << std::wstring(c.text).size();
            window.Click(IDC_START);
        }
    });
}

// The two devices differ in both dimensions, so a size, map or count left from the first
// measurement would show in the second.
TEST_F(MeasurementTest, ANewStartBeginsFromZeroWithTheNewSize) {
    capture.AddDevice(Device(L"Small", 8, 4));
    capture.AddDevice(Device(L"Large", 20, 10));
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        Start(L"10");
        TestFrame frame(8, 4);
        frame.SetWhite(1, 1);
        // The frame's time, 11 s, lies past the duration of 10 s, so the first measurement ends
        // with its limit exceeded. Unless the elapsed time is reset, the second start would find
        // its automatic stop due at once.
        ASSERT_TRUE(capture.DeliverFrame(11.0, Bytes(frame)));
        window.Click(IDC_START);
        ASSERT_EQ(vc.ImpactCount(), 1);

        window.Deliver(window.Control(IDC_DEVICE), CB_SETCURSEL, 1, 0);
        Start(L"10");
        EXPECT_EQ(vc.ImpactCount(), 0);
        EXPECT_EQ(vc.ElapsedSeconds(), 0.0f);
        EXPECT_EQ(vc.Width(), 20);
        EXPECT_EQ(vc.Height(), 10);
        EXPECT_TRUE(NonZero(vc.TotalMap(), 20, 10).empty());
        EXPECT_TRUE(NonZero(vc.FrameMap(), 20, 10).empty());
        EXPECT_FALSE(vc.IsAutoStopDue());
        TestFrame large(20, 10);
        // (19, 9) is the last pixel of the 20 × 10 frame and lies outside the earlier 8 × 4 one,
        // so it is found only if analysis and maps both use the new size.
        large.SetWhite(19, 9);
        ASSERT_TRUE(capture.DeliverFrame(3.0, Bytes(large)));
        EXPECT_EQ(NonZero(vc.FrameMap(), 20, 10),
                  (std::vector<std::tuple<int, int, int>>{{19, 9, 1}}));
    });
}

// Each case makes one call of the start fail in a fresh dialog, checks that everything is back as
// before the click, then lifts the fault and starts again in the same dialog.
TEST_F(MeasurementTest, StartFailures) {
    const wchar_t* const kBuilder = L"An error occurred while creating the Capture Graph Builder!";
    const wchar_t* const kGraph = L"An error occurred while creating the filter graph!";
    const wchar_t* const kNotStarted = L"The video stream of the device couldn't be started!";
    struct {
        const char* name;
        FakeCall call;
        // The message boxes expected, in order. An empty list means that the start fails without a
        // message.
        Names boxes;
    } const cases[] = {
        {"capture graph builder", FakeCall::CoCreateCaptureGraphBuilder, {kBuilder}},
        {"filter graph", FakeCall::CoCreateFilterGraph, {kGraph}},
        {"sample grabber", FakeCall::CoCreateSampleGrabber, {}},
        {"grabber interface", FakeCall::QueryInterfaceSampleGrabber, {}},
        {"media type refused", FakeCall::SetMediaType, {}},
        {"null renderer", FakeCall::CoCreateNullRenderer, {}},
        {"media control", FakeCall::QueryInterfaceMediaControl, {}},
        {"bind", FakeCall::BindToObject, {kNoBind}},
        // A stream that can't be connected or run is said so, not shown as a running measurement.
        {"render stream", FakeCall::RenderStream, {kNotStarted}},
        {"graph not given to the builder", FakeCall::SetFiltergraph, {kNotStarted}},
        {"no connected format", FakeCall::GetConnectedMediaType, {kNotStarted}},
        {"run", FakeCall::Run, {kNotStarted}},
    };
    for (const auto& c : cases) {
        const Names texts = RunFresh(
            {Device(L"Camera")},
            [&](CQuorvelDlg& dialog, FakeWindowBackend& backend, FakeCaptureSystem& system) {
                // A refused interface query answers E_NOINTERFACE, as COM objects do; the other
                // calls fail with the general E_FAIL.
                system.FailWith(c.call, c.call == FakeCall::QueryInterfaceSampleGrabber ||
                                                c.call == FakeCall::QueryInterfaceMediaControl
                                            ? E_NOINTERFACE
                                            : E_FAIL);
                // Taken before the click, as the reference for the cases in which the display must
                // keep its size.
                const RECT display = backend.Rect(IDC_DISPLAY);
                backend.Click(IDC_START);
                VideoCapture& vc = *dialog.m_capture;
                EXPECT_FALSE(vc.IsRunning()) << c.name;
                EXPECT_FALSE(system.IsStreaming()) << c.name;
                EXPECT_EQ(backend.Text(IDC_START), L"Start") << c.name;
                EXPECT_FALSE(backend.ReadOnly(IDC_DURATION)) << c.name;
                EXPECT_FALSE(backend.ReadOnly(IDC_REFRESH_INTERVAL)) << c.name;
                // What the failed start made is given back at once.
                EXPECT_FALSE(vc.HoldsGraph()) << c.name;
                EXPECT_EQ(FakeCaptureSystem::LiveObjects(), 0) << c.name;
                // Fitted to the frame only where the frame size was known before the failure.
                const RECT after = backend.Rect(IDC_DISPLAY);
                // These two calls fail after the connected format has been read, so the display is
                // already fitted: 16 pixels of frame plus 4 for the edge, 20 wide. In the other
                // cases the start ends before a size is known.
                if (c.call == FakeCall::Run || c.call == FakeCall::QueryInterfaceMediaControl) {
                    EXPECT_EQ(after.right - after.left, 16 + 4) << c.name;  // with the edge
                } else {
                    EXPECT_EQ(after.right - after.left, display.right - display.left) << c.name;
                    EXPECT_EQ(after.bottom - after.top, display.bottom - display.top) << c.name;
                }
                // Nothing posted for the failed start moves anything later.
                backend.DeliverPosted();
                EXPECT_FALSE(vc.IsRunning()) << c.name;
                // The next start works once the fault is gone.
                system.Restore(c.call);
                backend.Click(IDC_START);
                EXPECT_TRUE(vc.IsRunning()) << c.name;
            });
        // The list covers both starts of the case, so it also shows that the successful second one
        // raised no box.
        EXPECT_EQ(texts, c.boxes) << c.name;
    }
}

// The counterpart of the failure table: when one of these four calls fails, the start still
// reaches a running measurement and shows no box.
TEST_F(MeasurementTest, UntestedResultsLetTheStartGoOn) {
    for (FakeCall call : {FakeCall::AddFilter, FakeCall::SetOneShot, FakeCall::SetBufferSamples,
                          FakeCall::SetCallback}) {
        const Names texts = RunFresh(
            {Device(L"Camera")},
            [&](CQuorvelDlg& dialog, FakeWindowBackend& backend, FakeCaptureSystem& system) {
                system.FailWith(call);
                backend.Click(IDC_START);
                EXPECT_TRUE(dialog.m_capture->IsRunning()) << static_cast<int>(call);
            });
        EXPECT_TRUE(texts.empty());
    }
}

// A device whose video can't be connected as RGB fails the start with the box; the results and
// the frame size of the measurement before stay, and the window is not fitted to 0 × 0.
TEST_F(MeasurementTest, ADeviceWithoutRgbVideoFailsTheStartAndKeepsTheLastResults) {
    // List positions matter here: the selections below use 0 for this device and 1 for the one
    // without RGB.
    capture.AddDevice(Device(L"Camera", 16, 8));
    FakeDevice noRgb = Device(L"No RGB", 320, 240);
    noRgb.deliversRgb24 = false;
    capture.AddDevice(noRgb);
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        // The failing device goes first, while there are no earlier results: width 0 and no map
        // are then the untouched initial state.
        window.Deliver(window.Control(IDC_DEVICE), CB_SETCURSEL, 1, 0);
        const RECT display = window.Rect(IDC_DISPLAY);
        Start();
        EXPECT_FALSE(vc.IsRunning());
        EXPECT_EQ(vc.Width(), 0);
        EXPECT_EQ(vc.TotalMap(), nullptr);
        EXPECT_EQ(window.Rect(IDC_DISPLAY).right - window.Rect(IDC_DISPLAY).left,
                  display.right - display.left);

        window.Deliver(window.Control(IDC_DEVICE), CB_SETCURSEL, 0, 0);
        Start();
        TestFrame frame(16, 8);
        frame.SetWhite(4, 4);
        ASSERT_TRUE(capture.DeliverFrame(2.0, Bytes(frame)));
        window.Click(IDC_START);
        // The same failure again, now with results to lose. The size must stay 16 × 8 and not
        // become 320 × 240, because the kept maps are read with the stored width and height.
        window.Deliver(window.Control(IDC_DEVICE), CB_SETCURSEL, 1, 0);
        Start();
        EXPECT_FALSE(vc.IsRunning());
        EXPECT_EQ(window.Text(IDC_START), L"Start");
        EXPECT_EQ(vc.Width(), 16);
        EXPECT_EQ(vc.Height(), 8);
        EXPECT_EQ(vc.ImpactCount(), 1);
        EXPECT_EQ(vc.ElapsedSeconds(), 2.0f);
        EXPECT_EQ(NonZero(vc.TotalMap(), 16, 8),
                  (std::vector<std::tuple<int, int, int>>{{4, 4, 1}}));
    });
    const std::wstring kNotStarted = L"The video stream of the device couldn't be started!";
    // One box for each of the two failed starts, and none for the good measurement between them.
    EXPECT_EQ(BoxTexts(), (Names{kNotStarted, kNotStarted}));
}

TEST_F(MeasurementTest, MapsThatCannotBeMadeEndTheStart) {
    // 100000 × 100000 is 10,000,000,000 pixels, more than a 32-bit count can hold. The start must
    // end with neither map present, no stream running and the graph's objects released.
    capture.AddDevice(Device(L"Huge", 100000, 100000));
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        Start();
        EXPECT_FALSE(vc.IsRunning());
        EXPECT_FALSE(capture.IsStreaming());
        EXPECT_EQ(vc.TotalMap(), nullptr);
        EXPECT_EQ(vc.FrameMap(), nullptr);
        EXPECT_EQ(window.Text(IDC_START), L"Start");
        EXPECT_EQ(FakeCaptureSystem::LiveObjects(), 0);
    });
}

TEST_F(MeasurementTest, AStopWaitsForAFrameInProgress) {
    capture.AddDevice(Device(L"Camera", 16, 8));
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        Start();
        TestFrame frame(16, 8);
        frame.SetWhite(5, 5);
        // The frame is set up before the click so that it falls into the stop itself; its result
        // is collected only after the click has returned.
        std::future<bool> delivered = capture.DeliverFrameDuringStop(4.0, Bytes(frame));
        window.Click(IDC_START);
        ASSERT_TRUE(delivered.get());
        // The frame that was in progress finished before the stop returned.
        EXPECT_EQ(vc.ImpactCount(), 1);
        EXPECT_EQ(vc.ElapsedSeconds(), 4.0f);
        // The stop had to wait once for the frame. After that the callback is gone, so the
        // delivery at 5.0 below is refused and can't change the count.
        EXPECT_EQ(capture.SetCallbackWaits(), 1);
        EXPECT_FALSE(capture.DeliverFrame(5.0, Bytes(frame)));
    });
}

TEST_F(MeasurementTest, ClosingTheDialogStopsARunningMeasurement) {
    capture.AddDevice(Device(L"Camera", 16, 8));
    // Escape during a measurement asks first, so the answer has to be scripted before the key is
    // pressed.
    window.ScriptMessageBoxes({IDYES});
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        Start();
        ASSERT_TRUE(vc.IsRunning());
        window.PressEscape();
        EXPECT_TRUE(window.Ended());
    });
    // Checked after Run has returned: closing must stop the stream and release the graph without a
    // click on Stop.
    EXPECT_FALSE(capture.IsStreaming());
    EXPECT_EQ(FakeCaptureSystem::LiveObjects(), 0);
}

// Escape and Close ask before a running measurement or unsaved results are given up; the
// measurement runs on while the question is open, and nothing is asked when nothing is lost.
TEST_F(MeasurementTest, QuittingAsksWhenResultsWouldBeLost) {
    const std::wstring kRunning = L"Messung l\u00e4uft. Beenden?";
    const std::wstring kUnsaved = L"Ergebnis nicht gespeichert. Beenden?";
    // Each state builds on the one before: Running has delivered one frame with an impact, Stopped
    // adds the click on Stop, and Saved then writes the file. Idle never starts.
    enum class State { Idle, Running, Stopped, Saved };
    struct Case {
        const char* name;
        State state;
        std::deque<int> answers;
        // An empty optional stands for a cancelled save dialog. The cancelled case must keep the
        // window open, since its results are still unsaved.
        std::vector<std::optional<std::wstring>> saveAs;  // the save dialog's answers
        std::vector<std::wstring> asked;
        bool ends;
        bool saved;  // files written
    };
    const auto folder = std::filesystem::path(::testing::TempDir()) / "quorvel-quit";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::wstring path = (folder / "run.json").wstring();
    const Case cases[] = {
        {"nothing measured", State::Idle, {}, {}, {}, true, false},
        {"running, no", State::Running, {IDNO}, {}, {kRunning}, false, false},
        {"running, yes", State::Running, {IDYES}, {}, {kRunning}, true, false},
        {"running, save", State::Running, {IDSAVE}, {path}, {kRunning}, true, true},
        {"stopped, no", State::Stopped, {IDNO}, {}, {kUnsaved}, false, false},
        {"stopped, save cancelled",
         State::Stopped,
         {IDSAVE},
         {std::nullopt},
         {kUnsaved},
         false,
         false},
        {"stopped, save", State::Stopped, {IDSAVE}, {path}, {kUnsaved}, true, true},
        {"saved after the stop", State::Saved, {}, {}, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for every case: a run.json left by an earlier one would satisfy the check for a
        // written file.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        // Set only from inside the message box hook, so it stays false when no question is asked,
        // which is what the idle and saved cases expect.
        bool ended = false, runningWhileAsked = false;
        const auto boxes = RunFresh(
            {Device(L"Camera", 16, 8)},
            [&](CQuorvelDlg& dlg, FakeWindowBackend& w, FakeCaptureSystem& system) {
                if (c.state != State::Idle) {
                    // Duration 0 sets no limit, so the frame at 1.0 can't end the measurement
                    // before Escape is pressed.
                    w.SetWindowText(w.Control(IDC_DURATION), L"0");
                    w.Click(IDC_START);
                    TestFrame frame(16, 8);
                    frame.SetWhite(3, 2);
                    ASSERT_TRUE(system.DeliverFrame(1.0, Bytes(frame)));
                    if (c.state != State::Running) w.Click(IDC_START);
                }
                // Saves directly, without the save dialog. The file therefore exists in this case
                // although nothing was asked.
                if (c.state == State::Saved) {
                    std::string error;
                    ASSERT_TRUE(dlg.m_capture->SaveResults(Utf8FromWide(path), error)) << error;
                }
                std::deque<std::optional<std::wstring>> saveAs(c.saveAs.begin(), c.saveAs.end());
                // All answers and the hook must be in place before Escape, because the questions
                // are answered while that call runs.
                w.ScriptSaveFileNames(saveAs);
                w.ScriptMessageBoxes(c.answers);
                w.OnMessageBox(
                    [&](const std::wstring&) { runningWhileAsked = dlg.m_capture->IsRunning(); });
                w.PressEscape();
                ended = w.Ended();
                // A refused or cancelled quit changes nothing: a running measurement goes on, a
                // stopped one stays stopped.
                if (!ended) {
                    EXPECT_EQ(dlg.m_capture->IsRunning(), c.state == State::Running);
                }
            });
        EXPECT_EQ(boxes, c.asked);
        EXPECT_EQ(ended, c.ends);
        EXPECT_EQ(runningWhileAsked, c.state == State::Running);
        EXPECT_EQ(std::filesystem::exists(folder / "run.json"), c.saved);
    }
}

// A negative duration is no limit: the measurement runs until Stop and the last results stay
// until its first frame.
TEST_F(MeasurementTest, ANegativeDurationRunsUntilStop) {
    capture.AddDevice(Device(L"Camera", 16, 8));
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        // Leaves one impact at 1.0 s behind, so that the second measurement has earlier results to
        // replace.
        Start(L"0");
        TestFrame frame(16, 8);
        frame.SetWhite(3, 2);
        ASSERT_TRUE(capture.DeliverFrame(1.0, Bytes(frame)));
        window.Click(IDC_START);
        Start(L"-5");
        EXPECT_EQ(vc.DurationSeconds(), 0.0f);
        // Two frames with one impact each. The second, at 7.0 s, lies beyond 5 s as well as beyond
        // 0, so neither the typed number without its sign nor the stored 0 may act as a limit.
        ASSERT_TRUE(capture.DeliverFrame(0.5, Bytes(frame)));
        ASSERT_TRUE(capture.DeliverFrame(7.0, Bytes(frame)));
        // Posted messages are handled before the checks, so a stop requested by one of the frames
        // would have taken effect by now.
        window.DeliverPosted();
        window.RunPaint(IDC_DISPLAY);
        EXPECT_TRUE(vc.IsRunning());
        // 2 and not 3: the impact of the first measurement is no longer in the count, and the
        // dialog's text shows the same number.
        EXPECT_EQ(vc.ImpactCount(), 2);
        EXPECT_EQ(window.Text(IDC_IMPACTS), L"2");
    });
}

}  // namespace
