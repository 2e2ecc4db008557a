/*
 * Open picks the descriptor and sets the frame size and rate; Run then feeds frames to the
 * CountRun in order until something ends it. Each turn of the loop first asks whether the run is
 * done or has failed, then analyses one ready frame, and looks at the reader's end only when no
 * frame is ready. Otherwise it sleeps briefly and ticks the run. Open must have succeeded before
 * Run.
 */
#include "count/sources/raw_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "count/files/number_text.h"
#include "count/sources/raw_reader.h"

RawSource::~RawSource() {
    if (m_ownsFd) ::close(m_fd);
}

bool RawSource::Open(const std::string& input, std::int32_t width, std::int32_t height, double fps,
                     std::string& error) {
    m_name = input;
    if (input == "-") {
        m_fd = STDIN_FILENO;  // left blocking: its open file may be shared with the shell
    } else {
        // Not blocking, so that a FIFO opens before its writer comes.
        m_fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        m_ownsFd = m_fd >= 0;
    }
    if (m_fd < 0) {
        error = "cannot open " + input + ": " + std::strerror(errno);
        return false;
    }
    // Widened before multiplying: 30000 x 30000 pixels take 2,700,000,000 bytes, more than a
    // signed 32-bit integer holds.
    m_frameBytes = 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    m_fps = fps;
    return true;
}

int RawSource::Run(CountRun& run, ProgressReport& progress, StopWait& stops, std::string& end) {
    // Local to Run, so each return joins the reading thread before the destructor can close m_fd.
    std::optional<RawReader> reader;
    try {
        reader.emplace(m_fd, m_frameBytes, stops);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "quorvel-count: no memory for frames of %zu bytes\n", m_frameBytes);
        end = "error";
        return 1;
    }
    for (std::int64_t n = 0;;) {
        if (run.Done()) {
            end = "duration";
            return 0;
        }
        if (run.Failed()) {
            end = "error";
            return 1;
        }
        if (const std::uint8_t* frame = reader->Next()) {
            // While frames keep coming, the wait at the end of the loop isn't reached, so a stop
            // signal is looked for here, without sleeping.
            if (stops.Wait(0)) {
                end = "signal";
                return 0;
            }
            const bool analysed =
                run.AddFrame(n, static_cast<double>(n) / m_fps, frame, m_frameBytes);
            // Only after the analysis: from here on the reader may overwrite the frame.
            reader->Release();
            if (!analysed) {
                std::fprintf(stderr, "quorvel-count: no memory to analyse frame %lld\n",
                             static_cast<long long>(n));
                end = "error";
                return 1;
            }
            ++n;
            progress.Update(run);
            continue;
        }
        // If a frame arrives just after Next returned null, Ended still says None, and the next
        // turn picks the frame up.
        switch (reader->Ended()) {
            case RawReader::End::None:
                break;
            case RawReader::End::Input:
                end = "end of input";
                return 0;
            case RawReader::End::PartialFrame:
                std::fprintf(stderr,
                             "quorvel-count: input ends with a partial frame of %zu of %zu bytes "
                             "after %s; it was not analysed\n",
                             reader->PartialBytes(), m_frameBytes,
                             CountText(n, "full frame", "full frames").c_str());
                end = "error";
                return 1;
            case RawReader::End::Error:
                std::fprintf(stderr, "quorvel-count: error reading %s after %s: %s\n",
                             m_name.c_str(), CountText(n, "frame", "frames").c_str(),
                             std::strerror(reader->ErrorNumber()));
                end = "error";
                return 1;
        }
        // Sleeps until a frame is read, the input ends or a stop signal comes.
        if (stops.Wait(100)) {
            end = "signal";
            return 0;
        }
        run.Tick();
        progress.Update(run);
    }
}
