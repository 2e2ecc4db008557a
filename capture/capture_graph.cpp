#include "capture/capture_graph.h"

#include <cstring>

namespace {

template <typename Interface>
bool Create(REFCLSID clsid, REFIID iid, Interface*& object) {
    if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                                   reinterpret_cast<void**>(&object))) &&
        object != nullptr)
        return true;
    object = nullptr;
    return false;
}

template <typename Interface>
void ReleaseAndNull(Interface*& pointer) {
    if (pointer != nullptr) pointer->Release();
    pointer = nullptr;
}

}  // namespace

GraphStep CreateCaptureGraph(const CaptureGraphParts& parts) {
    if (!Create(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2, parts.builder))
        return GraphStep::Builder;
    if (!Create(CLSID_FilterGraph, IID_IGraphBuilder, parts.graph)) return GraphStep::FilterGraph;
    parts.builder->SetFiltergraph(parts.graph);

    if (!Create(CLSID_SampleGrabber, IID_IBaseFilter, parts.grabberFilter))
        return GraphStep::Grabber;
    parts.graph->AddFilter(parts.grabberFilter, L"Sample Grabber");
    if (FAILED(parts.grabberFilter->QueryInterface(IID_ISampleGrabber,
                                                   reinterpret_cast<void**>(&parts.grabber))) ||
        parts.grabber == nullptr) {
        parts.grabber = nullptr;
        return GraphStep::Grabber;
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
    if (FAILED(parts.grabber->SetMediaType(&requested))) return GraphStep::MediaType;
    parts.grabber->SetOneShot(FALSE);
    parts.grabber->SetBufferSamples(FALSE);
    return GraphStep::Done;
}

GraphStep ConnectCaptureSource(const CaptureGraphParts& parts, IBaseFilter* source,
                               HRESULT& rendered) {
    rendered = E_FAIL;
    parts.graph->AddFilter(source, L"Video Capture");
    IBaseFilter* renderer = nullptr;
    if (!Create(CLSID_NullRenderer, IID_IBaseFilter, renderer)) return GraphStep::Renderer;
    parts.graph->AddFilter(renderer, L"Null Renderer");
    rendered = parts.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source,
                                           parts.grabberFilter, renderer);
    renderer->Release();
    return GraphStep::Done;
}

bool ReadConnectedFormat(ISampleGrabber* grabber, VideoFormat& format) {
    AM_MEDIA_TYPE connected{};
    if (FAILED(grabber->GetConnectedMediaType(&connected))) return false;
    const bool read =
        connected.pbFormat != nullptr && connected.cbFormat >= sizeof(VIDEOINFOHEADER);
    if (read) {
        VIDEOINFOHEADER header;
        std::memcpy(&header, connected.pbFormat, sizeof header);
        format.width = header.bmiHeader.biWidth;
        format.height = header.bmiHeader.biHeight;
        format.framePeriod = static_cast<double>(header.AvgTimePerFrame) / 1e7;
    }
    FreeMediaType(connected);
    return read;
}

GraphStep RunCaptureGraph(const CaptureGraphParts& parts, ISampleGrabberCB* callback,
                          HRESULT& ran) {
    ran = E_FAIL;
    parts.grabber->SetCallback(callback, 1);
    if (FAILED(parts.graph->QueryInterface(IID_IMediaControl,
                                           reinterpret_cast<void**>(&parts.control))) ||
        parts.control == nullptr) {
        parts.control = nullptr;
        return GraphStep::MediaControl;
    }
    ran = parts.control->Run();
    return GraphStep::Done;
}

void ReleaseCaptureGraph(const CaptureGraphParts& parts) {
    if (parts.grabber != nullptr) parts.grabber->SetCallback(nullptr, 1);
    if (parts.control != nullptr) parts.control->StopWhenReady();
    ReleaseAndNull(parts.grabberFilter);
    ReleaseAndNull(parts.grabber);
    ReleaseAndNull(parts.control);
    ReleaseAndNull(parts.graph);
    ReleaseAndNull(parts.builder);
}
