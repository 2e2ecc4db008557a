// Start and stop of a measurement: the capture graph from the selected device through the Sample
// Grabber to a Null Renderer. User-interface thread.
#include <cstring>

#include "capture/duration_text.h"
#include "measure/video_capture.h"
#include "ui/quorvel_dlg.h"

namespace {

template <typename Interface>
void ReleaseAndNull(Interface*& pointer) {
    if (pointer != nullptr) pointer->Release();
    pointer = nullptr;
}

// Reads the frame size from a connected media type; false when its format block is too small to
// be a VIDEOINFOHEADER.
bool ReadFrameSize(const AM_MEDIA_TYPE& type, std::int32_t& width, std::int32_t& height) {
    if (type.pbFormat == nullptr || type.cbFormat < sizeof(VIDEOINFOHEADER)) return false;
    VIDEOINFOHEADER header;
    std::memcpy(&header, type.pbFormat, sizeof header);
    width = header.bmiHeader.biWidth;
    height = header.bmiHeader.biHeight;
    return true;
}

}  // namespace

// A start that ends early gives back the graph objects it made at once, so no half-built graph
// stays open on the device until the next start.
void VideoCapture::StartMeasurement() {
    ReleaseGraph();

    if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                IID_ICaptureGraphBuilder2,
                                reinterpret_cast<void**>(&m_captureBuilder)))) {
        m_captureBuilder = nullptr;
        ShowError(L"An error occurred while creating the Capture Graph Builder!");
        return;
    }
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_graph)))) {
        m_graph = nullptr;
        ShowError(L"An error occurred while creating the filter graph!");
        ReleaseGraph();
        return;
    }
    m_captureBuilder->SetFiltergraph(m_graph);

    // Without a grabber nothing could be measured; end quietly like a refused media type.
    if (FAILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&m_grabberFilter))) ||
        m_grabberFilter == nullptr) {
        m_grabberFilter = nullptr;
        ReleaseGraph();
        return;
    }
    m_graph->AddFilter(m_grabberFilter, L"Sample Grabber");
    if (FAILED(m_grabberFilter->QueryInterface(IID_ISampleGrabber,
                                               reinterpret_cast<void**>(&m_grabber))) ||
        m_grabber == nullptr) {
        m_grabber = nullptr;
        ReleaseGraph();
        return;
    }

    AM_MEDIA_TYPE requested{};
    requested.majortype = MEDIATYPE_Video;
    requested.subtype = MEDIASUBTYPE_RGB24;
    requested.bFixedSizeSamples = FALSE;
    requested.bTemporalCompression = FALSE;
    requested.lSampleSize = 0;
    requested.formattype = GUID_NULL;
    requested.pUnk = nullptr;
    requested.cbFormat = 0;
    requested.pbFormat = nullptr;
    if (FAILED(m_grabber->SetMediaType(&requested))) {
        ReleaseGraph();
        return;
    }
    m_grabber->SetOneShot(FALSE);
    m_grabber->SetBufferSamples(FALSE);

    IBaseFilter* source = nullptr;
    if (FAILED(BindSelectedDevice(&source))) {
        ReleaseGraph();
        return;
    }
    m_graph->AddFilter(source, L"Video Capture");

    IBaseFilter* renderer = nullptr;
    if (FAILED(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&renderer))) ||
        renderer == nullptr) {
        source->Release();
        ReleaseGraph();
        return;
    }
    m_graph->AddFilter(renderer, L"Null Renderer");

    m_captureBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source, m_grabberFilter,
                                   renderer);
    source->Release();
    renderer->Release();

    CString duration;
    m_dialog->m_durationEdit.GetWindowTextW(duration);
    m_durationSeconds = static_cast<float>(ParseDurationText(duration.GetString()));

    AM_MEDIA_TYPE connected{};
    if (SUCCEEDED(m_grabber->GetConnectedMediaType(&connected))) {
        ReadFrameSize(connected, m_width, m_height);
        FreeMediaType(connected);
    }

    FitWindowToVideo();

    if (!ReplaceMaps()) {
        ReleaseGraph();
        return;
    }
    m_impactCount = 0;
    m_elapsedSeconds = 0.0f;

    m_grabber->SetCallback(this, 1);

    if (FAILED(m_graph->QueryInterface(IID_IMediaControl,
                                       reinterpret_cast<void**>(&m_mediaControl))) ||
        m_mediaControl == nullptr) {
        m_mediaControl = nullptr;
        ReleaseGraph();
        return;
    }
    m_mediaControl->Run();

    m_dialog->m_startButton.SetWindowTextW(L"Stop");
    m_dialog->m_durationEdit.SendMessageW(EM_SETREADONLY, TRUE, 0);
    m_dialog->m_refreshIntervalEdit.SendMessageW(EM_SETREADONLY, TRUE, 0);
    m_running = true;
}

void VideoCapture::StopMeasurement() {
    ReleaseGraph();
    m_dialog->m_startButton.SetWindowTextW(L"Start");
    m_dialog->m_durationEdit.SendMessageW(EM_SETREADONLY, FALSE, 0);
    m_dialog->m_refreshIntervalEdit.SendMessageW(EM_SETREADONLY, FALSE, 0);
    m_running = false;
}

// Unregistering the callback first means that once this returns no BufferCB runs any more: the
// grabber's SetCallback(nullptr) waits for a frame in progress. Nothing that BufferCB waits for
// may be held by the caller.
void VideoCapture::ReleaseGraph() {
    if (m_grabber != nullptr) m_grabber->SetCallback(nullptr, 1);
    if (m_mediaControl != nullptr) m_mediaControl->StopWhenReady();
    ReleaseAndNull(m_grabberFilter);
    ReleaseAndNull(m_grabber);
    ReleaseAndNull(m_mediaControl);
    ReleaseAndNull(m_graph);
    ReleaseAndNull(m_captureBuilder);
}
