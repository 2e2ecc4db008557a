#include "measure/bright_threshold.h"

#include <algorithm>
#include <cstring>

#include "measure/grey_sum_avx2.h"
#include "measure/grey_weights.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVEL_X86 1
#endif

namespace {

constexpr std::uint32_t kWordPixels = 64;

// A pixel whose three bytes are all ≤ threshold has a grey value ≤ threshold, whatever the
// weights (they add up to just over 1), so whole words of such pixels need no arithmetic.
// Eight bytes at a time: with b = 128·h + l (l < 128), b > t takes h set and l + 255 − t ≥ 128
// for t ≥ 128, and h set or l + 127 − t ≥ 128 below; no sum leaves its byte.
bool MayHoldBright(const std::uint8_t* bytes, std::size_t count, int threshold) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kLow7 = 0x7f * kOnes;
    constexpr std::uint64_t kHigh = 0x80 * kOnes;
    const bool high = threshold >= 128;
    const std::uint64_t add = kOnes * std::uint64_t(high ? 255 - threshold : 127 - threshold);
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, sizeof w);
        const std::uint64_t sum = (w & kLow7) + add;
        if (((high ? w & sum : w | sum) & kHigh) != 0) return true;
    }
    for (; i < count; ++i)
        if (bytes[i] > threshold) return true;
    return false;
}

std::uint64_t BrightBitsPortable(const std::uint8_t* p, std::uint32_t count, int threshold) {
    const std::uint64_t brightSum = grey_weights::BrightSum(threshold);
    std::uint64_t bits = 0;
    for (std::uint32_t i = 0; i < count; ++i, p += 3)
        bits |= std::uint64_t{grey_weights::WeightedSum(p[2], p[1], p[0]) >= brightSum} << i;
    return bits;
}

void Note(WordSpan& span, std::uint32_t word) {
    if (span.first == span.end) span.first = word;
    span.end = word + 1;
}

}  // namespace

WordSpan ThresholdRowPortable(const std::uint8_t* pixels, std::uint32_t width, int threshold,
                              std::uint64_t* words) {
    WordSpan span;
    for (std::uint32_t x = 0, k = 0; x < width; x += kWordPixels, ++k) {
        const std::uint32_t count = std::min(kWordPixels, width - x);
        const std::uint8_t* p = pixels + 3 * std::size_t{x};
        if (!MayHoldBright(p, 3 * std::size_t{count}, threshold)) continue;
        if (const std::uint64_t bits = BrightBitsPortable(p, count, threshold)) {
            words[k] = bits;
            Note(span, k);
        }
    }
    return span;
}

#ifdef QUORVEL_X86
namespace {

// In-lane byte shuffles that gather one colour of 16 pixels from three 16-byte vectors: table
// [colour][source] picks the bytes of vector `source` and zeroes the rest.
struct ShuffleTables {
    alignas(32) std::int8_t table[3][3][32];
};

constexpr ShuffleTables MakeShuffleTables() {
    ShuffleTables t{};
    for (int colour = 0; colour < 3; ++colour)
        for (int source = 0; source < 3; ++source)
            for (int i = 0; i < 32; ++i) {
                const int byte = 3 * (i % 16) + colour;
                t.table[colour][source][i] =
                    static_cast<std::int8_t>(byte / 16 == source ? byte % 16 : -128);
            }
    return t;
}

constexpr ShuffleTables kShuffles = MakeShuffleTables();

__attribute__((target("avx2"))) inline __m256i LoadLanes(const std::uint8_t* p) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

__attribute__((target("avx2"))) inline __m256i Shuffle(__m256i v, const std::int8_t* table) {
    return _mm256_shuffle_epi8(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(table)));
}

__attribute__((target("avx2"))) inline __m256i Gather(const __m256i v[3], int colour) {
    const auto& t = kShuffles.table[colour];
    return _mm256_or_si256(_mm256_or_si256(Shuffle(v[0], t[0]), Shuffle(v[1], t[1])),
                           Shuffle(v[2], t[2]));
}

__attribute__((target("avx2"))) inline __m256i AtMost(__m256i bytes, __m256i limit) {
    return _mm256_cmpeq_epi8(_mm256_subs_epu8(bytes, limit), _mm256_setzero_si256());
}

// The exact test for 32 pixels, bit i for pixel i. The unpacks and packs work within 128-bit
// lanes, and the packs undo the unpacks' order, so lane 0 keeps pixels 0 … 15, lane 1 the rest.
__attribute__((target("avx2"))) std::uint32_t ExactBits(__m256i blue, __m256i green, __m256i red,
                                                        int threshold) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i limit = _mm256_set1_epi32(((threshold + 1) << 16) - 1);
    __m256i bright[4];
    for (int half = 0; half < 2; ++half) {
        const __m256i b =
            half ? _mm256_unpackhi_epi8(blue, zero) : _mm256_unpacklo_epi8(blue, zero);
        const __m256i g =
            half ? _mm256_unpackhi_epi8(green, zero) : _mm256_unpacklo_epi8(green, zero);
        const __m256i r = half ? _mm256_unpackhi_epi8(red, zero) : _mm256_unpacklo_epi8(red, zero);
        bright[2 * half] = _mm256_cmpgt_epi32(
            grey_weights::Sum2048(_mm256_unpacklo_epi16(b, g), _mm256_unpacklo_epi16(r, g)), limit);
        bright[2 * half + 1] = _mm256_cmpgt_epi32(
            grey_weights::Sum2048(_mm256_unpackhi_epi16(b, g), _mm256_unpackhi_epi16(r, g)), limit);
    }
    const __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(bright[0], bright[1]),
                                             _mm256_packs_epi32(bright[2], bright[3]));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
}

