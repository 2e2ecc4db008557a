#include "count/files/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool ReadSmallFile(const std::string& path, const std::string& what, std::size_t limit,
                   std::string& content, std::string& error) {
    // Not blocking: a FIFO opens without a writer, and is then refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + what + " " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat s {};
    bool ok = ::fstat(fd, &s) == 0;
    if (!ok) {
        error = "cannot read " + what + " " + path + ": " + std::strerror(errno);
    } else if (!S_ISREG(s.st_mode)) {
        error = what + " " + path + " is not a regular file";
        ok = false;
    } else if (static_cast<unsigned long long>(s.st_size) > limit) {
        error = what + " " + path + " is larger than " + std::to_string(limit / 1024) +
                " KiB, too large for it";
        ok = false;
    }
    content.clear();
    while (ok) {
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + what + " " + path + ": " + std::strerror(errno);
            ok = false;
        } else if (got == 0) {
            break;
        } else if (content.size() + static_cast<std::size_t>(got) > limit) {
            error = what + " " + path + " is larger than " + std::to_string(limit / 1024) +
                    " KiB, too large for it";  // it grew while read
            ok = false;
        } else {
            content.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return ok;
}
