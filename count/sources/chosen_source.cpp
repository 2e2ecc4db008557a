#include "count/sources/chosen_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "count/files/output_checks.h"
#include "count/run/exit_status.h"
#include "count/run/run_checks.h"

int ListDevices() {
    std::vector<std::string> names;
    std::string error;
    if (!VideoDeviceNames(names, error)) return Fail(error);
    for (std::size_t i = 0; i < names.size(); ++i) std::printf("%zu: %s\n", i, names[i].c_str());
    if (names.empty()) std::fprintf(stderr, "quorvel-count: there are no video input devices\n");
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return Fail(std::string("cannot write the device list to standard output: ") +
                    std::strerror(errno != 0 ? errno : EIO));
    return 0;
}

ChosenSource::HeldFifo::~HeldFifo() {
    if (fd >= 0) ::close(fd);
}

int ChosenSource::Open(const CountOptions& options, const CaptureBackend& backend,
                       Summary& summary) {
    std::string error;
    const std::string input = InputFile(options);
    // A recording keeps the clock of its own run (a file's date; a stream has none to trust).
    // A recording through a FIFO (a pipe) can be read once only: by the capture, not before it.
    struct stat inputStat {};
    const bool inputStream = options.source == SourceKind::Uri && !input.empty() &&
                             ::stat(input.c_str(), &inputStat) == 0 &&
                             (S_ISFIFO(inputStat.st_mode) || S_ISCHR(inputStat.st_mode));
    // GStreamer opens a file it can't seek twice (the first time to try random access): a FIFO
    // whose writer was done between the two lost its data, and the second open waited for a
    // writer for ever. Opened here once (waiting for its writer), it is read by its descriptor.
    if (inputStream && S_ISFIFO(inputStat.st_mode)) {
        m_fifo.fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fifo.fd < 0) return Fail("cannot open " + input + ": " + std::strerror(errno));
    }
    m_recordingFile =
        options.source == SourceKind::Uri && !inputStream &&
        (options.input.find("://") == std::string::npos || options.input.rfind("file://", 0) == 0);
    m_isRaw = options.source == SourceKind::Raw;
    if (m_isRaw) {
        if (!m_raw.Open(options.input, options.width, options.height, options.fps, error))
            return Fail(error);
        summary.sourceKind = "raw";
        summary.source = options.input;
        summary.width = options.width;
        summary.height = options.height;
        m_framePeriod = 1.0 / options.fps;
    } else {
        backend.registerClasses();
        // A recording's own clock comes from its tags, read by a pipeline of their own: on a
        // thread of its own, while the capture graph is made and the first frame decoded.
        if (m_recordingFile)
            m_origin = std::async(
                std::launch::async,
                [read = backend.readOrigin, path = options.input] { return read(path); });
        const bool device = options.source == SourceKind::Device;
        if (!device && !inputStream && options.input.find("://") == std::string::npos) {
            // A plain path: say plainly when it can't be read.
            if (std::FILE* file = std::fopen(options.input.c_str(), "rb"))
                std::fclose(file);
            else
                return Fail("cannot open " + options.input + ": " + std::strerror(errno));
        }
        if (!(device ? m_capture.OpenDevice(options.device, error)
              : m_fifo.fd >= 0
                  ? m_capture.OpenUri("fd://" + std::to_string(m_fifo.fd), error, options.input)
                  : m_capture.OpenUri(options.input, error))) {
            Fail(error);
            return m_capture.Ambiguous() ? 2 : 1;
        }
        summary.sourceKind = device ? "device" : "uri";
        summary.source = m_capture.Description();
        // A recording of frames in parts gives back the whole frames.
        if (m_origin.valid()) {
            m_originRead = m_origin.get();
            m_capture.JoinParts(m_originRead->parts);
        }
        summary.width = m_capture.Width();
        summary.height = m_capture.Height();
        m_framePeriod = m_capture.FramePeriod();
    }
    return 0;
}

std::optional<RecordingOrigin> ChosenSource::TakeOrigin() {
    return std::exchange(m_originRead, {});
}

int ChosenSource::Run(CountRun& run, ProgressReport& progress, StopWait& stops, std::string& end) {
    return m_isRaw ? m_raw.Run(run, progress, stops, end)
                   : m_capture.Run(run, progress, stops, end);
}
