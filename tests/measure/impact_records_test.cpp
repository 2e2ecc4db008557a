// The impact records against their rule read plainly (tests/support/literal_records), on random
// frames with and without a dark mask, another threshold and merging; small areas whose records
// are known by hand; and the shapes against the simulated sensor's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "measure/frame_analysis.h"
#include "measure/impact_records.h"
#include "tests/support/frame_builder.h"
#include "tests/support/literal_records.h"
#include "tools/simsensor/scene.h"

namespace {

struct Analysed {
    bool ok = false;
    std::vector<ImpactRecord> records;
};

Analysed Records(const TestFrame& f, double mergeDistance = 0, int threshold = 200,
                 const std::vector<std::uint8_t>& mask = {}) {
    FrameAnalysis analysis;
    analysis.SetThreshold(threshold);
    if (!mask.empty()) analysis.SetDarkMask(mask, f.width, f.height);
    ImpactRecorder recorder;
    recorder.SetMergeDistance(mergeDistance);
    Analysed a;
    a.ok = recorder.Analyse(analysis, f.bytes.data(), f.bytes.size(), f.width, f.height, a.records);
    return a;
}

void ExpectSame(const std::vector<ImpactRecord>& got, const std::vector<LiteralRecord>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("impact at " + std::to_string(want[i].x) + "," + std::to_string(want[i].y));
        EXPECT_EQ(got[i].x, want[i].x);
        EXPECT_EQ(got[i].y, want[i].y);
        EXPECT_EQ(got[i].pixels, static_cast<std::int64_t>(want[i].pixels.size()));
        EXPECT_EQ(got[i].peak, want[i].peak);
        EXPECT_EQ(got[i].greySum, want[i].greySum);
        EXPECT_EQ(got[i].width, want[i].width);
        EXPECT_EQ(got[i].height, want[i].height);
        EXPECT_NEAR(got[i].elongation, want[i].elongation, 1e-9 * want[i].elongation);
        EXPECT_EQ(ImpactShapeName(got[i].shape), want[i].shape);
    }
}

struct RandomCase {
    int width, height;
    double density;
    int threshold;
    double maskShare;
    double mergeDistance;
};

TEST(ImpactRecords, AgreeWithTheRuleReadPlainly) {
    // Dense frames make areas that the fill takes in several pieces and marks that later fills
    // take in; merging is tried on sparser ones, where the plain pairwise reading stays quick.
    const RandomCase cases[] = {
        {64, 48, 0.05, 200, 0, 0},   {64, 48, 0.4, 200, 0, 0},    {65, 33, 0.7, 200, 0, 0},
        {1, 50, 0.6, 200, 0, 0},     {50, 1, 0.6, 200, 0, 0},     {130, 7, 0.95, 200, 0, 0},
        {64, 48, 0.4, 120, 0, 0},    {64, 48, 0.5, 200, 0.1, 0},  {40, 30, 0.08, 200, 0, 1},
        {40, 30, 0.12, 200, 0, 1.5}, {40, 30, 0.1, 200, 0.05, 2}, {40, 30, 0.05, 200, 0, 4.5},
    };
    std::mt19937 rng(12);
    for (const RandomCase& c : cases) {
        for (int repeat = 0; repeat < 8; ++repeat) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " density " +
                         std::to_string(c.density) + " merge " + std::to_string(c.mergeDistance) +
                         " repeat " + std::to_string(repeat));
            const TestFrame f = RandomFrame(c.width, c.height, c.density, rng);
            std::vector<std::uint8_t> mask;
            if (c.maskShare > 0) {
                std::bernoulli_distribution masked(c.maskShare);
                for (int i = 0; i < c.width * c.height; ++i) mask.push_back(masked(rng));
            }
            const Analysed a = Records(f, c.mergeDistance, c.threshold, mask);
            ASSERT_TRUE(a.ok);
            ExpectSame(a.records, LiteralRecords(f.bytes, c.width, c.height, c.threshold, mask,
                                                 c.mergeDistance));
        }
    }
}

