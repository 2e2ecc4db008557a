// The window manager's and drawing calls, over the selected backend. User-interface thread,
// except InvalidateRect.
#pragma once

#include "platform/window/window_types.h"

struct RatePlot;

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Owner must be null: the box is modal for the whole application.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// The program's error box: modal, captioned "Error", with the error icon and OK.
void ShowError(LPCWSTR text);
HICON LoadIconW(HINSTANCE module, LPCWSTR name);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
// A 32-bit picture (0x00RRGGBB words, rows packed, top row first), as from a device-independent
// bitmap, with its top left corner at (x, y).
BOOL SetDIBitsToDevice(HDC dc, int x, int y, int width, int height, const std::uint32_t* pixels);
BOOL IsIconic(HWND window);
int GetSystemMetrics(int index);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// The screen that holds the larger part of the window, else the nearest (the flags are
// MONITOR_DEFAULTTONEAREST's whatever is passed); GetMonitorInfoW tells its areas.
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info);
// Safe from any thread.
BOOL InvalidateRect(HWND window, LPCRECT rect, BOOL erase);
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
BOOL DeleteObject(HBRUSH brush);
HBRUSH SelectObject(HDC dc, HBRUSH brush);

// Any thread: the message reaches the window's procedure later, on the user-interface thread, in
// the order posted (also while a modal box runs). FALSE without a window.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// Keys the running dialog turns into WM_COMMAND (cmd as the id, BN_CLICKED, no control), from any
// of its controls. Replaces the dialog's earlier table.
BOOL SetDialogAccelerators(HWND dialog, const ACCEL* keys, int count);

// Popup menus, user-interface thread. TrackPopupMenu with TPM_RETURNCMD shows the menu at the
// screen point, modal, and returns the chosen item's id, 0 when none was chosen; no command is
// sent.
HMENU CreatePopupMenu();
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* ignored);
BOOL DestroyMenu(HMENU menu);

// The save-file dialog, modal. TRUE with the chosen path in lpstrFile; FALSE when cancelled or
// when the path does not fit nMaxFile.
BOOL GetSaveFileNameW(OPENFILENAMEW* request);

// The plot window of the running dialog (WindowBackend::ShowPlotWindow, UpdatePlotWindow).
void ShowPlotWindow(const RatePlot& plot);
bool UpdatePlotWindow(const RatePlot& plot);

// The control of the running dialog with that id (the first in template order), or null.
HWND GetDlgItem(HWND dialog, int id);

// The window procedure of every window the layer makes: finds the window's object and runs its
// message map, else the default handling.
LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// What a window does with a message its class does not handle: the control messages
// (WM_SETICON, BM_SETCHECK, EM_SETREADONLY, CB_*) and a picture static's black for WM_PAINT;
// nothing (0) otherwise.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
