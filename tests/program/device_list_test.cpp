// The device list: filling, refreshing and the choice of device at Start.
#include "tests/program/measurement_fixture.h"

namespace {

using Names = std::vector<std::wstring>;

// Follows a camera from the system's enumeration into the combo box and from the selected entry
// back to the device that Start binds. The list is filled when the dialog opens and again on
// Refresh, while Start looks the device up anew, so the devices may have changed in between. Tests
// with one setup use the fixture's own window and capture system; those that loop over cases call
// RunFresh, which takes the devices, hands the body its own dialog, window and system, and returns
// the texts of the message boxes shown. Frame widths differ between devices so that a test can
// tell which one was bound.
TEST_F(MeasurementTest, ListsDevicesInEnumerationOrderWithTheFirstSelected) {
    capture.AddDevice(Device(L"Camera A"));
    capture.AddDevice(Device(L"Kamera \u00e4\u00f6\u00fc \u6f22"));
    Run([&](CQuorvelDlg&, VideoCapture&) {
        EXPECT_EQ(window.Entries(IDC_DEVICE),
                  (Names{L"Camera A", L"Kamera \u00e4\u00f6\u00fc \u6f22"}));
        EXPECT_EQ(window.Selection(IDC_DEVICE), 0);
    });
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(MeasurementTest, NoDeviceAtStartUpAndAtStart) {
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        EXPECT_EQ(BoxTexts(), Names{kNoDevices});
        EXPECT_TRUE(window.Entries(IDC_DEVICE).empty());
        EXPECT_EQ(window.Selection(IDC_DEVICE), -1);
        Start();
        // The first text dates from the opening of the dialog. Start adds two: the enumeration
        // finds no device again, and then there is no selected device to open.
        EXPECT_EQ(BoxTexts(), (Names{kNoDevices, kNoDevices, kNotAccessible}));
        EXPECT_FALSE(vc.IsRunning());
        EXPECT_EQ(window.Text(IDC_START), L"Start");
        EXPECT_FALSE(capture.IsStreaming());
    });
    EXPECT_EQ(FakeCaptureSystem::LiveObjects(), 0);
}

// Also when both cameras have the same name (two of one model): the second entry of a name is the
// second device of that name.
TEST_F(MeasurementTest, TheSecondEntryBindsTheSecondDevice) {
    // The second round gives both devices the name "First", so the name alone cannot tell them
    // apart; the widths 16 and 24 do.
    for (const wchar_t* second : {L"Second", L"First"}) {
        const Names boxes =
            RunFresh({Device(L"First", 16, 8), Device(second, 24, 10)},
                     [&](CQuorvelDlg& dialog, FakeWindowBackend& backend, FakeCaptureSystem&) {
                         VideoCapture& vc = *dialog.m_capture;
                         backend.Deliver(backend.Control(IDC_DEVICE), CB_SETCURSEL, 1, 0);
                         backend.Click(IDC_START);
                         EXPECT_TRUE(vc.IsRunning());
                         EXPECT_EQ(vc.Width(), 24);
                         EXPECT_EQ(vc.Height(), 10);
                         // The same button stops a running measurement, so this click ends the run
                         // on the second device before the first is chosen.
                         backend.Click(IDC_START);
                         backend.Deliver(backend.Control(IDC_DEVICE), CB_SETCURSEL, 0, 0);
                         backend.Click(IDC_START);
                         EXPECT_EQ(vc.Width(), 16);
                     });
        EXPECT_TRUE(boxes.empty());
    }
}

// Two of the four devices cannot be listed, one for its unreadable name and one because its
// property storage does not bind. They are left out without a message box, and the entries after
// them must still lead to the right device.
TEST_F(MeasurementTest, UnreadableNamesKeepEntriesAndDevicesInStep) {
    FakeDevice hidden = Device(L"Hidden", 99, 9);
    hidden.nameReadable = false;
    FakeDevice noBag = Device(L"No bag", 98, 9);
    noBag.storageBindable = false;
    capture.AddDevice(hidden);
    capture.AddDevice(Device(L"Visible", 24, 10));
    capture.AddDevice(noBag);
    capture.AddDevice(Device(L"Last", 20, 4));
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        EXPECT_EQ(window.Entries(IDC_DEVICE), (Names{L"Visible", L"Last"}));
        // Entry 1 is "Last", the fourth device enumerated. Were the entry number used as a
        // position in the enumeration, it would reach "Visible", and the width below would be 24
        // instead of 20.
        window.Deliver(window.Control(IDC_DEVICE), CB_SETCURSEL, 1, 0);
        Start();
        EXPECT_TRUE(vc.IsRunning());
        EXPECT_EQ(vc.Width(), 20);
    });
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(MeasurementTest, RefreshRefillsTheListAndSelectsTheFirstEntry) {
    capture.AddDevice(Device(L"First", 16, 8));
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        Start();
        ASSERT_TRUE(vc.IsRunning());
        // Plugged in during the measurement, so that Refresh has to rebuild the list while a
        // device is streaming.
        capture.AddDevice(Device(L"Plugged in"));
        window.Deliver(window.Control(IDC_DEVICE), CB_SETCURSEL, 0, 0);
        window.Click(IDC_REFRESH);
        EXPECT_EQ(window.Entries(IDC_DEVICE), (Names{L"First", L"Plugged in"}));
        EXPECT_EQ(window.Selection(IDC_DEVICE), 0);
        // The running measurement goes on with its device.
        EXPECT_TRUE(vc.IsRunning());
        EXPECT_TRUE(capture.IsStreaming());
        // A frame of the first device's size is still accepted, so refilling the list has not
        // touched the graph that is running.
        EXPECT_TRUE(capture.DeliverFrame(1.0, Bytes(TestFrame(16, 8))));
    });
}

