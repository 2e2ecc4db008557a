// Files a user keeps, written whole or not at all: the content goes to a temporary file in the
// same folder, is synced to disk and only then renamed over the old file, so an earlier result
// stays intact until a new one replaces it and a crash never leaves half a file. A path that
// names a symbolic link replaces the file the link points to. An existing target that is no
// regular file (a device, a FIFO) is written directly, never renamed over. Any thread.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

// `write` fills the open file and returns false on failure. False with `error` naming the path
// and the reason; the target is then unchanged and no temporary file is left.
bool WriteFileAtomically(const std::string& path, const std::function<bool(std::FILE*)>& write,
                         std::string& error);
bool WriteFileAtomically(const std::string& path, const std::string& content, std::string& error);

// The file a path ends at through any symbolic links, also where the last link points at a file
// that doesn't exist yet (the file it makes); the path itself when it names no link.
std::string FileThePathEndsAt(const std::string& path);

// Removes the temporary files of the writes in progress, on any thread. Async-signal-safe: for
// the handler of a signal that ends the process in the middle of a write.
void RemoveTemporaryFilesInProgress();
