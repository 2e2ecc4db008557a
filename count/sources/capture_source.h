// Frames through the program's capture recipe (capture/): the device list as the program shows it,
// and the program's graph from a device or from a recording (the URI source). Only the narrow
// capture interfaces: the backend is whichever registered the classes (GStreamer in quorvel-count,
// the double in tests). Main thread, except the frame callback, which runs on the streaming
// thread.
#pragma once

#include <string>
#include <vector>

#include "capture/capture_graph.h"
#include "count/run/count_run.h"
#include "count/run/progress.h"
#include "count/run/stop_signals.h"
#include "platform/capture/capture_interfaces.h"

// The display names of the video input devices with a readable name, in the program's order;
// false with `error` set when the enumerator can't be made. No devices is an empty list.
bool VideoDeviceNames(std::vector<std::string>& names, std::string& error);

class CaptureSource {
public:
    CaptureSource() = default;
    ~CaptureSource() { Stop(); }
    CaptureSource(const CaptureSource&) = delete;
    CaptureSource& operator=(const CaptureSource&) = delete;

    // A device by exact display name, by position in VideoDeviceNames when the text is a number
    // no device is named, or by a part of its name (ignoring case) that only it contains.
    bool OpenDevice(const std::string& nameOrPosition, std::string& error);
    // After a failed OpenDevice: several devices contain the text, so the request itself was
    // unclear (the error lists them).
    bool Ambiguous() const { return m_ambiguous; }
    // A recording: a URI or a file path; `name` (if not empty) names it in messages and the
    // summary, for a URI made up for it (fd://N).
    bool OpenUri(const std::string& uriOrPath, std::string& error, const std::string& name = {});

    // A recording whose frames are each `parts` of the run's frames (RecordingOrigin::parts):
    // they are joined back, so that the run sees the frames recorded. After OpenUri.
    void JoinParts(int parts) {
        if (parts <= 1 || m_parts > 1) return;
        m_parts = parts;
        m_height *= parts;
    }

    // What the open source delivers.
    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    double FramePeriod() const { return m_framePeriod; }  // seconds; 0 when not told
    const std::string& Description() const { return m_description; }

    // Sends every frame to `run` until the run is done, the stream ends or fails, or a stop
    // signal comes. Returns the exit status (1: the stream failed or gave no frame) and sets `end`.
    int Run(CountRun& run, ProgressReport& progress, StopWait& stops, std::string& end);

    // Unregisters the callback (waiting for a frame in progress) and stops the graph.
    void Stop();

private:
    class FrameCallback;
    bool Build(IBaseFilter* source, std::string& error);
    CaptureGraphParts Parts() {
        return {m_builder, m_graph, m_grabberFilter, m_grabber, m_control};
    }

    // Each a reference of its own, or null (see capture/capture_graph.h).
    ICaptureGraphBuilder2* m_builder = nullptr;
    IGraphBuilder* m_graph = nullptr;
    IBaseFilter* m_grabberFilter = nullptr;
    ISampleGrabber* m_grabber = nullptr;
    IMediaControl* m_control = nullptr;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    double m_framePeriod = 0.0;
    std::string m_description;
    double m_declaredSeconds = 0.0;
    int m_parts = 1;  // the recording's frames per frame of the run  // a recording's length where
                      // its own headers say more
    bool m_ambiguous = false;
};
