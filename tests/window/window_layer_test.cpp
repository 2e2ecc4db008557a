// The window layer over the in-memory backend: message maps, binding, controls, paints, boxes.
#include <gtest/gtest.h>

#include <thread>

#include "platform/window/window_backend_fake.h"
#include "tests/window/paint_ops.h"
#include "tests/window/test_dialog.h"

namespace {

// Runs dialogs, controls and paints against an in-memory backend, so results can be checked
// without a real window system. The fixture installs its own backend before a test and removes it
// afterwards; windows, message boxes, icons and common-control calls then reach that object.
// Dialog tests pass a body to Run, which executes inside the modal call while the handles are
// live. The body clicks, sends messages or triggers paints through the fake and compares the
// outcome with the members of the dialog. Checks after Run see the state once the windows are
// gone.
class WindowLayerTest : public ::testing::Test {
protected:
    void SetUp() override { SetWindowBackend(&fake); }
    void TearDown() override { SetWindowBackend(nullptr); }

    // Registers the body first, because DoModal blocks until the dialog is over. The body ignores
    // the handle it is given and reaches the dialog through its captures; the result is whatever
    // DoModal returns.
    INT_PTR Run(TestDialog& dialog, std::function<void()> body) {
        fake.WhileModal([&](HWND) { body(); });
        return dialog.DoModal();
    }

