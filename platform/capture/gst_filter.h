// Internal interfaces of the GStreamer backends: how the graph and the graph builder reach the
// element behind a filter and the pipeline behind a graph. Not for the program.
#pragma once

#include "platform/capture/com_object.h"
#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"

enum class GstFilterRole { Source, Grabber, Renderer };

// {9C61F0A2-57E4-4B1B-A3D8-0E7F52C4B6A1}
inline constexpr IID IID_IGstFilter = {
    0x9c61f0a2, 0x57e4, 0x4b1b, {0xa3, 0xd8, 0x0e, 0x7f, 0x52, 0xc4, 0xb6, 0xa1}};
// {2E0B7D45-C3A9-4F86-9B12-6D4E8A0F3C57}
inline constexpr IID IID_IGstGraph = {
    0x2e0b7d45, 0xc3a9, 0x4f86, {0x9b, 0x12, 0x6d, 0x4e, 0x8a, 0x0f, 0x3c, 0x57}};

struct IGstFilter : IBaseFilter {
    virtual GstFilterRole Role() const = 0;
    // The filter keeps its own reference; null for a filter without an element (the renderer).
    virtual GstElement* Element() const = 0;

protected:
    ~IGstFilter() = default;
};

struct IGstGraph : IUnknown {
    // The graph keeps its own reference.
    virtual GstElement* Pipeline() const = 0;
    // The queue before the grabber, whose frames are let through to the grabber before a failure
    // upstream of it is noted (they were made before it). The graph keeps a reference.
    virtual void SetGrabberQueue(GstElement* queue) = 0;

protected:
    ~IGstGraph() = default;
};

template <>
struct InterfaceTraits<IGstFilter> {
    static bool Matches(REFIID riid) {
        return IsEqualGUID(riid, IID_IGstFilter) || IsEqualGUID(riid, IID_IBaseFilter);
    }
};
template <>
struct InterfaceTraits<IGstGraph> {
    static bool Matches(REFIID riid) { return IsEqualGUID(riid, IID_IGstGraph); }
};

// The factories of the six classes, one per backend file.
HRESULT CreateGstSystemDeviceEnum(REFIID riid, void** ppv);
HRESULT CreateGstFilterGraph(REFIID riid, void** ppv);
HRESULT CreateGstCaptureGraphBuilder(REFIID riid, void** ppv);
HRESULT CreateGstSampleGrabber(REFIID riid, void** ppv);
HRESULT CreateGstNullRenderer(REFIID riid, void** ppv);
// Sends the capture log (capture_log.h) through GStreamer's debug category "quorvel-capture".
void InstallGstCaptureLog();
// The URI source (CLSID_UriSource): a source filter without an element until Load.
HRESULT CreateGstUriSource(REFIID riid, void** ppv);
// A source filter over a device's element, which it takes over.
HRESULT CreateGstSourceFilter(GstPtr<GstElement> element, REFIID riid, void** ppv);
