// The faint analysis on small frames that show each of its rules: growth from the pixels over the
// threshold, 4- and 8-connected areas, the dark level measured from the frame or per pixel, and
// the joining of a broken track's pieces while separate hits stay apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "measure/frame_analysis.h"
#include "measure/growth_analysis.h"
#include "tests/support/frame_builder.h"

namespace {

using Pixels = std::vector<std::pair<int, int>>;

void Grey(TestFrame& f, int x, int y, int grey) {
    const auto g = static_cast<std::uint8_t>(grey);
    f.Set(x, y, g, g, g);  // a grey pixel's grey value is its own
}

GrowthSettings Settings(int threshold, int grow, int connectivity = 4, double merge = 0,
                        double along = 0) {
    GrowthSettings s;
    s.threshold = threshold;
    s.grow = grow;
    s.connectivity = connectivity;
    s.joining.mergeDistance = merge;
    s.joining.alongDistance = along;
    return s;
}

std::vector<ImpactRecord> Analyse(const TestFrame& f, const GrowthSettings& s,
                                  GrowthAnalysis* analysis = nullptr) {
    GrowthAnalysis own;
    GrowthAnalysis& a = analysis != nullptr ? *analysis : own;
    a.Configure(s);
    std::vector<ImpactRecord> records;
    EXPECT_TRUE(a.Analyse(f.bytes.data(), f.bytes.size(), f.width, f.height, records));
    return records;
}

TEST(GrowthAnalysis, AreasStartOverTheThresholdAndGrowOverTheGrowthThreshold) {
    // A seed of 100 amid a halo of 20, a faint patch of 20 with no seed, and a pixel of 10.
    TestFrame f(30, 12);
    Grey(f, 5, 5, 100);
    for (auto [x, y] : Pixels{{4, 5}, {6, 5}, {5, 4}, {5, 6}, {7, 5}}) Grey(f, x, y, 20);
    Grey(f, 8, 5, 10);
    for (int x = 20; x < 25; ++x) Grey(f, x, 5, 20);
    struct {
        int grow;
        std::int64_t pixels;
        int peak;
        std::int64_t greySum;
    } const cases[] = {
        {30, 1, 100, 100},  // the growth threshold at the threshold: the seed alone
        {15, 6, 100, 200},  // the halo joins; the 10 beyond does not
        {9, 7, 100, 210},   // and the 10 too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grow);
        const auto r = Analyse(f, Settings(30, c.grow));
        ASSERT_EQ(r.size(), 1u);  // the faint patch starts nothing
        EXPECT_EQ(r[0].pixels, c.pixels);
        EXPECT_EQ(r[0].peak, c.peak);
        EXPECT_EQ(r[0].greySum, c.greySum);
    }
    // The box and the centre: the pixel nearest the centroid, one of the area's own.
    const auto r = Analyse(f, Settings(30, 9));
    EXPECT_EQ(r[0].width, 5);
    EXPECT_EQ(r[0].height, 3);
    EXPECT_EQ(std::make_pair(r[0].x, r[0].y), std::make_pair(6, 5));
}

TEST(GrowthAnalysis, EightConnectivityKeepsADiagonalTrackWhole) {
    TestFrame f(20, 20);
    for (int i = 2; i < 12; ++i) Grey(f, i, i, 90);
    EXPECT_EQ(Analyse(f, Settings(30, 30, 4)).size(), 10u);
    const auto r = Analyse(f, Settings(30, 30, 8));
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].pixels, 10);
    EXPECT_EQ(r[0].shape, ImpactShape::Track);
}

// Dark frames of every kind with two faint hits: the level is subtracted, so the dark pixels
// start and grow nothing and each hit is one impact of about its own size.
TEST(GrowthAnalysis, TheFramesOwnDarkLevelNeitherFloodsNorHides) {
    const int w = 160, h = 96;
    const auto pedestal = [](int, int) { return 13; };
    const auto vignetting = [&](int x, int y) {  // 45 in the middle to 5 at the corners
        const double dx = (x - w / 2.0) / (w / 2.0), dy = (y - h / 2.0) / (h / 2.0);
        return static_cast<int>(45 - 20 * (dx * dx + dy * dy));
    };
    const auto glow = [](int x, int y) {  // an amplifier's glow in one corner
        const int d = x + y;
        return d < 150 ? 60 - 2 * d / 5 : 0;
    };
    for (const auto& [name, dark] :
         std::vector<std::pair<const char*, std::function<int(int, int)>>>{
             {"pedestal", pedestal}, {"vignetting", vignetting}, {"glow", glow}}) {
        SCOPED_TRACE(name);
        TestFrame f(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) Grey(f, x, y, dark(x, y) + ((x * 7 + y * 3) % 5) - 2 + 2);
        // A dot in the glow's corner and a short track in the middle, 40 over the dark.
        const Pixels dot{{12, 10}, {13, 10}, {12, 11}};
        const Pixels track{{78, 48}, {79, 48}, {80, 48}, {81, 48}, {82, 48}};
        for (auto [x, y] : dot) Grey(f, x, y, dark(x, y) + 40);
        for (auto [x, y] : track) Grey(f, x, y, dark(x, y) + 40);
        GrowthAnalysis a;
        a.Level().SetLocal();
        const auto r = Analyse(f, Settings(25, 8, 8), &a);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].pixels, 3);
        EXPECT_EQ(r[1].pixels, 5);
        // Without it the dark level itself is over the growth threshold (and the pedestal and
        // the middle of the vignetting over the threshold too).
        EXPECT_NE(Analyse(f, Settings(25, 8, 8)).size(), 2u);
    }
}

