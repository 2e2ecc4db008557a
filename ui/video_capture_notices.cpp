// The notices the streaming thread posts to the dialog during a run, handled on the
// user-interface thread.
#include "measure/video_capture.h"
#include "ui/quorvel_dlg.h"

void VideoCapture::OnFrameAnalysed(WPARAM run) {
    if (run != m_run || !m_running) return;
    bool stopDue = false;
    {
        auto lock = LockResults();
        stopDue = IsAutoStopDue();
    }
    // Stopping waits for a frame analysis in progress, which may wait for the results guard.
    if (stopDue) StopMeasurement();
}