// 32 pixels (96 bytes). A pixel with all three bytes above the threshold is bright, one with none
// above it dark (see MayHoldBright); only a block with a pixel in between needs the sums.
__attribute__((target("avx2"))) std::uint32_t BrightBits32(const std::uint8_t* p, int threshold) {
    const __m256i v[3] = {LoadLanes(p), LoadLanes(p + 16), LoadLanes(p + 32)};
    const __m256i blue = Gather(v, 0), green = Gather(v, 1), red = Gather(v, 2);
    const __m256i limit = _mm256_set1_epi8(static_cast<char>(threshold));
    const __m256i darkBlue = AtMost(blue, limit), darkGreen = AtMost(green, limit),
                  darkRed = AtMost(red, limit);
    const __m256i anyDark = _mm256_or_si256(_mm256_or_si256(darkBlue, darkGreen), darkRed);
    const __m256i allDark = _mm256_and_si256(_mm256_and_si256(darkBlue, darkGreen), darkRed);
    const __m256i between = _mm256_andnot_si256(allDark, anyDark);
    if (_mm256_testz_si256(between, between))
        return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(anyDark));
    return ExactBits(blue, green, red, threshold);
}

__attribute__((target("avx2"))) inline __m256i Load32(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// 64 pixels (192 bytes): all bytes ≤ threshold, tested before any pixel is looked at.
__attribute__((target("avx2"))) inline bool WordIsDark(const std::uint8_t* p, __m256i limit) {
    const __m256i m = _mm256_max_epu8(
        _mm256_max_epu8(_mm256_max_epu8(Load32(p), Load32(p + 32)), Load32(p + 64)),
        _mm256_max_epu8(_mm256_max_epu8(Load32(p + 96), Load32(p + 128)), Load32(p + 160)));
    const __m256i over = _mm256_subs_epu8(m, limit);
    return _mm256_testz_si256(over, over);
}

__attribute__((target("avx2"))) WordSpan ThresholdRowAvx2(const std::uint8_t* pixels,
                                                          std::uint32_t width, int threshold,
                                                          std::uint64_t* words) {
    WordSpan span;
    const __m256i limit = _mm256_set1_epi8(static_cast<char>(threshold));
    const std::uint32_t fullWords = width / kWordPixels;
    for (std::uint32_t k = 0; k < fullWords; ++k) {
        const std::uint8_t* p = pixels + 3 * std::size_t{kWordPixels} * k;
        if (WordIsDark(p, limit)) continue;
        const std::uint64_t bits =
            BrightBits32(p, threshold) | std::uint64_t{BrightBits32(p + 96, threshold)} << 32;
        if (bits != 0) {
            words[k] = bits;
            Note(span, k);
        }
    }
    if (const std::uint32_t rest = width % kWordPixels) {
        // The last pixels through a zeroed copy, so that nothing past the row is read; black
        // pixels are never bright.
        const std::uint8_t* p = pixels + 3 * std::size_t{kWordPixels} * fullWords;
        if (MayHoldBright(p, 3 * std::size_t{rest}, threshold)) {
            alignas(32) std::uint8_t copy[3 * kWordPixels] = {};
            std::memcpy(copy, p, 3 * std::size_t{rest});
            const std::uint64_t bits = BrightBits32(copy, threshold) |
                                       std::uint64_t{BrightBits32(copy + 96, threshold)} << 32;
            if (bits != 0) {
                words[fullWords] = bits;
                Note(span, fullWords);
            }
        }
    }
    return span;
}

using RowFunction = WordSpan (*)(const std::uint8_t*, std::uint32_t, int, std::uint64_t*);

RowFunction ChooseRowFunction() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? ThresholdRowAvx2 : ThresholdRowPortable;
}

}  // namespace

WordSpan ThresholdRow(const std::uint8_t* pixels, std::uint32_t width, int threshold,
                      std::uint64_t* words) {
    static const RowFunction row = ChooseRowFunction();
    return row(pixels, width, threshold, words);
}
#else
WordSpan ThresholdRow(const std::uint8_t* pixels, std::uint32_t width, int threshold,
                      std::uint64_t* words) {
    return ThresholdRowPortable(pixels, width, threshold, words);
}
#endif

namespace {

// Inlined into the caller, so that the caller's instruction set decides how each word is counted.
__attribute__((always_inline)) inline std::int64_t CountLoop(const std::uint64_t* words,
                                                             std::uint32_t count) {
    std::int64_t n = 0;
    for (std::uint32_t k = 0; k < count; ++k) n += __builtin_popcountll(words[k]);
    return n;
}

#if defined(QUORVEL_X86)
__attribute__((target("popcnt"))) std::int64_t CountBitsPopcnt(const std::uint64_t* words,
                                                               std::uint32_t count) {
    return CountLoop(words, count);
}
#endif

}  // namespace

std::int64_t CountBits(const std::uint64_t* words, std::uint32_t count) {
#if defined(QUORVEL_X86)
    static const bool popcnt = (__builtin_cpu_init(), __builtin_cpu_supports("popcnt"));
    if (popcnt) return CountBitsPopcnt(words, count);
#endif
    return CountLoop(words, count);
}
