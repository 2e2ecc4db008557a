// Popup menus, the dialog's context menu and its accelerators: the layer's side of each, over
// the backend. User-interface thread.
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "platform/window/dialog_windows.h"
#include "platform/window/window_api.h"
#include "platform/window/window_backend.h"

namespace {

// The menus made and not yet destroyed; only the user-interface thread touches them.
std::map<HMENU, std::vector<MenuItem>>& Menus() {
    static std::map<HMENU, std::vector<MenuItem>> menus;
    return menus;
}

}  // namespace

void DialogContextMenu(POINT screen, bool fromKeyboard) {
    HWND dialog = RunningDialogWindow();
    if (!dialog) return;
    const LPARAM point = fromKeyboard
                             ? LPARAM(-1)
                             : MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y));
    AfxWndProc(dialog, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(dialog), point);
}

BOOL SetDialogAccelerators(HWND dialog, const ACCEL* keys, int count) {
    if (!dialog || count < 0 || (count > 0 && keys == nullptr)) return FALSE;
    GetWindowBackend().SetAccelerators(
        dialog, std::span<const ACCEL>(keys, static_cast<std::size_t>(count)));
    return TRUE;
}

HMENU CreatePopupMenu() {
    static std::uintptr_t next = 1;
    const HMENU menu = reinterpret_cast<HMENU>(next++);
    Menus()[menu];
    return menu;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
    auto it = Menus().find(menu);
    if (it == Menus().end()) return FALSE;
    if (flags == MF_SEPARATOR) {
        it->second.push_back(MenuItem{0, L"", false, true});
        return TRUE;
    }
    if ((flags & ~MF_CHECKED) != MF_STRING || text == nullptr) return FALSE;
    it->second.push_back(MenuItem{static_cast<UINT>(id), text, (flags & MF_CHECKED) != 0});
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND, const RECT*) {
    auto it = Menus().find(menu);
    if (it == Menus().end()) return FALSE;
    // A copy: the menu may be destroyed by whatever runs while it is shown.
    const std::vector<MenuItem> items = it->second;
    const UINT chosen = GetWindowBackend().TrackPopupMenu(items, POINT{x, y});
    return (flags & TPM_RETURNCMD) ? static_cast<BOOL>(chosen) : chosen != 0;
}

BOOL DestroyMenu(HMENU menu) { return Menus().erase(menu) ? TRUE : FALSE; }
