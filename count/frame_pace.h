// The pace at which a source delivers its frames, from the gaps between their sample times. A
// camera's caps tell one frame rate, but a covered webcam in the dark often exposes each frame
// longer and delivers far fewer (30 fps announced, 7.5 delivered): its gaps of 4 periods are no
// frames dropped, and its frames each observed 4 periods. A source that keeps nearly all its
// gaps at one length of 1.5 periods or more is taken at that pace; anything else (frames lost
// now and then, or most of them at random) at the period it tells.
//
// Threads: none of its own; the caller guards it.
#pragma once

#include <array>
#include <cstdint>

class FramePace {
public:
    // `nominal` > 0: the frame period the source tells, seconds.
    explicit FramePace(double nominal) : m_nominal(nominal) {}

    // The gap between the sample times of two consecutive delivered frames.
    void AddGap(double seconds);

    // The source's period: the one it keeps, or the one it tells.
    double Period() const;
    // Frames missing in the gaps, at Period().
    std::int64_t Dropped() const;

private:
    static constexpr int kStepsPerPeriod = 4;  // the gaps' bins, in quarters of the nominal period
    static constexpr int kBins = 64 * kStepsPerPeriod + 1;  // the last: longer gaps
    // Fewer gaps tell no pace; so many that one length is nearly all of them.
    static constexpr std::int64_t kFewestGaps = 5;
    static constexpr double kShareOfOneLength = 0.9;

    double m_nominal;
    std::int64_t m_gaps = 0;
    std::int64_t m_droppedAtNominal = 0;
    std::array<std::int64_t, kBins> m_counts{};
    std::array<double, kBins> m_sums{};
};
