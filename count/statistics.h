// Counting statistics of a measurement: the Poisson rate with its 1σ uncertainty, the exact
// (Garwood) confidence interval through the chi-square quantile, and the comparison with a
// background run. Plain arithmetic, no state.
#pragma once

#include <cstdint>

// The regularised lower incomplete gamma function P(a, x) for a > 0, x >= 0.
double RegularisedGammaP(double a, double x);

// The x with P(chi-square with `dof` degrees of freedom <= x) = p, for 0 < p < 1 and dof > 0.
double ChiSquareQuantile(double p, double dof);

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

struct NetRate {
    double net = 0.0;                // source minus background
    double sigma = 0.0;              // both σ in quadrature
    bool significanceKnown = false;  // false when the combined σ is 0
    double significance = 0.0;       // net / σ
};

NetRate SubtractBackground(const RateEstimate& measured, const RateEstimate& background);
