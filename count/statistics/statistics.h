// Counting statistics of a measurement, on Boost.Math's distributions: the Poisson rate with its
// 1σ uncertainty and exact (Garwood) interval, and the comparison of a source run with a
// background run that holds at low counts: the exact significance of the excess, the net rate's
// 95 % interval or upper limit, and Currie's decision threshold and detection limit. The formulas
// and their references are in docs/counter.md ("Statistics"). Plain arithmetic, no state.
#pragma once

#include <cstdint>

struct CountInterval {
    double low;
    double high;
};

// The exact two-sided interval for the mean of a Poisson count n at the given confidence:
// [chi2(α/2; 2n)/2, chi2(1-α/2; 2n+2)/2], with 0 as the lower end for n = 0.
CountInterval PoissonCountInterval(std::int64_t n, double confidence);

struct RateEstimate {
    bool defined = false;  // false without live time: only the count is known
    double rate = 0.0;     // n / t
    double sigma = 0.0;    // √n / t
    double low = 0.0;      // 95 % interval
    double high = 0.0;
};

RateEstimate EstimateRate(std::int64_t n, double seconds);

// Currie's figures for a source run of `seconds` against a background of `backgroundCounts` in
// `backgroundSeconds`, at α = β = 5 %, in counts of the source run.
struct CurrieLimits {
    double decisionThreshold = 0.0;  // L_C: a net count above it is an excess
    double detectionLimit = 0.0;     // L_D: the net count detected with 95 % probability
};
CurrieLimits CurrieFigures(std::int64_t backgroundCounts, double backgroundSeconds, double seconds);

// The one-sided probability of seeing `counts` or more in `seconds` when the source run's rate
// is that of the background (`backgroundCounts` in `backgroundSeconds`): the conditional test of
// two Poisson counts, exact at any count.
double ExcessPValue(std::int64_t counts, double seconds, std::int64_t backgroundCounts,
                    double backgroundSeconds);

// The net count's interval at `confidence` for `counts` in `seconds` against a background of
// `backgroundCounts` in `backgroundSeconds`, both Poisson: the posterior of the net count >= 0
// with flat priors on both rates, the background's own uncertainty included. `upperLimit`: the
// one-sided limit [0, high]; otherwise the central interval. In counts of the source run.
CountInterval NetCountInterval(std::int64_t counts, double seconds, std::int64_t backgroundCounts,
                               double backgroundSeconds, double confidence, bool upperLimit);

struct NetRate {
    double net = 0.0;                // source minus background, Bq
    double sigma = 0.0;              // both σ in quadrature
    bool significanceKnown = false;  // false without a count in the source run (p is 1)
    double pValue = 1.0;             // ExcessPValue
    double significance = 0.0;       // the p-value as standard normal deviations (one-sided)
    bool significant = false;        // pValue < 5 %
    // With a significant excess the central 95 % interval of the net rate; without one the
    // 95 % upper limit, `low` being 0.
    bool upperLimit = true;
    double low = 0.0;
    double high = 0.0;
    double decisionThreshold = 0.0;  // Currie's L_C as a net rate, Bq
    double detectionLimit = 0.0;     // Currie's L_D as a net rate, Bq
};

// Both live times > 0.
NetRate SubtractBackground(std::int64_t counts, double seconds, std::int64_t backgroundCounts,
                           double backgroundSeconds);
