// Text for files that must be valid UTF-8 (the JSON summary): file names and device names are
// bytes, and not every byte string is UTF-8. Any thread.
#pragma once

#include <string>

// `text` with every byte that is not part of a valid UTF-8 sequence read as Latin-1 (byte 0xE4
// becomes "ä"), the usual cause of such names; valid UTF-8 stays as it is.
std::string ValidUtf8(const std::string& text);
