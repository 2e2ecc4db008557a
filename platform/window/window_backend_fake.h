// The in-memory window backend for tests. It keeps every window's text, rectangle, visibility,
// read-only and check state and list; records paints pixel by pixel with their calls, message
// boxes, the messages left to the default handling and invalidations; and lets a test click, press
// keys, paint, minimise and end the dialog while the dialog runs (WhileModal). Where it could
// differ from the Qt backend it does what that does (the window contract tests hold both to it).
//
// Dialog units become pixels with the fixed base units 6 × 13 (an 8-point dialog font). The
// dialog's frame is 3 px left, right and bottom and 29 px at the top unless a test sets another.
// A control's client area is smaller than its window by 2 px per side with WS_EX_CLIENTEDGE.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/window_backend.h"

class FakeWindowBackend final : public WindowBackend {
public:
    static constexpr COLORREF kUnpainted = 0xFF000000;  // a pixel the paint never touched

    struct PaintCall {
        enum Kind { Rectangle, SetPixel, DrawIcon, DrawPixels } kind;
        int x, y, right, bottom;  // right, bottom for Rectangle and DrawPixels only
        COLORREF colour;          // brush for Rectangle, pixel colour for SetPixel
        HICON icon;
    };
    struct Paint {
        HWND window;
        int width, height;  // the client area
        std::vector<COLORREF> pixels;
        std::vector<PaintCall> calls;
        bool ended = false;
        COLORREF At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    };
    struct MessageBoxRecord {
        std::wstring text;
        std::wstring caption;
        UINT type;
    };
    struct Message {
        HWND window;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };

    FakeWindowBackend();
    ~FakeWindowBackend() override;

    // --- set-up by the test ---
    void SetFrame(int left, int top, int right, int bottom);
    // The screens as (whole, work area) in screen coordinates; by default one of 32767 × 32767
    // whose work area is all of it. A dialog that runs is told (WM_DISPLAYCHANGE).
    struct Screen {
        RECT whole, work;
    };
    void SetScreens(std::vector<Screen> screens);
    // Runs while the dialog is shown; when it returns and the dialog has not ended, the dialog
    // gets Close (IDCANCEL).
    void WhileModal(std::function<void(HWND dialog)> script) { m_script = std::move(script); }
    // Answers for the coming message boxes, in order; unscripted boxes are answered IDOK.
    void ScriptMessageBoxes(std::deque<int> answers) { m_answers = std::move(answers); }
    // The items chosen in the coming popup menus (0: none), in order; unscripted: none.
    void ScriptMenuChoices(std::deque<UINT> ids) { m_menuChoices = std::move(ids); }
    // The paths chosen in the coming save-file dialogs (nullopt: cancelled); unscripted: cancel.
    void ScriptSaveFileNames(std::deque<std::optional<std::wstring>> paths) {
        m_saveAnswers = std::move(paths);
    }
    // Runs this for each message box as it shows (after its record is made), for a test that
    // looks at the program's state while the box is up.
    void OnMessageBox(std::function<void(const std::wstring& text)> hook) {
        m_boxHook = std::move(hook);
    }

