/*
 * Reads fixed-size frames from a file or standard input and feeds them in order to a CountRun.
 * Open must succeed before Run, as it sets the stream, frame size and rate that Run uses. Before
 * each read Run checks whether the run is done or a stop signal came, and it sets `end` on every
 * way out.
 */
#include "count/raw_source.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "count/stop_signals.h"

namespace {

// Reads up to `size` bytes; fewer only at the end of the input or on an error.
std::size_t ReadFully(std::FILE* in, std::uint8_t* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t got = std::fread(buffer + done, 1, size - done, in);
        // Zero covers both the end of input and an error; Run tells them apart with ferror.
        if (got == 0) break;
        done += got;
    }
    return done;
}

}  // namespace

bool RawSource::Open(const std::string& input, std::int32_t width, std::int32_t height, double fps,
                     std::string& error) {
    m_name = input;
    m_in.reset(input == "-" ? stdin : std::fopen(input.c_str(), "rb"));
    if (!m_in) {
        error = "cannot open " + input + ": " + std::strerror(errno);
        return false;
    }
    // Widened before multiplying: 30000 x 30000 pixels take 2.7 billion bytes, too many for 32
    // bits.
    m_frameBytes = 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    m_fps = fps;
    return true;
}

int RawSource::Run(CountRun& run, ProgressReport& progress, std::string& end) {
    std::unique_ptr<std::uint8_t[]> frame(new (std::nothrow) std::uint8_t[m_frameBytes]);
    if (!frame) {
        std::fprintf(stderr, "quorvel-count: no memory for a frame of %zu bytes\n", m_frameBytes);
        end = "error";
        return 1;
    }
    end = "end of input";
    for (long long n = 0;; ++n) {
        if (run.Done()) {
            end = "duration";
            return 0;
        }
        if (StopSignalArrived(0)) {
            end = "signal";
            return 0;
        }
        const std::size_t got = ReadFully(m_in.get(), frame.get(), m_frameBytes);
        // A short read is an error, a cut-off frame or, with no bytes at all, the normal end. With
        // 640 x 480 frames of 921600 bytes, a file of 1000000 bytes gives one frame and 78400 left
        // over.
        if (got < m_frameBytes) {
            if (std::ferror(m_in.get())) {
                std::fprintf(stderr, "quorvel-count: error reading %s after %lld frames\n",
                             m_name.c_str(), n);
                end = "error";
                return 1;
            }
            if (got > 0) {
                std::fprintf(stderr,
                             "quorvel-count: input ends with a partial frame of %zu of %zu bytes "
                             "after %lld full frames; it was not analysed\n",
                             got, m_frameBytes, n);
                end = "error";
                return 1;
            }
            return 0;
        }
        // Computing the time from the index keeps rounding from adding up: frame 45 at 30 fps is
        // at 1.5 s.
        if (!run.AddFrame(n, static_cast<double>(n) / m_fps, frame.get(), m_frameBytes)) {
            std::fprintf(stderr, "quorvel-count: no memory to analyse frame %lld\n", n);
            end = "error";
            return 1;
        }
        progress.Update(run.Progress());
    }
}
