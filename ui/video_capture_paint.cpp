// Paints the impact display, sets the readout texts and carries out the automatic stop.
// User-interface thread, inside the display's paint.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "measure/lit_counters.h"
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
        // Maps exist only for a positive size (ReplaceMaps); a size of 0 or less draws nothing.
        const std::int32_t* map = m_displayMode == DisplayMode::Frame ? m_frameMap : m_totalMap;
        if (m_totalMap && map && m_width > 0 && m_height > 0) {
            // Row by row, so that a lit counter's coordinates need no division; each stretch of
            // a row first gathers its lit columns, then sets them in order.
            constexpr std::int32_t kStretch = 256;
            std::int32_t lit[kStretch + 8];
            for (std::int32_t y = 0; y < m_height; ++y) {
                const std::int32_t* row = map + static_cast<std::size_t>(y) * m_width;
                for (std::int32_t x0 = 0; x0 < m_width; x0 += kStretch) {
                    const std::int32_t end = std::min(m_width - x0, kStretch);
                    const std::size_t count =
                        FindLitCounters(row + x0, static_cast<std::size_t>(end), x0, lit);
                    for (std::size_t k = 0; k < count; ++k) dc.SetPixel(lit[k], y, 0x00FFFFFF);
                }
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
