// Raw frames from a file or standard input: frame n has the sample time n / fps. Main thread.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include <cstdint>
#include "count/count_run.h"
#include "count/progress.h"

class RawSource {
public:
    // Frames of width x height RGB24 pixels from `input` ("-": standard input) at `fps` frames
    // per second. False with `error` set when the input can't be opened.
    bool Open(const std::string& input, std::int32_t width, std::int32_t height, double fps,
              std::string& error);

    // Reads and counts frames until the input ends, the run is done or a stop signal comes.
    // Returns the exit status (1: a read error or a partial frame, reported on standard error)
    // and sets `end` to why it stopped.
    int Run(CountRun& run, ProgressReport& progress, std::string& end);

private:
    struct Closer {
        void operator()(std::FILE* file) const {
            if (file != nullptr && file != stdin) std::fclose(file);
        }
    };
    std::unique_ptr<std::FILE, Closer> m_in;
    std::string m_name;
    std::size_t m_frameBytes = 0;
    double m_fps = 30.0;
};
