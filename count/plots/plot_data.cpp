/*
 * Turns a run into the numbers its plots draw. PlotGatherer takes the frames one by one, counting
 * gaps and sizes as integers, and its Finish bins them once their scale is known. Histograms of
 * gaps are set beside a Poisson model at PlotRate, while those of sizes share edges between
 * shapes. BinMap and NiceTicks work on their own, and PlotDataJson writes out the finished
 * PlotData, deriving the rate points from its intervals.
 */
#include "count/plots/plot_data.h"

#include <algorithm>
#include <cmath>

#include "count/files/number_text.h"
#include "count/files/utf8_text.h"
#include "count/statistics/statistics.h"

namespace {

constexpr int kMaxGapBins = 80;
// The share of a normal within ±1σ.
constexpr double kOneSigma = 0.682689492137086;

nlohmann::ordered_json HistogramJson(const Histogram& h) {
    nlohmann::ordered_json json;
    json["edges"] = h.edges;
    json["counts"] = h.counts;
    if (!h.expected.empty()) json["expected"] = h.expected;
    json["beyond"] = h.beyond;
    return json;
}

// The gaps (in frames of `framePeriod` > 0, else microseconds) in bins of their scale, against
// the model of a Poisson source of `rate`.
Histogram GapHistogram(const ZeroCounts& gaps, double framePeriod, double rate) {
    Histogram h;
    if (gaps.Total() < 1) return h;
    const double all = static_cast<double>(gaps.Total());
    // The length of one unit of the counted gaps; it turns bin widths into seconds for the edges.
    const double unit = framePeriod > 0.0 ? framePeriod : 1e-6;  // seconds
    const double mean = rate > 0.0 ? 1.0 / rate : gaps.Sum() * unit / all;
    BinLayout layout;
    double first;  // seconds
    double span;
    if (framePeriod > 0.0) {
        // Times come in whole frames: each bin holds some of them, centred on its frames.
        layout.width = RoundWidthUp(std::max(1.0, std::round(mean / (8.0 * framePeriod))));
        // Half a frame early, so that whole frames never fall on an edge: at a width of 2 the
        // first bin runs from -0.5 to 1.5 frames and holds gaps of 0 and 1.
        first = -framePeriod / 2.0;
        // Up to 5 mean gaps, and at high rates at least a few frames, where the model still
        // falls.
        span = std::max(5.0 * mean, 4.0 * framePeriod);
    } else {
        // At 100 impacts per second the mean gap is 10 ms, so the width before rounding is 1250
        // microseconds.
        layout.width = RoundWidthUp(mean / 8.0 / unit);
        first = 0.0;
        span = 5.0 * mean;
    }
    const double width = static_cast<double>(layout.width) * unit;
    // The 1e-9 keeps a quotient such as 40.0000000001 from adding an empty bin. Where the clamp
    // cuts the span short, the longer gaps go to `beyond`.
    layout.bins =
        std::clamp(static_cast<int>(std::ceil((span - first) / width - 1e-9)), 1, kMaxGapBins);
    for (int i = 0; i <= layout.bins; ++i) h.edges.push_back(first + i * width);
    h.counts = gaps.Counts(layout, h.beyond);
    if (rate > 0.0 && framePeriod > 0.0) {
        // Impacts counted in whole frames: a frame holds a Poisson number of them, mean x, so
        // of the gaps a share 1 - (1 - e^-x)/x is 0 (the others of its frame), and m >= 1
        // frames with (1 - e^-x)²/x · e^(-x(m-1)). At a few impacts a frame that is far from
        // the exponential of the times themselves.
        const double x = rate * framePeriod;
        // expm1 keeps the digits that 1 - e^-x would lose at small x.
        const double hit = -std::expm1(-x);   // the chance that a frame holds an impact
        // A bin's share is the difference of two such tails. At x = 1 the tails from 0, 1 and 2
        // frames are 1, 0.632 and 0.233, so gaps of 0 get 0.368 and gaps of 1 get 0.400.
        const auto atLeast = [&](double m) {  // the share of gaps of m frames or more
            return m <= 0.0 ? 1.0 : hit / x * std::exp(-x * (m - 1.0));
        };
        const auto frames = static_cast<double>(layout.width);
        for (int i = 0; i < layout.bins; ++i)
            h.expected.push_back(all * (atLeast(i * frames) - atLeast((i + 1) * frames)));
    } else if (rate > 0.0) {
        // The exponential's tail at the left edge less that at the right; the edges are in
        // seconds, as the rate needs.
        for (int i = 0; i < layout.bins; ++i)
            h.expected.push_back(all *
                                 (std::exp(-rate * h.edges[i]) - std::exp(-rate * h.edges[i + 1])));
    }
    return h;
}

std::int64_t FloorTo(std::int64_t value, std::int64_t multiple) {
    // Integer division truncates towards zero, so a negative value with a remainder needs one step
    // more: -7 by 5 gives -10, while -10 stays.
    const std::int64_t q = value / multiple;
    return (value % multiple != 0 && value < 0 ? q - 1 : q) * multiple;
}

// One size of every shape's impacts in bins that all shapes share.
std::map<std::string, Histogram> SizeHistograms(
    const std::map<ImpactShape, const SpanCounts*>& shapes) {
    std::map<std::string, Histogram> histograms;
    // Null until the first shape with values, which sets the range instead of widening the initial
    // 0 to 0. Shapes without values are left out of the range and of the result.
    const SpanCounts* any = nullptr;
    std::int64_t low = 0, high = 0, resolution = 1;
    for (const auto& [shape, counts] : shapes) {
        if (counts->Total() == 0) continue;
        low = any ? std::min(low, counts->Low()) : counts->Low();
        high = any ? std::max(high, counts->High()) : counts->High();
        resolution = std::max(resolution, counts->Resolution());
        any = counts;
    }
    if (any == nullptr) return histograms;
    BinLayout layout;
    const auto span = static_cast<double>(high - low + 1);
    layout.width = RoundWidthUp(span / kSizeHistogramBins, resolution);
    // Starting on a multiple of the coarsest resolution can put the first edge below the least
    // value: 7 at a resolution of 4 starts at 4.
    layout.first = FloorTo(low, resolution);
    // Rounded up so that the last bin reaches `high`: from 4 to 23 at a width of 5 gives 4 bins.
    // The lowered start can add a bin.
    layout.bins = static_cast<int>((high + 1 - layout.first + layout.width - 1) / layout.width);
    Histogram empty;
    // Edges lie half a unit below whole numbers, so no value falls on one: at a width of 1 the
    // value 10 lies between 9.5 and 10.5.
    for (int i = 0; i <= layout.bins; ++i)
        empty.edges.push_back(static_cast<double>(layout.first) - 0.5 +
                              static_cast<double>(i) * static_cast<double>(layout.width));
    for (const auto& [shape, counts] : shapes) {
        if (counts->Total() == 0) continue;
        Histogram& h = histograms.emplace(ImpactShapeName(shape), empty).first->second;
        h.counts = counts->Counts(layout);
    }
    return histograms;
}

}  // namespace

