/*
 * Builds, connects, runs and takes down a capture graph through references to the caller's own
 * pointers, so a step that fails part way leaves what it has made with the caller.
 * ReleaseCaptureGraph skips null pointers and can follow any step, provided the pointers started
 * out null. ConnectCaptureSource and RunCaptureGraph use the earlier objects without checking
 * them, so CreateCaptureGraph must have returned Done first. A failure of RenderStream or Run is
 * logged and comes back in the HRESULT parameter, while the returned step is still Done.
 */
#include "capture/capture_graph.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/capture/capture_log.h"

namespace {

// "what failed (0x80004005)"; every failed step of the recipe is logged once.
void LogFailure(const char* what, HRESULT hr) {
    // Room for "0x", eight hex digits and the terminator, 11 characters in all.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(hr));
    LogCaptureError(std::string(what) + " (" + code + ")");
}

// On success `object` holds a reference the caller must release; on failure it is null. A success
// code that comes with a null pointer also counts as a failure and is logged as E_POINTER, since
// its own code would read as success.
template <typename Interface>
bool Create(REFCLSID clsid, REFIID iid, Interface*& object, const char* what) {
    const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                                        reinterpret_cast<void**>(&object));
    if (SUCCEEDED(hr) && object != nullptr) return true;
    object = nullptr;
    LogFailure(what, FAILED(hr) ? hr : E_POINTER);
    return false;
}

// Nulling the caller's pointer is what makes a second ReleaseCaptureGraph harmless.
template <typename Interface>
void ReleaseAndNull(Interface*& pointer) {
    if (pointer != nullptr) pointer->Release();
    pointer = nullptr;
}

}  // namespace

GraphStep CreateCaptureGraph(const CaptureGraphParts& parts) {
    if (!Create(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2, parts.builder,
                "the capture graph builder couldn't be made"))
        return GraphStep::Builder;
    if (!Create(CLSID_FilterGraph, IID_IGraphBuilder, parts.graph,
                "the filter graph couldn't be made"))
        return GraphStep::FilterGraph;
    // Makes the builder work in this graph; without it RenderStream would use one of the builder's
    // own, and neither the filters added here nor the media control would belong to it.
    parts.builder->SetFiltergraph(parts.graph);

    if (!Create(CLSID_SampleGrabber, IID_IBaseFilter, parts.grabberFilter,
                "the Sample Grabber couldn't be made"))
        return GraphStep::Grabber;
    parts.graph->AddFilter(parts.grabberFilter, L"Sample Grabber");
    // A second interface of the same object with a reference of its own, so `grabberFilter` and
    // `grabber` are each released.
    const HRESULT grabber = parts.grabberFilter->QueryInterface(
        IID_ISampleGrabber, reinterpret_cast<void**>(&parts.grabber));
    if (FAILED(grabber) || parts.grabber == nullptr) {
        parts.grabber = nullptr;
        LogFailure("the Sample Grabber has no grabber interface",
                   FAILED(grabber) ? grabber : E_POINTER);
        return GraphStep::Grabber;
    }

    // Only the major type and subtype are asked for. No format block is given, so the frame size
    // stays open until ReadConnectedFormat reads it from the connection. The request has to be
    // made before the grabber is connected.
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
    if (const HRESULT hr = parts.grabber->SetMediaType(&requested); FAILED(hr)) {
        LogFailure("the Sample Grabber refused RGB24 video", hr);
        return GraphStep::MediaType;
    }
    parts.grabber->SetOneShot(FALSE);
    // With buffering off the grabber keeps no copy to be fetched later; frames arrive through the
    // callback alone.
    parts.grabber->SetBufferSamples(FALSE);
    return GraphStep::Done;
}

GraphStep ConnectCaptureSource(const CaptureGraphParts& parts, IBaseFilter* source,
                               HRESULT& rendered) {
    // Set first, so that the caller doesn't read a stale success when the renderer can't be made
    // and RenderStream is never reached.
    rendered = E_FAIL;
    parts.graph->AddFilter(source, L"Video Capture");
    IBaseFilter* renderer = nullptr;
    if (!Create(CLSID_NullRenderer, IID_IBaseFilter, renderer,
                "the Null Renderer couldn't be made"))
        return GraphStep::Renderer;
    parts.graph->AddFilter(renderer, L"Null Renderer");
    rendered = parts.builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source,
                                           parts.grabberFilter, renderer);
    if (FAILED(rendered)) LogFailure("the capture stream couldn't be rendered", rendered);
    // Gives back only the local reference; the graph took its own in AddFilter. `source` isn't
    // released, as it still belongs to the caller.
    renderer->Release();
    return GraphStep::Done;
}

bool ReadConnectedFormat(ISampleGrabber* grabber, VideoFormat& format) {
    AM_MEDIA_TYPE connected{};
    if (const HRESULT hr = grabber->GetConnectedMediaType(&connected); FAILED(hr)) {
        LogFailure("the grabber has no connected video format", hr);
        return false;
    }
    // Checked before the copy below, which would otherwise read past a shorter format block.
    const bool read =
        connected.pbFormat != nullptr && connected.cbFormat >= sizeof(VIDEOINFOHEADER);
    if (read) {
        VIDEOINFOHEADER header;
        std::memcpy(&header, connected.pbFormat, sizeof header);
        format.width = header.bmiHeader.biWidth;
        // The sign is passed on as it is: in a bitmap header a positive height means rows stored
        // bottom-up, a negative one top-down.
        format.height = header.bmiHeader.biHeight;
        // The header counts in units of 100 ns, so 333333 becomes 0.0333333 seconds, about 30
        // frames per second.
        format.framePeriod = static_cast<double>(header.AvgTimePerFrame) / 1e7;
    }
    // Frees the format block whether or not it could be read, so it must come after the copy;
    // `read` remembers the outcome.
    FreeMediaType(connected);
    if (!read) LogCaptureError("the grabber's video format has no VIDEOINFOHEADER");
    return read;
}

GraphStep RunCaptureGraph(const CaptureGraphParts& parts, ISampleGrabberCB* callback, HRESULT& ran,
                          FrameCallbackKind kind) {
    ran = E_FAIL;
    // Registered before Run so that the first frames aren't missed. The grabber takes 0 for
    // SampleCB and 1 for BufferCB.
    parts.grabber->SetCallback(callback, kind == FrameCallbackKind::Sample ? 0 : 1);
    const HRESULT control =
        parts.graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&parts.control));
    if (FAILED(control) || parts.control == nullptr) {
        parts.control = nullptr;
        LogFailure("the filter graph has no media control", FAILED(control) ? control : E_POINTER);
        return GraphStep::MediaControl;
    }
    ran = parts.control->Run();
    // S_FALSE from Run isn't a failure: the graph is still on its way to running. FAILED lets it
    // through, and the caller sees it in `ran`.
    if (FAILED(ran)) LogFailure("the capture graph couldn't be run", ran);
    return GraphStep::Done;
}

void ReleaseCaptureGraph(const CaptureGraphParts& parts) {
    if (parts.grabber != nullptr) parts.grabber->SetCallback(nullptr, 1);
    if (parts.control != nullptr) parts.control->StopWhenReady();
    // `grabberFilter` and `grabber` are two references to one object, and `control` and `graph`
    // are likewise two to the filter graph, so each object goes only after both of its references
    // are given back.
    ReleaseAndNull(parts.grabberFilter);
    ReleaseAndNull(parts.grabber);
    ReleaseAndNull(parts.control);
    ReleaseAndNull(parts.graph);
    ReleaseAndNull(parts.builder);
}
