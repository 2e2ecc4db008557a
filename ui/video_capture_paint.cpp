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
    const bool live = m_displayMode == DisplayMode::Live;
    float now = 0.0f;
    {
        auto lock = LockResults();
        // The picture follows the published centres; the guard is held to take them over, and
        // to make the picture from a whole map after a new start, a change of mode or an
        // overflow of the added centres. Maps exist only for a positive size (ReplaceMaps).
        const std::int32_t* map = m_displayMode == DisplayMode::Frame ? m_frameMap : m_totalMap;
        m_paintAdded.clear();
        m_paintAdded.swap(m_displayAdded);
        m_paintPixels.clear();
        m_paintPixels.swap(m_displayPixels);
        now = m_elapsedSeconds;
        frameIsNew = m_displayFrameNew;
        if (frameIsNew) m_paintFrame.swap(m_displayFrame);
        m_displayFrameNew = false;
        if (live) {
            // The maps' picture is made again when the view returns to them.
            m_image.Invalidate();
        } else if (m_totalMap && map && m_width > 0 && m_height > 0) {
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
    const std::uint32_t* picture = nullptr;
    int w = 0, h = 0;
    if (live) {
        if (m_totalMap && !m_live.Matches(m_width, m_height, m_pictureWidth, m_pictureHeight))
            m_live.Reset(m_width, m_height, m_pictureWidth, m_pictureHeight);
        m_live.Add(m_paintPixels);
        m_live.Render(now);
        if (!m_live.Empty()) picture = m_live.Pixels(), w = m_live.Width(), h = m_live.Height();
    } else if (!m_image.Empty()) {
        m_image.Update(m_paintAdded, frameIsNew, m_paintFrame);
        picture = m_image.Pixels(), w = m_image.Width(), h = m_image.Height();
    }

    CBrush black(0);
    dc.SelectObject(&black);
    if (picture == nullptr) {
        dc.Rectangle(client.left, client.top, client.right, client.bottom);
    } else {
        dc.SetDIBitsToDevice(0, 0, w, h, picture);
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
