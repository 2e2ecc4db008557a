// The activity over a measurement, interval by interval, for the "Verlauf" window: the impacts
// counted in each interval of the measurement's time divided by its length, with the Poisson
// error of the count (√n, and 1 for an interval without impacts, so that an empty interval is no
// certain zero). Fed from the count and the elapsed time after each analysed frame; the impacts
// of a frame belong to the interval that holds the frame's time. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

struct RatePoint {
    double start = 0, end = 0;  // seconds of measurement time; the last interval may be short
    std::int64_t impacts = 0;
    double rate = 0, low = 0, high = 0;  // impacts per second, ± one standard error
};

class RateHistory {
public:
    explicit RateHistory(double intervalSeconds = 5.0) : m_interval(intervalSeconds) {}

    // Forgets every interval: a new measurement begins.
    void Reset();
    // The count since Start after a frame of time `elapsed` (seconds since Start).
    void Add(double elapsed, std::int64_t count);
    // The closed intervals, then the one in progress if any time of it has passed.
    std::vector<RatePoint> Points() const;
    double Interval() const { return m_interval; }

private:
    static RatePoint Point(double start, double end, std::int64_t impacts);
    double m_interval;
    std::vector<RatePoint> m_closed;
    std::int64_t m_countAtStart = 0;  // the count when the current interval began
    std::int64_t m_count = 0;
    double m_elapsed = 0;
};
