#include "count/files/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

std::string Reason(int number) { return std::strerror(number != 0 ? number : EIO); }

std::string Folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The permissions a new file gets. The process's umask is read where the kernel tells it, so
// that no other thread ever sees it changed; setting it and back is the fallback.
mode_t CreationMode() {
    static const mode_t mask = [] {
        if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
            char line[128];
            unsigned int value = 0;
            bool found = false;
            while (!found && std::fgets(line, sizeof line, status) != nullptr)
                found = std::sscanf(line, "Umask: %o", &value) == 1;
            std::fclose(status);
            if (found) return static_cast<mode_t>(value);
        }
        const mode_t old = ::umask(022);
        ::umask(old);
        return old;
    }();
    return 0666 & ~mask;
}

// The temporary files of the writes in progress, for a signal handler that ends the process:
// fixed slots with their own copy of the name, since a handler may neither allocate nor lock.
struct TemporarySlot {
    std::atomic<bool> taken{false};
    std::atomic<bool> named{false};  // `path` holds the name
    char path[PATH_MAX];
};
TemporarySlot g_temporaries[8];

// Holds the temporary file's name in a slot while it exists (none free: not listed).
class ListedTemporary {
public:
    explicit ListedTemporary(const std::string& path) {
        if (path.size() >= PATH_MAX) return;
        for (TemporarySlot& slot : g_temporaries) {
            bool free = false;
            if (!slot.taken.compare_exchange_strong(free, true)) continue;
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.named.store(true);
            m_slot = &slot;
            return;
        }
    }
    ~ListedTemporary() {
        if (m_slot == nullptr) return;
        m_slot->named.store(false);
        m_slot->taken.store(false);
    }
    ListedTemporary(const ListedTemporary&) = delete;
    ListedTemporary& operator=(const ListedTemporary&) = delete;

private:
    TemporarySlot* m_slot = nullptr;
};

// Writes straight into an existing file that can't be replaced (a device, a FIFO).
bool WriteInPlace(const std::string& path, const std::function<bool(std::FILE*)>& write,
                  std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path + ": " + Reason(errno);
        return false;
    }
    errno = 0;
    bool ok = write(file) && std::fflush(file) == 0;
    int saved = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) error = "cannot write " + path + ": " + Reason(saved);
    return ok;
}

}  // namespace

std::string FileThePathEndsAt(const std::string& path) {
    std::string at = path;
    // A link to a link is followed as the kernel does, as far as it would.
    for (int links = 0; links < 40; ++links) {
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(at.c_str(), nullptr),
                                                         &std::free);
        if (real) return real.get();
        struct stat s {};
        if (::lstat(at.c_str(), &s) != 0 || !S_ISLNK(s.st_mode)) return at;
        // A link to a file still to be made: that file, beside the link when it is relative.
        std::string to(PATH_MAX, '\0');
        const ssize_t length = ::readlink(at.c_str(), to.data(), to.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= to.size()) return at;
        to.resize(static_cast<std::size_t>(length));
        at = to.front() == '/' || at.find('/') == std::string::npos ? to : Folder(at) + "/" + to;
    }
    return at;
}

bool WriteFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write,
                         std::string& error) {
    const std::string target = FileThePathEndsAt(path);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        error = "cannot write " + path + ": it is a folder";
        return false;
    }
    if (exists && !S_ISREG(existing.st_mode)) return WriteInPlace(target, write, error);

    const std::string folder = Folder(target);
    const auto slash = target.rfind('/');
    std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string temporary = folder + "/." + name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write " + path + ": " + Reason(errno);
        return false;
    }
    // Until it is renamed or removed (a signal between the two finds no file: harmless).
    const ListedTemporary listed(temporary);
    // The new file keeps the old one's permissions, or gets those of any new file.
    ::fchmod(fd, exists ? (existing.st_mode & 07777) : CreationMode());
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        error = "cannot write " + path + ": " + Reason(saved);
        return false;
    }
    errno = 0;
    bool ok = write(file) && std::fflush(file) == 0 && ::fsync(fd) == 0;
    int saved = errno;
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        error = "cannot write " + path + ": " + Reason(saved);
        return false;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& content, std::string& error) {
    return WriteFileAtomically(
        path,
        [&](std::FILE* file) {
            return std::fwrite(content.data(), 1, content.size(), file) == content.size();
        },
        error);
}

void RemoveTemporaryFilesInProgress() {
    for (TemporarySlot& slot : g_temporaries)
        if (slot.named.load()) ::unlink(slot.path);
}
