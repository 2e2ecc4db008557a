// Frames through the program's capture layer: the device list as the program shows it, and a
// graph of the same classes (capture graph builder, filter graph, Sample Grabber taking RGB24,
// Null Renderer) from a device or from a recording. Main thread, except the frame callback, which
// runs on the streaming thread.
#pragma once

#include <string>
#include <vector>

#include "count/count_run.h"
#include "count/progress.h"
#include "platform/capture/capture_extras_gst.h"
#include "platform/capture/capture_interfaces.h"
#include "platform/capture/com_ptr.h"

// The display names of the video input devices with a readable name, in the program's order;
// false with `error` set when the enumerator can't be made. No devices is an empty list.
bool ListVideoDevices(std::vector<std::string>& names, std::string& error);

class CaptureSource {
public:
    CaptureSource() = default;
    ~CaptureSource() { Stop(); }
    CaptureSource(const CaptureSource&) = delete;
    CaptureSource& operator=(const CaptureSource&) = delete;

    // A device by exact display name, or by position in ListVideoDevices when the text is a
    // number no device is named.
    bool OpenDevice(const std::string& nameOrPosition, std::string& error);
    // A recording: a URI or a file path.
    bool OpenUri(const std::string& uriOrPath, std::string& error);

    // What the open source delivers.
    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    double FramePeriod() const { return m_framePeriod; }  // seconds; 0 when not told
    const std::string& Description() const { return m_description; }

    // Sends every frame to `run` until the run is done, the stream ends or fails, or a stop
    // signal comes. Returns the exit status (1: the stream failed or gave no frame) and sets `end`.
    int Run(CountRun& run, ProgressReport& progress, std::string& end);

    // Unregisters the callback (waiting for a frame in progress) and stops the graph.
    void Stop();

private:
    class FrameCallback;
    bool Build(ComPtr<IBaseFilter> source, std::string& error);

    ComPtr<ICaptureGraphBuilder2> m_builder;
    ComPtr<IGraphBuilder> m_graph;
    ComPtr<ISampleGrabber> m_grabber;
    ComPtr<IBaseFilter> m_grabberFilter;
    ComPtr<IMediaControl> m_control;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    double m_framePeriod = 0.0;
    std::string m_description;
};
