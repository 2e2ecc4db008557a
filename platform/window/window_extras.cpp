// Posted messages, dialog accelerators, popup menus and the save-file dialog: the layer's side of
// each, over the backend. User-interface thread, except PostMessageW.
#include <cwchar>
#include <map>
#include <string>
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

// The next pattern of a filter list of null-ended strings, or null at its end.
const wchar_t* NextString(const wchar_t*& cursor) {
    if (cursor == nullptr || *cursor == L'\0') return nullptr;
    const wchar_t* text = cursor;
    cursor += std::wcslen(cursor) + 1;
    return text;
}

}  // namespace

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window) return FALSE;
    GetWindowBackend().PostMessage(window, message, wParam, lParam);
    return TRUE;
}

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
    if (it == Menus().end() || flags != MF_STRING || text == nullptr) return FALSE;
    it->second.push_back(MenuItem{static_cast<UINT>(id), text});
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

BOOL GetSaveFileNameW(OPENFILENAMEW* request) {
    if (request == nullptr || request->lpstrFile == nullptr || request->nMaxFile == 0) return FALSE;
    SaveFileRequest ask;
    ask.title = request->lpstrTitle ? request->lpstrTitle : L"";
    const wchar_t* cursor = request->lpstrFilter;
    while (const wchar_t* description = NextString(cursor)) {
        const wchar_t* pattern = NextString(cursor);
        if (pattern == nullptr) break;
        ask.filters.emplace_back(description, pattern);
    }
    ask.proposed = request->lpstrFile;
    ask.defaultExtension = request->lpstrDefExt ? request->lpstrDefExt : L"";
    ask.overwritePrompt = (request->Flags & OFN_OVERWRITEPROMPT) != 0;
    std::wstring path;
    if (!GetWindowBackend().GetSaveFileName(ask, path) || path.empty()) return FALSE;
    if (path.size() + 1 > request->nMaxFile) return FALSE;
    std::wmemcpy(request->lpstrFile, path.c_str(), path.size() + 1);
    return TRUE;
}
