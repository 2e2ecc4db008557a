// Histograms of whole numbers gathered while a run goes, in memory that does not grow with it:
// the values are counted in bins of a power of ten wide, so that at the end of the run any bins
// whose width and start are multiples of that power can be summed from them, whatever the run's
// values turned out to be. Any thread, one at a time.
#pragma once

#include <cstdint>
#include <vector>

// The largest number of bins either kind keeps at one resolution.
constexpr std::int64_t kRunningBins = 1024;

// Bins that are `width` wide from `first`: bin i holds first + i·width up to, not including,
// first + (i + 1)·width.
struct BinLayout {
    std::int64_t first = 0;
    std::int64_t width = 1;
    int bins = 0;
};

// Values spread anywhere (the impacts' pixels, their grey sums): one window of at most
// kRunningBins bins that span the values seen, made ten times wider whenever the values span
// more. Needed bins at least a tenth as wide as the values' span are always at hand.
class SpanCounts {
public:
    void Add(std::int64_t value);

    std::int64_t Total() const { return m_total; }
    std::int64_t Low() const { return m_low; }    // with Total() > 0
    std::int64_t High() const { return m_high; }  // with Total() > 0
    // The width of the bins kept (a power of ten): layouts ask for multiples of it.
    std::int64_t Resolution() const { return m_resolution; }

    // The values in each bin of `layout`, whose first and width are multiples of Resolution().
    std::vector<std::int64_t> Counts(const BinLayout& layout) const;

private:
    void Coarsen();

    std::int64_t m_total = 0;
    std::int64_t m_low = 0, m_high = 0;
    std::int64_t m_resolution = 1;
    std::int64_t m_firstBin = 0;         // the index, at m_resolution, of m_counts[0]
    std::vector<std::int64_t> m_counts;  // at most kRunningBins
};

// Values from 0 up that come mostly small and now and then far larger (times between impacts:
// a stalled camera makes one gap of hours among gaps of frames): each value counted in the finest
// of the resolutions 1, 10, 100, ... whose kRunningBins bins reach it. A layout from 0 whose last
// bin ends within 1000 bins of the largest power of ten that its width is a multiple of is summed
// exactly; values beyond it are counted as such.
class ZeroCounts {
public:
    void Add(std::int64_t value);  // negative values count as 0

    std::int64_t Total() const { return m_total; }
    double Sum() const { return m_sum; }

    // The values in each bin of `layout` (first 0), and in `beyond` those past its last bin.
    std::vector<std::int64_t> Counts(const BinLayout& layout, std::int64_t& beyond) const;

private:
    std::int64_t m_total = 0;
    double m_sum = 0.0;
    // Level j: values from kRunningBins·10^(j-1) (0 for j = 0) below kRunningBins·10^j, in
    // bins of 10^j; made at its first value.
    std::vector<std::vector<std::int64_t>> m_levels;
};

// `value` (> 0) rounded up to one significant digit and to a multiple of `multiple` (a power of
// ten): 23 → 30, 7 → 7, 1234 → 2000.
std::int64_t RoundWidthUp(double value, std::int64_t multiple = 1);
