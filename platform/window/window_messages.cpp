// The window messages' default handling, decoded once into the backend's typed calls, the
// paints the backend reports, and posting a message. User-interface thread, except PostMessageW.
#include <utility>

#include "platform/window/dialog_windows.h"
#include "platform/window/window_api.h"
#include "platform/window/window_backend.h"

namespace {

// A picture static that no wrapper paints shows black.
void PaintBlack(WindowBackend& backend, HWND window) {
    const PaintToken paint = backend.BeginPaint(window);
    backend.Rectangle(paint, backend.GetClientRect(window), RGB(0, 0, 0));
    backend.EndPaint(window, paint);
}

// `combo` must already be known to be a combo box: DefWindowProcW tests this and answers CB_ERR
// for other windows before calling here.
LRESULT ComboBoxMessage(WindowBackend& backend, HWND combo, UINT message, WPARAM wParam,
                        LPARAM lParam) {
    switch (message) {
        case CB_RESETCONTENT:
            backend.ResetContent(combo);
            return 0;
        case CB_ADDSTRING:
            if (!lParam) return CB_ERR;
            return backend.AddString(combo, reinterpret_cast<const wchar_t*>(lParam));
        case CB_SETCURSEL: {
            // The index is read back as signed, so a wParam made from -1 is negative again and
            // takes the clearing branch. With three items, 2 is selected; 3 or -1 clears the
            // selection and returns CB_ERR.
            const auto i = static_cast<std::intptr_t>(wParam);
            if (i < 0 || i >= backend.ItemCount(combo)) {
                backend.SetCurSel(combo, -1);
                return CB_ERR;
            }
            backend.SetCurSel(combo, static_cast<int>(i));
            return i;
        }
        case CB_GETCURSEL:
            return backend.GetCurSel(combo);
        default:
            return 0;
    }
}

}  // namespace

// Works in two stages. The first switch settles messages that must not reach the backend's
// DefaultHandling; the rest go there first, and the second switch then works out the result for
// those that have one. A window without a DialogWindow record gets 0 and touches nothing.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogWindow* w = FindDialogWindow(window);
    if (!w) return 0;
    WindowBackend& backend = GetWindowBackend();
    switch (message) {
        case WM_PAINT:
            if (w->IsPicture()) PaintBlack(backend, window);
            return 0;
        case WM_NCDESTROY:
        case WM_COMMAND:
        case WM_INITDIALOG:
            return 0;
        default:
            break;
    }
    backend.DefaultHandling(window, message, wParam, lParam);
    switch (message) {
        case WM_SETICON: {
            if (!w->isDialog) return 0;
            HICON& slot = wParam == ICON_BIG ? w->bigIcon : w->smallIcon;
            // The exchange stores the new icon and yields the old one, which the sender gets as
            // its result. Both slots then go to the backend together, so setting one icon keeps
            // the other.
            const HICON old = std::exchange(slot, reinterpret_cast<HICON>(lParam));
            backend.SetIcons(window, w->bigIcon, w->smallIcon);
            return reinterpret_cast<LRESULT>(old);
        }
        case BM_SETCHECK:
            // Any wParam other than BST_CHECKED unchecks the button.
            if (w->IsAutoRadioButton()) backend.SetCheck(window, wParam == BST_CHECKED);
            return 0;
        case EM_SETREADONLY:
            if (!w->IsEdit()) return FALSE;
            backend.SetReadOnly(window, wParam != 0);
            return TRUE;
        case CB_RESETCONTENT:
        case CB_ADDSTRING:
        case CB_SETCURSEL:
        case CB_GETCURSEL:
            return w->IsComboBox() ? ComboBoxMessage(backend, window, message, wParam, lParam)
                                   : CB_ERR;
        default:
            return 0;
    }
}

// Goes through AfxWndProc rather than straight to the default handling, so that an attached
// wrapper's message map gets the paint first.
void PaintWindow(HWND window) { AfxWndProc(window, WM_PAINT, 0, 0); }

// Any thread: the backend queues the message for the user-interface thread.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window) return FALSE;
    GetWindowBackend().PostMessage(window, message, wParam, lParam);
    return TRUE;
}
