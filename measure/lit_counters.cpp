/*
 * Lists the columns of a row's non-zero counters, eight at a time where the processor has AVX2 and
 * popcnt, otherwise one at a time. On x86 the public entry calls through a function pointer picked
 * once; other builds call the portable form directly. The vector form hands its last count % 8
 * counters to the portable one, which continues the same list. Both write a column before knowing
 * whether it is kept, so entries past the returned count can hold leftovers.
 */
#include "measure/lit_counters.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QUORVEL_X86 1
#endif

// Branch-free: lit counters lie scattered at random, and a branch per counter would mispredict.
std::size_t FindLitCountersPortable(const std::int32_t* counters, std::size_t count,
                                    std::int32_t first, std::int32_t* columns) {
    std::size_t found = 0;
    for (std::size_t k = 0; k < count; ++k) {
        // The write is kept only if found then moves on; otherwise the next one replaces it.
        // Counters 0, 5, 0, 7 with first = 10 leave 11, 13 and return 2.
        columns[found] = first + static_cast<std::int32_t>(k);
        found += counters[k] != 0;
    }
    return found;
}

#ifdef QUORVEL_X86
namespace {

// For each 8-bit mask of lit lanes, the lane numbers of its set bits, in order.
constexpr std::array<std::array<std::uint8_t, 8>, 256> kLanes = [] {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned n = 0;
        for (unsigned lane = 0; lane < 8; ++lane)
            if (mask & (1u << lane)) table[mask][n++] = static_cast<std::uint8_t>(lane);
    }
    return table;
}();

// Eight counters per step: compare, take the lit lanes' numbers from the table, store all eight
// and keep as many as were lit.
__attribute__((target("avx2,popcnt"))) std::size_t FindLitCountersAvx2(const std::int32_t* counters,
                                                                       std::size_t count,
                                                                       std::int32_t first,
                                                                       std::int32_t* columns) {
    const __m256i zero = _mm256_setzero_si256();
    std::size_t found = 0;
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counters + k));
        const unsigned unlit = static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(v, zero))));
        // The compare marks the zero counters, so the mask is inverted and cut to eight lanes:
        // unlit 0xfa gives lit 0x05, whose table row starts 0, 2.
        const unsigned lit = ~unlit & 0xffu;
        const __m256i lanes = _mm256_cvtepu8_epi32(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kLanes[lit].data())));
        const __m256i indices =
            _mm256_add_epi32(lanes, _mm256_set1_epi32(first + static_cast<std::int32_t>(k)));
        // The next group overwrites the unused tail. As found never exceeds k, the store ends at
        // columns[k + 7] or earlier.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns + found), indices);
        found += static_cast<std::size_t>(__builtin_popcount(lit));
    }
    return found + FindLitCountersPortable(counters + k, count - k,
                                           first + static_cast<std::int32_t>(k), columns + found);
}

using FindFunction = std::size_t (*)(const std::int32_t*, std::size_t, std::int32_t, std::int32_t*);

FindFunction ChooseFind() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")
               ? FindLitCountersAvx2
               : FindLitCountersPortable;
}

}  // namespace

std::size_t FindLitCounters(const std::int32_t* counters, std::size_t count, std::int32_t first,
                            std::int32_t* columns) {
    // A local static is initialised once, even if several threads arrive together.
    static const FindFunction find = ChooseFind();
    return find(counters, count, first, columns);
}
#else
std::size_t FindLitCounters(const std::int32_t* counters, std::size_t count, std::int32_t first,
                            std::int32_t* columns) {
    return FindLitCountersPortable(counters, count, first, columns);
}
#endif