TEST(ImpactRecords, CentresAreThoseOfTheProgramsPath) {
    std::mt19937 rng(3);
    FrameAnalysis plain, recorded;
    ImpactRecorder recorder;
    for (double density : {0.02, 0.3, 0.6, 1.0}) {
        const TestFrame f = RandomFrame(97, 61, density, rng);
        std::vector<std::int32_t> centres;
        ASSERT_TRUE(plain.Analyse(f.bytes.data(), f.bytes.size(), f.width, f.height, centres));
        std::vector<ImpactRecord> records;
        ASSERT_TRUE(
            recorder.Analyse(recorded, f.bytes.data(), f.bytes.size(), f.width, f.height, records));
        std::vector<std::int32_t> fromRecords;
        std::int64_t pixels = 0;
        for (const ImpactRecord& r : records) {
            fromRecords.push_back(r.y * f.width + r.x);
            pixels += r.pixels;
        }
        EXPECT_EQ(fromRecords, centres);
        // Every bright pixel belongs to exactly one record.
        EXPECT_EQ(pixels, recorder.BrightPixels());
    }
}

// The analysis counts every bright pixel once, as counted straight from the grey values, and the
// records hold the same number, whatever marks the fill leaves on pixels that were not bright.
TEST(BrightPixels, EveryBrightPixelOnceWithTheProgramsCentres) {
    const RandomCase cases[] = {
        {64, 48, 0.05, 200, 0, 0}, {64, 48, 0.5, 200, 0, 0},   {65, 33, 0.8, 200, 0, 0},
        {1, 50, 0.6, 200, 0, 0},   {50, 1, 0.6, 200, 0, 0},    {130, 7, 1.0, 200, 0, 0},
        {97, 61, 0.4, 120, 0, 0},  {64, 48, 0.5, 200, 0.1, 0},
    };
    std::mt19937 rng(21);
    FrameAnalysis plain;
    FrameAnalysis counted;  // one object over frames of several sizes, as a run keeps it
    for (const RandomCase& c : cases) {
        for (int repeat = 0; repeat < 6; ++repeat) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " density " +
                         std::to_string(c.density) + " repeat " + std::to_string(repeat));
            const TestFrame f = RandomFrame(c.width, c.height, c.density, rng);
            std::vector<std::uint8_t> mask;
            if (c.maskShare > 0) {
                std::bernoulli_distribution masked(c.maskShare);
                for (int i = 0; i < c.width * c.height; ++i) mask.push_back(masked(rng));
            }
            for (FrameAnalysis* a : {&plain, &counted}) {
                a->SetThreshold(c.threshold);
                a->SetDarkMask(mask, f.width, f.height);
            }
            // Bright by itself, or masked between two pixels bright by themselves.
            const int n = c.width * c.height;
            std::vector<bool> own(n);
            for (int i = 0; i < n; ++i) {
                const std::uint8_t* p = &f.bytes[3 * static_cast<std::size_t>(i)];
                own[i] = FrameAnalysis::Grey(p[2], p[1], p[0]) > c.threshold &&
                         (mask.empty() || !mask[i]);
            }
            std::int64_t bright = 0;
            for (int i = 0; i < n; ++i) {
                const int x = i % c.width, y = i / c.width;
                const bool bridged =
                    !mask.empty() && mask[i] &&
                    ((x > 0 && x + 1 < c.width && own[i - 1] && own[i + 1]) ||
                     (y > 0 && y + 1 < c.height && own[i - c.width] && own[i + c.width]));
                if (own[i] || bridged) ++bright;
            }
            std::vector<std::int32_t> want, got;
            ASSERT_TRUE(plain.Analyse(f.bytes.data(), f.bytes.size(), f.width, f.height, want));
            ASSERT_TRUE(counted.Analyse(f.bytes.data(), f.bytes.size(), f.width, f.height, got));
            EXPECT_EQ(got, want);
            EXPECT_EQ(counted.BrightPixels(), bright);
            ImpactRecorder recorder;
            std::vector<ImpactRecord> records;
            ASSERT_TRUE(recorder.Analyse(counted, f.bytes.data(), f.bytes.size(), f.width, f.height,
                                         records));
            EXPECT_EQ(recorder.BrightPixels(), bright);
        }
    }
    // A dropped frame has none.
    std::vector<std::int32_t> centres;
    const TestFrame f = RandomFrame(8, 8, 1.0, rng);
    EXPECT_FALSE(counted.Analyse(f.bytes.data(), f.bytes.size() - 1, 8, 8, centres));
    EXPECT_EQ(counted.BrightPixels(), 0);
}