TEST(GrowthAnalysis, ACalibratedLevelTakesAWarmPixelsOwnLevelAway) {
    TestFrame f(40, 20);
    Grey(f, 5, 5, 70);    // a warm pixel, at its usual level
    Grey(f, 30, 10, 70);  // a hit
    std::vector<std::uint16_t> levels(40 * 20, 2 * DarkLevel::kScale);
    levels[5 * 40 + 5] = 68 * DarkLevel::kScale;
    GrowthAnalysis a;
    const auto shared = std::make_shared<const std::vector<std::uint16_t>>(levels);
    a.Level().SetPerPixel(shared, 40, 20);
    const auto r = Analyse(f, Settings(30, 10, 8), &a);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(std::make_pair(r[0].x, r[0].y), std::make_pair(30, 10));
    // Levels made for another frame size do not apply: the frame's own estimate does.
    a.Level().SetPerPixel(shared, 20, 40);
    EXPECT_EQ(Analyse(f, Settings(30, 10, 8), &a).size(), 2u);
}

TEST(GrowthAnalysis, APixelOfTheDarkMaskStartsNothingButCarriesAnArea) {
    TestFrame f(20, 10);
    Grey(f, 3, 3, 200);  // stuck
    for (int x = 8; x < 15; ++x) Grey(f, x, 6, 80);
    std::vector<std::uint8_t> mask(20 * 10, 0);
    mask[3 * 20 + 3] = 1;
    mask[6 * 20 + 11] = 1;  // a masked pixel amid the track
    GrowthAnalysis a;
    a.SetDarkMask(mask, 20, 10);
    const auto r = Analyse(f, Settings(30, 10, 8), &a);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].pixels, 7);
}

// Tracks broken into dashes are one impact; pieces that do not lie along each other stay apart.
TEST(GrowthAnalysis, PiecesAlongTheirDirectionJoinAndHitsSideBySideStayApart) {
    struct Case {
        const char* name;
        Pixels pixels;
        std::size_t apart, joined;  // without and with the joining
    };
    const auto dashes = [](int x0, int y0, int dx, int dy, int dash, int gap, int count) {
        Pixels p;
        for (int d = 0, at = 0; d < count; ++d, at += dash + gap)
            for (int i = 0; i < dash; ++i) p.push_back({x0 + (at + i) * dx, y0 + (at + i) * dy});
        return p;
    };
    const auto join = [](Pixels a, const Pixels& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"a straight track in three dashes", dashes(5, 20, 1, 0, 5, 6, 3), 3, 1},
        {"a diagonal one", dashes(5, 5, 1, 1, 4, 5, 3), 3, 1},
        {"a gently curved one",
         join(join(dashes(5, 30, 1, 0, 6, 1, 1), dashes(17, 31, 1, 0, 6, 1, 1)),
              dashes(29, 33, 1, 1, 5, 1, 1)),
         3, 1},
        {"two parallel tracks side by side",
         join(dashes(5, 10, 1, 0, 10, 0, 1), dashes(5, 15, 1, 0, 10, 0, 1)), 2, 2},
        {"two dots", Pixels{{10, 10}, {11, 10}, {18, 10}, {19, 11}}, 2, 2},
        {"a dot beside a track's middle", join(dashes(5, 10, 1, 0, 12, 0, 1), Pixels{{11, 15}}), 2,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestFrame f(60, 50);
        for (auto [x, y] : c.pixels) Grey(f, x, y, 90);
        EXPECT_EQ(Analyse(f, Settings(30, 10, 8, 2, 0)).size(), c.apart);
        const auto r = Analyse(f, Settings(30, 10, 8, 2, 16));
        ASSERT_EQ(r.size(), c.joined);
        if (c.joined == 1) {
            EXPECT_EQ(r[0].pixels, static_cast<std::int64_t>(c.pixels.size()));
        }
    }
}

