// The rate plot's intervals, gathered while the run goes in memory that does not grow with its
// length. The frames are counted as an IntervalCounter counts them (interval k holds the frames of
// k·length <= t < (k+1)·length, the last ends at the last frame, and when shorter than
// IntervalCounter::StubLength it joins the one before), but only intervals that observed a frame
// are kept, and when more than kMostRows of them would be, ten at a time become one ten times as
// long. Without a length asked for, the length is chosen at the end (NiceIntervalLength) from
// intervals of a power of ten seconds short enough to make it. Any thread, one at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "count/statistics/intervals.h"

// An interval length for the rate plot when none was asked for: 1, 2 or 5 times a power of ten
// seconds, giving 10 to 25 intervals over the live time.
double NiceIntervalLength(double liveTime);

class RateRows {
public:
    static constexpr std::size_t kMostRows = 10000;

    // `length` > 0: the intervals asked for, seconds; 0: chosen at the end.
    explicit RateRows(double length);

    // Frames in order of time; a frame earlier than the last interval counts in it.
    // `framePeriod` > 0: what the frame observed; 0: not told (an interval then observed its
    // span).
    void AddFrame(double time, std::int64_t impacts, double framePeriod);

    struct Rows {
        std::vector<IntervalRow> rows;  // those that observed a frame, in order
        double length = 0.0;
        // The last row is shorter than a tenth of the length and did not join the one before
        // (that saw no frame, or the stub is longer than a second).
        bool lastPartial = false;
    };
    // The rows of the run so far, for a live time of `liveTime` (with no length asked for).
    Rows Finish(double liveTime) const;

    std::size_t Kept() const { return m_bins.size(); }

private:
    struct Bin {
        std::int64_t index = 0;  // at m_length
        std::int64_t frames = 0;
        std::int64_t impacts = 0;
        double period = 0.0;  // what its frames observed each, the last one's: 0, not told
    };
    void Coarsen();

    bool m_asked;
    double m_length;
    double m_lastTime = 0.0;
    std::vector<Bin> m_bins;
};
