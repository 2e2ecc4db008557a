#include "count/sources/avi_length.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The headers come first; writers pad them to a few KiB.
constexpr std::size_t kHeaderBytes = 256 * 1024;

std::uint32_t Le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

struct Declared {
    std::uint32_t mainFrames = 0;   // avih: the frames of the first part
    std::uint32_t totalFrames = 0;  // odml/dmlh: of every part
    std::uint32_t videoFrames = 0;  // the first video stream's strh
    std::uint32_t scale = 0, rate = 0;
    std::uint32_t microsPerFrame = 0;
    bool video = false;
};

// Walks the chunks of [at, end); lists are entered (the headers lie two deep; a file made to
// nest them without end is not followed), the headers of interest read.
void Walk(const std::uint8_t* at, const std::uint8_t* end, Declared& d, int depth = 0) {
    while (end - at >= 8) {
        const std::uint32_t size = Le32(at + 4);
        const std::uint8_t* data = at + 8;
        const std::size_t room = static_cast<std::size_t>(end - data);
        const std::size_t length = size < room ? size : room;
        if (std::memcmp(at, "LIST", 4) == 0 && length >= 4) {
            // The frames themselves follow the headers: nothing there to read.
            if (std::memcmp(data, "movi", 4) == 0) return;
            if (depth < 4) Walk(data + 4, data + length, d, depth + 1);
        } else if (std::memcmp(at, "avih", 4) == 0 && length >= 20) {
            d.microsPerFrame = Le32(data);
            d.mainFrames = Le32(data + 16);
        } else if (std::memcmp(at, "strh", 4) == 0 && length >= 36 && !d.video &&
                   std::memcmp(data, "vids", 4) == 0) {
            d.video = true;
            d.scale = Le32(data + 20);
            d.rate = Le32(data + 24);
            d.videoFrames = Le32(data + 32);
        } else if (std::memcmp(at, "dmlh", 4) == 0 && length >= 4) {
            d.totalFrames = Le32(data);
        }
        // Chunks are padded to an even size.
        if (size >= room) return;
        at = data + size + (size & 1);
    }
}

}  // namespace

double AviDeclaredSeconds(const std::string& path) {
    // Never a FIFO or a device: reading it would take what the capture is to read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return 0.0;
    struct stat s {};
    std::vector<std::uint8_t> head;
    if (::fstat(fd, &s) == 0 && S_ISREG(s.st_mode)) {
        head.resize(kHeaderBytes);
        std::size_t got = 0;
        while (got < head.size()) {
            const ssize_t n = ::read(fd, head.data() + got, head.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        head.resize(got);
    }
    ::close(fd);
    if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 ||
        std::memcmp(head.data() + 8, "AVI ", 4) != 0)
        return 0.0;
    Declared d;
    Walk(head.data() + 12, head.data() + head.size(), d);
    const std::uint32_t frames = d.totalFrames > 0 ? d.totalFrames
                                 : d.video         ? d.videoFrames
                                                   : d.mainFrames;
    if (frames == 0) return 0.0;
    const double period = d.video && d.scale > 0 && d.rate > 0
                              ? static_cast<double>(d.scale) / d.rate
                              : static_cast<double>(d.microsPerFrame) * 1e-6;
    return static_cast<double>(frames) * period;
}
