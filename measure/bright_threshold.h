// The threshold step of the analysis: one row of 24-bit pixels into one bit per pixel, and the
// number of bright pixels a row's words hold.
#pragma once

#include <cstddef>
#include <cstdint>

// The words of a row that received a bit: words outside [first, end) stay 0.
struct WordSpan {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
};

// Sets bit x % 64 of words[x / 64] for every bright pixel x of the row: a pixel is bright when
// its grey value (FrameAnalysis::Grey) exceeds `threshold` (0 … 255). `pixels` holds `width`
// 3-byte pixels (blue, green, red); nothing past them is read. The (width + 63) / 64 words must
// be 0 on entry; words without a bright pixel are not written. Chooses the widest vector unit
// the processor has on first use; any thread.
WordSpan ThresholdRow(const std::uint8_t* pixels, std::uint32_t width, int threshold,
                      std::uint64_t* words);

// The same without vector units, for comparison in tests.
WordSpan ThresholdRowPortable(const std::uint8_t* pixels, std::uint32_t width, int threshold,
                              std::uint64_t* words);

// The set bits of `count` words, with the processor's bit count where it has one; any thread.
std::int64_t CountBits(const std::uint64_t* words, std::uint32_t count);
