// The activity interval by interval for the "Verlauf" window.
#include "measure/rate_history.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Frames' (time, count since Start) in, intervals of 5 s out: each frame's impacts in the interval
// that holds its time, the last interval as long as the time that has passed of it.
TEST(RateHistory, CountsEachIntervalWithItsPoissonError) {
    RateHistory rates(5.0);
    rates.Add(1.0, 2);
    rates.Add(4.9, 5);
    rates.Add(5.1, 9);    // opens [5, 10)
    rates.Add(12.0, 12);  // closes [5, 10) without this frame's 3, and passes none
    const std::vector<RatePoint> p = rates.Points();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].impacts, 5);
    EXPECT_DOUBLE_EQ(p[0].rate, 1.0);
    EXPECT_DOUBLE_EQ(p[0].low, (5 - std::sqrt(5.0)) / 5);
    EXPECT_DOUBLE_EQ(p[0].high, (5 + std::sqrt(5.0)) / 5);
    EXPECT_EQ(p[1].impacts, 4);
    EXPECT_DOUBLE_EQ(p[1].start, 5.0);
    EXPECT_DOUBLE_EQ(p[1].end, 10.0);
    EXPECT_EQ(p[2].impacts, 3);
    EXPECT_DOUBLE_EQ(p[2].end, 12.0);
    EXPECT_DOUBLE_EQ(p[2].rate, 1.5);
}

// An interval without impacts is no certain zero; a frame that skips intervals closes each; a
// new measurement (Reset) starts from none, and a count of an older run is ignored.
TEST(RateHistory, EmptyAndSkippedIntervalsAndANewRun) {
    RateHistory rates(5.0);
    rates.Add(1.0, 0);
    rates.Add(16.0, 4);
    std::vector<RatePoint> p = rates.Points();
    ASSERT_EQ(p.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p[i].impacts, 0);
        EXPECT_EQ(p[i].low, 0.0);
        EXPECT_DOUBLE_EQ(p[i].high, 0.2);
    }
    EXPECT_EQ(p[3].impacts, 4);
    rates.Add(17.0, 3);  // fewer than before: not of this run
    EXPECT_EQ(rates.Points().back().impacts, 4);
    rates.Reset();
    EXPECT_TRUE(rates.Points().empty());
    rates.Add(0.5, 1);
    p = rates.Points();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_DOUBLE_EQ(p[0].rate, 2.0);
}

}  // namespace
