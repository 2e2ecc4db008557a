// Paints the impact display, sets the readout texts and carries out the automatic stop.
// User-interface thread, inside the display's paint.
#include <cstdint>

#include "measure/video_capture.h"
#include "ui/quorvel_dlg.h"

void VideoCapture::PaintDisplay() {
    CPaintDC dc(m_display);
    RECT client;
    m_display->GetClientRect(&client);
    CBrush black(0);
    dc.SelectObject(&black);
    dc.Rectangle(client.left, client.top, client.right, client.bottom);

    bool stopDue = false;
    {
        auto lock = LockResults();
        if (m_totalMap) {
            const std::int32_t* map = m_displayMode == DisplayMode::Frame ? m_frameMap : m_totalMap;
            // In 64 bits: a size whose product overflows 32 bits must not wrap.
            const std::int64_t n = static_cast<std::int64_t>(m_height) * m_width;
            for (std::int64_t i = 0; map && i < n; ++i) {
                if (map[i] != 0)
                    dc.SetPixel(static_cast<int>(i % m_width), static_cast<int>(i / m_width),
                                0x00FFFFFF);
            }
        }
        const Readout readout = MakeReadout();
        m_dialog->m_impactsText.SetWindowTextW(CString(readout.impacts.c_str()));
        m_dialog->m_timeText.SetWindowTextW(CString(readout.time.c_str()));
        m_dialog->m_activityText.SetWindowTextW(CString(readout.activity.c_str()));
        stopDue = IsAutoStopDue();
    }
    // Stopping waits for a frame analysis in progress, which may wait for the results guard.
    if (stopDue) StopMeasurement();
}
