/*
 * Turns an impact's coordinate sums into the spread along and across its axis, and reads its class
 * from that. SpreadOf takes the eigenvalues of the pixels' covariance; ClassifyImpact derives
 * length, width, elongation and fill from them and tests the classes in a fixed order.
 */
#include "measure/impact_class.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kPixelVariance = 1.0 / 12.0;  // of a unit square, along any axis
constexpr double kPi = 3.14159265358979323846;
constexpr double kWormElongation = 1.5;
constexpr double kRingFill = 0.6;
constexpr double kStraightElongation = 2.0;
// Areas right at a limit must not fall on either side by the rounding of the moments.
constexpr double kSlack = 1e-9;
}  // namespace

// A row of n pixels has the variance (n² − 1) / 12: five pixels give 2, and √(12 · 2 + 1) = 5.
double ImpactSpread::Length() const { return std::sqrt(12.0 * std::max(major, 0.0) + 1.0); }

double ImpactSpread::Width() const { return std::sqrt(std::max(minor, 0.0)); }

double ImpactSpread::Elongation() const {
    return std::sqrt((std::max(major, 0.0) + kPixelVariance) /
                     (std::max(minor, 0.0) + kPixelVariance));
}

double ImpactSpread::Fill() const {
    return static_cast<double>(pixels) / (4 * kPi *
                                          std::sqrt((std::max(major, 0.0) + kPixelVariance) *
                                                    (std::max(minor, 0.0) + kPixelVariance)));
}

ImpactSpread SpreadOf(const ImpactMoments& m) {
    ImpactSpread s;
    s.pixels = m.n;
    // Leaves the spread at zero instead of dividing by n² = 0.
    if (m.n == 0) return s;
    // n · Σab − Σa · Σb without overflow.
    const auto spread = [&](std::int64_t sab, std::int64_t sa, std::int64_t sb) {
        return static_cast<double>(static_cast<__int128>(m.n) * sab -
                                   static_cast<__int128>(sa) * sb);
    };
    const double n2 = static_cast<double>(m.n) * static_cast<double>(m.n);
    const double cxx = spread(m.sxx, m.sx, m.sx) / n2, cyy = spread(m.syy, m.sy, m.sy) / n2;
    const double cxy = spread(m.sxy, m.sx, m.sy) / n2;
    const double half = (cxx + cyy) / 2;
    const double d = std::sqrt((cxx - cyy) * (cxx - cyy) / 4 + cxy * cxy);
    s.major = half + d;
    // Rounding can put the smaller eigenvalue of a straight row just below zero.
    s.minor = std::max(half - d, 0.0);
    return s;
}

ImpactShape ClassifyImpact(const ImpactSpread& s) {
    const double fill = s.Fill(), elongation = s.Elongation();
    if (s.pixels >= kArtefactPixels && fill >= kArtefactFill - kSlack) return ImpactShape::Artefact;
    if (s.Length() >= kWormLength - kSlack && s.Width() >= kWormWidth - kSlack &&
        (elongation >= kWormElongation - kSlack || fill < kRingFill))
        return ImpactShape::Worm;
    // Two pixels side by side already have an elongation of √((1/4 + 1/12) / (1/12)) = 2, so the
    // count keeps them a spot.
    if (s.pixels >= 3 && elongation >= kStraightElongation - kSlack) return ImpactShape::Track;
    return ImpactShape::Spot;
}
