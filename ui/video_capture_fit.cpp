// Lays the main dialog out for the frame size when a measurement starts. User-interface thread.
#include "ui/video_capture.h"
#include "ui/quorvel_dlg.h"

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
    const int w = m_width;
    const int h = m_height;
    dlg.ShowCalibration(w, h);

    RECT d;
    dlg.GetWindowRect(&d);
    // Window rectangles are on the screen and moves in the client area, so subtract where the
    // client area really begins: frames differ between systems, and a fixed guess would shift
    // the display and the group box on every start.
    POINT clientOrigin{0, 0};
    dlg.ClientToScreen(&clientOrigin);
    const int frameLeft = clientOrigin.x - d.left;
    const int frameTop = clientOrigin.y - d.top;

    RECT r;
    dlg.m_impactDisplay.GetWindowRect(&r);
    dlg.m_impactDisplay.MoveWindow(r.left - d.left - frameLeft, r.top - d.top - frameTop, w, h,
                                   TRUE);
    dlg.m_measurementGroup.GetWindowRect(&r);
    dlg.m_measurementGroup.MoveWindow(r.left - d.left - frameLeft, r.top - d.top - frameTop, w + 25,
                                      h + 89, TRUE);
    dlg.MoveWindow(d.left, d.top, w + 52, h + 186, TRUE);

    RECT client;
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