    // GoogleTest builds a new fixture for each test, so recorded boxes, icons and invalidations
    // start empty. TearDown unregisters the backend before this member is destroyed, which keeps
    // the global pointer from dangling.
    FakeWindowBackend fake;
};

TEST_F(WindowLayerTest, BindsControlsRoutesClicksAndDetachesWhenTheDialogEnds) {
    TestDialog dialog;
    const INT_PTR result = Run(dialog, [&] {
        EXPECT_NE(dialog.m_hWnd, nullptr);
        EXPECT_EQ(dialog.m_button.m_hWnd, fake.Control(kButton));
        EXPECT_EQ(CWnd::FromHandlePermanent(fake.Control(kPicture)), &dialog.m_picture);
        fake.Click(kButton);
        fake.Click(kButton);
        fake.Click(kRadioB);  // no handler of its own
        EXPECT_EQ(dialog.buttonClicks, 2);
        EXPECT_EQ(dialog.radioAClicks, 0);
    });
    // The body never calls EndDialog, so the modal run finishes as cancelled.
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(dialog.exchanges, 1);
    // The wrappers keep dead handles, with which calls do nothing.
    const HWND dead = dialog.m_button.m_hWnd;
    // IsAttached has to be false although m_hWnd still holds the old value, so a non-null handle
    // alone doesn't prove that a window exists.
    EXPECT_FALSE(dialog.IsAttached());
    EXPECT_FALSE(dialog.m_button.IsAttached());
    EXPECT_EQ(CWnd::FromHandlePermanent(dead), nullptr);
    dialog.m_button.SetWindowTextW(L"weg");
    EXPECT_EQ(dialog.m_button.SendMessageW(BM_SETCHECK, BST_CHECKED), 0);

    // The same dialog object runs again and binds its members anew.
    Run(dialog, [&] {
        EXPECT_TRUE(dialog.m_button.IsAttached());
        // A new run must not reuse the dead handle, or a stale copy of it would address the new
        // button.
        EXPECT_NE(dialog.m_button.m_hWnd, dead);
        fake.Click(kButton);
    });
    // The counter belongs to the dialog object and not to its window, so it carries over: 2 clicks
    // in the first run plus 1 in the second.
    EXPECT_EQ(dialog.buttonClicks, 3);
}

// With no template for the id, DoModal reports -1 instead of a button id and leaves the dialog
// without a handle.
TEST_F(WindowLayerTest, MissingTemplateEndsAtOnce) {
    CDialog dialog(999);
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST_F(WindowLayerTest, ControlsKeepTheirStateAndAnswerTheirMessages) {
    TestDialog dialog;
    Run(dialog, [&] {
        // Template texts, visibility and dialog units at 6 × 13 base units.
        EXPECT_EQ(fake.Text(kLabel), L"Größe:");
        EXPECT_FALSE(fake.Visible(kHidden));
        EXPECT_TRUE(fake.Visible(kLabel));
        const RECT r = fake.Rect(kButton);
        EXPECT_EQ(r.left, 90);  // 60 × 6 / 4
        EXPECT_EQ(r.top, 16);   // 10 × 13 / 8, rounded
        EXPECT_EQ(r.right - r.left, 60);
        // Heights round to the nearest pixel too: 14 units would give 14 × 13 / 8 = 22.75, hence
        // 23.
        EXPECT_EQ(r.bottom - r.top, 23);

        CString text;
        dialog.m_edit.SetWindowTextW(L"12.5");
        EXPECT_EQ(dialog.m_edit.GetWindowTextW(text), 4);
        EXPECT_EQ(text, L"12.5");
        EXPECT_EQ(dialog.m_edit.SendMessageW(EM_SETREADONLY, TRUE, 0), TRUE);
        EXPECT_TRUE(fake.ReadOnly(kEdit));
        dialog.m_edit.SendMessageW(EM_SETREADONLY, FALSE, 0);
        EXPECT_FALSE(fake.ReadOnly(kEdit));

        CComboBox& combo = dialog.m_combo;
        EXPECT_EQ(combo.SendMessageW(CB_GETCURSEL), CB_ERR);
        EXPECT_EQ(combo.SendMessageW(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Kamera B")), 0);
        EXPECT_EQ(combo.SendMessageW(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Kamera A")), 1);
        // Entries stay in the order they were added, B before A, and each CB_ADDSTRING returns the
        // index of its new entry.
        EXPECT_EQ(fake.Entries(kCombo), (std::vector<std::wstring>{L"Kamera B", L"Kamera A"}));
        EXPECT_EQ(combo.SendMessageW(CB_SETCURSEL, 0, 0), 0);
        EXPECT_EQ(combo.SendMessageW(CB_GETCURSEL), 0);
        // An index past the end fails and also clears the selection, so entry 0 is no longer
        // current afterwards.
        EXPECT_EQ(combo.SendMessageW(CB_SETCURSEL, 5, 0), CB_ERR);
        EXPECT_EQ(combo.SendMessageW(CB_GETCURSEL), CB_ERR);
        combo.SendMessageW(CB_SETCURSEL, 1, 0);
        combo.SendMessageW(CB_RESETCONTENT);
        EXPECT_TRUE(fake.Entries(kCombo).empty());
        // Entry 1 was selected just before the reset; emptying the list must drop that selection
        // as well.
        EXPECT_EQ(combo.SendMessageW(CB_GETCURSEL), CB_ERR);

        // Auto radio buttons: a click checks one and clears the rest of its group.
        SendMessageW(fake.Control(kRadioA), BM_SETCHECK, BST_CHECKED, 0);
        EXPECT_TRUE(fake.Checked(kRadioA));
        fake.Click(kRadioB);
        EXPECT_FALSE(fake.Checked(kRadioA));
        EXPECT_TRUE(fake.Checked(kRadioB));
        // Neither checking radio A by message nor clicking radio B counts as a click on A; only
        // the click below raises the counter.
        EXPECT_EQ(dialog.radioAClicks, 0);
        fake.Click(kRadioA);
        EXPECT_TRUE(fake.Checked(kRadioA));
        EXPECT_FALSE(fake.Checked(kRadioB));
        EXPECT_EQ(dialog.radioAClicks, 1);

        // Messages for windows that don't exist do nothing.
        EXPECT_EQ(SendMessageW(nullptr, CB_GETCURSEL), 0);
    });
}

TEST_F(WindowLayerTest, PaintsRunThroughTheMessageMapOrTheDefault) {
    TestDialog dialog;
    // (55, 5) lies in the last column of the 56-pixel client area, while (-1, 0) lies outside it
    // and must leave no mark.
    dialog.m_picture.whitePixels = {{0, 0}, {3, 2}, {55, 5}, {-1, 0}};
    Run(dialog, [&] {
        // The picture's window is 60 × 49 with a 2-pixel client edge.
        const FakeWindowBackend::Paint& p = fake.RunPaint(kPicture);
        // A failed ASSERT leaves only this lambda. The dialog still ends normally and the checks
        // after Run are still made.
        ASSERT_EQ(p.width, 56);
        ASSERT_EQ(p.height, 45);
        EXPECT_TRUE(p.ended);
        // One background rectangle plus four SetPixel calls: the call for (-1, 0) is recorded even
        // though it changes no pixel.
        ASSERT_EQ(p.calls.size(), 5u);
        EXPECT_EQ(p.calls[0].kind, FakeWindowBackend::PaintCall::Rectangle);
        EXPECT_EQ(p.calls[0].colour, 0u);
        EXPECT_EQ(p.calls[0].right, 56);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                const bool white = (x == 0 && y == 0) || (x == 3 && y == 2) || (x == 55 && y == 5);
                ASSERT_EQ(p.At(x, y), white ? 0x00FFFFFFu : 0u) << x << "," << y;
            }
        // An unbound picture paints itself black; the dialog's default paint draws nothing.
        dialog.m_picture.Detach();
        const FakeWindowBackend::Paint& own = fake.RunPaint(kPicture);
        EXPECT_EQ(own.calls.size(), 1u);
        EXPECT_EQ(own.At(10, 10), 0u);
        EXPECT_TRUE(fake.RunPaint(dialog.m_hWnd).calls.empty());
    });
    // The second picture paint came after Detach, so it no longer reached the member's handler.
    EXPECT_EQ(dialog.m_picture.paints, 1);
}

TEST_F(WindowLayerTest, DrawingCallsReachTheBackendInTheirOrderWhateverTheirRuns) {
    TestDialog dialog;
    // The fixed seed yields the same generator sequence on each run, so a failing index can be
    // reproduced.
    std::mt19937 rng(20261222u);
    const std::vector<PaintOp> ops = RandomPaintOps(rng, 56, 45, 80);
    // The script holds ops by reference, so the vector has to outlive the paints of the dialog.
    dialog.m_picture.script = [&](CDC& dc, RECT) { Draw(dc, ops); };
    Run(dialog, [&] {
        const FakeWindowBackend::Paint& p = fake.RunPaint(kPicture);
        // Equal sizes are required before the loop, since it indexes p.calls with the positions of
        // ops.
        ASSERT_EQ(p.calls.size(), ops.size());
        for (std::size_t i = 0; i < ops.size(); ++i) {
            const FakeWindowBackend::PaintCall& call = p.calls[i];
            const PaintOp& op = ops[i];
            ASSERT_EQ(call.kind, op.kind == PaintOp::Pixel ? FakeWindowBackend::PaintCall::SetPixel
                                 : op.kind == PaintOp::Picture
                                     ? FakeWindowBackend::PaintCall::DrawPixels
                                     : FakeWindowBackend::PaintCall::Rectangle)
                << i;
            ASSERT_EQ(call.x, op.area.left) << i;
            ASSERT_EQ(call.y, op.area.top) << i;
            // A picture has no single colour to compare, and a pixel has no right or bottom edge,
            // so each kind is checked only on the fields it uses.
            if (op.kind != PaintOp::Picture) {
                ASSERT_EQ(call.colour, op.colour) << i;
            }
            if (op.kind != PaintOp::Pixel) {
                ASSERT_EQ(call.right, op.area.right) << i;
                ASSERT_EQ(call.bottom, op.area.bottom) << i;
            }
        }
        // Beyond the recorded calls, the final pixels must match a separate rendering. Places no
        // operation touches keep kUnpainted, so a stray or missing write shows up as well.
        EXPECT_EQ(p.pixels, ReferencePixels(ops, p.width, p.height, FakeWindowBackend::kUnpainted));
    });
}

TEST_F(WindowLayerTest, MessageBoxesAreAnsweredFromTheScriptAndRecorded) {
    // Only one answer is scripted. The first box takes IDCANCEL, and the second finds the script
    // used up and gets IDOK.
    fake.ScriptMessageBoxes({IDCANCEL});
    EXPECT_EQ(MessageBoxW(nullptr, L"first", L"Error", MB_ICONERROR), IDCANCEL);
    EXPECT_EQ(MessageBoxW(nullptr, L"second", L"Error", MB_ICONERROR), IDOK);
    ASSERT_EQ(fake.MessageBoxes().size(), 2u);
    EXPECT_EQ(fake.MessageBoxes()[0].text, L"first");
    EXPECT_EQ(fake.MessageBoxes()[1].text, L"second");
    EXPECT_EQ(fake.MessageBoxes()[1].caption, L"Error");
    EXPECT_EQ(fake.MessageBoxes()[1].type, MB_ICONERROR);
}

TEST_F(WindowLayerTest, IconsLoadOncePerResourceAndCommonControlsAreRecorded) {
    HICON a = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kTestIcon));
    ASSERT_NE(a, nullptr);
    // A repeated load returns the same handle, so callers may compare icons by handle.
    EXPECT_EQ(LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kTestIcon)), a);
    EXPECT_EQ(fake.IconOf(a), FindIconResource(kTestIcon));
    EXPECT_EQ(LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(1)), nullptr);

