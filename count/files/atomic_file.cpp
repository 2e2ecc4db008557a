#include "count/files/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

namespace {

std::string Reason(int number) { return std::strerror(number != 0 ? number : EIO); }

std::string Folder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A temporary name is "." + the name + "." + kRandomLetters letters or digits; a name too long
// for that gives up its end, so that any name the folder takes has a temporary name there.
constexpr std::size_t kRandomLetters = 6;
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::size_t LongestName(int folder) {
    const long most = folder >= 0 ? ::fpathconf(folder, _PC_NAME_MAX) : -1;
    return most > 0 ? static_cast<std::size_t>(most) : NAME_MAX;
}

std::string TemporaryStem(const std::string& name, std::size_t longest) {
    const std::size_t room = longest > kRandomLetters + 2 ? longest - kRandomLetters - 2 : 1;
    return "." + name.substr(0, room) + ".";
}

std::string TemporaryName(const std::string& name, std::size_t longest) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    std::string temporary = TemporaryStem(name, longest);
    for (std::size_t i = 0; i < kRandomLetters; ++i) temporary += kLetters[letter(random)];
    return temporary;
}

bool IsTemporaryOf(const char* entry, const std::string& stem) {
    if (std::strncmp(entry, stem.c_str(), stem.size()) != 0) return false;
    const char* rest = entry + stem.size();
    if (std::strlen(rest) != kRandomLetters) return false;
    for (const char* c = rest; *c != '\0'; ++c)
        if (std::strchr(kLetters, *c) == nullptr) return false;
    return true;
}

// The temporary files of the writes in progress, for a signal handler that ends the process:
// fixed slots with their own copy of the name, since a handler may neither allocate nor lock.
struct TemporarySlot {
    std::atomic<bool> taken{false};
    std::atomic<bool> named{false};  // `folder` and `name` are set
    int folder = -1;
    char name[NAME_MAX + 1];
};
TemporarySlot g_temporaries[8];

// The slot that now lists `name` in `folder`; -1 when none is free (not listed).
int ListTemporary(int folder, const std::string& name) {
    if (name.size() > NAME_MAX) return -1;
    for (int i = 0; i < static_cast<int>(std::size(g_temporaries)); ++i) {
        TemporarySlot& slot = g_temporaries[i];
        bool free = false;
        if (!slot.taken.compare_exchange_strong(free, true)) continue;
        slot.folder = folder;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.named.store(true);
        return i;
    }
    return -1;
}

void Unlist(int& slot) {
    if (slot < 0) return;
    g_temporaries[slot].named.store(false);
    g_temporaries[slot].taken.store(false);
    slot = -1;
}

// Fills the open `file` and closes it; false with `error` naming `path` and the reason.
bool WriteAndClose(std::FILE* file, const std::function<bool(std::FILE*)>& write,
                   const std::string& path, std::string& error) {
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

// Writes straight into an existing file that can't be replaced (a device, a FIFO).
bool WriteInPlace(const std::string& path, const std::function<bool(std::FILE*)>& write,
                  std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path + ": " + Reason(errno);
        return false;
    }
    return WriteAndClose(file, write, path, error);
}

}  // namespace

mode_t NewFileMode() {
    // The process's umask is read where the kernel tells it, so that no other thread ever sees it
    // changed; setting it and back is the fallback.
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

ReplacementFile::~ReplacementFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_named.empty() && !m_replaced) ::unlinkat(m_folder, m_named.c_str(), 0);
    Unlist(m_slot);
    if (m_folder >= 0) ::close(m_folder);
}

bool ReplacementFile::Create(const std::string& target, mode_t mode, const std::string& shownPath,
                             std::string& error) {
    m_shown = shownPath;
    m_name = BaseName(target);
    const std::string folder = Folder(target);
    // Read access lets the folder be synced; without it the names are still reached through it.
    m_folder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0) m_folder = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0) {
        error = "cannot write " + shownPath + ": " + Reason(errno);
        return false;
    }
    // Unnamed until it is complete: a kill leaves nothing behind.
    m_fd = ::openat(m_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        const std::size_t longest = LongestName(m_folder);
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            std::string temporary = TemporaryName(m_name, longest);
            // Listed before it exists, so that a signal never misses it.
            m_slot = ListTemporary(m_folder, temporary);
            m_fd = ::openat(m_folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                            0600);
            if (m_fd >= 0) {
                m_named = std::move(temporary);
            } else {
                const int saved = errno;
                Unlist(m_slot);
                if (saved != EEXIST) {
                    error = "cannot write " + shownPath + ": " + Reason(saved);
                    return false;
                }
            }
        }
        if (m_fd < 0) {
            error = "cannot write " + shownPath + ": no free temporary name beside it";
            return false;
        }
    }
    ::fchmod(m_fd, mode);
    return true;
}

bool ReplacementFile::Link(std::string& temporary, std::string& error) {
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    const std::size_t longest = LongestName(m_folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = TemporaryName(m_name, longest);
        m_slot = ListTemporary(m_folder, temporary);
        int linked =
            ::linkat(AT_FDCWD, self.c_str(), m_folder, temporary.c_str(), AT_SYMLINK_FOLLOW);
        // Without /proc, the descriptor itself (which needs the right to reach files by it).
        if (linked != 0 && errno == ENOENT)
            linked = ::linkat(m_fd, "", m_folder, temporary.c_str(), AT_EMPTY_PATH);
        if (linked == 0) return true;
        const int saved = errno;
        Unlist(m_slot);
        if (saved != EEXIST) {
            error = "cannot write " + m_shown + ": " + Reason(saved);
            return false;
        }
    }
    error = "cannot write " + m_shown + ": no free temporary name beside it";
    return false;
}

bool ReplacementFile::Replace(std::string& error) {
    if (m_replaced) return true;
    if (::fsync(m_fd) != 0) {
        error = "cannot write " + m_shown + ": " + Reason(errno);
        return false;
    }
    // An unnamed file gets a temporary name first: a link can't take an existing name.
    if (m_named.empty() && !Link(m_named, error)) {
        m_named.clear();
        return false;
    }
    if (::renameat(m_folder, m_named.c_str(), m_folder, m_name.c_str()) != 0) {
        error = "cannot write " + m_shown + ": " + Reason(errno);
        ::unlinkat(m_folder, m_named.c_str(), 0);
        m_named.clear();
        Unlist(m_slot);
        return false;
    }
    m_replaced = true;
    Unlist(m_slot);
    // The rename itself reaches the disk with the folder (not where the folder can't be read).
    ::fsync(m_folder);
    return true;
}

bool ReplacementFile::Close(std::string& error) {
    if (m_fd < 0) return true;
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0) {
        error = "cannot write " + m_shown + ": " + Reason(errno);
        return false;
    }
    return true;
}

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

    // The new file keeps the old one's permissions, or gets those of any new file.
    ReplacementFile replacement;
    if (!replacement.Create(target, exists ? (existing.st_mode & 07777) : NewFileMode(), path,
                            error))
        return false;
    const int fd = ::dup(replacement.Fd());
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        const int saved = errno;
        if (fd >= 0) ::close(fd);
        error = "cannot write " + path + ": " + Reason(saved);
        return false;
    }
    return WriteAndClose(file, write, path, error) && replacement.Replace(error) &&
           replacement.Close(error);
}

bool WriteFileAtomically(const std::string& path, const std::string& content, std::string& error) {
    return WriteFileAtomically(
        path,
        [&](std::FILE* file) {
            return std::fwrite(content.data(), 1, content.size(), file) == content.size();
        },
        error);
}

void RemoveStaleTemporaryFiles(const std::string& path) {
    if (path.empty()) return;
    const std::string target = FileThePathEndsAt(path);
    const int folder = ::open(Folder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return;  // a folder that can't be listed holds none of ours to find
    const std::string stem = TemporaryStem(BaseName(target), LongestName(folder));
    const int listing = ::dup(folder);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        if (listing >= 0) ::close(listing);
        ::close(folder);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        struct stat s {};
        if (IsTemporaryOf(entry->d_name, stem) &&
            ::fstatat(folder, entry->d_name, &s, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(s.st_mode))
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
    ::close(folder);
}

void RemoveTemporaryFilesInProgress() {
    for (TemporarySlot& slot : g_temporaries)
        if (slot.named.load()) ::unlinkat(slot.folder, slot.name, 0);
}
