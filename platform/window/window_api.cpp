/*
 * The calls here check their handles and pointers, then pass the work to the one selected
 * WindowBackend, so the layer above never meets a toolkit type. SetWindowBackend has to run first,
 * because GetWindowBackend traps while none is selected. SendMessageW is the exception: it goes
 * straight to AfxWndProc and returns when the message is handled. A null window or result pointer
 * gives FALSE, null or 0 before the backend is asked.
 */
#include "platform/window/window_api.h"

#include "platform/window/dialog_template.h"
#include "platform/window/window_backend.h"

namespace {
WindowBackend* g_backend = nullptr;
}

// Only the pointer is kept, so the caller still owns the backend; null puts the layer back into
// the unselected state.
void SetWindowBackend(WindowBackend* backend) { g_backend = backend; }

WindowBackend& GetWindowBackend() {
    // Using the window layer before the start-up or a test selected a backend is a programming
    // error with no sane way on.
    if (!g_backend) __builtin_trap();
    return *g_backend;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return window ? AfxWndProc(window, message, wParam, lParam) : 0;
}

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
    return GetWindowBackend().MessageBox(text ? text : L"", caption ? caption : L"Error", type);
}

void ShowError(LPCWSTR text) { MessageBoxW(nullptr, text, L"Error", MB_ICONERROR); }

HICON LoadIconW(HINSTANCE, LPCWSTR name) {
    // The name is an integer resource id carried in the pointer, so only 1 to 0xFFFF is accepted;
    // a real string's address lies above that and is never read as text.
    const auto id = reinterpret_cast<std::uintptr_t>(name);
    if (id == 0 || id > 0xFFFF) return nullptr;
    const IconResource* icon = FindIconResource(static_cast<UINT>(id));
    if (!icon || icon->images.empty()) return nullptr;
    return GetWindowBackend().CreateIcon(*icon);
}

BOOL IsIconic(HWND window) { return window && GetWindowBackend().IsIconic(window); }

int GetSystemMetrics(int index) { return GetWindowBackend().GetSystemMetrics(index); }

BOOL GetClientRect(HWND window, LPRECT rect) {
    if (!window || !rect) return FALSE;
    *rect = GetWindowBackend().GetClientRect(window);
    return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
    if (!window || !rect) return FALSE;
    *rect = GetWindowBackend().GetWindowRect(window);
    return TRUE;
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
    if (!window || !point) return FALSE;
    *point = GetWindowBackend().ClientToScreen(window, *point);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    if (!window) return FALSE;
    GetWindowBackend().MoveWindow(window, x, y, width, height, repaint != FALSE);
    return TRUE;
}

HMONITOR MonitorFromWindow(HWND window, DWORD) {
    if (!window) return nullptr;
    const int screen = GetWindowBackend().ScreenOf(window);
    // A handle is the screen's number plus one, so that screen 0 becomes 1 and stays distinct from
    // the null handle; GetMonitorInfoW subtracts the one again.
    return screen < 0 ? nullptr
                      : reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(screen) + 1);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
    if (!monitor || !info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
    const auto screen = static_cast<int>(reinterpret_cast<std::uintptr_t>(monitor) - 1);
    info->dwFlags = 0;
    return GetWindowBackend().ScreenAreas(screen, info->rcMonitor, info->rcWork) ? TRUE : FALSE;
}

BOOL InvalidateRect(HWND window, LPCRECT rect, BOOL erase) {
    if (!window) return FALSE;
    GetWindowBackend().InvalidateRect(window, rect, erase != FALSE);
    return TRUE;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
    GetWindowBackend().InitCommonControls(init->dwICC);
    return TRUE;
}

void ShowPlotWindow(const RatePlot& plot) { GetWindowBackend().ShowPlotWindow(plot); }

bool UpdatePlotWindow(const RatePlot& plot) { return GetWindowBackend().UpdatePlotWindow(plot); }
