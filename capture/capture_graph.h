// The recipe of every capture graph, the program's and the counter's: a capture graph builder over
// a filter graph, the Sample Grabber asking for RGB24 frames through its buffer (or sample)
// callback, the source (a device or a recording) and a Null Renderer. The steps run in this
// file's order, on the user-interface thread; the caller decides what a failed step shows.
#pragma once

#include <cstdint>
#include <string>

#include "platform/capture/capture_interfaces.h"

// The objects of one graph, held by the caller (each a reference of its own, or null).
struct CaptureGraphParts {
    ICaptureGraphBuilder2*& builder;
    IGraphBuilder*& graph;
    IBaseFilter*& grabberFilter;
    ISampleGrabber*& grabber;
    IMediaControl*& control;
};

// Which step of the recipe failed.
enum class GraphStep { Done, Builder, FilterGraph, Grabber, MediaType, Renderer, MediaControl };

// Makes the capture graph builder over a new filter graph, and the Sample Grabber in it asking
// for RGB24 video, one frame after another, without keeping samples.
GraphStep CreateCaptureGraph(const CaptureGraphParts& parts);

// Adds `source` (not taken over) and a Null Renderer and renders the capture stream from the
// source through the grabber. `rendered` gets RenderStream's answer; a failed render is no failed
// step, since the connected format below says whether any video comes.
GraphStep ConnectCaptureSource(const CaptureGraphParts& parts, IBaseFilter* source,
                               HRESULT& rendered);

// What the grabber's connected media type says about the frames.
struct VideoFormat {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double framePeriod = 0.0;  // seconds; 0 when not told
};
// False, with `format` untouched, when nothing is connected or the format block is too small to
// be a VIDEOINFOHEADER.
bool ReadConnectedFormat(ISampleGrabber* grabber, VideoFormat& format);

// Which of the callback's methods the grabber calls for every frame: BufferCB, with bytes valid
// for the call, or SampleCB, with a sample the callback may hold past it.
enum class FrameCallbackKind { Buffer, Sample };

// Registers `callback` for every frame and runs the graph; `ran` gets Run's answer.
GraphStep RunCaptureGraph(const CaptureGraphParts& parts, ISampleGrabberCB* callback, HRESULT& ran,
                          FrameCallbackKind kind = FrameCallbackKind::Buffer);

// Unregisters the callback first, so that once this returns no BufferCB runs any more (the
// grabber's SetCallback(nullptr) waits for a frame in progress), stops the graph and gives back
// every object. Nothing that BufferCB waits for may be held by the caller.
void ReleaseCaptureGraph(const CaptureGraphParts& parts);
