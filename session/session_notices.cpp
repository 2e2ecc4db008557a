// The notices the streaming thread posts to the dialog during a run, handled on the
// user-interface thread.
#include <chrono>

#include "platform/capture/com_ptr.h"
#include "session/measurement_session.h"

void MeasurementSession::OnFrameAnalysed(WPARAM run) {
    if (run != m_run || !m_running) return;
    DropEarlierResults();  // the stream runs
    bool stopDue = false;
    float elapsed = 0.0f;
    {
        auto lock = LockResults();
        stopDue = IsAutoStopDue();
        elapsed = m_elapsedSeconds;
    }
    // The clock at sample time 0, from the first frame seen (as the headless counter takes it).
    if (!m_clockAtZero) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        m_clockAtZero = std::chrono::duration<double>(now).count() - elapsed;
    }
    // Stopping waits for a frame analysis in progress, which may wait for the results guard.
    if (stopDue) StopMeasurement();
}

void MeasurementSession::OnStreamEnded(WPARAM run) {
    if (run != m_run || !m_running) return;
    auto streamEnd = QueryAs<IGraphStreamEnd>(m_graph, IID_IGraphStreamEnd);
    const GraphStreamState state =
        streamEnd ? streamEnd->StreamState(nullptr) : GraphStreamState::EndOfStream;
    if (state == GraphStreamState::Running) return;
    m_endReason = state == GraphStreamState::Error ? "error" : "end of stream";
    // Idle first, so that nothing of the run is left to meet while the box is up. A stream that
    // ends before its first frame never ran (a camera busy in another program fails so): the
    // start failed, and the last measurement stays.
    auto earlier = std::move(m_earlier);
    m_earlier.reset();
    StopMeasurement();
    // No frame is analysed any more.
    if (m_framesAnalysed == 0) {
        m_earlier = std::move(earlier);
        RestoreLastMeasurement();
        ShowError(kNotStarted);
        return;
    }
    if (state == GraphStreamState::Error)
        ShowError(L"The video device has stopped sending frames.");
}
