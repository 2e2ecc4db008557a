// The one interface between the window layer's plain classes and a toolkit. The start-up selects
// the Qt backend; tests select the in-memory double. Everything runs on the user-interface thread
// except InvalidateRect, which may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/window/dialog_template.h"

// The plain layer's entry for messages the backend generates: WM_INITDIALOG (lParam = the value
// given to RunModalDialog), WM_PAINT (inside the toolkit's paint of that window), WM_COMMAND
// (wParam = MAKEWPARAM(control id, BN_CLICKED), lParam = the control) and WM_NCDESTROY.
using WindowProcedure = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// One item of a popup menu.
struct MenuItem {
    UINT id;
    std::wstring text;
};

// What the save-file dialog asks for.
struct SaveFileRequest {
    std::wstring title;
    std::vector<std::pair<std::wstring, std::wstring>> filters;  // (description, "*.ext")
    std::wstring proposed;                                       // a name or path, may be empty
    std::wstring defaultExtension;                               // without the "."
    bool overwritePrompt = false;
};

// A paint in progress, as the backend knows it.
using PaintToken = std::uintptr_t;

class WindowBackend {
public:
    virtual ~WindowBackend() = default;

    // Makes the dialog and its controls from the template, sends WM_INITDIALOG, gives the focus
    // to the first tab stop when that returns TRUE, shows the dialog and returns the code given
    // to EndDialog. Before returning it destroys the windows, each after WM_NCDESTROY.
    virtual INT_PTR RunModalDialog(const DialogTemplate& dialog, WindowProcedure procedure,
                                   LPARAM initParam) = 0;
    virtual void EndDialog(HWND dialog, INT_PTR result) = 0;
    virtual HWND GetDlgItem(HWND dialog, int id) = 0;

    // What a window does with a message its class does not handle: the control messages
    // (WM_SETICON, BM_SETCHECK, EM_SETREADONLY, CB_*), the toolkit's own paint for WM_PAINT,
    // nothing (0) otherwise.
    virtual LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;

    virtual std::wstring GetWindowText(HWND window) = 0;
    virtual void SetWindowText(HWND window, std::wstring_view text) = 0;
    // Screen coordinates, frame included.
    virtual RECT GetWindowRect(HWND window) = 0;
    // Origin 0, 0.
    virtual RECT GetClientRect(HWND window) = 0;
    virtual POINT ClientToScreen(HWND window, POINT point) = 0;
    // A control in its dialog's client coordinates, the dialog in screen coordinates; the size is
    // that of the window rectangle.
    virtual void MoveWindow(HWND window, int x, int y, int width, int height, bool repaint) = 0;
    virtual bool IsIconic(HWND window) = 0;
    // Any thread. The window repaints later on the user-interface thread; requests coalesce.
    virtual void InvalidateRect(HWND window, const RECT* area, bool erase) = 0;

    // Modal, no owner. Returns the button pressed (IDOK).
    virtual int MessageBox(std::wstring_view text, std::wstring_view caption, UINT type) = 0;
    // One handle per icon resource, as the system shares loaded icons; it lives as long as the
    // backend.
    virtual HICON CreateIcon(const IconResource& icon) = 0;
    virtual int GetSystemMetrics(int index) = 0;
    virtual void InitCommonControls(DWORD classes) = 0;

    // Only for a window inside its WM_PAINT.
    virtual PaintToken BeginPaint(HWND window) = 0;
    virtual void EndPaint(HWND window, PaintToken paint) = 0;
    // Filled with the brush colour, outlined with the default pen (black, one pixel); right and
    // bottom excluded. Client coordinates; drawing outside the client area is clipped.
    virtual void Rectangle(PaintToken paint, RECT area, COLORREF brush) = 0;
    // Sets each of `count` pixels, in order, to one colour (pixels outside the client area are
    // skipped). The paint context gathers the pixels set one by one into such runs.
    virtual void SetPixels(PaintToken paint, const POINT* pixels, std::size_t count,
                           COLORREF colour) = 0;
    virtual void DrawIcon(PaintToken paint, int x, int y, HICON icon) = 0;

    // --- posted messages, keys, menus and file names ---
    // Any thread. Queues the message; the backend hands it to AfxWndProc later on the
    // user-interface thread, in the order posted, also inside a modal box or menu. A window gone
    // by then ignores it (AfxWndProc does nothing with a dead handle).
    virtual void PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The keys, pressed while the dialog or any of its controls has the focus, reach the dialog as
    // WM_COMMAND with their command id. Replaces the earlier table.
    virtual void SetAccelerators(HWND dialog, std::span<const ACCEL> keys) = 0;
    // Modal; the chosen item's id, 0 when none was chosen.
    virtual UINT TrackPopupMenu(std::span<const MenuItem> items, POINT screen) = 0;
    // Modal; false when the user cancels. The path is the user's choice with the default
    // extension added where the name has none.
    virtual bool GetSaveFileName(const SaveFileRequest& request, std::wstring& path) = 0;
};

// The backend in use; it must outlive every window. Selecting none leaves the layer unusable.
void SetWindowBackend(WindowBackend* backend);
WindowBackend& GetWindowBackend();