// Every one of the 2^24 colours once, in long runs (read eight pixels at a time where the
// vector unit has them): the records' grey sum is that of the exact grey values.
TEST(ImpactRecords, GreySumsAreExactForEveryColour) {
    TestFrame f(4096, 4096);
    for (std::size_t i = 0; i < f.bytes.size() / 3; ++i) {
        f.bytes[3 * i] = static_cast<std::uint8_t>(i);
        f.bytes[3 * i + 1] = static_cast<std::uint8_t>(i >> 8);
        f.bytes[3 * i + 2] = static_cast<std::uint8_t>(i >> 16);
    }
    std::int64_t want = 0, bright = 0;
    for (std::size_t i = 0; i < f.bytes.size() / 3; ++i) {
        const int grey =
            FrameAnalysis::Grey(f.bytes[3 * i + 2], f.bytes[3 * i + 1], f.bytes[3 * i]);
        if (grey > 0) {
            want += grey;
            ++bright;
        }
    }
    const Analysed a = Records(f, 0, 0);
    ASSERT_TRUE(a.ok);
    std::int64_t got = 0, pixels = 0;
    int peak = 0;
    for (const ImpactRecord& r : a.records) {
        got += r.greySum;
        pixels += r.pixels;
        peak = std::max(peak, r.peak);
    }
    EXPECT_EQ(pixels, bright);
    EXPECT_EQ(got, want);
    EXPECT_EQ(peak, 255);
}

struct AreaCase {
    const char* name;
    std::vector<std::pair<int, int>> bright;
    std::int64_t pixels;
    int width, height;
    double elongation;
    const char* shape;
};

TEST(ImpactRecords, SmallAreasByHand) {
    const AreaCase cases[] = {
        {"one pixel", {{3, 4}}, 1, 1, 1, 1.0, "spot"},
        {"domino", {{3, 4}, {4, 4}}, 2, 2, 1, 2.0, "spot"},
        {"row of 5", {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}}, 5, 5, 1, 5.0, "track"},
        {"column of 4", {{6, 0}, {6, 1}, {6, 2}, {6, 3}}, 4, 1, 4, 4.0, "track"},
        {"plus", {{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}}, 5, 3, 3, 1.0, "spot"},
        {"3 x 3 block",
         {{2, 1}, {3, 1}, {4, 1}, {2, 2}, {3, 2}, {4, 2}, {2, 3}, {3, 3}, {4, 3}},
         9,
         3,
         3,
         1.0,
         "spot"},
        {"2 x 4 block, right at the limit",
         {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {1, 2}, {2, 2}, {3, 2}, {4, 2}},
         8,
         4,
         2,
         2.0,
         "track"},
        {"outline of a 5 x 5 square", {}, 16, 5, 5, 1.0, "worm"},
    };
    for (AreaCase c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bright.empty()) {
            for (int i = 0; i < 5; ++i) {
                for (auto p : {std::pair{5 + i, 2}, {5 + i, 6}, {5, 2 + i}, {9, 2 + i}})
                    if (std::find(c.bright.begin(), c.bright.end(), p) == c.bright.end())
                        c.bright.push_back(p);
            }
        }
        TestFrame f(16, 8);
        for (std::size_t i = 0; i < c.bright.size(); ++i) {
            const auto grey = static_cast<std::uint8_t>(210 + 5 * i % 46);
            f.Set(c.bright[i].first, c.bright[i].second, grey, grey, grey);
        }
        const Analysed a = Records(f);
        ASSERT_EQ(a.records.size(), 1u);
        const ImpactRecord& r = a.records[0];
        EXPECT_EQ(r.pixels, c.pixels);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_NEAR(r.elongation, c.elongation, 1e-9);
        EXPECT_STREQ(ImpactShapeName(r.shape), c.shape);
        int peak = 0;
        long long sum = 0;
        for (std::size_t i = 0; i < c.bright.size(); ++i) {
            peak = std::max(peak, 210 + static_cast<int>(5 * i % 46));
            sum += 210 + static_cast<int>(5 * i % 46);
        }
        EXPECT_EQ(r.peak, peak);
        EXPECT_EQ(r.greySum, sum);
    }
}

