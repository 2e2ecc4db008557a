#include "count/plots/rate_rows.h"

#include <algorithm>
#include <cmath>

namespace {

// 1, 2 or 5 times a power of ten, at least `value`.
double NiceAtLeast(double value) {
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0})
        if (step * power >= value * (1 - 1e-12)) return step * power;
    return 10.0 * power;
}

// Without a length asked for, the intervals start at a microsecond: any length chosen at the end
// is a whole number of them, however short the run.
constexpr double kFinestLength = 1e-6;

std::int64_t Group(std::int64_t index, std::int64_t factor) {
    return index >= 0 ? index / factor : -((-index + factor - 1) / factor);
}

}  // namespace

double NiceIntervalLength(double liveTime) {
    if (!(liveTime > 0.0) || !std::isfinite(liveTime)) return 1.0;
    return NiceAtLeast(liveTime / 25.0);
}

RateRows::RateRows(double length)
    : m_asked(length > 0.0), m_length(length > 0.0 ? length : kFinestLength) {}

void RateRows::AddFrame(double time, std::int64_t impacts, double framePeriod) {
    const double position = std::floor(time / m_length);
    // A time beyond what an index holds (or not a number) stays in the last interval.
    std::int64_t index = position >= 0.0 && position < 9e15 ? static_cast<std::int64_t>(position)
                         : m_bins.empty()                   ? 0
                                                            : m_bins.back().index;
    if (!m_bins.empty() && index < m_bins.back().index) index = m_bins.back().index;
    if (m_bins.empty() || index > m_bins.back().index) m_bins.push_back(Bin{index, 0, 0, 0.0});
    Bin& bin = m_bins.back();
    ++bin.frames;
    bin.impacts += impacts;
    bin.period = framePeriod;
    if (time > m_lastTime) m_lastTime = time;
    if (m_bins.size() > kMostRows) Coarsen();
}

void RateRows::Coarsen() {
    std::vector<Bin> coarse;
    for (const Bin& bin : m_bins) {
        const std::int64_t index = Group(bin.index, 10);
        if (coarse.empty() || coarse.back().index != index) coarse.push_back(Bin{index, 0, 0, 0.0});
        coarse.back().frames += bin.frames;
        coarse.back().impacts += bin.impacts;
        coarse.back().period = bin.period;
    }
    m_bins = std::move(coarse);
    m_length *= 10.0;
}

RateRows::Rows RateRows::Finish(double liveTime) const {
    Rows result;
    double length = m_length;
    if (!m_asked) length = std::max(NiceIntervalLength(liveTime), m_length);
    const std::int64_t factor = std::max<std::int64_t>(1, std::llround(length / m_length));
    length = m_length * static_cast<double>(factor);
    result.length = length;
    std::vector<Bin> groups;
    for (const Bin& bin : m_bins) {
        const std::int64_t index = Group(bin.index, factor);
        if (groups.empty() || groups.back().index != index) groups.push_back(Bin{index, 0, 0, 0.0});
        groups.back().frames += bin.frames;
        groups.back().impacts += bin.impacts;
        groups.back().period = bin.period;
    }
    // The last interval ends at the last frame; a stub of it (a run stopped just past a whole
    // number of intervals) joins the one before where that saw frames, as the intervals file's
    // does; one that can't (or, past a second, is not held back for it) is marked.
    if (groups.size() >= 2) {
        const Bin& last = groups.back();
        const double start = static_cast<double>(last.index) * length;
        const Bin& before = groups[groups.size() - 2];
        const double span = std::max(m_lastTime, start) - start;
        if (span < IntervalCounter::StubLength(length) && before.index == last.index - 1) {
            Bin joined = before;
            joined.frames += last.frames;
            joined.impacts += last.impacts;
            joined.period = last.period;
            groups.pop_back();
            groups.back() = joined;
        } else if (span < length / 10.0) {
            result.lastPartial = true;
        }
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const Bin& g = groups[i];
        IntervalRow row;
        row.start = static_cast<double>(g.index) * length;
        row.end = i + 1 < groups.size() ? static_cast<double>(g.index + 1) * length
                                        : std::max(m_lastTime, row.start);
        row.frames = g.frames;
        row.impacts = g.impacts;
        row.observed =
            g.period > 0.0 ? static_cast<double>(g.frames) * g.period : row.end - row.start;
        result.rows.push_back(row);
    }
    return result;
}
