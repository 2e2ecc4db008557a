/*
 * Counts whole numbers in bins a power of ten wide and re-sums these into the layout wanted later.
 * SpanCounts keeps one window and merges its bins tenfold when the values outgrow it; ZeroCounts
 * picks a resolution for each value and never merges. Both pass kept bins to AddToLayout as a
 * start and a count, so a kept bin goes whole into one layout bin.
 */
#include "count/plots/running_counts.h"

#include <algorithm>
#include <cmath>

namespace {

// Plain division truncates towards zero and would put -3 and 3 in the same bin of width 10. Here
// -3 / 10 gives 0 with a remainder and differing signs, so the result is -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Adds `count` of the values from `start` on (a bin `resolution` wide) to the layout's bin that
// holds them, or to `beyond` past the layout: exactly when `resolution` divides the layout's
// first and width, else by where the kept bin starts.
void AddToLayout(const BinLayout& layout, std::int64_t start, std::int64_t count,
                 std::vector<std::int64_t>& counts, std::int64_t* beyond) {
    const std::int64_t bin = FloorDiv(start - layout.first, layout.width);
    if (bin >= 0 && bin < layout.bins)
        counts[static_cast<std::size_t>(bin)] += count;
    else if (beyond != nullptr)
        *beyond += count;
}

constexpr std::int64_t kLargestPowerOfTen = 1'000'000'000'000'000'000;

}  // namespace

void SpanCounts::Add(std::int64_t value) {
    if (m_total == 0) {
        m_low = m_high = value;
        m_firstBin = FloorDiv(value, m_resolution);
        m_counts.assign(1, 0);
    }
    ++m_total;
    m_low = std::min(m_low, value);
    m_high = std::max(m_high, value);
    // Widening comes before the value's bin is worked out, because Coarsen changes both the
    // resolution and m_firstBin. Values 0 and 5000 span 5001 bins at width 1 but 501 at width 10,
    // so one step is enough.
    while (FloorDiv(m_high, m_resolution) - FloorDiv(m_low, m_resolution) + 1 > kRunningBins)
        Coarsen();
    const std::int64_t bin = FloorDiv(value, m_resolution);
    // A value below the window shifts the existing counts up, keeping m_counts[0] at m_firstBin.
    if (bin < m_firstBin) {
        m_counts.insert(m_counts.begin(), static_cast<std::size_t>(m_firstBin - bin), 0);
        m_firstBin = bin;
    }
    const auto at = static_cast<std::size_t>(bin - m_firstBin);
    if (at >= m_counts.size()) m_counts.resize(at + 1, 0);
    ++m_counts[at];
}

void SpanCounts::Coarsen() {
    // At this width all 64-bit values span at most 20 bins, so the loop in Add has already ended;
    // another tenfold would overflow.
    if (m_resolution >= kLargestPowerOfTen) return;
    const std::int64_t first = FloorDiv(m_firstBin, 10);
    std::vector<std::int64_t> coarse;
    for (std::size_t i = 0; i < m_counts.size(); ++i) {
        // Flooring the old index by 10 gives the same bin as flooring the value by the wider
        // width, so no count lands in a wrong bin.
        const auto at = static_cast<std::size_t>(
            FloorDiv(m_firstBin + static_cast<std::int64_t>(i), 10) - first);
        if (at >= coarse.size()) coarse.resize(at + 1, 0);
        coarse[at] += m_counts[i];
    }
    m_counts = std::move(coarse);
    m_firstBin = first;
    m_resolution *= 10;
}

std::vector<std::int64_t> SpanCounts::Counts(const BinLayout& layout) const {
    std::vector<std::int64_t> counts(static_cast<std::size_t>(std::max(0, layout.bins)), 0);
    for (std::size_t i = 0; i < m_counts.size(); ++i)
        if (m_counts[i] > 0)
            AddToLayout(layout, (m_firstBin + static_cast<std::int64_t>(i)) * m_resolution,
                        m_counts[i], counts, nullptr);
    return counts;
}

void ZeroCounts::Add(std::int64_t value) {
    value = std::max<std::int64_t>(0, value);
    ++m_total;
    m_sum += static_cast<double>(value);
    std::size_t level = 0;
    std::int64_t resolution = 1;
    // 5000 is too large for 1024 bins of width 1, but 5000 / 10 = 500 fits, so it goes to level 1,
    // bin 500.
    while (resolution < kLargestPowerOfTen && value / resolution >= kRunningBins) {
        ++level;
        resolution *= 10;
    }
    if (m_levels.size() <= level) m_levels.resize(level + 1);
    std::vector<std::int64_t>& bins = m_levels[level];
    const auto at = static_cast<std::size_t>(std::min(value / resolution, kRunningBins - 1));
    // Levels skipped over stay empty; Counts still steps its resolution past them.
    if (bins.empty()) bins.assign(static_cast<std::size_t>(kRunningBins), 0);
    ++bins[at];
}

std::vector<std::int64_t> ZeroCounts::Counts(const BinLayout& layout, std::int64_t& beyond) const {
    std::vector<std::int64_t> counts(static_cast<std::size_t>(std::max(0, layout.bins)), 0);
    beyond = 0;
    std::int64_t resolution = 1;
    for (const std::vector<std::int64_t>& bins : m_levels) {
        for (std::size_t i = 0; i < bins.size(); ++i)
            if (bins[i] > 0)
                AddToLayout(layout, static_cast<std::int64_t>(i) * resolution, bins[i], counts,
                            &beyond);
        resolution *= 10;
    }
    return counts;
}

std::int64_t RoundWidthUp(double value, std::int64_t multiple) {
    // The upper bound keeps the result within 64 bits.
    value = std::clamp(value, 1.0, 1e18);
    double power = 1.0;
    while (power * 10.0 <= value) power *= 10.0;
    // A hair below the digit: 3 · 10 computed as 30.000000000000004 stays 30.
    const double digit = std::ceil(value / power - 1e-9);
    auto width = static_cast<std::int64_t>(digit * power);
    multiple = std::max<std::int64_t>(1, multiple);
    // With a multiple of 100, 23 first becomes 30, then 100.
    width = std::max(width, multiple);
    return (width + multiple - 1) / multiple * multiple;
}
