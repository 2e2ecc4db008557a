// 16-bit grey PNGs read back with libpng: the dark levels and noise a calibration keeps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads the 16-bit grey PNG at `path`, which must be width × height, into `samples` (row by
// row, read into place a row at a time). False with `error` set (the file and the reason) when
// it can't be read, is no PNG, or is not a 16-bit grey picture of that size.
bool ReadGrey16Png(const std::string& path, std::int32_t width, std::int32_t height,
                   std::vector<std::uint16_t>& samples, std::string& error);