std::vector<RatePoint> RatePoints(const std::vector<IntervalRow>& intervals) {
    std::vector<RatePoint> points;
    for (const IntervalRow& row : intervals) {
        // Written as a negation so that a NaN time is skipped too; what remains can be divided by.
        if (row.frames <= 0 || !(row.observed > 0.0)) continue;
        const double n = static_cast<double>(row.impacts);
        // The interval is one of counts, so its ends are divided by the observed time like the
        // rate: 4 impacts in 2 s give a rate of 2 and a sigma of 1.
        const CountInterval bar = PoissonCountInterval(row.impacts, kOneSigma);
        points.push_back({row.start, row.end, n / row.observed, std::sqrt(n) / row.observed,
                          row.impacts, row.observed, bar.low / row.observed,
                          bar.high / row.observed});
    }
    return points;
}

double PlotRate(const PlotData& data) {
    const double time = data.observedTime > 0.0 ? data.observedTime : data.liveTime;
    return time > 0.0 ? static_cast<double>(data.impacts) / time : 0.0;
}

BinnedMap BinMap(const CountMap& map, std::int32_t maxColumns) {
    BinnedMap binned;
    binned.width = map.width;
    binned.height = map.height;
    // Returns a map without bins, which keeps the divisions below from meeting a zero.
    if (map.width <= 0 || map.height <= 0 || maxColumns < 1) return binned;
    // Both divisions round up. With at most 64 columns, a width of 640 gives bins of 10 pixels,
    // and 641 gives bins of 11 in 59 columns.
    binned.binSize = std::max<std::int32_t>(1, (map.width + maxColumns - 1) / maxColumns);
    binned.columns = (map.width + binned.binSize - 1) / binned.binSize;
    binned.rows = (map.height + binned.binSize - 1) / binned.binSize;
    binned.counts.assign(static_cast<std::size_t>(binned.columns) * binned.rows, 0);
    for (std::int32_t y = 0; y < map.height; ++y)
        for (std::int32_t x = 0; x < map.width; ++x) {
            const std::int64_t count = map.counts[static_cast<std::size_t>(y) * map.width + x];
            if (count <= 0) continue;
            binned.counts[static_cast<std::size_t>(y / binned.binSize) * binned.columns +
                          x / binned.binSize] += count;
        }
    for (std::int64_t c : binned.counts) binned.largest = std::max(binned.largest, c);
    const std::int32_t n = binned.binSize;
    binned.perBinArea.resize(binned.counts.size());
    for (std::int32_t r = 0; r < binned.rows; ++r)
        for (std::int32_t c = 0; c < binned.columns; ++c) {
            // The part of the bin inside the frame. At a width of 641 and bins of 11, the last
            // column covers 3 pixels across, so its counts are scaled up by 11/3.
            const double covered = static_cast<double>(std::min(n, map.width - c * n)) *
                                   static_cast<double>(std::min(n, map.height - r * n));
            const std::size_t i = static_cast<std::size_t>(r) * binned.columns + c;
            binned.perBinArea[i] = static_cast<double>(binned.counts[i]) * n * n / covered;
            binned.largestPerBinArea = std::max(binned.largestPerBinArea, binned.perBinArea[i]);
        }
    return binned;
}

