/*
 * Runs one modal dialog at a time. DoModal makes a record for the dialog and for each template
 * control, has the backend create the windows, and drives them with messages through AfxWndProc.
 * Look-ups, input reports and EndDialog reach those records through g_running, which points into
 * DoModal's stack frame and is null outside it. Enter and Escape turn into WM_COMMAND messages,
 * whose default handlers finish in EndDialog.
 */
#include "platform/window/dialog.h"

#include <vector>

#include "platform/window/dialog_windows.h"
#include "platform/window/window_backend.h"

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, &CDialog::OnOK)
ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

namespace {

// The modal dialog that runs; one at a time.
struct RunningDialog {
    // RunningDialogWindow relies on the dialog being the front element.
    std::vector<DialogWindow> windows;  // the dialog, then its controls in template order
    bool looping = false;               // inside the backend's RunModal
    bool ended = false;
    INT_PTR result = 0;
};
RunningDialog* g_running = nullptr;

// Handles are never reused, so a call with the handle of a window that is gone does nothing.
std::uintptr_t g_nextHandle = 1;

DialogWindow NewWindow(bool isDialog, int id, ControlClass windowClass, DWORD style) {
    DialogWindow w;
    w.handle = reinterpret_cast<HWND>(g_nextHandle++);
    w.isDialog = isDialog;
    w.id = id;
    w.windowClass = windowClass;
    w.style = style;
    return w;
}

}  // namespace

// The pointer leads into DoModal's local records, so it must not be kept after the dialog has
// ended.
DialogWindow* FindDialogWindow(HWND window) {
    if (!g_running || !window) return nullptr;
    for (DialogWindow& w : g_running->windows)
        if (w.handle == window) return &w;
    return nullptr;
}

HWND RunningDialogWindow() { return g_running ? g_running->windows.front().handle : nullptr; }

// Takes only the running dialog as parent; with duplicate ids the first control in template order
// wins.
HWND GetDlgItem(HWND dialog, int id) {
    if (!dialog || dialog != RunningDialogWindow()) return nullptr;
    for (const DialogWindow& w : g_running->windows)
        if (!w.isDialog && w.id == id) return w.handle;
    return nullptr;
}

void DialogCommand(int id, HWND control) {
    if (HWND dialog = RunningDialogWindow())
        AfxWndProc(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                   reinterpret_cast<LPARAM>(control));
}

// Enter on a focused push button presses that button. Enter elsewhere, as in an edit field, sends
// IDOK, and other input sends IDCANCEL wherever the focus is.
void ReportDialogInput(DialogInput input, HWND focus) {
    const DialogWindow* focused = FindDialogWindow(focus);
    if (input == DialogInput::Enter && focused && focused->IsPushButton())
        DialogCommand(focused->id, focus);
    else
        DialogCommand(input == DialogInput::Enter ? IDOK : IDCANCEL, nullptr);
}

void DialogScreenChanged() {
    if (HWND dialog = RunningDialogWindow()) AfxWndProc(dialog, WM_DISPLAYCHANGE, 0, 0);
}

void DDX_Control(CDataExchange* exchange, int id, CWnd& control) {
    // The exchange runs at initialisation and again in OnOK, so a control that is already attached
    // is left as it is.
    if (!exchange || !exchange->m_pDlgWnd || control.IsAttached()) return;
    HWND dialog = exchange->m_pDlgWnd->m_hWnd;
    if (!dialog) return;
    control.Attach(GetDlgItem(dialog, id));
}

INT_PTR CDialog::DoModal() {
    const DialogTemplate* t = FindDialogResource(m_nIDTemplate);
    if (!t || g_running) return -1;
    WindowBackend& backend = GetWindowBackend();

    RunningDialog running;
    running.windows.reserve(t->controls.size() + 1);
    running.windows.push_back(NewWindow(true, 0, ControlClass::Static, t->style));
    std::vector<ControlWindow> controls;
    int group = -1;
    int groups = 0;
    for (const ControlTemplate& c : t->controls) {
        const DialogWindow& w =
            running.windows.emplace_back(NewWindow(false, c.id, c.windowClass, c.style));
        // Adjacent radio buttons share a group until WS_GROUP or another kind of control breaks
        // the run. Radio, radio, edit, radio without WS_GROUP gives 0, 0, -1, 1.
        if (!w.IsAutoRadioButton())
            group = -1;
        else if (group < 0 || (c.style & WS_GROUP))
            group = groups++;
        controls.push_back({w.handle, &c, w.IsAutoRadioButton() ? group : -1});
    }
    const HWND dialog = running.windows.front().handle;
    // Set before the windows are created, so handles already resolve if the backend calls back
    // meanwhile.
    g_running = &running;
    backend.CreateDialog(dialog, *t, controls);

    // The dialog meets its wrapper with WM_INITDIALOG; TRUE gives the focus to the first visible
    // tab stop.
    if (AfxWndProc(dialog, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(this))) {
        for (const ControlWindow& c : controls)
            if ((c.control->style & WS_TABSTOP) && (c.control->style & WS_VISIBLE)) {
                backend.SetFocus(c.handle);
                break;
            }
    }
    // EndDialog during the initialisation leaves the dialog unshown.
    if (!running.ended) {
        running.looping = true;
        const INT_PTR result = backend.RunModal(dialog);
        running.looping = false;
        // A result stored by EndDialog takes precedence over what the loop returned.
        if (!running.ended) running.result = result;
    }
    // Sent while g_running is still set, so the handles can still be looked up during the
    // teardown.
    for (const ControlWindow& c : controls) AfxWndProc(c.handle, WM_NCDESTROY, 0, 0);
    AfxWndProc(dialog, WM_NCDESTROY, 0, 0);
    backend.DestroyDialog(dialog);
    g_running = nullptr;
    return running.result;
}

void CDialog::EndDialog(int result) {
    if (!m_hWnd || m_hWnd != RunningDialogWindow()) return;
    g_running->ended = true;
    g_running->result = result;
    // Before the loop starts there is nothing to stop; DoModal sees the ended flag and skips the
    // loop.
    if (g_running->looping) GetWindowBackend().EndModal(m_hWnd, result);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // The answer travels back through AfxWndProc to DoModal, which sets the initial focus only
    // when it is nonzero.
    if (message == WM_INITDIALOG) return OnInitDialog();
    return CWnd::WindowProc(message, wParam, lParam);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    // The exchange comes first, while the control windows still exist for a derived DoDataExchange
    // to read.
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }
