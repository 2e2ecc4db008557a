// Files a user keeps, written whole or not at all: the content goes to a new file in the same
// folder, is synced to disk and only then put in the old file's place, so an earlier result stays
// intact until a new one replaces it and a crash never leaves half a file. The new file has no
// name while it is written where the file system allows (O_TMPFILE), so a kill leaves nothing
// behind; elsewhere its temporary name is removed by the next run (RemoveStaleTemporaryFiles). A
// path that names a symbolic link replaces the file the link points to. An existing target that
// is no regular file (a device, a FIFO) is written directly, never renamed over. Any thread.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <string>

// `write` fills the open file and returns false on failure. False with `error` naming the path
// and the reason; the target is then unchanged and no temporary file is left.
bool WriteFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write,
                         std::string& error);
bool WriteFileAtomically(const std::string& path, const std::string& content, std::string& error);

// A file made to take the place of `target` once it is complete: unnamed, or under a temporary
// name beside it that fits any name the folder takes. One thread at a time.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ~ReplacementFile();  // closes it; a file not put in place is removed
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // `target` is the file the path ends at (FileThePathEndsAt), `mode` the permissions the new
    // file gets. False with `error` naming `shownPath` and the reason.
    bool Create(const std::string& target, mode_t mode, const std::string& shownPath,
                std::string& error);
    int Fd() const { return m_fd; }  // open for writing until Close
    // Syncs the file and puts it in the target's place, over an earlier file; the folder is
    // synced too. The file stays open. False with `error` set: the target is unchanged.
    bool Replace(std::string& error);
    bool Replaced() const { return m_replaced; }
    // Closes the file; false with `error` set when the close reports a failed write.
    bool Close(std::string& error);

private:
    bool Link(std::string& temporary, std::string& error);

    int m_fd = -1;
    int m_folder = -1;    // the target's folder, for every name below
    std::string m_name;   // the target's name in it
    std::string m_shown;  // the path as the user gave it
    std::string m_named;  // the temporary name the file has, if any
    int m_slot = -1;      // where RemoveTemporaryFilesInProgress finds that name
    bool m_replaced = false;
};

// The permissions a new file gets (the process's umask applied to 0666).
mode_t NewFileMode();

// The file a path ends at through any symbolic links, also where the last link points at a file
// that doesn't exist yet (the file it makes); the path itself when it names no link.
std::string FileThePathEndsAt(const std::string& path);

// Removes what a write of `path` that was cut off (a kill, a crash) may have left beside the
// file under a temporary name. For a run's start, before its outputs are written.
void RemoveStaleTemporaryFiles(const std::string& path);

// Removes the temporary files of the writes in progress, on any thread. Async-signal-safe: for
// the handler of a signal that ends the process in the middle of a write.
void RemoveTemporaryFilesInProgress();