// Random frames against a pixel-by-pixel growth: every area seeded over the threshold, grown
// through its 4 or 8 neighbours over the growth threshold, is one record with its own sums.
TEST(GrowthAnalysis, AreasAreThoseOfAPixelByPixelGrowth) {
    std::mt19937 rng(2027);
    for (int round = 0; round < 60; ++round) {
        const int w = 1 + static_cast<int>(rng() % 150), h = 1 + static_cast<int>(rng() % 40);
        const int threshold = 20 + static_cast<int>(rng() % 100);
        const int grow = static_cast<int>(rng() % static_cast<unsigned>(threshold + 1));
        const int connectivity = rng() % 2 ? 8 : 4;
        const double density = (rng() % 100) / 100.0;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " T " +
                     std::to_string(threshold) + " G " + std::to_string(grow) + " c " +
                     std::to_string(connectivity));
        TestFrame f = RandomFrame(w, h, density * 0.3, rng);
        std::vector<int> grey(std::size_t(w) * h);
        for (int i = 0; i < w * h; ++i) {
            const std::uint8_t* p = &f.bytes[3 * std::size_t(i)];
            grey[std::size_t(i)] = FrameAnalysis::Grey(p[2], p[1], p[0]);
        }
        // The reference: a flood from every seed not yet taken.
        std::vector<int> area(grey.size(), -1);
        struct Sums {
            std::int64_t pixels = 0, greySum = 0;
            int peak = 0, minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
        };
        std::vector<Sums> areas;
        for (int start = 0; start < w * h; ++start) {
            if (grey[std::size_t(start)] <= threshold || area[std::size_t(start)] >= 0) continue;
            const int id = static_cast<int>(areas.size());
            areas.emplace_back();
            std::vector<int> stack{start};
            area[std::size_t(start)] = id;
            while (!stack.empty()) {
                const int at = stack.back();
                stack.pop_back();
                const int x = at % w, y = at / w, g = grey[std::size_t(at)];
                Sums& s = areas[std::size_t(id)];
                ++s.pixels;
                s.greySum += g;
                s.peak = std::max(s.peak, g);
                s.minX = std::min(s.minX, x);
                s.maxX = std::max(s.maxX, x);
                s.minY = std::min(s.minY, y);
                s.maxY = std::max(s.maxY, y);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        if ((dx == 0 && dy == 0) || (connectivity == 4 && dx != 0 && dy != 0))
                            continue;
                        const int nx = x + dx, ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                        const std::size_t n = std::size_t(ny) * w + nx;
                        if (area[n] >= 0 || grey[n] <= grow) continue;
                        area[n] = id;
                        stack.push_back(static_cast<int>(n));
                    }
            }
        }
        const auto r = Analyse(f, Settings(threshold, grow, connectivity));
        ASSERT_EQ(r.size(), areas.size());
        std::set<int> seen;
        for (const ImpactRecord& record : r) {
            const int id = area[std::size_t(record.y) * w + record.x];
            ASSERT_GE(id, 0);  // the centre is a pixel of its area
            EXPECT_TRUE(seen.insert(id).second);
            const Sums& s = areas[std::size_t(id)];
            EXPECT_EQ(record.pixels, s.pixels);
            EXPECT_EQ(record.greySum, s.greySum);
            EXPECT_EQ(record.peak, s.peak);
            EXPECT_EQ(record.width, s.maxX - s.minX + 1);
            EXPECT_EQ(record.height, s.maxY - s.minY + 1);
        }
    }
}

TEST(GrowthAnalysis, PaddedRowsGiveWhatPackedOnesGive) {
    TestFrame f(37, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 37; ++x) Grey(f, x, y, 13 + (x * 5 + y) % 3);
    for (int i = 0; i < 8; ++i) Grey(f, 4 + i, 3 + i, 70);
    Grey(f, 30, 15, 90);
    const std::size_t row = 3 * 37, stride = row + 5;
    std::vector<std::uint8_t> padded(stride * 20, 0xee);
    for (int y = 0; y < 20; ++y)
        std::copy_n(f.bytes.begin() + static_cast<std::ptrdiff_t>(y * row), row,
                    padded.begin() + static_cast<std::ptrdiff_t>(y * stride));
    GrowthAnalysis a;
    a.Configure(Settings(25, 8, 8, 2, 16));
    a.Level().SetLocal();
    std::vector<ImpactRecord> packed, fromView;
    ASSERT_TRUE(a.Analyse(f.bytes.data(), f.bytes.size(), 37, 20, packed));
    const auto view = FrameView::Of(padded.data(), padded.size(), 37, 20, stride);
    ASSERT_TRUE(view);
    ASSERT_TRUE(a.Analyse(*view, fromView));
    ASSERT_EQ(packed.size(), 2u);
    ASSERT_EQ(fromView.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(fromView[i].x, packed[i].x);
        EXPECT_EQ(fromView[i].pixels, packed[i].pixels);
        EXPECT_EQ(fromView[i].greySum, packed[i].greySum);
    }
}

TEST(GrowthAnalysis, AShortFrameIsDropped) {
    TestFrame f(8, 8);
    GrowthAnalysis a;
    std::vector<ImpactRecord> records(3);
    EXPECT_FALSE(a.Analyse(f.bytes.data(), f.bytes.size() - 1, 8, 8, records));
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(a.Analyse(f.bytes.data(), f.bytes.size(), 0, 8, records));
}

}  // namespace
