// What the plots of a run show, worked out from the run without drawing anything: the rate per
// interval with its error bar, the times between impacts against the exponential of the measured
// rate, histograms of the impacts' sizes, and the count map in bins. The plot library draws these
// numbers (and writes them beside the pictures), so that they can be checked against the events
// and intervals files.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "count/files/impact_crops.h"
#include "count/files/png_writer.h"
#include "count/statistics/intervals.h"
#include "measure/impact_records.h"

// Bins of the size histograms, and the count map's largest number of bins across.
constexpr int kSizeHistogramBins = 20;
constexpr std::int32_t kMapColumns = 64;

// The files the plots of a run can write into their folder, each plot as PNG and SVG.
inline constexpr const char* kPlotNames[] = {"rate", "gaps", "map", "pixels", "grey_sum"};
inline constexpr const char* kPlotPages[] = {"plot-data.json", "index.html"};

// One impact's record, where the analysis keeps one: a run keeps one for every impact until its
// end, so it is kept small.
struct ImpactSize {
    ImpactShape shape = ImpactShape::Spot;
    double pixels = 0.0;
    double greySum = 0.0;
};
static_assert(sizeof(ImpactSize) <= 24, "a record an impact, kept for the whole run");

// The run as the plots need it.
struct PlotData {
    std::string title;  // "Source", "Background", ...
    std::vector<IntervalRow> intervals;
    double intervalLength = 0.0;      // seconds
    std::vector<double> impactTimes;  // each impact's sample time, in order
    double framePeriod = 0.0;         // 0: not told
    double liveTime = 0.0;
    double observedTime = 0.0;  // frames × the frame period; 0: not told
    CountMap map;
    std::vector<ImpactSize> sizes;  // empty without records per impact
    // The gallery: crops of the largest impacts, largest first, and a sample of each class.
    std::vector<ImpactCrop> largestCrops;
    std::vector<ImpactCrop> sampleCrops;
};

struct RatePoint {
    double start = 0.0;
    double end = 0.0;
    double rate = 0.0;   // impacts / the time the interval's frames observed
    double sigma = 0.0;  // √impacts / that time
    std::int64_t impacts = 0;
    double observed = 0.0;  // seconds
    // The exact 68.3 % Poisson interval of the rate, the error bar drawn: ±1σ for many impacts,
    // 0 to 1.84 impacts for none (where √0 would claim a rate known to be 0).
    double low = 0.0;
    double high = 0.0;
};
// One point per interval that observed something, as the intervals file gives its rate: an
// interval without a frame has none (a stalled camera is no rate of 0).
std::vector<RatePoint> RatePoints(const std::vector<IntervalRow>& intervals);

// The run's activity as the plots draw it: over the observed time where the source tells its
// frame rate (as the rate points are), else over the live time; 0 without either.
double PlotRate(const PlotData& data);

struct Histogram {
    std::vector<double> edges;         // bins + 1 ascending edges
    std::vector<std::int64_t> counts;  // per bin
    std::vector<double> expected;      // per bin, where a model is drawn over it
    std::int64_t beyond = 0;           // values past the last edge
};

// The times between consecutive impacts (impacts of one frame are 0 apart), in bins that hold
// whole numbers of frame periods (centred on them), against what a Poisson source of `rate`
// gives counted in those frames (without a frame period: (gaps) · (e^(-rate·a) - e^(-rate·b))
// for a bin [a, b), the exponential of the times themselves).
Histogram GapHistogram(const std::vector<double>& impactTimes, double framePeriod, double rate);

// The impacts' pixels (or grey sums, `greySum`) per shape, in at most kSizeHistogramBins bins
// that all shapes share: whole numbers wide, each centred on whole numbers, from the least value
// of any shape to the largest. Keyed by the shapes' names.
std::map<std::string, Histogram> SizeHistograms(const std::vector<ImpactSize>& sizes, bool greySum);

struct BinnedMap {
    std::int32_t binSize = 1;  // camera pixels per bin in each direction
    std::int32_t columns = 0;
    std::int32_t rows = 0;
    std::vector<std::int64_t> counts;  // row-major
    std::int64_t largest = 0;
    // The counts per a whole bin's area: the bins at the right and bottom edge that the frame
    // only partly covers are drawn by these, so that a sensor struck evenly shows an even map.
    std::vector<double> perBinArea;
    double largestPerBinArea = 0.0;
};
// The count map in square bins, at most `maxColumns` across.
BinnedMap BinMap(const CountMap& map, std::int32_t maxColumns);

// An interval length for the rate plot when none was asked for: 1, 2 or 5 times a power of ten
// seconds, giving 10 to 25 intervals over the live time.
double NiceIntervalLength(double liveTime);

// Everything the plots of `data` show, as JSON (written beside them as plot-data.json).
nlohmann::ordered_json PlotDataJson(const PlotData& data);
