// Paints the impact display, sets the readout texts and carries out the automatic stop.
// User-interface thread, inside the display's paint.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "ui/quorvel_dlg.h"
#include "ui/video_capture.h"

void VideoCapture::PaintDisplay() {
    CPaintDC dc(m_display);
    RECT client;
    m_display->GetClientRect(&client);

    bool stopDue = false;
    Readout readout;
    bool frameIsNew = false;
    {
        auto lock = LockResults();
        // The picture follows the published centres; the guard is held to take them over, and
        // to make the picture from a whole map after a new start, a change of mode or an
        // overflow of the added centres. Maps exist only for a positive size (ReplaceMaps).
        const std::int32_t* map = m_displayMode == DisplayMode::Frame ? m_frameMap : m_totalMap;
        m_paintAdded.clear();
        m_paintAdded.swap(m_displayAdded);
        frameIsNew = m_displayFrameNew;
        if (frameIsNew) m_paintFrame.swap(m_displayFrame);
        m_displayFrameNew = false;
        if (m_totalMap && map && m_width > 0 && m_height > 0) {
            if (m_displayOverflow || m_image.NeedsMap(m_displayMode, m_width, m_height,
                                                      m_pictureWidth, m_pictureHeight)) {
                m_displayOverflow = false;
                if (!m_image.Rebuild(m_displayMode, map, m_width, m_height, m_pictureWidth,
                                     m_pictureHeight))
                    m_image.Invalidate();
                m_paintAdded.clear();
            }
        } else if (!m_image.Empty()) {
            m_image.Rebuild(m_displayMode, nullptr, 0, 0);
        }
        readout = MakeReadout();
        stopDue = IsAutoStopDue();
    }
    if (!m_image.Empty()) m_image.Update(m_paintAdded, frameIsNew, m_paintFrame);

    CBrush black(0);
    dc.SelectObject(&black);
    if (m_image.Empty()) {
        dc.Rectangle(client.left, client.top, client.right, client.bottom);
    } else {
        const int w = m_image.Width(), h = m_image.Height();
        dc.SetDIBitsToDevice(0, 0, w, h, m_image.Pixels());
        // Black where the picture does not reach.
        if (client.right > w) dc.Rectangle(w, client.top, client.right, client.bottom);
        if (client.bottom > h)
            dc.Rectangle(client.left, h, std::min<int>(w, client.right), client.bottom);
    }
    m_dialog->m_impactsText.SetWindowTextW(CString(readout.impacts.c_str()));
    m_dialog->m_timeText.SetWindowTextW(CString(readout.time.c_str()));
    m_dialog->m_activityText.SetWindowTextW(CString(readout.activity.c_str()));
    // Stopping waits for a frame analysis in progress, which may wait for the results guard.
    if (stopDue) StopMeasurement();
}
