#include "count/plots/plot_data.h"

#include <algorithm>
#include <cmath>

#include "count/files/utf8_text.h"
#include "count/statistics/statistics.h"

namespace {

constexpr int kMaxGapBins = 80;
// The share of a normal within ±1σ.
constexpr double kOneSigma = 0.682689492137086;

// 1, 2 or 5 times a power of ten, at least `value`.
double NiceAtLeast(double value) {
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0})
        if (step * power >= value * (1 - 1e-12)) return step * power;
    return 10.0 * power;
}

nlohmann::ordered_json HistogramJson(const Histogram& h) {
    nlohmann::ordered_json json;
    json["edges"] = h.edges;
    json["counts"] = h.counts;
    if (!h.expected.empty()) json["expected"] = h.expected;
    json["beyond"] = h.beyond;
    return json;
}

}  // namespace

std::vector<RatePoint> RatePoints(const std::vector<IntervalRow>& intervals) {
    std::vector<RatePoint> points;
    for (const IntervalRow& row : intervals) {
        if (row.frames <= 0 || !(row.observed > 0.0)) continue;
        const double n = static_cast<double>(row.impacts);
        const CountInterval bar = PoissonCountInterval(row.impacts, kOneSigma);
        points.push_back({row.start, row.end, n / row.observed, std::sqrt(n) / row.observed,
                          row.impacts, row.observed, bar.low / row.observed,
                          bar.high / row.observed});
    }
    return points;
}

double PlotRate(const PlotData& data) {
    const double time = data.observedTime > 0.0 ? data.observedTime : data.liveTime;
    return time > 0.0 ? static_cast<double>(data.impactTimes.size()) / time : 0.0;
}

Histogram GapHistogram(const std::vector<double>& impactTimes, double framePeriod, double rate) {
    Histogram h;
    if (impactTimes.size() < 2) return h;
    std::vector<double> gaps;
    gaps.reserve(impactTimes.size() - 1);
    for (std::size_t i = 1; i < impactTimes.size(); ++i)
        gaps.push_back(std::max(0.0, impactTimes[i] - impactTimes[i - 1]));
    double mean = rate > 0.0 ? 1.0 / rate : 0.0;
    if (!(mean > 0.0)) {
        for (double g : gaps) mean += g;
        mean /= static_cast<double>(gaps.size());
    }
    double width, first;
    if (framePeriod > 0.0) {
        // Times come in whole frames: each bin holds some of them, centred on its frames.
        width = framePeriod * std::max(1.0, std::round(mean / (8.0 * framePeriod)));
        first = -framePeriod / 2.0;
    } else {
        width = mean > 0.0 ? NiceAtLeast(mean / 8.0) : 1.0;
        first = 0.0;
    }
    // Up to 5 mean gaps, and at high rates at least a few frames, where the model still falls.
    const double span = framePeriod > 0.0 ? std::max(5.0 * mean, 4.0 * framePeriod) : 5.0 * mean;
    const int bins =
        std::clamp(static_cast<int>(std::ceil((span - first) / width)), 1, kMaxGapBins);
    for (int i = 0; i <= bins; ++i) h.edges.push_back(first + i * width);
    h.counts.assign(static_cast<std::size_t>(bins), 0);
    for (double g : gaps) {
        const auto bin = static_cast<long long>(std::floor((g - first) / width));
        if (bin >= 0 && bin < bins)
            ++h.counts[static_cast<std::size_t>(bin)];
        else
            ++h.beyond;
    }
    const double all = static_cast<double>(gaps.size());
    if (rate > 0.0 && framePeriod > 0.0) {
        // Impacts counted in whole frames: a frame holds a Poisson number of them, mean x, so
        // of the gaps a share 1 - (1 - e^-x)/x is 0 (the others of its frame), and m >= 1
        // frames with (1 - e^-x)²/x · e^(-x(m-1)). At a few impacts a frame that is far from
        // the exponential of the times themselves.
        const double x = rate * framePeriod;
        const double hit = -std::expm1(-x);   // the chance that a frame holds an impact
        const auto atLeast = [&](double m) {  // the share of gaps of m frames or more
            return m <= 0.0 ? 1.0 : hit / x * std::exp(-x * (m - 1.0));
        };
        const double frames = width / framePeriod;  // a whole number of them a bin
        for (int i = 0; i < bins; ++i)
            h.expected.push_back(
                all * (atLeast(std::round(i * frames)) - atLeast(std::round((i + 1) * frames))));
    } else if (rate > 0.0) {
        for (int i = 0; i < bins; ++i) {
            const double a = std::max(0.0, h.edges[i]);
            const double b = std::max(0.0, h.edges[i + 1]);
            h.expected.push_back(all * (std::exp(-rate * a) - std::exp(-rate * b)));
        }
    }
    return h;
}

