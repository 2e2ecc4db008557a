// Splits a measurement into intervals of equal length of sample time: interval k holds the frames
// whose sample time t has k·length <= t < (k+1)·length. The last interval ends at the last frame's
// time (the live time), like the readout's time.
#pragma once

#include <cstdint>
#include <functional>

struct IntervalRow {
    double start = 0.0;
    double end = 0.0;
    std::int64_t frames = 0;
    std::int64_t impacts = 0;
};

class IntervalCounter {
public:
    // More empty intervals than this in a row are handed over as one row spanning them.
    static constexpr std::int64_t kLongestGap = 1000;

    using Sink = std::function<void(const IntervalRow&)>;

    // `length` > 0 seconds; every completed interval goes to `sink`, intervals without frames too
    // (but see kLongestGap).
    IntervalCounter(double length, Sink sink);

    // Frames in order of sample time; a frame earlier than the open interval counts in it.
    void AddFrame(double sampleTime, std::int64_t impacts);

    // Hands over the open interval, ending at the last frame's time. Nothing before the first
    // frame.
    void Finish();

private:
    double m_length;
    Sink m_sink;
    bool m_any = false;
    std::int64_t m_index = 0;  // of the open interval
    double m_lastTime = 0.0;
    IntervalRow m_open;
};
