// Where a run's completed intervals go besides its intervals file: a station's store and broker.
#pragma once

#include "count/files/utc_time.h"
#include "count/statistics/intervals.h"

class IntervalReceiver {
public:
    // One completed interval with the clock at its start and end. Called on the thread that
    // commits frames, in the order of the intervals: it must not wait.
    virtual void Interval(const IntervalRow& row, UtcTime start, UtcTime end) = 0;

protected:
    ~IntervalReceiver() = default;
};
