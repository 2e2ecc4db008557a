// The source a run reads, as its options choose it: raw frames, a camera, or a recording (a file,
// a URI, or a pipe or FIFO, read once as it comes). Main thread.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "count/files/summary_json.h"
#include "count/run/count_run.h"
#include "count/run/progress.h"
#include "count/run/run_options.h"
#include "count/run/stop_signals.h"
#include "count/sources/capture_source.h"
#include "count/sources/raw_source.h"
#include "platform/capture/frame_recorder.h"

// What a run takes from the capture backend, which the counter's main chooses (GStreamer): the
// registration of its classes, the reading of a recording's own clock and the recorder.
struct CaptureBackend {
    std::function<void()> registerClasses;
    std::function<RecordingOrigin(const std::string& uriOrPath)> readOrigin;
    std::function<std::unique_ptr<FrameRecorder>(const std::string& path, std::int32_t width,
                                                 std::int32_t height, double framePeriod,
                                                 std::string& error)>
        openRecorder;
};

// Prints the device list as the program shows it; the exit status.
int ListDevices();

class ChosenSource {
public:
    ChosenSource() = default;
    ChosenSource(const ChosenSource&) = delete;
    ChosenSource& operator=(const ChosenSource&) = delete;

    // Opens the source and sets the summary's source, its kind and frame size. Returns the exit
    // status, said on standard error (1: it can't be opened; 2: a device name that several
    // devices contain), or 0.
    int Open(const CountOptions& options, const CaptureBackend& backend, Summary& summary);
    // Seconds; 0 where the source tells no frame rate.
    double FramePeriod() const { return m_framePeriod; }
    // Raw frames or a recording file: frames that can wait for the disk (a camera's would be
    // lost).
    bool ReadsAFile() const { return m_isRaw || m_recordingFile; }
    // A recording file's own clock (and how its frames are parted), read while the source
    // opened; none for other sources.
    std::optional<RecordingOrigin> TakeOrigin();

    // Counts its frames into `run` (see RawSource::Run, CaptureSource::Run).
    int Run(CountRun& run, ProgressReport& progress, StopWait& stops, std::string& end);

private:
    // A FIFO held open from before the capture opens it to its end (see Open).
    struct HeldFifo {
        int fd = -1;
        ~HeldFifo();
    };
    bool m_isRaw = false;
    bool m_recordingFile = false;
    HeldFifo m_fifo;
    std::future<RecordingOrigin> m_origin;
    std::optional<RecordingOrigin> m_originRead;
    RawSource m_raw;
    CaptureSource m_capture;
    double m_framePeriod = 0.0;
};
