// Raw frames from a file, a pipe or standard input: frame n has the sample time n / fps. Main
// thread; the frames are read on a thread of their own (RawReader).
#pragma once

#include <cstdint>
#include <string>

#include "count/run/count_run.h"
#include "count/run/progress.h"
#include "count/run/stop_signals.h"

class RawSource {
public:
    RawSource() = default;
    ~RawSource();
    RawSource(const RawSource&) = delete;
    RawSource& operator=(const RawSource&) = delete;

    // Frames of width x height RGB24 pixels from `input` ("-": standard input) at `fps` frames
    // per second. A FIFO without a writer opens at once; its frames are awaited in Run. False
    // with `error` set when the input can't be opened.
    bool Open(const std::string& input, std::int32_t width, std::int32_t height, double fps,
              std::string& error);

    // Reads and counts frames until the input ends, the run is done or fails, or a stop signal
    // comes. Returns the exit status (1: a read error, a partial frame or a failed run, reported
    // on standard error) and sets `end` to why it stopped.
    int Run(CountRun& run, ProgressReport& progress, StopWait& stops, std::string& end);

private:
    int m_fd = -1;
    bool m_ownsFd = false;
    std::string m_name;
    std::size_t m_frameBytes = 0;
    double m_fps = 30.0;
};
