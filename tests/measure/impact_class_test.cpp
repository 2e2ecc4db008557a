// The faint analysis's classes on areas drawn by hand: what each class looks like, and the areas
// between classes that the rule must not confuse (a broken straight track, a large round hit, a
// worm as large as an artefact).
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "measure/impact_class.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

ImpactSpread SpreadOf(const Pixels& pixels) {
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (auto [x, y] : pixels) {
        ++n;
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    const double cxx = sxx / n - sx * sx / n / n, cyy = syy / n - sy * sy / n / n;
    const double cxy = sxy / n - sx * sy / n / n;
    const double half = (cxx + cyy) / 2, root = std::sqrt(half * half - (cxx * cyy - cxy * cxy));
    return {static_cast<std::int64_t>(n), half + root, std::max(0.0, half - root)};
}

Pixels Disc(double r) {
    Pixels p;
    const int R = static_cast<int>(r);
    for (int y = -R; y <= R; ++y)
        for (int x = -R; x <= R; ++x)
            if (x * x + y * y <= r * r) p.insert({x, y});
    return p;
}

// A line from (0, 0) towards `angle`, `length` pixels, `width` wide; with a gap of `gap` pixels
// after every `dash`.
Pixels Line(int length, double angle, int width = 1, int dash = 0, int gap = 0) {
    Pixels p;
    for (int i = 0; i < length; ++i) {
        if (dash > 0 && i % (dash + gap) >= dash) continue;
        for (int w = 0; w < width; ++w)
            p.insert({static_cast<int>(std::lround(i * std::cos(angle) - w * std::sin(angle))),
                      static_cast<int>(std::lround(i * std::sin(angle) + w * std::cos(angle)))});
    }
    return p;
}

// An arc of radius r over `degrees`, `width` pixels thick; with a gap of `gap` pixels after
// every `dash`.
Pixels Arc(double r, double degrees, int width = 1, int dash = 0, int gap = 0) {
    Pixels p;
    for (double a = 0; a <= degrees * M_PI / 180; a += 0.2 / r) {
        if (dash > 0 && std::fmod(a * r, dash + gap) >= dash) continue;
        for (int w = 0; w < width; ++w)
            p.insert({static_cast<int>(std::lround((r + w) * std::cos(a))),
                      static_cast<int>(std::lround((r + w) * std::sin(a)))});
    }
    return p;
}

TEST(ImpactClass, AreasFallInTheClassTheyLookLike) {
    struct Case {
        const char* what;
        Pixels pixels;
        ImpactShape shape;
    };
    const Case cases[] = {
        {"one pixel", {{0, 0}}, ImpactShape::Spot},
        {"a dot of 9", Disc(1.5), ImpactShape::Spot},
        {"a round hit of 49, wide but not curved", Disc(4), ImpactShape::Spot},
        {"a short track", Line(4, 0), ImpactShape::Track},
        {"a diagonal track touching at corners", Line(15, M_PI / 4), ImpactShape::Track},
        {"a track of two pixels' width", Line(20, 0.3, 2), ImpactShape::Track},
        {"a track in dashes with gaps of 3", Line(30, 1.1, 1, 4, 3), ImpactShape::Track},
        {"a half circle", Arc(6, 180), ImpactShape::Worm},
        {"a hook",
         [] {
             Pixels p = Line(16, M_PI / 2);
             for (auto q : Arc(3, 180)) p.insert({q.first + 3, q.second + 16});
             return p;
         }(),
         ImpactShape::Worm},
        {"three quarters of a ring", Arc(5, 270), ImpactShape::Worm},
        {"a large curled worm, two wide", Arc(9, 300, 2), ImpactShape::Worm},
        {"a worm in dashes with gaps of 3", Arc(10, 200, 1, 4, 3), ImpactShape::Worm},
        {"a large soft blob", Disc(8), ImpactShape::Artefact},
        {"a wide streak", Line(40, 2.0, 5), ImpactShape::Artefact},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_STREQ(ImpactShapeName(ClassifyImpact(SpreadOf(c.pixels))), ImpactShapeName(c.shape));
    }
}

}  // namespace
