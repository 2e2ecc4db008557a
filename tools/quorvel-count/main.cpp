// quorvel-count: the program's frame analysis and readout on raw frames, without camera or window.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "measure/frame_analysis.h"
#include "measure/readout.h"
#include "tools/quorvel-count/count_options.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr && file != stdin) std::fclose(file);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads up to `size` bytes; fewer only at the end of the input or on an error.
std::size_t ReadFully(std::FILE* in, std::uint8_t* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t got = std::fread(buffer + done, 1, size - done, in);
        if (got == 0) break;
        done += got;
    }
    return done;
}

int Run(const CountOptions& options) {
    File in(options.input == "-" ? stdin : std::fopen(options.input.c_str(), "rb"));
    if (!in) {
        std::fprintf(stderr, "quorvel-count: cannot open %s: %s\n", options.input.c_str(),
                     std::strerror(errno));
        return 1;
    }
    File events;
    if (!options.eventsPath.empty()) {
        events.reset(std::fopen(options.eventsPath.c_str(), "w"));
        if (!events) {
            std::fprintf(stderr, "quorvel-count: cannot write %s: %s\n", options.eventsPath.c_str(),
                         std::strerror(errno));
            return 1;
        }
        std::fputs("frame,time,x,y\n", events.get());
    }

    const std::size_t frameBytes =
        3 * static_cast<std::size_t>(options.width) * static_cast<std::size_t>(options.height);
    std::unique_ptr<std::uint8_t[]> frame(new (std::nothrow) std::uint8_t[frameBytes]);
    if (!frame) {
        std::fprintf(stderr, "quorvel-count: no memory for a frame of %zu bytes\n", frameBytes);
        return 1;
    }

    FrameAnalysis analysis;
    std::vector<std::int32_t> centres;
    std::int32_t impacts = 0;
    float elapsed = 0.0f;
    int status = 0;
    for (long long n = 0;; ++n) {
        const std::size_t got = ReadFully(in.get(), frame.get(), frameBytes);
        if (got < frameBytes) {
            if (std::ferror(in.get())) {
                std::fprintf(stderr, "quorvel-count: error reading %s after %lld frames\n",
                             options.input.c_str(), n);
                status = 1;
            } else if (got > 0) {
                std::fprintf(stderr,
                             "quorvel-count: input ends with a partial frame of %zu of %zu bytes "
                             "after %lld full frames; it was not analysed\n",
                             got, frameBytes, n);
                status = 1;
            }
            break;
        }
        const double sampleTime = static_cast<double>(n) / options.fps;
        if (!analysis.Analyse(frame.get(), frameBytes, options.width, options.height, centres)) {
            std::fprintf(stderr, "quorvel-count: no memory to analyse frame %lld\n", n);
            status = 1;
            break;
        }
        elapsed = static_cast<float>(sampleTime);
        const std::string time = FormatFixed3(elapsed);
        for (std::int32_t index : centres) {
            if (impacts < INT32_MAX) ++impacts;
            if (events)
                std::fprintf(events.get(), "%lld,%s,%d,%d\n", n, time.c_str(),
                             index % options.width, index / options.width);
        }
    }

    if (events && std::fflush(events.get()) != 0) {
        std::fprintf(stderr, "quorvel-count: cannot write %s: %s\n", options.eventsPath.c_str(),
                     std::strerror(errno));
        status = 1;
    }
    const Readout readout = FormatReadout(impacts, elapsed);
    std::printf("Einschläge: %s\nZeit: %s sec\nAktivität: %s Bq\n", readout.impacts.c_str(),
                readout.time.c_str(), readout.activity.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto options = ParseCountOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "quorvel-count: %s\n%s", error.c_str(), kCountUsage);
        return 2;
    }
    return Run(*options);
}
