// The notices the streaming thread posts to the dialog during a run, handled on the
// user-interface thread.
#include "measure/video_capture.h"
#include "platform/capture/com_ptr.h"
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

void VideoCapture::OnStreamEnded(WPARAM run) {
    if (run != m_run || !m_running) return;
    auto streamEnd = QueryAs<IGraphStreamEnd>(m_graph, IID_IGraphStreamEnd);
    const GraphStreamState state =
        streamEnd ? streamEnd->StreamState(nullptr) : GraphStreamState::EndOfStream;
    if (state == GraphStreamState::Running) return;
    // Idle first, so that nothing of the run is left to meet while the box is up.
    StopMeasurement();
    if (state == GraphStreamState::Error)
        ShowError(L"The video device has stopped sending frames.");
}