    // --- acting while the dialog runs ---
    HWND Dialog() const { return m_dialog; }
    HWND Control(int id) const;
    // A button click as the user makes it: auto radio buttons check themselves and clear the
    // others of their group, then the dialog gets BN_CLICKED.
    void Click(int id);
    void PressEscape();
    // Gives the control the keyboard focus, as a click into it would.
    void Focus(int id) { m_focus = Control(id); }
    // Enter: clicks a focused push button, otherwise the dialog's OK command.
    void PressEnter();
    void SetIconic(bool iconic);
    // A key the dialog may have as an accelerator; false when it has none for it.
    bool PressAccelerator(BYTE fVirt, WORD key);
    // A right click on the control: WM_CONTEXTMENU to the dialog at the control's centre.
    void RightClick(int id);
    // Delivers the messages posted so far, as the user-interface thread's loop would; returns
    // how many.
    int DeliverPosted();
    void ResizeClient(int width, int height);
    // Sends WM_PAINT to the window and returns the paint it recorded.
    const Paint& RunPaint(HWND window);
    const Paint& RunPaint(int id) { return RunPaint(Control(id)); }
    LRESULT Deliver(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // --- what the test reads ---
    std::wstring Text(int id) const;
    RECT Rect(int id) const;  // window rectangle in the dialog's client coordinates
    RECT ClientRect(int id) const;
    bool Visible(int id) const;
    bool ReadOnly(int id) const;
    bool Checked(int id) const;
    std::vector<std::wstring> Entries(int id) const;
    int Selection(int id) const;
    int FocusId() const;
    HICON Icon(WPARAM kind) const;  // ICON_BIG or ICON_SMALL of the dialog
    const std::deque<Paint>& Paints() const { return m_paints; }
    const std::vector<MessageBoxRecord>& MessageBoxes() const { return m_boxes; }
    struct MenuRecord {
        std::vector<MenuItem> items;
        POINT screen;
    };
    const std::vector<MenuRecord>& Menus() const { return m_menus; }
    const std::vector<SaveFileRequest>& SaveFileRequests() const { return m_saveRequests; }
    // Control messages that reached the default handling, in order.
    const std::vector<Message>& DefaultMessages() const { return m_defaultMessages; }
    // Texts set on controls, in order, as (control id, text).
    const std::vector<std::pair<int, std::wstring>>& TextLog() const { return m_textLog; }
    const std::vector<DWORD>& CommonControlInits() const { return m_commonControls; }
    const IconResource* IconOf(HICON icon) const;
    // The running dialog has been ended (EndDialog) and closes once the script returns.
    bool Ended() const { return m_ended; }
    // Invalidations of the window since the last call; thread-safe.
    int TakeInvalidations(HWND window);

    // --- WindowBackend ---
    void CreateDialog(HWND dialog, const DialogTemplate& dialogTemplate,
                      std::span<const ControlWindow> controls) override;
    void SetFocus(HWND control) override;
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
    void DefaultHandling(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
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
    void ShowPlotWindow(const RatePlot& plot) override;
    bool UpdatePlotWindow(const RatePlot& plot) override;

    // The plot window as the user sees it: shown or not, and its plot; the user may close it.
    bool PlotWindowShown() const { return m_plotShown; }
    const RatePlot& Plot() const { return m_plot; }
    void ClosePlotWindow() { m_plotShown = false; }

private:
    struct Window {
        int id = 0;
        ControlClass windowClass = ControlClass::Static;
        DWORD style = 0;
        DWORD exStyle = 0;
        HWND parent = nullptr;
        std::wstring text;
        RECT rect{};  // dialog: its client area on the screen; control: window rect in the client
        bool visible = true;
        bool readOnly = false;
        bool checked = false;
        bool iconic = false;
        std::vector<std::wstring> entries;
        int selection = -1;
        int radioGroup = -1;
        HICON bigIcon = nullptr;
        HICON smallIcon = nullptr;
    };

    Window* Find(HWND window);
    const Window* Find(HWND window) const;
    const Window* FindId(int id) const;
    int Edge(const Window& w) const;
    // Checks the radio button and clears the others of its group.
    void CheckInGroup(HWND radio);

    std::map<HWND, Window> m_windows;
    std::vector<HWND> m_order;  // the dialog's controls in template order
    std::uintptr_t m_nextHandle = 1;
    HWND m_dialog = nullptr;
    HWND m_focus = nullptr;
    bool m_ended = false;
    INT_PTR m_result = 0;
    RECT m_frame{3, 29, 3, 3};
    std::vector<Screen> m_screens{{RECT{0, 0, 32767, 32767}, RECT{0, 0, 32767, 32767}}};
    std::function<void(HWND)> m_script;
    std::deque<int> m_answers;
    std::vector<MessageBoxRecord> m_boxes;
    std::vector<Message> m_defaultMessages;
    std::vector<std::pair<int, std::wstring>> m_textLog;
    std::vector<DWORD> m_commonControls;
    std::deque<Paint> m_paints;
    std::map<HICON, const IconResource*> m_icons;
    mutable std::mutex m_invalidationsGuard;
    std::map<HWND, int> m_invalidations;
    std::mutex m_postedGuard;
    std::deque<Message> m_posted;
    std::vector<ACCEL> m_accelerators;
    std::deque<UINT> m_menuChoices;
    std::vector<MenuRecord> m_menus;
    std::deque<std::optional<std::wstring>> m_saveAnswers;
    std::vector<SaveFileRequest> m_saveRequests;
    std::function<void(const std::wstring&)> m_boxHook;
    bool m_plotShown = false;
    RatePlot m_plot;
};
