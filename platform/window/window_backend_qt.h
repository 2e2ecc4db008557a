// The Qt 6 Widgets backend: a real modal dialog with real controls, message boxes and icons.
// A QApplication must exist. User-interface (GUI) thread, except InvalidateRect.
//
// The dialog font is the application font at 8 points; dialog units are converted from its
// metrics. InvalidateRect from another thread wakes the GUI thread through an eventfd, which
// then updates the window. The dialog and the picture statics (SS_BLACKRECT) paint through the
// window procedure; the other controls paint as Qt draws them. A paint draws into an image of the
// client area that is shown when the paint ends.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/window/window_backend.h"

class QWidget;
class QDialog;
class QIcon;
class QSocketNotifier;
class QShortcut;

class QtWindowBackend final : public WindowBackend {
public:
    QtWindowBackend();
    ~QtWindowBackend() override;

    // For tests: the widget of a window, and the dialog that runs (or null).
    QWidget* Widget(HWND window) const;
    QDialog* RunningDialog() const;

    void CreateDialog(HWND dialog, const DialogTemplate& dialogTemplate,
                      std::span<const ControlWindow> controls) override;
    void SetFocus(HWND control) override;
    // A nested event loop: QDialog::exec.
    INT_PTR RunModal(HWND dialog) override;
    void EndModal(HWND dialog, INT_PTR result) override;
    void DestroyDialog(HWND dialog) override;
    std::wstring GetWindowText(HWND window) override;
    void SetWindowText(HWND window, std::wstring_view text) override;
    RECT GetWindowRect(HWND window) override;
    RECT GetClientRect(HWND window) override;
    POINT ClientToScreen(HWND window, POINT point) override;
    void MoveWindow(HWND window, int x, int y, int width, int height, bool repaint) override;
    bool IsIconic(HWND window) override;
    int ScreenOf(HWND window) override;
    bool ScreenAreas(int screen, RECT& whole, RECT& work) override;
    void InvalidateRect(HWND window, const RECT* area, bool erase) override;
    void SetIcons(HWND dialog, HICON big, HICON small) override;
    void SetCheck(HWND radio, bool checked) override;
    void SetReadOnly(HWND edit, bool readOnly) override;
    void ResetContent(HWND combo) override;
    int AddString(HWND combo, std::wstring_view text) override;
    int ItemCount(HWND combo) override;
    void SetCurSel(HWND combo, int index) override;
    int GetCurSel(HWND combo) override;
    int MessageBox(std::wstring_view text, std::wstring_view caption, UINT type) override;
    HICON CreateIcon(const IconResource& icon) override;
    int GetSystemMetrics(int index) override;
    void InitCommonControls(DWORD classes) override;
    PaintToken BeginPaint(HWND window) override;
    void EndPaint(HWND window, PaintToken paint) override;
    void Rectangle(PaintToken paint, RECT area, COLORREF brush) override;
    void SetPixels(PaintToken paint, const POINT* pixels, std::size_t count,
                   COLORREF colour) override;
    void DrawIcon(PaintToken paint, int x, int y, HICON icon) override;
    void DrawPixels(PaintToken paint, int x, int y, int width, int height,
                    const std::uint32_t* pixels) override;
    void PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    void SetAccelerators(HWND dialog, std::span<const ACCEL> keys) override;
    UINT TrackPopupMenu(std::span<const MenuItem> items, POINT screen) override;
    bool GetSaveFileName(const SaveFileRequest& request, std::wstring& path) override;
    // plot_window_qt.cpp
    void ShowPlotWindow(const RatePlot& plot) override;
    bool UpdatePlotWindow(const RatePlot& plot) override;
    // For tests: the plot window, or null.
    QWidget* PlotWindow() const { return m_plotWindow; }

    struct Window;
    struct PaintState;
    // Called by the widgets' paintEvent on the GUI thread.
    void PaintThroughProcedure(Window& window);
    // The window of a widget, or null.
    HWND HandleOf(const QWidget* widget) const;

private:
    Window* Find(HWND window) const;
    // GUI thread: updates the windows invalidated since the last call.
    void UpdateInvalidated();
    // GUI thread: hands the messages posted so far to their windows.
    void DeliverPosted();
    void Wake();
    const QIcon* IconOf(HICON icon) const;

    mutable std::mutex m_windowsGuard;  // the table; InvalidateRect reads it from any thread
    std::unordered_map<HWND, std::unique_ptr<Window>> m_windows;
    HWND m_dialog = nullptr;
    QWidget* m_painting = nullptr;  // the widget whose paintEvent runs
    std::vector<std::unique_ptr<PaintState>> m_paints;
    std::vector<std::unique_ptr<QIcon>> m_icons;
    int m_wakeFd;  // eventfd: InvalidateRect wakes the GUI thread through it
    std::unique_ptr<QSocketNotifier> m_wakeNotifier;
    std::vector<const IconResource*> m_iconSources;
    struct Posted {
        HWND window;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::mutex m_postedGuard;  // PostMessage comes from any thread
    std::deque<Posted> m_posted;
    std::vector<std::unique_ptr<QShortcut>> m_shortcuts;
    QWidget* m_plotWindow = nullptr;  // a child of the dialog: goes with it
};
