// A dialog over the test template that counts what reaches its handlers.
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/window/window.h"
#include "tests/window/test_resources.h"

// A picture control whose paint sets a pixel pattern: white at the given points on black, or
// whatever the script draws.
class TestPicture : public CStatic {
public:
    std::vector<POINT> whitePixels;
    std::function<void(CDC& dc, RECT client)> script;
    std::atomic<int> paints{0};
    std::thread::id paintThread;

    void OnPaint() {
        ++paints;
        paintThread = std::this_thread::get_id();
        CPaintDC dc(this);
        RECT c;
        GetClientRect(&c);
        if (script) {
            script(dc, c);
            return;
        }
        CBrush black(0);
        dc.SelectObject(&black);
        dc.Rectangle(c.left, c.top, c.right, c.bottom);
        for (POINT p : whitePixels) dc.SetPixel(p.x, p.y, 0x00FFFFFF);
    }
    DECLARE_MESSAGE_MAP()
};

// A message of the test's own, posted to the dialog.
inline constexpr UINT kPosted = WM_APP + 1;

class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(kTestDialog) {}
    TestPicture m_picture;
    CButton m_button;
    CEdit m_edit;
    CComboBox m_combo;
    int buttonClicks = 0;
    int radioAClicks = 0;
    int exchanges = 0;
    std::vector<WPARAM> posted;
    struct ContextMenu {
        HWND window;
        POINT screen;
    };
    std::vector<ContextMenu> contextMenus;
    std::vector<std::thread::id> postedThreads;

    void DoDataExchange(CDataExchange* dx) override {
        ++exchanges;
        DDX_Control(dx, kPicture, m_picture);
        DDX_Control(dx, kButton, m_button);
        DDX_Control(dx, kEdit, m_edit);
        DDX_Control(dx, kCombo, m_combo);
    }
    void OnButton() { ++buttonClicks; }
    void OnRadioA() { ++radioAClicks; }
    void OnContextMenu(HWND window, POINT screen) { contextMenus.push_back({window, screen}); }
    LRESULT OnPosted(WPARAM value, LPARAM) {
        posted.push_back(value);
        postedThreads.push_back(std::this_thread::get_id());
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
