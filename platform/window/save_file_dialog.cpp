// The save-file dialog: the request's filter list and flags handed to the backend, its answer
// copied back within the caller's buffer. User-interface thread.
#include <cwchar>
#include <string>

#include "platform/window/window_api.h"
#include "platform/window/window_backend.h"

namespace {

// The next pattern of a filter list of null-ended strings, or null at its end.
const wchar_t* NextString(const wchar_t*& cursor) {
    if (cursor == nullptr || *cursor == L'\0') return nullptr;
    const wchar_t* text = cursor;
    cursor += std::wcslen(cursor) + 1;
    return text;
}

}  // namespace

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
