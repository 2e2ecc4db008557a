// The window manager's and drawing calls, over the selected backend. User-interface thread,
// except InvalidateRect.
#pragma once

#include "platform/window/window_types.h"

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Owner must be null: the box is modal for the whole application.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// The program's error box: modal, captioned "Error", with the error icon and OK.
void ShowError(LPCWSTR text);
HICON LoadIconW(HINSTANCE module, LPCWSTR name);
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
BOOL IsIconic(HWND window);
int GetSystemMetrics(int index);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, LPPOINT point);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// Safe from any thread.
BOOL InvalidateRect(HWND window, LPCRECT rect, BOOL erase);
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour);
HBRUSH CreateSolidBrush(COLORREF colour);
BOOL DeleteObject(HBRUSH brush);
HBRUSH SelectObject(HDC dc, HBRUSH brush);

// The control of the running dialog with that id (the first in template order), or null.
HWND GetDlgItem(HWND dialog, int id);

// The window procedure of every window the layer makes: finds the window's object and runs its
// message map, else the default handling.
LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// What a window does with a message its class does not handle: the control messages
// (WM_SETICON, BM_SETCHECK, EM_SETREADONLY, CB_*) and a picture static's black for WM_PAINT;
// nothing (0) otherwise.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
