// The application start and the main dialog on the in-memory backend.
#include "app/quorvel_app.h"
#include "tests/ui/dialog_fixture.h"
#include "ui/quorvel_resources.h"

namespace {

// Runs the program start and the main dialog against an in-memory window backend and reads the
// results from what that backend recorded. Most tests pass a body to the fixture's Run, which
// builds a new dialog, calls the body while it is modal and then ends it. Two tests use WhileModal
// directly, one because InitInstance makes the dialog itself, the other because it must see
// whether a key ended it. The dialog's start already reports an error box and may invalidate the
// display, so later checks compare with a count taken first or clear the record.
TEST_F(QuorvelDialogTest, InitInstanceRunsTheDialogAndReturnsFalse) {
    CWnd* mainWindow = nullptr;
    fake.WhileModal([&](HWND dialog) {
        // Taken while the dialog is modal. Afterwards the pointer is only compared with null and
        // not followed, as the dialog may be gone by then.
        mainWindow = theApp.m_pMainWnd;
        EXPECT_EQ(mainWindow ? mainWindow->m_hWnd : nullptr, dialog);
    });
    // In MFC, FALSE from InitInstance means that no main message loop follows: the program is over
    // once the dialog has closed.
    EXPECT_EQ(theApp.InitInstance(), FALSE);
    EXPECT_NE(mainWindow, nullptr);
    // Compares the whole list, so a second call or another set of classes fails as well.
    EXPECT_EQ(fake.CommonControlInits(), std::vector<DWORD>{ICC_WIN95_CLASSES});
    EXPECT_EQ(AfxGetApp(), &theApp);
}

// The body runs after the dialog's initialisation, so these are the values a user meets first.
TEST_F(QuorvelDialogTest, InitialStateAfterInitialisation) {
    Run([&](CQuorvelDlg& dlg) {
        EXPECT_EQ(fake.Text(IDC_DURATION), L"0");
        EXPECT_EQ(fake.Text(IDC_REFRESH_INTERVAL), L"1");
        EXPECT_FALSE(fake.Visible(IDC_REFRESH_INTERVAL));
        EXPECT_EQ(fake.Text(IDC_IMPACTS), L"0");
        EXPECT_EQ(fake.Text(IDC_TIME), L"0.000");
        EXPECT_EQ(fake.Text(IDC_ACTIVITY), L"0.000");
        EXPECT_EQ(fake.Text(IDC_START), L"Start");
        EXPECT_TRUE(fake.Checked(IDC_MODE_FRAME));
        EXPECT_FALSE(fake.Checked(IDC_MODE_ALL));
        EXPECT_EQ(fake.FocusId(), IDC_START);
        EXPECT_FALSE(fake.ReadOnly(IDC_DURATION));

        // The measurement object and its back-pointers.
        ASSERT_NE(dlg.m_capture, nullptr);
        // The display and the capture point at each other, and the capture at the dialog. A link
        // to another object would pass a null check, so each address is compared.
        EXPECT_EQ(dlg.m_impactDisplay.m_capture, dlg.m_capture);
        EXPECT_EQ(dlg.m_capture->m_display, &dlg.m_impactDisplay);
        EXPECT_EQ(dlg.m_capture->m_dialog, &dlg);
        EXPECT_EQ(dlg.m_capture->Mode(), DisplayMode::Frame);

        // The icon on the window, both sizes.
        ASSERT_NE(dlg.m_hIcon, nullptr);
        EXPECT_EQ(fake.Icon(ICON_BIG), dlg.m_hIcon);
        EXPECT_EQ(fake.Icon(ICON_SMALL), dlg.m_hIcon);
        // Follows the handle back to its resource, which shows that it was made from the main icon
        // and not just from some icon.
        EXPECT_EQ(fake.IconOf(dlg.m_hIcon), &MainFrameIcon());

        // Every member is bound to its control.
        const std::pair<CWnd*, int> bindings[] = {
            {&dlg.m_refreshIntervalEdit, IDC_REFRESH_INTERVAL},
            {&dlg.m_impactDisplay, IDC_DISPLAY},
            {&dlg.m_impactsLabel, IDC_IMPACTS_LABEL},
            {&dlg.m_impactsText, IDC_IMPACTS},
            {&dlg.m_timeLabel, IDC_TIME_LABEL},
            {&dlg.m_timeText, IDC_TIME},
            {&dlg.m_timeUnit, IDC_TIME_UNIT},
            {&dlg.m_activityLabel, IDC_ACTIVITY_LABEL},
            {&dlg.m_activityText, IDC_ACTIVITY},
            {&dlg.m_activityUnit, IDC_ACTIVITY_UNIT},
            {&dlg.m_durationEdit, IDC_DURATION},
            {&dlg.m_startButton, IDC_START},
            {&dlg.m_modeFrameButton, IDC_MODE_FRAME},
            {&dlg.m_deviceCombo, IDC_DEVICE},
            {&dlg.m_measurementGroup, IDC_MEASUREMENT_GROUP},
            {&dlg.m_refreshButton, IDC_REFRESH},
        };
        // Comparing handles also finds two members bound to each other's controls, which their
        // types alone would not show.
        for (auto [member, id] : bindings) EXPECT_EQ(member->m_hWnd, fake.Control(id)) << id;
    });
    // Without capture classes the device list shows its error box, before the dialog is shown.
    ASSERT_FALSE(fake.MessageBoxes().empty());
    // Index 0 is the first box of the whole run. The backend keeps its list after the dialog has
    // closed, so it can be read here.
    EXPECT_EQ(fake.MessageBoxes()[0].caption, L"Error");
    // Equal to the icon flag alone, which means a plain OK box: MB_OK is 0 and adds no bit.
    EXPECT_EQ(fake.MessageBoxes()[0].type, MB_ICONERROR);
}

TEST_F(QuorvelDialogTest, TemplateTextsAndTheImpactDisplayClass) {
    Run([&](CQuorvelDlg& dlg) {
        EXPECT_EQ(fake.Text(IDC_IMPACTS_LABEL), L"Einschl\u00e4ge:");
        EXPECT_EQ(fake.Text(IDC_ACTIVITY_LABEL), L"Aktivit\u00e4t:");
        EXPECT_EQ(fake.Text(IDC_MEASUREMENT_GROUP), L"Messung");
        EXPECT_EQ(fake.Text(IDC_REFRESH), L"Aktualisieren");
        EXPECT_EQ(fake.Text(IDC_ACTIVITY_UNIT), L"Bq");
        // The title belongs to the dialog itself, which has no control id, so it is read by window
        // handle.
        EXPECT_EQ(GetWindowBackend().GetWindowText(dlg.m_hWnd), L"Quorvel");
        const CRuntimeClass* rc = dlg.m_impactDisplay.GetRuntimeClass();
        EXPECT_STREQ(rc->m_lpszClassName, "CImpactDisplay");
        // Each class has a single runtime record, so comparing addresses is enough to identify the
        // base class.
        EXPECT_EQ(rc->m_pBaseClass, RUNTIME_CLASS(CStatic));
    });
    const DialogTemplate& t = MainDialogTemplate();
    // Counts every entry of the template, including those with no id of their own, which the
    // lookups by id cannot reach.
    EXPECT_EQ(t.controls.size(), 22u);
    EXPECT_EQ(t.cx, 352);
    EXPECT_EQ(t.cy, 330);
}

TEST_F(QuorvelDialogTest, IconHasNineImagesBySizeAndDepth) {
    const IconResource& icon = MainFrameIcon();
    ASSERT_EQ(icon.images.size(), 9u);
    const int sizes[] = {48, 32, 16};
    const int depths[] = {4, 8, 24};
    // The images are grouped by depth, with the three sizes inside each group. Image 5 has size
    // index 5 % 3 = 2 and depth index 5 / 3 = 1: 16 pixels at 8 bits.
    for (std::size_t i = 0; i < 9; ++i) {
        const IconImage& image = icon.images[i];
        EXPECT_EQ(image.width, sizes[i % 3]);
        EXPECT_EQ(image.height, sizes[i % 3]);
        EXPECT_EQ(image.bitsPerPixel, depths[i / 3]);
        // One entry per pixel in both arrays, the mask included: it is not packed into bits.
        const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
        EXPECT_EQ(image.pixels.size(), n);
        EXPECT_EQ(image.mask.size(), n);
        if (image.bitsPerPixel < 24) {
            // The palette is full for its depth: 2^4 = 16 or 2^8 = 256 colours. Images of 24 bits
            // skip this part.
            EXPECT_EQ(image.palette.size(), image.bitsPerPixel == 4 ? 16u : 256u);
            // With a palette a pixel is an index into it. Fatal, so that no index past its end
            // goes on to the colour count below.
            for (std::uint32_t p : image.pixels) ASSERT_LT(p, image.palette.size());
        }
        // A bright flash on a dark chip, transparent corners.
        EXPECT_TRUE(image.mask[0]);
        int bright = 0;
        // Rgb gives the final colour at any depth, so one comparison with white serves all nine
        // images.
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) bright += image.Rgb(x, y) == 0xFFFFFF;
        EXPECT_GT(bright, 0);
    }
}