// The fill never steps back up a row, so a U open upward is two impacts by the program's rule;
// its pixels are split between them, and any merge distance makes it one.
TEST(ImpactRecords, AreaCountedInTwoPiecesSplitsItsPixelsUnlessMerged) {
    TestFrame f(16, 8);
    f.SetWhite({{0, 0}, {4, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}});
    const Analysed apart = Records(f);
    ASSERT_EQ(apart.records.size(), 2u);
    EXPECT_EQ(apart.records[0].x, 2);  // a pixel that was never bright
    EXPECT_EQ(apart.records[0].pixels, 6);
    EXPECT_EQ(apart.records[1].x, 4);
    EXPECT_EQ(apart.records[1].pixels, 1);
    const Analysed merged = Records(f, 1);
    ASSERT_EQ(merged.records.size(), 1u);
    EXPECT_EQ(merged.records[0].x, 2);
    EXPECT_EQ(merged.records[0].y, 0);
    EXPECT_EQ(merged.records[0].pixels, 7);
    EXPECT_EQ(merged.records[0].width, 5);
}

struct MergeCase {
    std::pair<int, int> second;  // the first pixel is (4, 4)
    double distance;
    std::size_t impacts;
};

TEST(ImpactRecords, MergeDistanceIsBetweenTheNearestPixels) {
    for (const MergeCase& c :
         {MergeCase{{6, 4}, 0, 2}, MergeCase{{6, 4}, 1.5, 2}, MergeCase{{6, 4}, 2, 1},
          MergeCase{{5, 5}, 1, 2}, MergeCase{{5, 5}, 1.5, 1}, MergeCase{{6, 5}, 2, 2},
          MergeCase{{6, 5}, 2.25, 1}, MergeCase{{9, 4}, 4.9, 2}, MergeCase{{9, 4}, 5, 1}}) {
        SCOPED_TRACE(std::to_string(c.second.first) + "," + std::to_string(c.second.second) +
                     " at " + std::to_string(c.distance));
        TestFrame f(16, 8);
        f.SetWhite({{4, 4}, c.second});
        const Analysed a = Records(f, c.distance);
        ASSERT_EQ(a.records.size(), c.impacts);
        EXPECT_EQ(a.records[0].x, 4);
        EXPECT_EQ(a.records[0].pixels, c.impacts == 1 ? 2 : 1);
    }
}

