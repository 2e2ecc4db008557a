// Skipping runs of 24-bit pixels that cannot be bright. A pixel whose three bytes are all ≤ 200
// has a grey value ≤ 200, whatever the weights, so whole blocks of such bytes need no arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

// Returns the first x' in [x, end] such that every pixel in [x, x') has all three bytes ≤ 200 and
// x' == end or the block of pixels starting at x' may hold a brighter byte. `pixels` points to
// pixel 0 of a row of 3-byte pixels; nothing at or past pixel `end` is read. Chooses the widest
// vector unit the processor has on first use; any thread.
std::size_t SkipDarkPixels(const std::uint8_t* pixels, std::size_t x, std::size_t end);

// The same without vector units, for comparison in tests.
std::size_t SkipDarkPixelsPortable(const std::uint8_t* pixels, std::size_t x, std::size_t end);
