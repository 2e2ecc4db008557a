// The classes of the faint analysis: spot, track, worm and artefact, from the size and the spread
// of an impact's pixels. Chosen on the simulated sensor's faint picture (exact classes) and on
// real phone-sensor crops (volunteers' votes: line or worm), where the exact analysis's rule
// (ClassifyShape) calls most worms tracks and knows no artefact. Pure: any thread.
#pragma once

#include <cstdint>

#include "measure/impact_records.h"

// The features the class is read from: the pixels and the eigenvalues λ1 ≥ λ2 of their
// covariance (in pixels², a lone pixel 0).
struct ImpactSpread {
    std::int64_t pixels = 0;
    double major = 0, minor = 0;

    // √(12 λ1 + 1): the number of pixels of a straight row, whatever its gaps.
    double Length() const;
    // √λ2: how far the pixels lie off their axis; a straight track of one or two pixels' width
    // stays near 0.5, a curved one leaves it.
    double Width() const;
    // √((λ1 + 1/12) / (λ2 + 1/12)), as ImpactRecord::elongation.
    double Elongation() const;
    // The pixels over the area of their moment ellipse, 4π √((λ1 + 1/12)(λ2 + 1/12)): near 1
    // for a filled disc or a solid streak, low for a ring, an arc or dashes.
    double Fill() const;
};

// The spread of an impact's pixels from the sums its record is made of.
ImpactSpread SpreadOf(const ImpactMoments& moments);

// The rule, in this order:
//   artefact: at least kArtefactPixels pixels filling at least kArtefactFill of their ellipse (a
//             large soft blob, a flash or a wide streak; a worm that long curls and leaves its
//             ellipse mostly empty)
//   worm:     a length of kWormLength or more with a width of kWormWidth or more, elongated (1.5)
//             or leaving its ellipse empty (fill below 0.6, a ring): it curves off its axis
//   track:    at least 3 pixels and an elongation of 2 or more (straight, whole or in dashes)
//   spot:     the rest
ImpactShape ClassifyImpact(const ImpactSpread& spread);
constexpr std::int64_t kArtefactPixels = 150;
constexpr double kArtefactFill = 0.7;
constexpr double kWormLength = 6.0;
constexpr double kWormWidth = 0.9;