TEST(ImpactRecords, MaskedPixelsAreNotBrightAndAnImpactOverOneCountsOnce) {
    TestFrame f(16, 8);
    for (int y = 2; y <= 4; ++y)
        for (int x = 2; x <= 4; ++x) f.SetWhite(x, y);
    f.SetWhite(10, 5);  // a stuck pixel
    std::vector<std::uint8_t> mask(16 * 8, 0);
    mask[3 * 16 + 3] = 1;  // amid the impact: part of it
    mask[2 * 16 + 4] = 1;  // at its corner: not
    mask[5 * 16 + 10] = 1;
    const Analysed a = Records(f, 0, 200, mask);
    ASSERT_EQ(a.records.size(), 1u);
    EXPECT_EQ(a.records[0].pixels, 8);
    EXPECT_EQ(Records(f).records.size(), 2u);

    // A masked row and a masked column (a faulty line of the sensor) cut no impact across them
    // in two: a disc over the row and a track over the column count once each, where they
    // would stand alone, as without the mask.
    TestFrame g(24, 12);
    for (int y = 3; y <= 7; ++y)
        for (int x = 3; x <= 7; ++x)
            if ((x - 5) * (x - 5) + (y - 5) * (y - 5) <= 4) g.SetWhite(x, y);
    for (int x = 13; x <= 19; ++x) g.SetWhite(x, 9);
    std::vector<std::uint8_t> lines(24 * 12, 0);
    for (int x = 0; x < 24; ++x) lines[5 * 24 + x] = 1;   // row 5
    for (int y = 0; y < 12; ++y) lines[y * 24 + 16] = 1;  // column 16
    const Analysed crossed = Records(g, 0, 200, lines);
    const Analysed alone = Records(g);
    ASSERT_EQ(crossed.records.size(), 2u);
    ASSERT_EQ(alone.records.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(crossed.records[i].x, alone.records[i].x) << i;
        EXPECT_EQ(crossed.records[i].y, alone.records[i].y) << i;
    }
    EXPECT_EQ(crossed.records[0].pixels, 13 - 2);  // the row's ends are at the disc's edge
    EXPECT_EQ(crossed.records[1].pixels, 7);

    // A mask of another size is not applied.
    FrameAnalysis analysis;
    analysis.SetDarkMask(std::vector<std::uint8_t>(15 * 8, 1), 15, 8);
    std::vector<std::int32_t> centres;
    ASSERT_TRUE(analysis.Analyse(f.bytes.data(), f.bytes.size(), 16, 8, centres));
    EXPECT_EQ(centres.size(), 2u);
}

TEST(ImpactRecords, ThresholdIsConfigurable) {
    TestFrame f(8, 4);
    f.Set(1, 1, 150, 150, 150);
    f.Set(5, 2, 201, 201, 201);
    EXPECT_EQ(Records(f).records.size(), 1u);
    EXPECT_EQ(Records(f, 0, 149).records.size(), 2u);
    EXPECT_EQ(Records(f, 0, 150).records.size(), 1u);
    EXPECT_EQ(Records(f, 0, 255).records.size(), 0u);
}

// Separated impacts of the simulated sensor: `pixels` exact, and the shape the truth's for at
// least 95 % of spots and tracks and 90 % of worms.
TEST(ImpactRecords, ShapesAndSizesAgreeWithTheSimulatedSensor) {
    simsensor::Scene scene({640, 480, 21, 0, 0});
    simsensor::SceneParams params;
    params.impactsPerFrame = 40;
    params.trackFraction = 0.35;
    params.wormFraction = 0.3;
    params.minSeparation = 2;
    TestFrame f(640, 480);
    FrameAnalysis analysis;
    ImpactRecorder recorder;
    std::map<std::string, std::pair<int, int>> agree;  // shape: agreeing, all
    for (int frame = 0; frame < 40; ++frame) {
        const auto truth = scene.render(params, f.bytes.data(), 3 * 640);
        std::vector<ImpactRecord> records;
        ASSERT_TRUE(recorder.Analyse(analysis, f.bytes.data(), f.bytes.size(), 640, 480, records));
        ASSERT_EQ(records.size(), truth.size());
        for (const simsensor::Impact& t : truth) {
            const auto r = std::find_if(records.begin(), records.end(),
                                        [&](const auto& r) { return r.x == t.x && r.y == t.y; });
            ASSERT_NE(r, records.end());
            EXPECT_EQ(r->pixels, t.pixels);
            auto& [same, all] = agree[simsensor::ShapeName(t.shape)];
            same += ImpactShapeName(r->shape) == std::string(simsensor::ShapeName(t.shape));
            ++all;
        }
    }
    for (const auto& [shape, least] : {std::pair{"spot", 0.95}, {"track", 0.95}, {"worm", 0.9}}) {
        SCOPED_TRACE(shape);
        const auto [same, all] = agree[shape];
        ASSERT_GT(all, 200);
        EXPECT_GE(same, least * all);
    }
}

}  // namespace
