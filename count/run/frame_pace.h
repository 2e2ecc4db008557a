// The pace at which a source delivers its frames, from the gaps between their sample times. A
// camera's caps tell one frame rate, but a covered webcam in the dark often exposes each frame
// longer and delivers far fewer (30 fps announced, 7.5 delivered): its gaps of 4 periods are no
// frames dropped, and its frames each observed 4 periods. A source with hardly a gap as short as
// its period (under 5 % of them below 1.4 periods) is taken at the pace most of its gaps keep;
// a source losing frames at its told pace, even most of them at random, still has many gaps of
// one period, and keeps the period it tells, unless those are plainly longer (2 %) than it.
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
    // Fewer gaps tell no pace. Gaps in the first bins are as short as the told period (up to
    // 1.375 of it); so many of them keep it.
    static constexpr std::int64_t kFewestGaps = 5;
    static constexpr int kShortBins = 6;
    static constexpr double kMostShortShare = 0.05;
    static constexpr double kPlainlyOther = 0.02;  // of the period told

    double m_nominal;
    std::int64_t m_gaps = 0;
    std::int64_t m_droppedAtNominal = 0;
    std::array<std::int64_t, kBins> m_counts{};
    std::array<double, kBins> m_sums{};
};
