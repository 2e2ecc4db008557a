// The exact grey sum of pixels with AVX2's 16-bit multiply-adds, shared by the threshold and the
// impact records. Include only where functions are compiled for AVX2 (target attribute).
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <cstdint>

#include "measure/grey_weights.h"

namespace grey_weights {

// The weights split at 2^11: sum = 2^11·high + low with
//   high = 19595·R + 38469·G + 7471·B,  low = 540·R + 1296·G + 213·B,
// so ⌊sum / 2^27⌋ = ⌊(high + ⌊low / 2^11⌋) / 2^16⌋. Green's parts are split over the
// (blue, green) and (red, green) pairs so that every factor stays below 2^15.
constexpr int kSplit = 11;
constexpr std::int32_t Pair(std::uint64_t first, std::uint64_t second) {
    return static_cast<std::int32_t>(first | second << 16);
}
constexpr std::uint64_t kHighGreen = kGreen >> kSplit;
constexpr std::uint64_t kLowGreen = kGreen & ((1u << kSplit) - 1);
constexpr std::int32_t kBlueGreenHigh = Pair(kBlue >> kSplit, kHighGreen / 2);
constexpr std::int32_t kRedGreenHigh = Pair(kRed >> kSplit, kHighGreen - kHighGreen / 2);
constexpr std::int32_t kBlueGreenLow = Pair(kBlue & ((1u << kSplit) - 1), kLowGreen / 2);
constexpr std::int32_t kRedGreenLow = Pair(kRed & ((1u << kSplit) - 1), kLowGreen - kLowGreen / 2);
static_assert(kHighGreen - kHighGreen / 2 < 32768 && (kRed >> kSplit) < 32768);
static_assert((kRed >> kSplit) == 19595 && kHighGreen == 38469 && (kBlue >> kSplit) == 7471);
static_assert((kRed & 2047) == 540 && kLowGreen == 1296 && (kBlue & 2047) == 213);

// ⌊sum / 2^11⌋ of the pixels whose (blue, green) and (red, green) byte pairs fill the 16-bit
// halves of each 32-bit lane, one pixel a lane.
__attribute__((target("avx2"))) inline __m256i Sum2048(__m256i blueGreen, __m256i redGreen) {
    const __m256i high =
        _mm256_add_epi32(_mm256_madd_epi16(blueGreen, _mm256_set1_epi32(kBlueGreenHigh)),
                         _mm256_madd_epi16(redGreen, _mm256_set1_epi32(kRedGreenHigh)));
    const __m256i low =
        _mm256_add_epi32(_mm256_madd_epi16(blueGreen, _mm256_set1_epi32(kBlueGreenLow)),
                         _mm256_madd_epi16(redGreen, _mm256_set1_epi32(kRedGreenLow)));
    return _mm256_add_epi32(high, _mm256_srli_epi32(low, kSplit));
}

}  // namespace grey_weights

#endif
