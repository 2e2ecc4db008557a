// Lays the main dialog out for the frame size when a measurement starts. User-interface thread.
#include <algorithm>
#include "ui/video_capture.h"

#include "ui/quorvel_dlg.h"
#include "ui/window_fit.h"

namespace {

// Moves a control to (x, y) in the dialog's client area, keeping the size of its client area.
void PlaceKeepingSize(CWnd& control, int x, int y) {
    RECT c;
    control.GetClientRect(&c);
    control.MoveWindow(x, y, c.right - c.left, c.bottom - c.top, TRUE);
}

}  // namespace

void VideoCapture::FitWindowToVideo() {
    CQuorvelDlg& dlg = *m_dialog;
    dlg.ShowCalibration(m_width, m_height);

    RECT d;
    dlg.GetWindowRect(&d);
    // Window rectangles are on the screen and moves in the client area, so subtract where the
    // client area really begins: frames differ between systems, and a fixed guess would shift
    // the display and the group box on every start.
    POINT clientOrigin{0, 0};
    dlg.ClientToScreen(&clientOrigin);
    const int frameLeft = clientOrigin.x - d.left;
    const int frameTop = clientOrigin.y - d.top;

    // The display's client area takes the whole frame; its sunken edge lies outside it.
    RECT r, inner;
    dlg.m_impactDisplay.GetWindowRect(&r);
    dlg.m_impactDisplay.GetClientRect(&inner);
    const int edge = std::max<int>(0, (r.right - r.left - inner.right) / 2);
    MONITORINFO screen{};
    screen.cbSize = sizeof screen;
    RECT work{0, 0, 32767, 32767};  // no screen known: no limit
    if (GetMonitorInfoW(MonitorFromWindow(dlg.m_hWnd, MONITOR_DEFAULTTONEAREST), &screen))
        work = screen.rcWork;
    // The narrowest window whose readout, right-aligned, clears "Start" and whose client area
    // holds "Aktualisieren": a smaller frame leaves black beside the display instead.
    RECT start, refresh, value, client;
    dlg.m_startButton.GetWindowRect(&start);
    dlg.m_refreshButton.GetClientRect(&refresh);
    dlg.m_impactsText.GetClientRect(&value);
    dlg.GetClientRect(&client);
    const int frameWidth = (d.right - d.left) - client.right;
    const int readoutWidth = 49 + (value.right - value.left) + 56;  // "Einschläge:" leftmost
    const int minimumClient =
        std::max<int>(start.right - d.left - frameLeft + 8 + readoutWidth, 203 + refresh.right + 7);
    const WindowFit fit = FitToScreen(m_width, m_height, edge, minimumClient + frameWidth, d, work);
    m_pictureWidth = fit.pictureWidth;
    m_pictureHeight = fit.pictureHeight;
    const int w = fit.displayWidth;
    const int h = fit.displayHeight;

    dlg.m_impactDisplay.MoveWindow(r.left - d.left - frameLeft, r.top - d.top - frameTop, w, h,
                                   TRUE);
    dlg.m_measurementGroup.GetWindowRect(&r);
    dlg.m_measurementGroup.MoveWindow(r.left - d.left - frameLeft, r.top - d.top - frameTop,
                                      fit.groupWidth, fit.groupHeight, TRUE);
    dlg.MoveWindow(fit.dialog.left, fit.dialog.top, fit.dialog.right - fit.dialog.left,
                   fit.dialog.bottom - fit.dialog.top, TRUE);

    dlg.GetClientRect(&client);
    const int right = client.right;
    const int top = client.top;
    // The values end 49 pixels left of the right edge, however wide they are; each label keeps
    // its distance to the left edge of its value, and the units stay where they are.
    auto placeValue = [&](CWnd& label, int labelGap, CWnd& value, int y) {
        RECT c;
        value.GetClientRect(&c);
        const int x = right - 49 - (c.right - c.left);
        PlaceKeepingSize(label, x - labelGap, y);
        PlaceKeepingSize(value, x, y);
    };
    placeValue(dlg.m_timeLabel, 22, dlg.m_timeText, top + 21);
    PlaceKeepingSize(dlg.m_timeUnit, right - 45, top + 21);
    placeValue(dlg.m_impactsLabel, 56, dlg.m_impactsText, top + 37);
    placeValue(dlg.m_activityLabel, 45, dlg.m_activityText, top + 54);
    PlaceKeepingSize(dlg.m_activityUnit, right - 45, top + 54);
    PlaceKeepingSize(dlg.m_deviceCombo, 23, h + 110);
    PlaceKeepingSize(dlg.m_refreshButton, 203, h + 108);
}