// The positions agree with (client - 32 + 1) / 2 in whole numbers for an icon 32 wide: 36 gives 5
// / 2 = 2, 35 gives 4 / 2 = 2, and 30 gives -1 / 2, which C++ cuts to 0. So an odd rest rounds up,
// and a slightly too small window starts at its corner.
TEST_F(QuorvelDialogTest, MinimisedDialogDrawsTheIconCentred) {
    struct Case {
        int client;
        int position;
    };
    for (const Case c : {Case{36, 2}, Case{35, 2}, Case{30, 0}}) {
        SCOPED_TRACE(c.client);
        // A new dialog for each case, but on the same backend, whose records can reach back to
        // earlier cases.
        Run([&](CQuorvelDlg& dlg) {
            // Both must be set before the paint runs: the dialog chooses between drawing the icon
            // and painting as usual at that moment.
            fake.SetIconic(true);
            fake.ResizeClient(c.client, c.client);
            const FakeWindowBackend::Paint& p = fake.RunPaint(dlg.m_hWnd);
            ASSERT_EQ(p.calls.size(), 1u);
            EXPECT_EQ(p.calls[0].kind, FakeWindowBackend::PaintCall::DrawIcon);
            EXPECT_EQ(p.calls[0].x, c.position);
            EXPECT_EQ(p.calls[0].y, c.position);
            EXPECT_EQ(p.calls[0].icon, dlg.m_hIcon);
            // The paint has to be closed after drawing, not only begun.
            EXPECT_TRUE(p.ended);
            const auto& sent = fake.DefaultMessages();
            ASSERT_FALSE(sent.empty());
            // The last message is looked at, not the first, as others may have been passed on
            // before the paint.
            EXPECT_EQ(sent.back().message, WM_ICONERASEBKGND);
            EXPECT_EQ(sent.back().window, dlg.m_hWnd);
            // This message carries the device context to erase in wParam, so zero would mean that
            // none was passed.
            EXPECT_NE(sent.back().wParam, 0u);
        });
    }
}

