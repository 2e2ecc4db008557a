// The one interface between the window layer's plain classes and a toolkit, in typed calls. The
// layer decodes the window messages (window_messages.cpp) and runs the modal dialog's lifecycle
// (dialog.cpp); a backend makes, shows and changes the toolkit's windows and reports what the user
// does through the layer's entries at the bottom. The start-up selects the Qt backend; tests
// select the in-memory double. Everything runs on the user-interface thread except
// InvalidateRect, which may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/window/dialog_template.h"

// One item of a popup menu.
struct MenuItem {
    UINT id;
    std::wstring text;
    bool checked = false;
    bool separator = false;  // a line; id and text unused
};

// What the save-file dialog asks for.
struct SaveFileRequest {
    std::wstring title;
    std::vector<std::pair<std::wstring, std::wstring>> filters;  // (description, "*.ext")
    std::wstring proposed;                                       // a name or path, may be empty
    std::wstring defaultExtension;                               // without the "."
    bool overwritePrompt = false;
};

// A plot of rates over time, each an interval's point with its error bar.
struct RatePlotPoint {
    double start, end;       // the interval, on the x axis
    double rate, low, high;  // the point and its bar, on the y axis
};
struct RatePlot {
    std::wstring title, xTitle, yTitle;
    std::vector<RatePlotPoint> points;
};

// A paint in progress, as the backend knows it.
using PaintToken = std::uintptr_t;

// One control of a dialog, as the layer made it from the template.
struct ControlWindow {
    HWND handle;
    const ControlTemplate* control;
    // The auto radio buttons of one group exclude each other: a group starts at a radio button
    // with WS_GROUP or after any other control. -1 for other controls.
    int radioGroup;
};

class WindowBackend {
public:
    virtual ~WindowBackend() = default;

    // --- the modal dialog, one at a time ---
    // Makes the dialog's window and its controls, unshown; the first control lies on top.
    virtual void CreateDialog(HWND dialog, const DialogTemplate& dialogTemplate,
                              std::span<const ControlWindow> controls) = 0;
    virtual void SetFocus(HWND control) = 0;
    // Shows the dialog and returns when EndModal is called, with its result; IDCANCEL when it
    // returns for another reason.
    virtual INT_PTR RunModal(HWND dialog) = 0;
    // Only while RunModal runs.
    virtual void EndModal(HWND dialog, INT_PTR result) = 0;
    // The layer has sent each window WM_NCDESTROY.
    virtual void DestroyDialog(HWND dialog) = 0;

    // --- any window of the dialog ---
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
    // The screens, counted from 0: the one that holds the larger part of the window (the
    // nearest when none does), or -1 without a screen; and a screen's whole and work areas in
    // screen coordinates (false for no such screen).
    virtual int ScreenOf(HWND window) = 0;
    virtual bool ScreenAreas(int screen, RECT& whole, RECT& work) = 0;
    // Any thread. The window repaints later on the user-interface thread; requests coalesce.
    virtual void InvalidateRect(HWND window, const RECT* area, bool erase) = 0;

    // --- control state; the layer calls each only for the controls it names ---
    // The dialog's icons (either may be null).
    virtual void SetIcons(HWND dialog, HICON big, HICON small) = 0;
    // An auto radio button.
    virtual void SetCheck(HWND radio, bool checked) = 0;
    // An edit field.
    virtual void SetReadOnly(HWND edit, bool readOnly) = 0;
    // A combo box: ResetContent empties the list and the box's text; AddString appends and returns
    // the entry's index; SetCurSel selects an index below ItemCount, or none with -1; GetCurSel
    // answers the selection or -1.
    virtual void ResetContent(HWND combo) = 0;
    virtual int AddString(HWND combo, std::wstring_view text) = 0;
    virtual int ItemCount(HWND combo) = 0;
    virtual void SetCurSel(HWND combo, int index) = 0;
    virtual int GetCurSel(HWND combo) = 0;
    // Told of each message a window leaves to the default handling (the layer's decoding), before
    // it is decoded; the double records them.
    virtual void DefaultHandling(HWND, UINT, WPARAM, LPARAM) {}

    // Modal, no owner. Returns the button pressed: IDOK for MB_OK; IDYES or IDNO for MB_YESNO,
    // IDNO when the box is closed otherwise; IDSAVE for MB_SAVEBUTTON's button.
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
    // Copies width × height pixels (32-bit words 0x00RRGGBB, rows packed, row 0 first) to the
    // client area with their top left corner at (x, y); what falls outside is clipped.
    virtual void DrawPixels(PaintToken paint, int x, int y, int width, int height,
                            const std::uint32_t* pixels) = 0;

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

    // --- the plot window: one at most, not modal, beside the running dialog and closed with it ---
    // Shows it with the plot (made, or brought back after the user closed it).
    virtual void ShowPlotWindow(const RatePlot& plot) = 0;
    // Replaces the plot of the window while it is shown; false, doing nothing, when it is not.
    virtual bool UpdatePlotWindow(const RatePlot& plot) = 0;
};

// The backend in use; it must outlive every window. Selecting none leaves the layer unusable.
void SetWindowBackend(WindowBackend* backend);
WindowBackend& GetWindowBackend();

// What a backend reports, on the user-interface thread. A command of the running dialog: a
// button clicked (the control given), Enter outside a push button (IDOK), Escape or Close
// (IDCANCEL); it reaches the dialog as WM_COMMAND with BN_CLICKED.
void DialogCommand(int id, HWND control);
// Enter, Escape and the window's Close, with the control that has the focus (or null): Enter on
// a push button clicks it and is OK (IDOK) elsewhere; Escape and Close are Cancel (IDCANCEL).
enum class DialogInput { Enter, Escape, Close };
void ReportDialogInput(DialogInput input, HWND focus);
// Inside the toolkit's paint of the window: it reaches the window as WM_PAINT.
void PaintWindow(HWND window);
// A right click (or the menu key) in the running dialog: it reaches the dialog as WM_CONTEXTMENU
// with the dialog as the window (static controls let clicks through, as the platform's do) and
// the screen point, or -1 from the keyboard.
void DialogContextMenu(POINT screen, bool fromKeyboard);
// The running dialog's screen, or that screen's size or work area, has changed: it reaches the
// dialog as WM_DISPLAYCHANGE.
void DialogScreenChanged();
