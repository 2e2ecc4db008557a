/*
 * Finds how far a row can be skipped because its pixels are dark. The variants test whole blocks
 * and stop at the first block with a byte above the limit, or where less than a block is left.
 * Their block sizes differ, so they can return different positions for the same row, and the pixel
 * at the returned position need not be bright.
 */
#include "measure/dark_pixels.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVEL_X86 1
#endif

namespace {

constexpr std::uint8_t kBrightestDark = 200;

}  // namespace

// Eight pixels (three 64-bit words) at a time. With a byte b = 128·h + l (l < 128), b > 200 means
// b + 55 ≥ 256, that is h set and l + 55 ≥ 128; l + 55 stays within its byte, so eight bytes are
// tested at once.
std::size_t SkipDarkPixelsPortable(const std::uint8_t* pixels, std::size_t x, std::size_t end) {
    constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    // 255 − 200 = 55 in every byte: for b = 201, 73 + 55 = 128 sets the high bit; for b = 200, 72
    // + 55 = 127 does not.
    constexpr std::uint64_t kAdd = 0x0101010101010101ull * (255 - kBrightestDark);
    for (; x + 8 <= end; x += 8) {
        std::uint64_t words[3];
        std::memcpy(words, pixels + 3 * x, sizeof words);
        std::uint64_t over = 0;
        // The AND with `w` drops bytes below 128 whose sum still reaches 128, such as 100 with
        // 155.
        for (std::uint64_t w : words) over |= w & ((w & kLow7) + kAdd) & kHigh;
        if (over != 0) break;
    }
    return x;
}

#ifdef QUORVEL_X86
namespace {

// 16 pixels (48 bytes) per block; SSE2 is part of every x86-64 processor.
std::size_t SkipDarkPixelsSse2(const std::uint8_t* pixels, std::size_t x, std::size_t end) {
    const __m128i limit = _mm_set1_epi8(static_cast<char>(kBrightestDark));
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= end; x += 16) {
        const std::uint8_t* p = pixels + 3 * x;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
        // The subtraction stops at 0, so a byte of `over` is non-zero only where one of the three
        // loaded bytes exceeds 200.
        const __m128i over = _mm_subs_epu8(_mm_max_epu8(_mm_max_epu8(a, b), c), limit);
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(over, zero)) != 0xffff) break;
    }
    return x;
}

// Compiled for AVX2 whatever the rest of the build targets, so it may only run after the processor
// check in ChooseSkip.
__attribute__((target("avx2"))) inline __m256i Load32(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// 32 pixels (96 bytes) per block, two blocks per step while they last.
__attribute__((target("avx2"))) std::size_t SkipDarkPixelsAvx2(const std::uint8_t* pixels,
                                                               std::size_t x, std::size_t end) {
    const __m256i limit = _mm256_set1_epi8(static_cast<char>(kBrightestDark));
    // When this loop stops at a bright block, x stays at its start and the next loop tests its
    // first 32 pixels alone, so a dark first half is still skipped.
    for (; x + 64 <= end; x += 64) {
        const std::uint8_t* p = pixels + 3 * x;
        const __m256i m = _mm256_max_epu8(
            _mm256_max_epu8(_mm256_max_epu8(Load32(p), Load32(p + 32)), Load32(p + 64)),
            _mm256_max_epu8(_mm256_max_epu8(Load32(p + 96), Load32(p + 128)), Load32(p + 160)));
        const __m256i over = _mm256_subs_epu8(m, limit);
        if (!_mm256_testz_si256(over, over)) break;
    }
    for (; x + 32 <= end; x += 32) {
        const std::uint8_t* p = pixels + 3 * x;
        const __m256i m =
            _mm256_max_epu8(_mm256_max_epu8(Load32(p), Load32(p + 32)), Load32(p + 64));
        const __m256i over = _mm256_subs_epu8(m, limit);
        if (!_mm256_testz_si256(over, over)) break;
    }
    return x;
}

using SkipFunction = std::size_t (*)(const std::uint8_t*, std::size_t, std::size_t);

SkipFunction ChooseSkip() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? SkipDarkPixelsAvx2 : SkipDarkPixelsSse2;
}

}  // namespace

std::size_t SkipDarkPixels(const std::uint8_t* pixels, std::size_t x, std::size_t end) {
    // Initialised once, even when several threads make the first call together; later calls only
    // go through the pointer.
    static const SkipFunction skip = ChooseSkip();
    return skip(pixels, x, end);
}
#else
std::size_t SkipDarkPixels(const std::uint8_t* pixels, std::size_t x, std::size_t end) {
    return SkipDarkPixelsPortable(pixels, x, end);
}
#endif