TEST_F(QuorvelDialogTest, RestoredDialogPaintsAsUsualAndAnswersTheDragIcon) {
    Run([&](CQuorvelDlg& dlg) {
        // Not minimised, the dialog draws nothing itself: the empty list shows that the icon
        // branch was not taken.
        EXPECT_TRUE(fake.RunPaint(dlg.m_hWnd).calls.empty());
        // The answer to this message is the icon handle itself, returned as an LRESULT.
        EXPECT_EQ(fake.Deliver(dlg.m_hWnd, WM_QUERYDRAGICON),
                  reinterpret_cast<LRESULT>(dlg.m_hIcon));
        EXPECT_EQ(fake.Deliver(dlg.m_hWnd, WM_SYSCOMMAND, 0xF020, 0), 0);
    });
}

// The flag and the button's text are set against each other on purpose, so a decision made by the
// text would fail in both halves.
TEST_F(QuorvelDialogTest, StartDecidesByTheRunningFlagAlone) {
    Run([&](CQuorvelDlg& dlg) {
        VideoCapture& capture = *dlg.m_capture;
        // Running, whatever the button says: Start stops.
        capture.SetRunning(true);
        // Locked by hand, as no measurement was started: only then can the click be seen to unlock
        // both fields.
        dlg.m_durationEdit.SendMessageW(EM_SETREADONLY, TRUE, 0);
        dlg.m_refreshIntervalEdit.SendMessageW(EM_SETREADONLY, TRUE, 0);
        fake.Click(IDC_START);
        EXPECT_FALSE(capture.IsRunning());
        EXPECT_EQ(fake.Text(IDC_START), L"Start");
        EXPECT_FALSE(fake.ReadOnly(IDC_DURATION));
        EXPECT_FALSE(fake.ReadOnly(IDC_REFRESH_INTERVAL));

        // Not running, even with the button reading "Stop": Start tries to start, which fails
        // here with its error box and leaves the idle state.
        dlg.m_startButton.SetWindowTextW(L"Stop");
        // The dialog's start has already reported a box, so only the increase belongs to this
        // click.
        const std::size_t boxes = fake.MessageBoxes().size();
        fake.Click(IDC_START);
        EXPECT_FALSE(capture.IsRunning());
        EXPECT_EQ(fake.MessageBoxes().size(), boxes + 1);
    });
}

