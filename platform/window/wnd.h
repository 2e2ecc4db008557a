// The window wrapper and the control wrappers. A wrapper is attached to its window by the data
// exchange (DDX_Control) or by the dialog when it is created; from then on the window's messages
// run through the wrapper's message map. User-interface thread, except InvalidateRect.
#pragma once

#include "platform/window/cstring.h"
#include "platform/window/object.h"
#include "platform/window/window_api.h"

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;

    // After its window is gone a wrapper keeps the dead handle (see AfxWndProc) and can be
    // attached again.
    BOOL Attach(HWND window);
    HWND Detach();
    bool IsAttached() const;
    // Forgets the window in the handle map; m_hWnd keeps its (now dead) value.
    void Unmap();
    // The wrapper attached to a window, or null.
    static CWnd* FromHandlePermanent(HWND window);

    LRESULT SendMessageW(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void SetWindowTextW(LPCWSTR text);
    int GetWindowTextW(CString& text) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const;
    // Safe from any thread.
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    BOOL IsIconic() const;

    // Runs the message map, else Default handling.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // The default processing of the message being handled.
    LRESULT Default();
    void OnPaint();

    DECLARE_MESSAGE_MAP()
};

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)
};

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)
};

class CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)
};

class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)
};
