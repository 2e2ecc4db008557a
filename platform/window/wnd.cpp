/*
 * Connects windows to their wrapper objects and routes messages through them. One map leads from
 * handle to wrapper; AfxWndProc looks the wrapper up, notes the message on a per-thread stack and
 * calls WindowProc, which runs the matching handler or falls back on Default. Default takes its
 * arguments from the top of that stack, so it only has an effect while a message is being handled.
 * The remaining methods pass the wrapper's handle on to the window functions or the backend.
 */
#include "platform/window/wnd.h"

#include <unordered_map>
#include <vector>

#include "platform/window/window_backend.h"

namespace {

// Wrappers by window; only the user-interface thread touches it.
std::unordered_map<HWND, CWnd*>& HandleMap() {
    static std::unordered_map<HWND, CWnd*> map;
    return map;
}

struct CurrentMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// A stack, because a handler may cause another message before it returns: the inner one is pushed
// and popped, and Default in the outer handler then sees its own message again.
thread_local std::vector<CurrentMessage> t_messages;

}  // namespace

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd() { Detach(); }

BOOL CWnd::Attach(HWND window) {
    if (!window || IsAttached()) return FALSE;
    // emplace never replaces an entry, so a window that already has a wrapper keeps it and this
    // call fails with m_hWnd unchanged.
    auto [it, inserted] = HandleMap().emplace(window, this);
    if (!inserted) return FALSE;
    m_hWnd = window;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND window = m_hWnd;
    if (window) {
        auto it = HandleMap().find(window);
        // Erases the entry only if it names this wrapper, so a stale m_hWnd can't remove another
        // wrapper's entry.
        if (it != HandleMap().end() && it->second == this) HandleMap().erase(it);
    }
    m_hWnd = nullptr;
    return window;
}

// A handle alone isn't enough: after Unmap m_hWnd is still set but the map no longer leads here,
// which is what lets Attach accept the wrapper again.
bool CWnd::IsAttached() const { return m_hWnd && FromHandlePermanent(m_hWnd) == this; }

void CWnd::Unmap() {
    auto it = HandleMap().find(m_hWnd);
    if (it != HandleMap().end() && it->second == this) HandleMap().erase(it);
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
    auto it = HandleMap().find(window);
    return it == HandleMap().end() ? nullptr : it->second;
}

LRESULT CWnd::SendMessageW(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

void CWnd::SetWindowTextW(LPCWSTR text) {
    if (m_hWnd) GetWindowBackend().SetWindowText(m_hWnd, text ? text : L"");
}

int CWnd::GetWindowTextW(CString& text) const {
    text = m_hWnd ? CString(GetWindowBackend().GetWindowText(m_hWnd)) : CString();
    return text.GetLength();
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::ClientToScreen(LPPOINT point) const { ::ClientToScreen(m_hWnd, point); }
void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) { ::InvalidateRect(m_hWnd, rect, erase); }
BOOL CWnd::IsIconic() const { return ::IsIconic(m_hWnd); }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (const MessageMapEntry* entry = FindMessageEntry(message, wParam))
        return entry->handler(this, wParam, lParam);
    return Default();
}

LRESULT CWnd::Default() {
    if (t_messages.empty()) return 0;
    const CurrentMessage m = t_messages.back();
    return DefWindowProcW(m.window, m.message, m.wParam, m.lParam);
}

void CWnd::OnPaint() { Default(); }

LRESULT AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window) return 0;
    CWnd* wnd = CWnd::FromHandlePermanent(window);
    // A dialog meets its window here, with itself as the creation parameter.
    if (!wnd && message == WM_INITDIALOG && lParam) {
        // lParam must have been made from a CWnd pointer, since this cast adjusts nothing.
        wnd = reinterpret_cast<CWnd*>(lParam);
        wnd->Attach(window);
    }
    if (!wnd) return DefWindowProcW(window, message, wParam, lParam);
    t_messages.push_back({window, message, wParam, lParam});
    // The wrapper must outlive this call, even for WM_NCDESTROY, because Unmap is called on it
    // afterwards.
    LRESULT result = wnd->WindowProc(message, wParam, lParam);
    t_messages.pop_back();
    // The handle stays in the wrapper: handles are never reused and calls with a dead one do
    // nothing, so the streaming thread's invalidation never races with the window's end.
    if (message == WM_NCDESTROY) wnd->Unmap();
    return result;
}