// A mode button sets the mode and has the display repainted, so that after a measurement it
// shows the chosen map at once, not when the window is next uncovered.
TEST_F(QuorvelDialogTest, ModeButtonsSetTheModeAndRepaintAndRefreshRefills) {
    Run([&](CQuorvelDlg& dlg) {
        VideoCapture& capture = *dlg.m_capture;
        // Taking the count also clears it. This first take drops what the start left behind, so
        // each 1 below belongs to a single click.
        fake.TakeInvalidations(dlg.m_impactDisplay.m_hWnd);
        fake.Click(IDC_MODE_ALL);
        EXPECT_EQ(capture.Mode(), DisplayMode::All);
        EXPECT_TRUE(fake.Checked(IDC_MODE_ALL));
        EXPECT_FALSE(fake.Checked(IDC_MODE_FRAME));
        EXPECT_EQ(fake.TakeInvalidations(dlg.m_impactDisplay.m_hWnd), 1);
        // Back to the first mode, which shows that the repaint follows the click in both
        // directions.
        fake.Click(IDC_MODE_FRAME);
        EXPECT_EQ(capture.Mode(), DisplayMode::Frame);
        EXPECT_EQ(fake.TakeInvalidations(dlg.m_impactDisplay.m_hWnd), 1);

        const std::size_t boxes = fake.MessageBoxes().size();
        fake.Click(IDC_REFRESH);
        EXPECT_EQ(fake.MessageBoxes().size(), boxes + 1);  // the device list's error again
    });
}

// Escape and Close end the program; Enter outside a push button does nothing (a run's results
// live only in the window), and on a push button it presses that button.
TEST_F(QuorvelDialogTest, EscapeEndsTheDialogAndEnterOutsideAPushButtonDoesNot) {
    // ends says whether the keys alone closed the dialog, before anything else could.
    struct Case {
        const char* name;
        std::function<void()> keys;
        bool ends;
    };
    const Case cases[] = {
        {"Escape", [&] { fake.PressEscape(); }, true},
        {"Enter in Dauer",
         [&] {
             // The focus starts on the Start button, where Enter would press it, so it is moved to
             // the edit field first.
             fake.Focus(IDC_DURATION);
             fake.PressEnter();
         },
         false},
        {"Enter after a radio button",
         [&] {
             // The click leaves the focus on a radio button, which is a button but not a push
             // button, so Enter must not end the dialog here either.
             fake.Click(IDC_MODE_ALL);
             fake.PressEnter();
         },
         false},
    };
    for (const Case& c : cases) {
        CQuorvelDlg dialog;
        bool ended = false;
        // The fixture's Run would end the dialog itself after the body, so the script is set
        // directly and asks about the end right after the keys.
        fake.WhileModal([&](HWND) {
            c.keys();
            ended = fake.Ended();
        });
        const INT_PTR result = dialog.DoModal();
        EXPECT_EQ(ended, c.ends) << c.name;
        // The result is the same in all three cases, so only the flag taken inside the script
        // tells them apart.
        EXPECT_EQ(result, IDCANCEL) << c.name;  // Escape, or the Close that follows the script
    }
}

}  // namespace
