// Splits a measurement into intervals of equal length of sample time: interval k holds the frames
// whose sample time t has k·length <= t < (k+1)·length. The last interval ends at the last frame's
// time (the live time), like the readout's time; when that leaves it shorter than StubLength (a
// run stopped just past a whole number of intervals), it joins the interval before, if that one
// had frames: a stub of a frame or two is no rate. So that it can, an interval with frames is
// handed over once the next has reached StubLength (or at the end): at most a second late, which
// is what a kill may lose. An interval's rate is taken over the time its frames observed: frames
// × the frame period where the source tells it, so that the last interval, which ends at its last
// frame's start, and frames lost in an interval do not bend it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

struct IntervalRow {
    double start = 0.0;
    double end = 0.0;
    std::int64_t frames = 0;
    std::int64_t impacts = 0;
    double observed = 0.0;  // seconds its frames observed: frames × period, else end - start
};

// An interval's rate and its sigma over its observed time; none for an interval without a frame
// or of no length (0 ± 0 would claim a measurement).
struct IntervalRate {
    double rate = 0.0;
    double sigma = 0.0;
};
std::optional<IntervalRate> RateOf(const IntervalRow& row);

class IntervalCounter {
public:
    // More empty intervals than this in a row are handed over as one row spanning them.
    static constexpr std::int64_t kLongestGap = 1000;

    // A last interval shorter than this joins the one before: a tenth of the length, at most a
    // second.
    static double StubLength(double length) { return std::min(length / 10.0, 1.0); }

    using Sink = std::function<void(const IntervalRow&)>;

    // `length` > 0 seconds; every completed interval goes to `sink`, intervals without frames too
    // (but see kLongestGap). `framePeriod` 0: the source tells no frame rate.
    IntervalCounter(double length, Sink sink, double framePeriod = 0.0);

    // Frames in order of sample time; a frame earlier than the open interval counts in it.
    void AddFrame(double sampleTime, std::int64_t impacts);

    // The time of a frame that came but is not counted (a light leak): the intervals up to it
    // are handed over, and the last one ends no earlier than it; it adds no frame.
    void PassTime(double sampleTime);

    // The frame period the rows' observed time is taken at, from the next row handed over on.
    void SetFramePeriod(double framePeriod) { m_framePeriod = framePeriod; }

    // Hands over the open interval, ending at the last frame's time. Nothing before the first
    // frame.
    void Finish();

private:
    void Hand(IntervalRow row);
    // A completed interval: held back when it had frames (the next may join it), after the one
    // held before it.
    void Complete(const IntervalRow& row);
    void HandHeld();
    void MoveTo(double sampleTime);  // opens the interval of `sampleTime`

    double m_length;
    double m_framePeriod;
    Sink m_sink;
    bool m_any = false;
    std::int64_t m_index = 0;  // of the open interval
    double m_lastTime = 0.0;
    IntervalRow m_open;
    std::optional<IntervalRow> m_held;  // the interval before the open one, with frames
};
