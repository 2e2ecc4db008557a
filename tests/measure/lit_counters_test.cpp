/*
 * Holds FindLitCounters and FindLitCountersPortable to one list of non-zero counters, built by a
 * plain loop over random data. Both must return the number of hits and write their indices in
 * ascending order.
 */
#include "measure/lit_counters.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(LitCounters, FindsEveryNonZeroCounterInOrder) {
    std::mt19937 rng(5);
    // These lengths include none at all and the neighbours of 8, 16 and 256.
    for (std::size_t count : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 255u, 256u}) {
        for (double density : {0.0, 0.05, 0.5, 1.0}) {
            std::bernoulli_distribution lit(density);
            std::uniform_int_distribution<std::int32_t> value(-3, 1 << 30);
            std::vector<std::int32_t> counters(count);
            std::vector<std::int32_t> expected;
            for (std::size_t k = 0; k < count; ++k) {
                // Negative and large counters count as lit too: only 0 is dark.
                counters[k] = lit(rng) ? (value(rng) | 1) : 0;
                // The third argument is added to each index: with 40, counter 0 is reported as 40.
                if (counters[k] != 0) expected.push_back(static_cast<std::int32_t>(k) + 40);
            }
            // The buffers have eight entries more than there are counters; resizing to the
            // returned number drops what lies behind the hits.
            std::vector<std::int32_t> fast(count + 8), portable(count + 8);
            fast.resize(FindLitCounters(counters.data(), count, 40, fast.data()));
            portable.resize(FindLitCountersPortable(counters.data(), count, 40, portable.data()));
            EXPECT_EQ(fast, expected) << count << " " << density;
            EXPECT_EQ(portable, expected) << count << " " << density;
        }
    }
}

}  // namespace
