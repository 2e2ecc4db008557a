// The plots' numbers from known runs, and the plot files themselves: each one decodes.
#include <gtest/gtest.h>

#include <QImage>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "count/plots/plot_data.h"
#include "plots/run_plots.h"

namespace {

namespace fs = std::filesystem;

// A frame's impacts as the analysis records them: the sizes are what the plots read.
std::vector<ImpactRecord> Records(std::initializer_list<std::tuple<ImpactShape, int, int>> sizes) {
    std::vector<ImpactRecord> records;
    for (const auto& [shape, pixels, greySum] : sizes) {
        ImpactRecord r;
        r.shape = shape;
        r.pixels = pixels;
        r.greySum = greySum;
        records.push_back(r);
    }
    return records;
}

// The bins of `edges` that `values` fall in (as upper_bound finds them), and how many fall past.
std::vector<std::int64_t> BinsOf(const std::vector<double>& values,
                                 const std::vector<double>& edges, std::int64_t* beyond = nullptr) {
    std::vector<std::int64_t> counts(edges.size() - 1, 0);
    for (const double v : values) {
        const auto bin = std::upper_bound(edges.begin(), edges.end(), v) - edges.begin() - 1;
        if (bin >= 0 && bin < static_cast<long>(counts.size()))
            ++counts[static_cast<std::size_t>(bin)];
        else if (beyond != nullptr)
            ++*beyond;
    }
    return counts;
}

TEST(CountPlotData, HistogramsBinsAndIntervalLengths) {
    // Impacts at 0, 0, 0.1, 0.1, 0.3 and 1.0 s in frames of 0.1 s: gaps 0, 0.1, 0, 0.2, 0.7.
    PlotGatherer gatherer(0.0);
    const struct {
        double time;
        std::vector<ImpactRecord> records;
    } frames[] = {{0.0, Records({{ImpactShape::Spot, 1, 100}, {ImpactShape::Spot, 3, 200}})},
                  {0.1, Records({{ImpactShape::Track, 4, 300}, {ImpactShape::Track, 60, 900}})},
                  {0.2, {}},
                  {0.3, Records({{ImpactShape::Spot, 2, 400}})},
                  {1.0, Records({{ImpactShape::Spot, 2, 400}})}};
    for (const auto& f : frames)
        gatherer.AddFrame(f.time, f.time, 0.1, static_cast<std::int64_t>(f.records.size()),
                          f.records);
    // 6 impacts over 12 frames observed: 5 Bq.
    const PlotData data = gatherer.Finish("test", 1.0, 1.2, 0.1, BinnedMap{});
    EXPECT_EQ(data.impacts, 6);
    const Histogram& gaps = data.gaps;
    ASSERT_EQ(gaps.counts.size(), 11u);  // bins of one frame, centred on 0, 0.1, ... up to 5/rate
    EXPECT_NEAR(gaps.edges.front(), -0.05, 1e-12);
    EXPECT_EQ(gaps.counts, (std::vector<std::int64_t>{2, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(gaps.beyond, 0);
    // 5 Bq in frames of 0.1 s, 0.5 impacts a frame: of the 5 gaps, (1 - e^-0.5)²/0.5 are one
    // frame long, and all but (1 - e^-0.5)/0.5 · e^-5 fall within the 11 frames.
    const double hit = 1.0 - std::exp(-0.5);
    double expected = 0.0;
    for (double e : gaps.expected) expected += e;
    EXPECT_NEAR(expected, 5.0 * (1.0 - hit / 0.5 * std::exp(-5.0)), 1e-9);
    EXPECT_NEAR(gaps.expected[1], 5.0 * hit * hit / 0.5, 1e-12);

    // Sizes per shape in shared bins of whole numbers: pixels 1 … 60 in 20 bins of 3.
    ASSERT_EQ(data.pixels.size(), 2u);
    EXPECT_EQ(data.pixels.at("spot").edges, data.pixels.at("track").edges);
    EXPECT_EQ(data.pixels.at("spot").edges.front(), 0.5);
    EXPECT_EQ(data.pixels.at("spot").edges.back(), 60.5);
    EXPECT_EQ(data.pixels.at("spot").counts[0], 4);  // 1, 3, 2, 2: 0.5 to 3.5
    EXPECT_EQ(data.pixels.at("track").counts[1], 1);
    EXPECT_EQ(data.pixels.at("track").counts[19], 1);

    CountMap map{5, 3, MapCounts(15)};
    map.counts[0] = 2;   // (0, 0)
    map.counts[4] = 3;   // (4, 0)
    map.counts[14] = 1;  // (4, 2)
    const BinnedMap binned = BinMap(map, 2);
    EXPECT_EQ(binned.binSize, 3);
    EXPECT_EQ(binned.columns, 2);
    EXPECT_EQ(binned.rows, 1);
    EXPECT_EQ(binned.counts, (std::vector<std::int64_t>{2, 4}));
    EXPECT_EQ(binned.largest, 4);
    // A sensor struck evenly, one impact a pixel: its 3 × 3 bins, the edge bins of 2 × 3 pixels
    // too, show 9 impacts per bin's area.
    CountMap even{5, 3, MapCounts(15)};
    std::fill(even.counts.begin(), even.counts.end(), 1);
    const BinnedMap flat = BinMap(even, 2);
    EXPECT_EQ(flat.counts, (std::vector<std::int64_t>{9, 6}));
    EXPECT_EQ(flat.perBinArea, (std::vector<double>{9.0, 9.0}));
    EXPECT_EQ(flat.largestPerBinArea, 9.0);

    for (const auto& [live, length] : {std::pair{2.967, 0.2}, std::pair{3600.0, 200.0},
                                       std::pair{25.0, 1.0}, std::pair{0.0, 1.0}})
        EXPECT_DOUBLE_EQ(NiceIntervalLength(live), length) << live;
}

TEST(CountPlotData, GapsOfAPoissonSourceCountedInFramesFollowTheDrawnModel) {
    // A source of a Poisson number of impacts a frame, as the simulated sensor draws them, from
    // a few frames apart to a few impacts a frame: every bin of the gaps within Poisson bounds
    // of what the plot draws for it.
    std::mt19937 rng(17);
    for (const double perFrame : {0.05, 1.0, 3.0}) {
        const double period = 1.0 / 30.0;
        std::poisson_distribution<int> impacts(perFrame);
        PlotGatherer gatherer(0.0);
        int frame = 0;
        for (std::int64_t all = 0; all < 30000; ++frame) {
            const int n = impacts(rng);
            gatherer.AddFrame(frame * period, frame * period, period, n, {});
            all += n;
        }
        const PlotData data =
            gatherer.Finish("test", (frame - 1) * period, frame * period, period, BinnedMap{});
        const Histogram& gaps = data.gaps;
        ASSERT_EQ(gaps.expected.size(), gaps.counts.size());
        for (std::size_t i = 0; i < gaps.counts.size(); ++i) {
            const double e = gaps.expected[i];
            EXPECT_NEAR(static_cast<double>(gaps.counts[i]), e, 5.0 * std::sqrt(e) + 2.0)
                << perFrame << " impacts a frame, bin " << i;
        }
    }
}

// Nothing is kept per impact: what the histograms count is what the values themselves, kept
// here, give in the bins drawn, also where they span decades (grey sums of 1 to 10^6) and where
// one gap is hours among gaps of frames (a stalled camera).
TEST(CountPlotData, RunningHistogramsCountWhatTheValuesGiveInTheDrawnBins) {
    std::mt19937 rng(5);
    for (const double period : {1.0 / 30.0, 0.0}) {
        SCOPED_TRACE(period > 0.0 ? "in frames" : "in microseconds");
        PlotGatherer gatherer(0.0);
        std::vector<double> gaps;
        std::vector<double> pixels, greySums;
        std::poisson_distribution<int> impacts(0.3);
        std::uniform_real_distribution<double> jitter(0.0, 0.02);
        std::uniform_int_distribution<int> decade(0, 6);
        double last = -1.0;
        double time = 0.0;
        for (int frame = 0; frame < 40000; ++frame) {
            // Without a frame rate the times are the source's own, to the microsecond.
            time =
                period > 0.0 ? frame * period : std::round((time + 0.01 + jitter(rng)) * 1e6) / 1e6;
            if (frame == 20000) time += 3 * 3600.0;  // a stall of three hours
            const int n = impacts(rng);
            std::vector<ImpactRecord> records;
            for (int i = 0; i < n; ++i) {
                const int p = 1 + static_cast<int>(rng() % 40);
                const int g =
                    static_cast<int>(std::pow(10.0, decade(rng))) + static_cast<int>(rng() % 1000);
                records.push_back(Records({{ImpactShape::Spot, p, g}}).front());
                pixels.push_back(p);
                greySums.push_back(g);
                if (last >= 0.0) gaps.push_back(time - last);
                last = time;
            }
            gatherer.AddFrame(time, time, period, n, records);
        }
        const PlotData data =
            gatherer.Finish("test", time, period > 0.0 ? 40000 * period : 0.0, period, {});
        std::int64_t beyond = 0;
        EXPECT_EQ(data.gaps.counts, BinsOf(gaps, data.gaps.edges, &beyond));
        EXPECT_EQ(data.gaps.beyond, beyond);
        EXPECT_GE(data.gaps.counts.size(), 10u);
        EXPECT_EQ(data.pixels.at("spot").counts, BinsOf(pixels, data.pixels.at("spot").edges));
        const Histogram& grey = data.greySums.at("spot");
        EXPECT_EQ(grey.counts, BinsOf(greySums, grey.edges));
        EXPECT_LE(grey.counts.size(), 21u);
        EXPECT_EQ(std::accumulate(grey.counts.begin(), grey.counts.end(), std::int64_t{0}),
                  static_cast<std::int64_t>(greySums.size()));
    }
}

// The rate plot's intervals are those an IntervalCounter makes of the same frames (those that
// observed a frame), at the length asked for or chosen at the end, without keeping one row per
// interval: over a long run ten at a time become one.
TEST(CountPlotData, RateRowsAreTheIntervalsOfTheFramesInBoundedMemory) {
    const double period = 1.0 / 30.0;
    std::mt19937 rng(3);
    std::poisson_distribution<int> impacts(2.0);
    std::vector<std::pair<double, int>> frames;
    for (int n = 0; n < 30 * 95; ++n)
        if (n < 900 || n > 1300) frames.emplace_back(n * period, impacts(rng));  // a stall
    frames.emplace_back(95.001, 1);                                              // a stub
    const double live = frames.back().first;
    for (const double asked : {0.5, 0.0}) {
        SCOPED_TRACE(asked > 0.0 ? "asked for" : "chosen");
        RateRows rate(asked);
        std::vector<IntervalRow> expected;
        IntervalCounter counter(
            asked > 0.0 ? asked : NiceIntervalLength(live),
            [&](const IntervalRow& row) {
                if (row.frames > 0) expected.push_back(row);
            },
            period);
        for (const auto& [time, n] : frames) {
            rate.AddFrame(time, n, period);
            counter.AddFrame(time, n);
        }
        counter.Finish();
        const RateRows::Rows rows = rate.Finish(live);
        EXPECT_DOUBLE_EQ(rows.length, asked > 0.0 ? 0.5 : 5.0);
        EXPECT_FALSE(rows.lastPartial);
        ASSERT_EQ(rows.rows.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_DOUBLE_EQ(rows.rows[i].start, expected[i].start) << i;
            EXPECT_DOUBLE_EQ(rows.rows[i].end, expected[i].end) << i;
            EXPECT_EQ(rows.rows[i].frames, expected[i].frames) << i;
            EXPECT_EQ(rows.rows[i].impacts, expected[i].impacts) << i;
            EXPECT_DOUBLE_EQ(rows.rows[i].observed, expected[i].observed) << i;
        }
    }

    // A week of a frame every 50 ms in intervals of 10 ms asked for: rows of 10^n · 10 ms.
    RateRows week(0.01);
    std::int64_t frameCount = 0;
    for (double t = 0.0; t < 7 * 86400.0; t += 0.05, ++frameCount) week.AddFrame(t, 1, 0.05);
    EXPECT_LE(week.Kept(), RateRows::kMostRows);
    const RateRows::Rows rows = week.Finish(7 * 86400.0);
    EXPECT_DOUBLE_EQ(rows.length, 100.0);
    std::int64_t counted = 0;
    for (const IntervalRow& row : rows.rows) counted += row.frames;
    EXPECT_EQ(counted, frameCount);

    // A stub after an interval without frames has none to join: marked, not dropped.
    RateRows stub(1.0);
    for (const double t : {0.0, 0.5, 2.01}) stub.AddFrame(t, 1, 0.5);
    const RateRows::Rows marked = stub.Finish(2.01);
    EXPECT_TRUE(marked.lastPartial);
    ASSERT_EQ(marked.rows.size(), 2u);
    EXPECT_EQ(marked.rows[1].start, 2.0);
}

// Axes end on ticks every 1, 2 or 5 times a power of ten (0 to 13.4: 0, 2, ..., 14, never 3.4, 6.7,
// 10.1), with the digits the step needs.
TEST(CountPlotData, AxesHaveRoundTicks) {
    const struct {
        double low, high;
        double from, to, step;
        int ticks, decimals;
    } cases[] = {
        {0.0, 13.4, 0.0, 14.0, 2.0, 8, 0},
        {0.0, 1.0, 0.0, 1.0, 0.2, 6, 1},
        {-0.05, 1.05, -0.2, 1.2, 0.2, 8, 1},
        {0.0, 0.0033, 0.0, 0.0035, 0.0005, 8, 4},
        {499.5, 60000.5, 0.0, 70000.0, 10000.0, 8, 0},
        {5.0, 5.0, 5.0, 10.0, 1.0, 6, 0},
    };
    for (const auto& c : cases) {
        const AxisTicks axis = NiceTicks(c.low, c.high);
        EXPECT_NEAR(axis.low, c.from, 1e-12) << c.low << " to " << c.high;
        EXPECT_NEAR(axis.high, c.to, 1e-9) << c.low << " to " << c.high;
        EXPECT_NEAR(axis.step, c.step, 1e-12) << c.low << " to " << c.high;
        EXPECT_EQ(axis.ticks, c.ticks) << c.low << " to " << c.high;
        EXPECT_EQ(axis.decimals, c.decimals) << c.low << " to " << c.high;
    }
}

TEST(CountPlots, EveryPlotIsWrittenAsPngAndSvgWithItsPage) {
    const fs::path dir =
        fs::temp_directory_path() / ("quorvel-plots-" + std::to_string(::getpid()));
    PlotGatherer gatherer(1.0);
    gatherer.AddFrame(0.0, 0.0, 0.5, 1, Records({{ImpactShape::Spot, 3, 700}}));
    gatherer.AddFrame(0.5, 0.5, 0.5, 2,
                      Records({{ImpactShape::Spot, 5, 1100}, {ImpactShape::Track, 12, 2600}}));
    gatherer.AddFrame(1.0, 1.0, 0.5, 0, {});
    gatherer.AddFrame(1.5, 1.5, 0.5, 1, Records({{ImpactShape::Spot, 3, 700}}));
    const PlotData data = gatherer.Finish("test", 1.5, 2.0, 0.5,
                                          BinMap(CountMap{4, 2, {0, 1, 0, 2, 0, 0, 1, 0}}, 64));
    Summary summary;
    summary.source = "a <b> & c";
    summary.width = 4;
    summary.height = 2;
    summary.impacts = 4;
    summary.liveTime = 2.0f;
    std::string error;
    ASSERT_TRUE(WritePlots(dir.string(), data, summary, error)) << error;

    // The counter checks these names against its other outputs before a run.
    std::set<std::string> named(std::begin(kPlotPages), std::end(kPlotPages));
    for (const std::string name : kPlotNames)
        if (name != "net_rate" && name != "background_rate")  // with a background only
            named.insert({name + ".png", name + ".svg"});
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir)) written.insert(entry.path().filename());
    EXPECT_EQ(written, named);
    for (const char* name : {"rate", "gaps", "map", "pixels", "grey_sum"}) {
        const QImage png(QString::fromStdString((dir / (std::string(name) + ".png")).string()));
        EXPECT_EQ(png.size(), QSize(800, 500)) << name;
        QSvgRenderer svg(QString::fromStdString((dir / (std::string(name) + ".svg")).string()));
        EXPECT_TRUE(svg.isValid()) << name;
    }
    // Every text of the pictures has a colour (fill="" is none in a browser), and the map's
    // bins are drawn at the size of their picture, so that nothing scales (and smooths) them.
    for (const char* name : {"rate", "gaps", "map", "pixels", "grey_sum"}) {
        std::stringstream svg;
        svg << std::ifstream(dir / (std::string(name) + ".svg")).rdbuf();
        EXPECT_EQ(svg.str().find("fill=\"\""), std::string::npos) << name;
        const auto count = [&](const std::string& what) {
            std::size_t n = 0;
            for (std::size_t at = svg.str().find(what); at != std::string::npos;
                 at = svg.str().find(what, at + 1))
                ++n;
            return n;
        };
        EXPECT_GT(count("<text "), 0u) << name;
        EXPECT_EQ(count("<text fill=\"#"), count("<text ")) << name;
    }
    std::stringstream mapSvg;
    mapSvg << std::ifstream(dir / "map.svg").rdbuf();
    const std::string& svg = mapSvg.str();
    const std::size_t image = svg.find("<image ");
    ASSERT_NE(image, std::string::npos);
    int drawnWidth = 0, drawnHeight = 0;
    ASSERT_EQ(std::sscanf(svg.c_str() + svg.find(" width=", image), " width=\"%d\" height=\"%d\"",
                          &drawnWidth, &drawnHeight),
              2);
    const std::size_t base64 = svg.find("base64,", image) + 7;
    const QImage bins = QImage::fromData(QByteArray::fromBase64(
        QByteArray::fromStdString(svg.substr(base64, svg.find('"', base64) - base64))));
    EXPECT_EQ(bins.size(), QSize(drawnWidth, drawnHeight));
    EXPECT_EQ(drawnWidth % 4, 0);  // 4 columns of bins, each as wide
    std::stringstream page;
    page << std::ifstream(dir / "index.html").rdbuf();
    EXPECT_NE(page.str().find("a &lt;b&gt; &amp; c"), std::string::npos);
    EXPECT_NE(page.str().find("grey_sum.svg"), std::string::npos);
    std::ifstream json(dir / "plot-data.json");
    const nlohmann::json plotted = nlohmann::json::parse(json);
    EXPECT_EQ(plotted["sizes"]["track"]["pixels"]["counts"],
              (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(plotted["rate"]["points"][0]["rate"], 3.0);

    // A folder that can't be made.
    EXPECT_FALSE(WritePlots("/proc/no/such/folder", data, summary, error));
    EXPECT_NE(error.find("/proc/no/such/folder"), std::string::npos) << error;
    fs::remove_all(dir);
}

}  // namespace