// Lets the enumeration fail in three ways after the list has been filled once, then presses
// Refresh and Start. The cases differ in the message shown and in whether the old entry survives:
// a failure keeps it, while S_FALSE, the success code for a category without devices, empties the
// list.
TEST_F(MeasurementTest, EnumerationFailures) {
    struct {
        const char* name;
        FakeCall call;
        HRESULT result;
        Names boxPerEnumeration;
        bool listKept;
    } const cases[] = {
        {"no enumerator", FakeCall::CoCreateSystemDeviceEnum, E_FAIL, {kNoEnumerator}, true},
        {"empty category", FakeCall::CreateClassEnumerator, S_FALSE, {kNoDevices}, false},
        {"category fails", FakeCall::CreateClassEnumerator, E_FAIL, {kNoDevices}, true},
    };
    for (const auto& c : cases) {
        const Names texts = RunFresh(
            {Device(L"Camera")},
            [&](CQuorvelDlg& dialog, FakeWindowBackend& backend, FakeCaptureSystem& system) {
                EXPECT_EQ(backend.Entries(IDC_DEVICE), Names{L"Camera"}) << c.name;
                // Set after the dialog has opened, so the first enumeration succeeds and there is
                // an entry to keep or to lose. The fault stays in force for both clicks below.
                system.FailWith(c.call, c.result);
                backend.Click(IDC_REFRESH);
                EXPECT_EQ(backend.Entries(IDC_DEVICE).size(), c.listKept ? 1u : 0u) << c.name;
                backend.Click(IDC_START);
                EXPECT_FALSE(dialog.m_capture->IsRunning()) << c.name;
            });
        Names expected = c.boxPerEnumeration;
        // Refresh and Start each enumerate once, so the message of the case is expected twice.
        expected.insert(expected.end(), c.boxPerEnumeration.begin(), c.boxPerEnumeration.end());
        // With the list emptied, Start also finds nothing selected and adds its own message. The
        // empty category thus gives kNoDevices, kNoDevices, kNotAccessible, and the two failures
        // give two texts each.
        if (c.result == S_FALSE) expected.push_back(kNotAccessible);
        EXPECT_EQ(texts, expected) << c.name;
    }
}

// Entry 1, device B, is selected while everything works; then something goes wrong before Start
// looks for it again. A fault at B itself stops the start with one message, whereas a fault at the
// device before it must not matter.
TEST_F(MeasurementTest, TheWalkToTheSelectedDevice) {
    struct {
        const char* name;
        std::function<void(FakeCaptureSystem&)> fault;
        Names boxes;
        bool running;
    } const cases[] = {
        {"device unplugged",
         [](FakeCaptureSystem& s) { s.RemoveDevice(1); },
         {kNotAccessible},
         false},
        {"earlier device unplugged: the entry still finds its device",
         [](FakeCaptureSystem& s) {
             // B moves up to position 0 and a default device takes position 1. Going by position
             // alone would bind that newcomer, so the check of the bound device's name below is
             // what tells the two apart.
             s.RemoveDevice(0);
             s.AddDevice(FakeDevice{});
         },
         {},
         true},
        {"Next fails at the position",
         [](FakeCaptureSystem& s) { s.FailNextAt(1); },
         {kNotAccessible},
         false},
        {"Next fails before the position", [](FakeCaptureSystem& s) { s.FailNextAt(0); }, {}, true},
        {"bind fails",
         [](FakeCaptureSystem& s) { s.FailWith(FakeCall::BindToObject); },
         {kNoBind},
         false},
    };
    for (const auto& c : cases) {
        const Names texts = RunFresh(
            {Device(L"A"), Device(L"B")},
            [&](CQuorvelDlg& dialog, FakeWindowBackend& backend, FakeCaptureSystem& system) {
                backend.Deliver(backend.Control(IDC_DEVICE), CB_SETCURSEL, 1, 0);
                // Has to come after the selection and before Start, so that the list still shows
                // the devices as they were.
                c.fault(system);
                backend.Click(IDC_START);
                EXPECT_EQ(dialog.m_capture->IsRunning(), c.running) << c.name;
                EXPECT_EQ(system.IsStreaming(), c.running) << c.name;
                if (c.running) {
                    EXPECT_EQ(dialog.m_capture->BoundDevice(), L"B") << c.name;
                }
            });
        EXPECT_EQ(texts, c.boxes) << c.name;
    }
    // Checked after the failed starts as well as the successful ones: each way out has to release
    // the COM objects it had obtained by then.
    EXPECT_EQ(FakeCaptureSystem::LiveObjects(), 0);
}

TEST_F(MeasurementTest, NothingSelectedCannotStart) {
    capture.AddDevice(Device(L"Camera"));
    Run([&](CQuorvelDlg&, VideoCapture& vc) {
        // CB_SETCURSEL with -1 clears the selection of a combo box, so the list still has its
        // entry but none is chosen.
        window.Deliver(window.Control(IDC_DEVICE), CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        Start();
        EXPECT_FALSE(vc.IsRunning());
    });
    // A single text: a device is present, so the enumeration has nothing to report and just the
    // missing selection is named.
    EXPECT_EQ(BoxTexts(), Names{kNotAccessible});
}

}  // namespace
