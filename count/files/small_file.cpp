/*
 * Opens a file first and then checks the open descriptor, so what is checked is what is read even
 * if the path is replaced meanwhile. OpenChecked does this for both public functions and hands
 * over a descriptor they must close: OpenSmallFile passes it into a FILE, ReadSmallFile reads it
 * to the end and closes it itself. ReadSmallFile holds the limit twice, against the size at
 * opening and against the bytes that arrive; OpenSmallFile checks only at opening.
 */
#include "count/files/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The file open for reading once it is a regular file within the limit; -1 with `error` set.
int OpenChecked(const std::string& path, const std::string& what, std::size_t limit,
                std::string& error, off_t& size) {
    // Not blocking: a FIFO opens without a writer, and is then refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + what + " " + path + ": " + std::strerror(errno);
        return -1;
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
    if (!ok) {
        ::close(fd);
        return -1;
    }
    size = s.st_size;
    return fd;
}

}  // namespace

std::FILE* OpenSmallFile(const std::string& path, const std::string& what, std::size_t limit,
                         std::string& error) {
    off_t size = 0;
    const int fd = OpenChecked(path, what, limit, error, size);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        // The message is built before close, which may change errno; fdopen takes over the
        // descriptor only when it succeeds.
        error = "cannot read " + what + " " + path + ": " + std::strerror(errno);
        ::close(fd);
    }
    return file;
}

bool ReadSmallFile(const std::string& path, const std::string& what, std::size_t limit,
                   std::string& content, std::string& error) {
    off_t size = 0;
    const int fd = OpenChecked(path, what, limit, error, size);
    if (fd < 0) return false;
    bool ok = true;
    // The old content goes only once the checks have passed; a later read error leaves the part
    // read so far.
    content.clear();
    content.reserve(static_cast<std::size_t>(size));
    while (ok) {
        char buffer[4096];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal cut in before any byte came: just try again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = "cannot read " + what + " " + path + ": " + std::strerror(errno);
            ok = false;
        } else if (got == 0) {
            break;
        } else if (content.size() + static_cast<std::size_t>(got) > limit) {
            // With a limit of 65536, 61440 bytes held and 4096 more are still taken; one byte
            // beyond that is refused.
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
