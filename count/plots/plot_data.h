// What the plots of a run show, worked out from the run without drawing anything: the rate per
// interval with its error bar, the times between impacts against the exponential of the measured
// rate, histograms of the impacts' sizes, and the count map in bins. The plot library draws these
// numbers (and writes them beside the pictures), so that they can be checked against the events
// and intervals files. They are gathered while the run goes (PlotGatherer), in memory that does
// not grow with its length: nothing is kept per frame or per impact.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "count/files/impact_crops.h"
#include "count/files/png_writer.h"
#include "count/plots/rate_rows.h"
#include "count/plots/running_counts.h"
#include "count/statistics/intervals.h"
#include "measure/impact_records.h"

// Bins of the size histograms, and the count map's largest number of bins across.
constexpr int kSizeHistogramBins = 20;
constexpr std::int32_t kMapColumns = 64;

// The files the plots of a run can write into their folder, each plot as PNG and SVG.
inline constexpr const char* kPlotNames[] = {"rate", "net_rate", "background_rate", "gaps",
                                             "map",  "pixels",   "grey_sum"};
inline constexpr const char* kPlotPages[] = {"plot-data.json", "index.html"};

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

struct Histogram {
    std::vector<double> edges;         // bins + 1 ascending edges
    std::vector<std::int64_t> counts;  // per bin
    std::vector<double> expected;      // per bin, where a model is drawn over it
    std::int64_t beyond = 0;           // values past the last edge
};

struct BinnedMap {
    std::int32_t width = 0, height = 0;  // the frame's, pixels
    std::int32_t binSize = 1;            // camera pixels per bin in each direction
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

// The run as the plots draw it.
struct PlotData {
    std::string title;  // "Source", "Background", ...
    // The rate plot's intervals that observed a frame, in order (RateRows).
    std::vector<IntervalRow> intervals;
    double intervalLength = 0.0;  // seconds
    bool lastPartial = false;     // the last interval is a stub that had none before it to join
    double framePeriod = 0.0;     // 0: not told
    double liveTime = 0.0;
    double observedTime = 0.0;  // frames × the frame period; 0: not told
    std::int64_t impacts = 0;
    // The times between consecutive impacts against the model of a Poisson source at PlotRate.
    Histogram gaps;
    BinnedMap map;
    // Per shape's name, where the run had records per impact: their pixels and grey sums, in
    // bins that all shapes share.
    std::map<std::string, Histogram> pixels;
    std::map<std::string, Histogram> greySums;
    // The gallery: crops of the largest impacts, largest first, and a sample of each class.
    std::vector<ImpactCrop> largestCrops;
    std::vector<ImpactCrop> sampleCrops;
};

// The run's activity as the plots draw it: over the observed time where the source tells its
// frame rate (as the rate points are), else over the live time; 0 without either.
double PlotRate(const PlotData& data);

// Gathers a run's plot data frame by frame. The times between impacts are counted in whole
// frame periods where the source tells its frame rate (impacts of one frame are 0 apart), else
// to the microsecond; the sizes as whole numbers. At the end they go into bins of the values' own
// scale, whose widths have one significant digit:
//  - the gaps from 0 to 5 mean gaps (at high rates at least 4 frames), about 8 bins to a mean
//    gap, each holding whole frames, centred on them, against what a Poisson source of the run's
//    rate gives counted in those frames (without a frame period, (gaps) · (e^(-rate·a) -
//    e^(-rate·b)) for a bin [a, b), the exponential of the times themselves);
//  - the sizes in at most about kSizeHistogramBins bins from the least value of any shape to
//    the largest, centred on whole numbers where a bin holds one.
// Any thread, one at a time.
class PlotGatherer {
public:
    // `intervalLength` the rate plot's, seconds; 0: NiceIntervalLength of the live time.
    explicit PlotGatherer(double intervalLength);

    // One analysed frame: `elapsed` the time the intervals count it at (the run's single
    // precision), `sampleTime` its own, to the microsecond, for the gaps; `framePeriod` what
    // each frame observes now (0: not told); `records` those of its `impacts`, or empty.
    void AddFrame(double elapsed, double sampleTime, double framePeriod, std::int64_t impacts,
                  const std::vector<ImpactRecord>& records);

    // What the plots draw, for a run of `liveTime` (and `observedTime`, 0: not told) whose
    // source keeps `framePeriod` (0: not told).
    PlotData Finish(const std::string& title, double liveTime, double observedTime,
                    double framePeriod, BinnedMap map) const;

private:
    struct Sizes {
        SpanCounts pixels;
        SpanCounts greySum;
    };

    RateRows m_rate;
    ZeroCounts m_gaps;  // in frames where framePeriod > 0, else microseconds
    bool m_gapsInFrames = false;
    std::optional<double> m_lastImpact;  // the sample time of the last impact
    std::map<ImpactShape, Sizes> m_sizes;
};

// An axis from `low` to `high` (widened to end on ticks) with ticks every 1, 2 or 5 times a power
// of ten, at most `most` steps apart: 0 to 13.4 in steps of 2, never 3.4, 6.7, 10.1.
struct AxisTicks {
    double low = 0.0;
    double high = 1.0;
    double step = 1.0;
    int ticks = 2;     // low, low + step, ..., high
    int decimals = 0;  // the digits after the point that the step needs
};
AxisTicks NiceTicks(double low, double high, int most = 8);

// Everything the plots of `data` show, as JSON (written beside them as plot-data.json).
nlohmann::ordered_json PlotDataJson(const PlotData& data);
