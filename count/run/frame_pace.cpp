#include "count/run/frame_pace.h"

#include <algorithm>
#include <cmath>

void FramePace::AddGap(double seconds) {
    if (!std::isfinite(seconds)) return;
    const double periods = std::max(0.0, seconds / m_nominal);
    const double missing = std::round(periods);
    if (missing > 1.0 && missing < 1e15)
        m_droppedAtNominal += static_cast<std::int64_t>(missing) - 1;
    const double step = std::round(periods * kStepsPerPeriod);
    const int bin = step < kBins - 1 ? static_cast<int>(step) : kBins - 1;
    ++m_counts[static_cast<std::size_t>(bin)];
    m_sums[static_cast<std::size_t>(bin)] += seconds;
    ++m_gaps;
}

double FramePace::Period() const {
    if (m_gaps < kFewestGaps) return m_nominal;
    // A source at its told pace gives gaps of one period, however many frames it loses at
    // random; one at a slower pace gives hardly any. Gaps of about one period keep the period
    // told unless they are plainly longer (25 fps delivered on caps of 30).
    std::int64_t quick = 0;
    double quickSum = 0.0;
    for (int b = 0; b < kShortBins; ++b) {
        quick += m_counts[b];
        quickSum += m_sums[b];
    }
    if (static_cast<double>(quick) >= kMostShortShare * static_cast<double>(m_gaps)) {
        const double kept = quickSum / static_cast<double>(quick);
        return std::fabs(kept - m_nominal) > kPlainlyOther * m_nominal ? kept : m_nominal;
    }
    // Its pace: the length most gaps have, give or take a quarter period (timestamps jitter).
    std::int64_t most = 0;
    double sum = 0.0;
    for (int b = kShortBins + 1; b + 1 < kBins - 1; ++b) {
        const std::int64_t n = m_counts[b - 1] + m_counts[b] + m_counts[b + 1];
        if (n > most) {
            most = n;
            sum = m_sums[b - 1] + m_sums[b] + m_sums[b + 1];
        }
    }
    return most > 0 ? sum / static_cast<double>(most) : m_nominal;
}

std::int64_t FramePace::Dropped() const {
    const double period = Period();
    if (period == m_nominal) return m_droppedAtNominal;
    std::int64_t dropped = 0;
    for (int b = 0; b < kBins; ++b) {
        if (m_counts[b] == 0) continue;
        const double gaps = std::round(m_sums[b] / static_cast<double>(m_counts[b]) / period);
        if (gaps > 1.0 && gaps < 1e15)
            dropped += m_counts[b] * (static_cast<std::int64_t>(gaps) - 1);
    }
    return dropped;
}