AxisTicks NiceTicks(double low, double high, int most) {
    AxisTicks axis;
    if (!std::isfinite(low) || !std::isfinite(high)) return axis;
    // An empty or reversed range gets a length, since the logarithm below needs a step above 0: 5
    // to 5 becomes 5 to 10, and 0 to 0 becomes 0 to 1.
    if (!(high > low)) high = low + (low != 0.0 ? std::fabs(low) : 1.0);
    most = std::max(1, most);
    const double raw = (high - low) / most;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    // Stays when even 5 times the power is too small. For 0 to 13.4 in 8 steps, raw is 1.675 and
    // the loop stops at 2; the axis then ends at 14 with 8 ticks.
    double step = 10.0 * power;
    for (const double digit : {1.0, 2.0, 5.0})
        if (digit * power >= raw * (1.0 - 1e-9)) {
            step = digit * power;
            break;
        }
    // A hair inside each end, so that an end on a tick stays there.
    axis.low = std::floor(low / step + 1e-9) * step;
    axis.high = std::ceil(high / step - 1e-9) * step;
    axis.step = step;
    axis.ticks = static_cast<int>(std::llround((axis.high - axis.low) / step)) + 1;
    // A step of 0.2 has a logarithm of about -0.7, floored to -1: one decimal. Steps of 1 or more
    // need none. The 1e-9 guards against a power of ten whose logarithm comes out a hair low.
    axis.decimals = std::max(0, static_cast<int>(-std::floor(std::log10(step) + 1e-9)));
    return axis;
}

PlotGatherer::PlotGatherer(double intervalLength) : m_rate(intervalLength) {}

void PlotGatherer::AddFrame(double elapsed, double sampleTime, double framePeriod,
                            std::int64_t impacts, const std::vector<ImpactRecord>& records) {
    m_rate.AddFrame(elapsed, impacts, framePeriod);
    if (impacts > 0) {
        // The frame of the first impact fixes the unit for the run, and Finish reads the gaps by
        // it.
        if (!m_lastImpact) m_gapsInFrames = framePeriod > 0.0;
        if (m_lastImpact) {
            // A sample time that steps back counts as a gap of 0, never as a negative one.
            const double gap = std::max(0.0, sampleTime - *m_lastImpact);
            // 2^62 microseconds, frames: far past any run, and far from the edge of the type.
            const double units = std::min(
                m_gapsInFrames && framePeriod > 0.0 ? gap / framePeriod : gap * 1e6, 4.6e18);
            m_gaps.Add(std::llround(units));
        }
        // The others of its frame come 0 after it.
        for (std::int64_t i = 1; i < impacts; ++i) m_gaps.Add(0);
        m_lastImpact = sampleTime;
    }
    for (const ImpactRecord& r : records) {
        Sizes& sizes = m_sizes[r.shape];
        sizes.pixels.Add(r.pixels);
        sizes.greySum.Add(r.greySum);
    }
}