    // The structure holds two DWORDs, 8 bytes, so a size field of 4 is refused.
    INITCOMMONCONTROLSEX wrong{4, ICC_WIN95_CLASSES};
    EXPECT_FALSE(InitCommonControlsEx(&wrong));
    INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    EXPECT_TRUE(InitCommonControlsEx(&init));
    // A single entry shows that the refused call left no record.
    EXPECT_EQ(fake.CommonControlInits(), std::vector<DWORD>{ICC_WIN95_CLASSES});
}

TEST(CStringTest, NarrowTextWidensByteByByte) {
    EXPECT_EQ(CString("0.125"), L"0.125");
    // The casts choose between the narrow and the wide constructor; a null pointer of either kind
    // gives an empty string.
    EXPECT_EQ(CString(static_cast<const char*>(nullptr)), L"");
    EXPECT_EQ(CString(static_cast<LPCWSTR>(nullptr)).GetLength(), 0);
}

TEST(RuntimeClassTest, ChainsToTheBase) {
    CStatic s;
    EXPECT_STREQ(s.GetRuntimeClass()->m_lpszClassName, "CStatic");
    EXPECT_TRUE(s.IsKindOf(RUNTIME_CLASS(CWnd)));
    // The search goes from CStatic up through its bases, so a class that isn't among them, such as
    // CButton, is no match.
    EXPECT_FALSE(s.IsKindOf(RUNTIME_CLASS(CButton)));
}

TEST_F(WindowLayerTest, InvalidationsFromAnotherThreadAreAllCounted) {
    TestDialog dialog;
    Run(dialog, [&] {
        std::thread streaming([&] {
            for (int i = 0; i < 1000; ++i) dialog.m_picture.InvalidateRect(nullptr, TRUE);
        });
        // Working on the button's count while the other thread adds to the picture's makes both
        // threads use the backend at once, and must not take away any of the picture's
        // invalidations.
        for (int i = 0; i < 1000; ++i) fake.TakeInvalidations(dialog.m_button.m_hWnd);
        // The count is final only after the join; reading it earlier could give fewer than 1000.
        streaming.join();
        EXPECT_EQ(fake.TakeInvalidations(dialog.m_picture.m_hWnd), 1000);
    });
}

}  // namespace
