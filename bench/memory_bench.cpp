// The memory limits the analysis is measured against: a copy of the frame, and one read of it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/suite.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Selects the vector versions of the byte sum; on other processors SumBytes is the plain loop.
#define QUORVEL_X86 1
#endif

namespace {

// Serves as the fallback and as the tail of the vector versions, where n may be 0 and the sum is
// then 0.
std::uint64_t SumBytesPortable(const std::uint8_t* p, std::size_t n) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}

#ifdef QUORVEL_X86
// The byte sum as fast as the vector units read: psadbw adds 32 bytes per instruction.
__attribute__((target("avx2"))) std::uint64_t SumBytesAvx2(const std::uint8_t* p, std::size_t n) {
    // The sum of absolute differences against zero is the sum of the bytes themselves.
    const __m256i zero = _mm256_setzero_si256();
    // Four separate sums let the additions overlap; with a single one, each would have to wait for
    // the result before it.
    __m256i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    std::size_t i = 0;
    // Stops while fewer than 128 bytes remain, so nothing past the end is read. A 640x480 frame is
    // exactly 7200 such blocks and leaves no tail.
    for (; i + 128 <= n; i += 128) {
        const __m256i* v = reinterpret_cast<const __m256i*>(p + i);
        // Each 64-bit lane gains at most 8 * 255 = 2040 per step, so no frame that fits in memory
        // can overflow it. The unaligned load is needed because a vector's bytes promise no
        // 32-byte alignment.
        s0 = _mm256_add_epi64(s0, _mm256_sad_epu8(_mm256_loadu_si256(v), zero));
        s1 = _mm256_add_epi64(s1, _mm256_sad_epu8(_mm256_loadu_si256(v + 1), zero));
        s2 = _mm256_add_epi64(s2, _mm256_sad_epu8(_mm256_loadu_si256(v + 2), zero));
        s3 = _mm256_add_epi64(s3, _mm256_sad_epu8(_mm256_loadu_si256(v + 3), zero));
    }
    const __m256i s = _mm256_add_epi64(_mm256_add_epi64(s0, s1), _mm256_add_epi64(s2, s3));
    // The aligned store below faults on an address that isn't a multiple of 32.
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), s);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] + SumBytesPortable(p + i, n - i);
}

// The same scheme with 16-byte registers: 64 bytes per step and two lanes to add up at the end.
std::uint64_t SumBytesSse2(const std::uint8_t* p, std::size_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m128i* v = reinterpret_cast<const __m128i*>(p + i);
        s0 = _mm_add_epi64(s0, _mm_sad_epu8(_mm_loadu_si128(v), zero));
        s1 = _mm_add_epi64(s1, _mm_sad_epu8(_mm_loadu_si128(v + 1), zero));
        s2 = _mm_add_epi64(s2, _mm_sad_epu8(_mm_loadu_si128(v + 2), zero));
        s3 = _mm_add_epi64(s3, _mm_sad_epu8(_mm_loadu_si128(v + 3), zero));
    }
    const __m128i s = _mm_add_epi64(_mm_add_epi64(s0, s1), _mm_add_epi64(s2, s3));
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), s);
    return lanes[0] + lanes[1] + SumBytesPortable(p + i, n - i);
}

std::uint64_t SumBytes(const std::uint8_t* p, std::size_t n) {
    // The processor is asked once, on the first call. The check has to come before SumBytesAvx2,
    // whose instructions fault on a processor without AVX2.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? SumBytesAvx2(p, n) : SumBytesSse2(p, n);
}
#else
std::uint64_t SumBytes(const std::uint8_t* p, std::size_t n) { return SumBytesPortable(p, n); }
#endif

}  // namespace

void RegisterMemcpy(const BenchFrame& frame, const std::string& suffix) {
    benchmark::RegisterBenchmark(("BM_Memcpy" + suffix).c_str(), [&frame](benchmark::State& state) {
        // Allocated and zeroed before timing starts, so the loop measures the copy and not the
        // first touch of new memory.
        std::vector<std::uint8_t> copy(frame.bytes.size());
        for (auto _ : state) {
            std::memcpy(copy.data(), frame.bytes.data(), frame.bytes.size());
            // Makes the copy's address visible to the compiler, so that together with
            // ClobberMemory the writes count as used and can't be dropped.
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
    })->Unit(benchmark::kMicrosecond);
}

void RegisterReadBytes(const BenchFrame& frame, const std::string& suffix) {
    benchmark::RegisterBenchmark(("BM_ReadBytes" + suffix).c_str(), [&frame](
                                                                        benchmark::State& state) {
        for (auto _ : state) {
            // Consuming the sum is what keeps the reads alive; nothing is written to memory, so no
            // ClobberMemory is needed.
            benchmark::DoNotOptimize(SumBytes(frame.bytes.data(), frame.bytes.size()));
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
    })->Unit(benchmark::kMicrosecond);
}