std::map<std::string, Histogram> SizeHistograms(const std::vector<ImpactSize>& sizes,
                                                bool greySum) {
    std::map<std::string, Histogram> histograms;
    if (sizes.empty()) return histograms;
    const auto value = [&](const ImpactSize& s) { return greySum ? s.greySum : s.pixels; };
    double low = value(sizes.front()), high = low;
    for (const ImpactSize& s : sizes) {
        low = std::min(low, value(s));
        high = std::max(high, value(s));
    }
    const double span = high - low + 1.0;
    const double width = std::max(1.0, std::ceil(span / kSizeHistogramBins));
    const int bins = static_cast<int>(std::ceil(span / width));
    Histogram empty;
    for (int i = 0; i <= bins; ++i) empty.edges.push_back(low - 0.5 + i * width);
    empty.counts.assign(static_cast<std::size_t>(bins), 0);
    for (const ImpactSize& s : sizes) {
        Histogram& h = histograms.try_emplace(ImpactShapeName(s.shape), empty).first->second;
        const int bin =
            std::clamp(static_cast<int>(std::floor((value(s) - low + 0.5) / width)), 0, bins - 1);
        ++h.counts[static_cast<std::size_t>(bin)];
    }
    return histograms;
}

BinnedMap BinMap(const CountMap& map, std::int32_t maxColumns) {
    BinnedMap binned;
    if (map.width <= 0 || map.height <= 0 || maxColumns < 1) return binned;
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
            const double covered = static_cast<double>(std::min(n, map.width - c * n)) *
                                   static_cast<double>(std::min(n, map.height - r * n));
            const std::size_t i = static_cast<std::size_t>(r) * binned.columns + c;
            binned.perBinArea[i] = static_cast<double>(binned.counts[i]) * n * n / covered;
            binned.largestPerBinArea = std::max(binned.largestPerBinArea, binned.perBinArea[i]);
        }
    return binned;
}

double NiceIntervalLength(double liveTime) {
    if (!(liveTime > 0.0) || !std::isfinite(liveTime)) return 1.0;
    return NiceAtLeast(liveTime / 25.0);
}

nlohmann::ordered_json PlotDataJson(const PlotData& data) {
    nlohmann::ordered_json json;
    json["title"] = ValidUtf8(data.title);  // a file name read as the summary reads it
    json["live_time"] = data.liveTime;
    if (data.observedTime > 0.0) json["observed_time"] = data.observedTime;
    json["impacts"] = data.impactTimes.size();
    nlohmann::ordered_json points = nlohmann::ordered_json::array();
    for (const RatePoint& p : RatePoints(data.intervals))
        points.push_back({{"start", p.start},
                          {"end", p.end},
                          {"impacts", p.impacts},
                          {"rate", p.rate},
                          {"sigma", p.sigma},
                          {"interval68", {p.low, p.high}}});
    json["rate"] = {{"interval_length", data.intervalLength}, {"points", points}};
    const double rate = PlotRate(data);
    nlohmann::ordered_json gaps =
        HistogramJson(GapHistogram(data.impactTimes, data.framePeriod, rate));
    gaps["rate"] = rate;
    json["gaps"] = gaps;
    nlohmann::ordered_json sizes = nlohmann::ordered_json::object();
    for (const bool greySum : {false, true})
        for (const auto& [shape, h] : SizeHistograms(data.sizes, greySum))
            sizes[shape][greySum ? "grey_sum" : "pixels"] = HistogramJson(h);
    json["sizes"] = sizes;
    const BinnedMap map = BinMap(data.map, kMapColumns);
    json["map"] = {{"bin_size", map.binSize}, {"columns", map.columns},
                   {"rows", map.rows},        {"largest", map.largest},
                   {"counts", map.counts},    {"per_bin_area", map.perBinArea}};
    return json;
}
