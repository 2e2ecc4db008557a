// Handles, messages, styles and other constants of the window layer.
#pragma once

#include "platform/base_types.h"

// Opaque handles; only the backend that made a handle knows what stands behind it.
struct HWND__;
struct HICON__;
struct HINSTANCE__;
struct HDC__;
struct HBRUSH__;
using HWND = HWND__*;
using HICON = HICON__*;
using HCURSOR = HICON;
using HINSTANCE = HINSTANCE__*;
using HDC = HDC__*;
using HBRUSH = HBRUSH__*;
using INT = int;
using LPWSTR = wchar_t*;

struct POINT {
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;

constexpr WORD LOWORD(WPARAM v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(WPARAM v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16);
}
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
           (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }

inline LPCWSTR MAKEINTRESOURCEW(UINT id) {
    return reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(id & 0xFFFF));
}

// Messages the window procedure sees. WM_INITDIALOG and WM_NCDESTROY come from the dialog's
// lifecycle, WM_PAINT and WM_COMMAND from what the backend reports; the program sends the others.
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_ICONERASEBKGND = 0x0027;
inline constexpr UINT WM_QUERYDRAGICON = 0x0037;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
// wParam = the window clicked (the dialog or one of its controls), lParam = the screen point
// (MAKELPARAM(x, y)), or -1 from the keyboard.
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
// The first message number a program may give its own posted messages.
inline constexpr UINT WM_APP = 0x8000;
inline constexpr UINT EM_SETREADONLY = 0x00CF;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr LRESULT CB_ERR = -1;

constexpr LPARAM MAKELPARAM(WORD low, WORD high) {
    return static_cast<LPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
constexpr int GET_X_LPARAM(LPARAM v) { return static_cast<short>(v & 0xFFFF); }
constexpr int GET_Y_LPARAM(LPARAM v) { return static_cast<short>((v >> 16) & 0xFFFF); }

// The screens: a monitor handle stands for one screen of the backend's.
struct HMONITOR__;
using HMONITOR = HMONITOR__*;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 0x00000002;
struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;  // the whole screen, in screen coordinates
    RECT rcWork;     // what windows may take of it (without panels and docks)
    DWORD dwFlags;
};
// To the dialog: the screen it stands on, or that screen's size or work area, has changed.
inline constexpr UINT WM_DISPLAYCHANGE = 0x007E;

// Popup menus: items made with AppendMenuW, shown with TrackPopupMenu.
struct HMENU__;
using HMENU = HMENU__*;
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_CHECKED = 0x0008;    // with MF_STRING: the item shows a check mark
inline constexpr UINT MF_SEPARATOR = 0x0800;  // a line between items; id and text unused
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_RETURNCMD = 0x0100;

// Keys a dialog turns into commands (SetDialogAccelerators).
inline constexpr BYTE FVIRTKEY = 0x01;
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;
struct ACCEL {
    BYTE fVirt;  // FVIRTKEY with any of FSHIFT, FCONTROL, FALT
    WORD key;    // a virtual key: 'A'..'Z', '0'..'9'
    WORD cmd;    // the command id
};

// The save-file dialog.
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    // Pairs of description and pattern ("Summary (*.json)", "*.json"), each ending with a null,
    // the whole ending with a second null.
    LPCWSTR lpstrFilter;
    LPWSTR lpstrFile;  // in: the proposed name (may be empty); out: the chosen path
    DWORD nMaxFile;    // characters in lpstrFile, the null included
    LPCWSTR lpstrTitle;
    DWORD Flags;
    LPCWSTR lpstrDefExt;  // added (after a ".") when the chosen name has no extension
};

inline constexpr WORD BN_CLICKED = 0;
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;
inline constexpr WPARAM BST_UNCHECKED = 0;
inline constexpr WPARAM BST_CHECKED = 1;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
// The layer's own: the answer of a box's "Speichern" button (MB_SAVEBUTTON).
inline constexpr int IDSAVE = 0x100;
inline constexpr UINT ID_HELP = 0xE146;

inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONMASK = 0x000000F0;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;  // the second button (No) is the default
// The layer's own: a further button that saves, answering IDSAVE (with MB_YESNO: Yes, No, Save).
inline constexpr UINT MB_SAVEBUTTON = 0x01000000;

inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;

inline constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};

// Window styles.
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
inline constexpr DWORD DS_FIXEDSYS = 0x0008;
inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_RIGHT = 0x0002;
inline constexpr DWORD SS_BLACKRECT = 0x0004;
inline constexpr DWORD SS_TYPEMASK = 0x001F;
inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
inline constexpr DWORD BS_GROUPBOX = 0x0007;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
inline constexpr DWORD BS_TYPEMASK = 0x000F;
inline constexpr DWORD ES_RIGHT = 0x0002;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
