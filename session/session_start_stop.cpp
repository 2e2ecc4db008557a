// Start and stop of a measurement: the capture graph from the selected device through the Sample
// Grabber to a Null Renderer. User-interface thread.
#include <cstdint>
#include <string>

#include "capture/capture_graph.h"
#include "capture/duration_text.h"
#include "measure/calibration_warnings.h"
#include "measure/frame_analysis.h"
#include "measure/program_dark_mask.h"
#include "platform/capture/capture_log.h"
#include "platform/capture/com_ptr.h"
#include "platform/com/wide_text.h"
#include "session/measurement_session.h"

namespace {

// quorvel --dark applies its mask to frames of the calibration's size only; a camera of another
// size is measured without it, and that must not pass unsaid. Where it applies, a calibration
// made at another threshold or on another camera is said too, in the words the counter uses.
void NoteDarkMask(std::int32_t width, std::int32_t height, const std::string& device) {
    const ProgramDarkMask& dark = GetProgramDarkMask();
    if (dark.pixels.empty()) return;
    if (!dark.AppliesTo(width, height)) {
        LogCaptureWarning("the dark calibration is for " + std::to_string(dark.width) + "x" +
                          std::to_string(dark.height) + " frames, the device delivers " +
                          std::to_string(width) + "x" + std::to_string(height) +
                          ": measuring without it");
        return;
    }
    const CalibrationOrigin origin{dark.path, dark.threshold, dark.sourceKind, dark.source,
                                   dark.createdUtc};
    for (const std::string& line :
         CalibrationWarnings(origin, FrameAnalysis::kThreshold, "device", device))
        LogCaptureWarning(line);
}

}  // namespace

// A start that ends early gives back the graph objects it made at once, so no half-built graph
// stays open on the device until the next start.
void MeasurementSession::StartMeasurement() {
    ReleaseGraph();

    // Without a grabber nothing could be measured; end quietly like a refused media type.
    const CaptureGraphParts graph = GraphParts();
    const GraphStep created = CreateCaptureGraph(graph);
    if (created == GraphStep::Builder)
        ShowError(L"An error occurred while creating the Capture Graph Builder!");
    if (created == GraphStep::FilterGraph)
        ShowError(L"An error occurred while creating the filter graph!");
    if (created != GraphStep::Done) {
        ReleaseGraph();
        return;
    }

    IBaseFilter* source = nullptr;
    if (FAILED(BindSelectedDevice(&source))) {
        ReleaseGraph();
        return;
    }
    HRESULT rendered = S_OK;
    const GraphStep connected = ConnectCaptureSource(graph, source, rendered);
    source->Release();
    if (connected != GraphStep::Done) {
        ReleaseGraph();
        return;
    }
    if (FAILED(rendered)) {
        ReleaseGraph();
        ShowError(kNotStarted);
        return;
    }

    CString duration;
    m_controls.duration->GetWindowTextW(duration);
    m_durationSeconds = ::DurationSeconds(duration.GetString());

    // A rendered stream whose format never settles (the pipeline failed on its way, e.g. no
    // element turns the camera's video into RGB) connects nothing either.
    VideoFormat format;
    if (!ReadConnectedFormat(m_grabber, format)) {
        ReleaseGraph();
        ShowError(kNotStarted);
        return;
    }
    // From here on the maps and counters are the new run's; those of the last measurement
    // come back if its stream doesn't run.
    KeepEarlierResults();
    m_width = format.width;
    m_height = format.height;
    NoteDarkMask(m_width, m_height, Utf8FromWide(m_boundDevice));
    m_frameRate = format.framePeriod > 0.0 ? 1.0 / format.framePeriod : 0.0;

    FitWindowToVideo();

    if (!ReplaceMaps()) {
        // Memory is short: the last measurement's maps go too.
        DropEarlierResults();
        ReleaseGraph();
        return;
    }
    m_impactCount = 0;
    m_elapsedSeconds = 0.0f;
    m_framesAnalysed = 0;
    m_framesRejected = 0;
    m_clockAtZero.reset();
    m_endReason.clear();
    // The device bound, whatever was typed into the list's field since.
    m_sourceName = Utf8FromWide(m_boundDevice);
    ++m_run;
    m_notifyWindow = m_controls.dialog->m_hWnd;

    HRESULT ran = S_OK;
    const GraphStep run = RunCaptureGraph(graph, this, ran);
    if (run != GraphStep::Done || FAILED(ran)) {
        ReleaseGraph();
        RestoreLastMeasurement();
        if (run == GraphStep::Done) ShowError(kNotStarted);
        return;
    }
    // The end of the stream (a device gone, a recording at its end) reaches the dialog as a
    // notice of this run; the listener runs on the thread that ends the stream.
    if (auto streamEnd = QueryAs<IGraphStreamEnd>(m_graph, IID_IGraphStreamEnd))
        streamEnd->SetStateListener([window = m_notifyWindow, run = m_run] {
            PostMessageW(window, WM_STREAM_ENDED, run, 0);
        });

    m_controls.start->SetWindowTextW(L"Stop");
    m_controls.duration->SendMessageW(EM_SETREADONLY, TRUE, 0);
    m_controls.refreshInterval->SendMessageW(EM_SETREADONLY, TRUE, 0);
    m_running = true;
}

void MeasurementSession::StopMeasurement() {
    // The notices name their own reason first; the button and the paint's automatic stop don't.
    if (m_running && m_endReason.empty()) {
        // The streaming thread writes the elapsed time until the graph is released.
        bool due = false;
        {
            auto lock = LockResults();
            due = IsAutoStopDue();
        }
        m_endReason = due ? "duration" : "stop";
    }
    ReleaseGraph();
    DropEarlierResults();
    m_controls.start->SetWindowTextW(L"Start");
    m_controls.duration->SendMessageW(EM_SETREADONLY, FALSE, 0);
    m_controls.refreshInterval->SendMessageW(EM_SETREADONLY, FALSE, 0);
    m_running = false;
}

void MeasurementSession::ReleaseGraph() {
    if (auto streamEnd = QueryAs<IGraphStreamEnd>(m_graph, IID_IGraphStreamEnd))
        streamEnd->SetStateListener({});
    ReleaseCaptureGraph(GraphParts());
}

CaptureGraphParts MeasurementSession::GraphParts() {
    return {m_captureBuilder, m_graph, m_grabberFilter, m_grabber, m_mediaControl};
}

void MeasurementSession::RestoreLastMeasurement() {
    RestoreEarlierResults();
    // The window as that measurement had it; before any, it keeps the new size.
    if (m_totalMap != nullptr) FitWindowToVideo();
}
