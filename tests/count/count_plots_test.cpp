// The plots' numbers from known runs, and the plot files themselves: each one decodes.
#include <gtest/gtest.h>

#include <QImage>
#include <QSvgRenderer>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>

#include "count/plots/plot_data.h"
#include "plots/run_plots.h"

namespace {

namespace fs = std::filesystem;

TEST(CountPlotData, HistogramsBinsAndIntervalLengths) {
    // Impacts at 0, 0, 0.1, 0.1, 0.3 and 1.0 s in frames of 0.1 s: gaps 0, 0.1, 0, 0.2, 0.7.
    const Histogram gaps = GapHistogram({0.0, 0.0, 0.1, 0.1, 0.3, 1.0}, 0.1, 5.0);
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
    const auto sizes = SizeHistograms({{ImpactShape::Spot, 1, 100},
                                       {ImpactShape::Spot, 3, 200},
                                       {ImpactShape::Track, 4, 300},
                                       {ImpactShape::Track, 60, 900}},
                                      false);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_EQ(sizes.at("spot").edges, sizes.at("track").edges);
    EXPECT_EQ(sizes.at("spot").edges.front(), 0.5);
    EXPECT_EQ(sizes.at("spot").edges.back(), 60.5);
    EXPECT_EQ(sizes.at("spot").counts[0], 2);
    EXPECT_EQ(sizes.at("track").counts[1], 1);
    EXPECT_EQ(sizes.at("track").counts[19], 1);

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
        std::vector<double> times;
        for (int frame = 0; times.size() < 30000; ++frame)
            times.insert(times.end(), impacts(rng), frame * period);
        const double frames = times.back() / period + 1.0;
        const Histogram gaps = GapHistogram(times, period, times.size() / (frames * period));
        ASSERT_EQ(gaps.expected.size(), gaps.counts.size());
        for (std::size_t i = 0; i < gaps.counts.size(); ++i) {
            const double e = gaps.expected[i];
            EXPECT_NEAR(static_cast<double>(gaps.counts[i]), e, 5.0 * std::sqrt(e) + 2.0)
                << perFrame << " impacts a frame, bin " << i;
        }
    }
}

TEST(CountPlots, EveryPlotIsWrittenAsPngAndSvgWithItsPage) {
    const fs::path dir =
        fs::temp_directory_path() / ("quorvel-plots-" + std::to_string(::getpid()));
    PlotData data;
    data.title = "test";
    data.liveTime = 2.0;
    data.framePeriod = 0.5;
    data.intervalLength = 1.0;
    data.intervals = {{0, 1, 2, 3, 1.0}, {1, 2, 2, 1, 1.0}};
    data.impactTimes = {0.0, 0.5, 0.5, 1.5};
    data.map = CountMap{4, 2, {0, 1, 0, 2, 0, 0, 1, 0}};
    data.sizes = {
        {ImpactShape::Spot, 3, 700}, {ImpactShape::Spot, 5, 1100}, {ImpactShape::Track, 12, 2600}};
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
    for (const char* name : kPlotNames)
        named.insert({std::string(name) + ".png", std::string(name) + ".svg"});
    std::set<std::string> written;
    for (const auto& entry : fs::directory_iterator(dir)) written.insert(entry.path().filename());
    EXPECT_EQ(written, named);
    for (const char* name : {"rate", "gaps", "map", "pixels", "grey_sum"}) {
        const QImage png(QString::fromStdString((dir / (std::string(name) + ".png")).string()));
        EXPECT_EQ(png.size(), QSize(800, 500)) << name;
        QSvgRenderer svg(QString::fromStdString((dir / (std::string(name) + ".svg")).string()));
        EXPECT_TRUE(svg.isValid()) << name;
    }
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
