// Reading a small file a user names as an input (an earlier summary): only a regular file, and
// only up to a bound, so that a device (/dev/zero), a FIFO without a writer or a huge file is
// refused at once instead of read without end. Any thread.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// False with `error` set ("<what> PATH is not a regular file", "... is larger than ...").
bool ReadSmallFile(const std::string& path, const std::string& what, std::size_t limit,
                   std::string& content, std::string& error);

// The same checks, for a file read as it is parsed: the file open for reading, or null with
// `error` set. The caller closes it.
std::FILE* OpenSmallFile(const std::string& path, const std::string& what, std::size_t limit,
                         std::string& error);
