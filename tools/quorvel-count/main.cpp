// quorvel-count: the program's frame analysis and readout without a window, on raw frames, a
// camera or a recording, with files for later analysis. Here: the process's set-up, the options
// and the choice of the GStreamer backend; the run itself is count/run/counter.h.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "count/run/counter.h"
#include "count/run/stop_signals.h"
#include "count/sources/chosen_source.h"
#include "platform/capture/capture_gst.h"
#include "platform/capture/frame_recorder.h"
#include "stations/broker_url.h"
#include "stations/station.h"
#include "tools/quorvel-count/count_options.h"

int main(int argc, char** argv) {
    // A standard descriptor that is closed ("<&-") would be taken by the first file opened and
    // read or written as one (a wake-up's eventfd as the raw input): each is held by /dev/null
    // open the other way, so that its reads or writes fail as they would have (EBADF).
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
            if (held >= 0 && held != fd) {
                ::dup2(held, fd);
                ::close(held);
            }
        }
    // Frames of up to 4K are allocated and freed at the frame rate, several at once on several
    // threads (the demuxer, the queue, the analysis workers): kept in the heap when freed rather
    // than mapped and unmapped each time, which would fault every page of the next one in anew.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    StationOptions stationOptions;
    const auto options = ParseCountOptions(args, error, &stationOptions);
    if (!options) {
        // The error stays in view: the help is one option away, not printed after it.
        std::fprintf(stderr, "quorvel-count: %s\nTry 'quorvel-count --help' for the options.\n",
                     error.c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(CountUsage().c_str(), stdout);
        return 0;
    }
    // Before GStreamer makes any thread, so that every one inherits the blocked signals.
    WatchStopSignals();
    if (options->source == SourceKind::ListDevices) {
        RegisterGstCaptureClasses();
        return ListDevices();
    }
    const CaptureBackend gstreamer{RegisterGstCaptureClasses, ReadRecordingOrigin,
                                   OpenFrameRecorder};
    // A broker's or database's password never goes into the summary.
    std::vector<std::string> shown;
    for (int i = 0; i < argc; ++i) shown.push_back(RedactedUrl(argv[i]));
    std::optional<Station> station;
    if (stationOptions.Active()) station.emplace(stationOptions);
    return RunCounter(*options, CommandLineText(shown), QUORVEL_VERSION, gstreamer,
                      station ? &*station : nullptr);
}
