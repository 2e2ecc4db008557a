// The simulated sensor's picture of a real covered sensor, drawn directly: faint hits listed once
// each, tracks that touch at corners and break into dashes, and an uneven dark level that stays
// put from frame to frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/support/literal_analysis.h"
#include "tools/simsensor/scene.h"

namespace {

using simsensor::Impact;
using simsensor::Scene;
using simsensor::SceneParams;
using simsensor::SceneSize;
using simsensor::Shape;

constexpr int kW = 320, kH = 240;

struct Drawn {
    std::vector<std::uint8_t> bgr;
    std::vector<Impact> impacts;
    int grey(int x, int y) const {
        const std::uint8_t* p = &bgr[3 * (static_cast<std::size_t>(y) * kW + x)];
        return LiteralGrey(p[2], p[1], p[0]);
    }
};

Drawn draw(Scene& scene, const SceneParams& params) {
    Drawn d;
    d.bgr.resize(3 * static_cast<std::size_t>(kW) * kH);
    d.impacts = scene.render(params, d.bgr.data(), 3 * kW);
    return d;
}

SceneParams faintHits() {
    SceneParams p;
    p.impactsPerFrame = 12;
    p.noiseLevel = 0;
    p.trackFraction = 0.4;
    p.wormFraction = 0.3;
    p.minSeparation = 4;
    p.faint = true;
    return p;
}

// The pieces of a hit's box lit at `level` or more, 8- or 4-connected.
int pieces(const Drawn& d, const Impact& im, int level, bool eight) {
    const int w = im.right - im.left + 1, h = im.bottom - im.top + 1;
    std::vector<char> lit(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) lit[y * w + x] = d.grey(im.left + x, im.top + y) >= level;
    int count = 0;
    std::vector<int> stack;
    for (int i = 0; i < w * h; ++i) {
        if (!lit[i]) continue;
        ++count;
        lit[i] = 0;
        stack.assign(1, i);
        while (!stack.empty()) {
            const int v = stack.back();
            stack.pop_back();
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if ((dx == 0 && dy == 0) || (!eight && dx != 0 && dy != 0)) continue;
                    const int x = v % w + dx, y = v / w + dy;
                    if (x < 0 || y < 0 || x >= w || y >= h || !lit[y * w + x]) continue;
                    lit[y * w + x] = 0;
                    stack.push_back(y * w + x);
                }
        }
    }
    return count;
}

int peak(const Drawn& d, const Impact& im) {
    int best = 0;
    for (int y = im.top; y <= im.bottom; ++y)
        for (int x = im.left; x <= im.right; ++x) best = std::max(best, d.grey(x, y));
    return best;
}

// Each hit once, drawn around its truth pixel inside its box, faint, nearly all above a threshold
// of 30 over the dark level, with the shares of the shapes as set.
TEST(FaintScene, HitsAreFaintAndListedOnceEachWithTheirShape) {
    Scene scene(SceneSize{kW, kH, 3});
    SceneParams params = faintHits();
    params.artefactFraction = 0.2;
    params.speckle = 0.3;
    std::map<Shape, double> shares;
    std::vector<int> peaks;
    double total = 0;
    for (int frame = 0; frame < 150; ++frame) {
        const Drawn d = draw(scene, params);
        for (const Impact& im : d.impacts) {
            ++shares[im.shape];
            ++total;
            EXPECT_GE(im.x, im.left);
            EXPECT_LE(im.x, im.right);
            EXPECT_GE(im.y, im.top);
            EXPECT_LE(im.y, im.bottom);
            EXPECT_EQ(im.designedX, im.x);
            EXPECT_GT(im.pixels, 0);
            if (im.shape == Shape::Artefact) {
                EXPECT_GE(im.pixels, 60);
            } else {
                peaks.push_back(peak(d, im));
                EXPECT_LE(im.pixels, 160);
            }
        }
    }
    ASSERT_GT(total, 1000);
    for (const auto& [shape, share] : {std::pair{Shape::Spot, 0.1},
                                       {Shape::Track, 0.4},
                                       {Shape::Worm, 0.3},
                                       {Shape::Artefact, 0.2}}) {
        SCOPED_TRACE(simsensor::ShapeName(shape));
        EXPECT_NEAR(shares[shape] / total, share, 5 * std::sqrt(share * (1 - share) / total));
    }
    std::sort(peaks.begin(), peaks.end());
    EXPECT_GE(peaks[peaks.size() / 50], 30);  // all but a few reach a low threshold
    EXPECT_LE(peaks[peaks.size() / 10], 110);
    EXPECT_GE(peaks[peaks.size() / 2], 90);
    EXPECT_LE(peaks[peaks.size() / 2], 170);
    EXPECT_LT(peaks[peaks.size() * 9 / 10], 255);
}

// Unbroken, a faint track is one area when corners join its pixels, and often more when they
// don't; with gaps many tracks and worms fall into dashes.
TEST(FaintScene, TracksTouchAtCornersAndBreakIntoDashes) {
    for (const unsigned gaps : {0u, 3u}) {
        SCOPED_TRACE("gaps " + std::to_string(gaps));
        Scene scene(SceneSize{kW, kH, 11});
        SceneParams params = faintHits();
        params.gaps = gaps;
        int paths = 0, cornersOnly = 0, broken = 0;
        for (int frame = 0; frame < 80; ++frame) {
            const Drawn d = draw(scene, params);
            for (const Impact& im : d.impacts) {
                if (im.shape == Shape::Spot) continue;
                ++paths;
                const int eight = pieces(d, im, 30, true);
                if (gaps == 0) {
                    EXPECT_EQ(eight, 1);
                }
                cornersOnly += pieces(d, im, 30, false) > eight;
                broken += eight > 1;
            }
        }
        ASSERT_GT(paths, 300);
        EXPECT_GT(cornersOnly, paths / 5);
        if (gaps > 0) {
            EXPECT_GT(broken, paths / 3);
        }
    }
}

// The pedestal, its vignetting and the glow are the same in every frame (a dark calibration can
// take them off); without faint hits a dark channel never becomes bright.
TEST(FaintScene, UnevenDarkLevelStaysPutAndNeverBrightWithoutFaintHits) {
    SceneParams params;
    params.impactsPerFrame = 0;
    params.noiseLevel = 0;
    params.darkLevel = 12;
    params.vignetting = 0.5;
    params.glow = 20;
    params.faint = true;
    Scene scene(SceneSize{kW, kH, 5});
    const Drawn first = draw(scene, params), second = draw(scene, params);
    EXPECT_EQ(first.bgr, second.bgr);
    EXPECT_NEAR(first.grey(kW / 2, kH / 2), 12, 1);
    EXPECT_NEAR(first.grey(kW - 1, kH - 1), 6, 1);  // half the pedestal lost at the corner
    EXPECT_NEAR(first.grey(0, 0), 6 + 20, 1);       // and the glow on top of it

    params.faint = false;
    params.darkLevel = 100;
    params.noiseLevel = 200;
    const Drawn loud = draw(scene, params);
    EXPECT_LE(*std::max_element(loud.bgr.begin(), loud.bgr.end()), 200);
}

}  // namespace