PlotData PlotGatherer::Finish(const std::string& title, double liveTime, double observedTime,
                              double framePeriod, BinnedMap map) const {
    PlotData data;
    data.title = title;
    data.liveTime = liveTime;
    data.observedTime = observedTime;
    data.framePeriod = framePeriod;
    // Every impact but the first adds one gap: 3 in the first frame and 2 in a later one give 2 +
    // 2 gaps, hence 5 impacts.
    data.impacts = m_gaps.Total() + (m_lastImpact ? 1 : 0);
    RateRows::Rows rate = m_rate.Finish(liveTime);
    data.intervals = std::move(rate.rows);
    data.intervalLength = rate.length;
    data.lastPartial = rate.lastPartial;
    // PlotRate reads the impacts and both times, so they must be set before this. The period is
    // passed as 0 when the gaps were counted in microseconds, even if one is known by now.
    data.gaps = GapHistogram(m_gaps, m_gapsInFrames ? framePeriod : 0.0, PlotRate(data));
    data.map = std::move(map);
    // Pointers into m_sizes, to bin the counts without copying them; they are used only within
    // this call.
    std::map<ImpactShape, const SpanCounts*> pixels, greySums;
    for (const auto& [shape, sizes] : m_sizes) {
        pixels[shape] = &sizes.pixels;
        greySums[shape] = &sizes.greySum;
    }
    // Binned apart from the grey sums, so each quantity gets a range of its own.
    data.pixels = SizeHistograms(pixels);
    data.greySums = SizeHistograms(greySums);
    return data;
}

nlohmann::ordered_json PlotDataJson(const PlotData& data) {
    nlohmann::ordered_json json;
    json["title"] = ValidUtf8(data.title);  // a file name read as the summary reads it
    // Times to the microsecond and rates to 6 digits, as the summary and the intervals give them.
    json["live_time"] = RoundedSeconds(data.liveTime);
    if (data.observedTime > 0.0) json["observed_time"] = RoundedSeconds(data.observedTime);
    json["impacts"] = data.impacts;
    nlohmann::ordered_json points = nlohmann::ordered_json::array();
    const std::vector<RatePoint> rates = RatePoints(data.intervals);
    for (const RatePoint& p : rates) {
        points.push_back({{"start", RoundedSeconds(p.start)},
                          {"end", RoundedSeconds(p.end)},
                          {"impacts", p.impacts},
                          {"rate", RoundedRate(p.rate)},
                          {"sigma", RoundedRate(p.sigma)},
                          {"interval68", {RoundedRate(p.low), RoundedRate(p.high)}}});
        // RatePoints drops intervals that observed nothing, so the last point need not be the last
        // interval; comparing the starts keeps the mark off an earlier one.
        if (data.lastPartial && &p == &rates.back() && p.start == data.intervals.back().start)
            points.back()["partial"] = true;
    }
    json["rate"] = {{"interval_length", data.intervalLength}, {"points", points}};
    nlohmann::ordered_json gaps = HistogramJson(data.gaps);
    gaps["rate"] = RoundedRate(PlotRate(data));
    json["gaps"] = gaps;
    nlohmann::ordered_json sizes = nlohmann::ordered_json::object();
    // The first loop creates a shape's object and the second adds to it, so both histograms of a
    // shape end up together.
    for (const auto& [shape, h] : data.pixels) sizes[shape]["pixels"] = HistogramJson(h);
    for (const auto& [shape, h] : data.greySums) sizes[shape]["grey_sum"] = HistogramJson(h);
    json["sizes"] = sizes;
    const BinnedMap& map = data.map;
    json["map"] = {{"bin_size", map.binSize}, {"columns", map.columns},
                   {"rows", map.rows},        {"largest", map.largest},
                   {"counts", map.counts},    {"per_bin_area", map.perBinArea}};
    return json;
}
