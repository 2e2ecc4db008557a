/*
 * Works out confidence limits for a count from the incomplete gamma function. EstimateRate divides
 * the limits of PoissonCountInterval by the time; those limits are chi-square quantiles, which
 * ChiSquareQuantile finds by searching on RegularisedGammaP. That function picks the series or the
 * continued fraction, depending on which converges well at x. SubtractBackground combines two
 * finished estimates.
 */
#include "count/statistics.h"

#include <cmath>
#include <limits>

namespace {

// Both expansions need a few times √a terms; counts go up to 2^31.
constexpr int kMaxTerms = 10000000;
constexpr double kEpsilon = 1e-15;

// Series for x < a + 1.
double GammaPSeries(double a, double x) {
    double term = 1.0 / a;
    double sum = term;
    for (int n = 1; n < kMaxTerms; ++n) {
        term *= x / (a + n);
        sum += term;
        if (std::fabs(term) < std::fabs(sum) * kEpsilon) break;
    }
    // Combined as logarithms, since x^a and Γ(a) alone overflow for large a. For a = 1 the result
    // is 1 - e^-x.
    return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// Continued fraction (modified Lentz) for Q = 1 - P, x >= a + 1.
double GammaQFraction(double a, double x) {
    constexpr double kTiny = std::numeric_limits<double>::min() / kEpsilon;
    double b = x + 1.0 - a;
    double c = 1.0 / kTiny;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i < kMaxTerms; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        // A zero would make the reciprocal below infinite; 1 / kTiny still fits a double.
        if (std::fabs(d) < kTiny) d = kTiny;
        c = b + an / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1.0 / d;
        const double delta = d * c;
        h *= delta;
        if (std::fabs(delta - 1.0) < kEpsilon) break;
    }
    return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

}  // namespace

double RegularisedGammaP(double a, double x) {
    if (x <= 0.0) return 0.0;
    if (x < a + 1.0) return GammaPSeries(a, x);
    return 1.0 - GammaQFraction(a, x);
}

// Bisection: the distribution function rises monotonically, so halving the bracket 200 times
// reaches the resolution of a double whatever the scale.
double ChiSquareQuantile(double p, double dof) {
    const double a = dof / 2.0;
    double low = 0.0;
    // A first guess, doubled until it is no longer below the quantile: for dof = 2 and p = 0.975
    // it is 12 and the quantile 7.38, so it stays.
    double high = dof + 10.0;
    while (RegularisedGammaP(a, high / 2.0) < p) high *= 2.0;
    for (int i = 0; i < 200 && high - low > high * 1e-15; ++i) {
        const double mid = 0.5 * (low + high);
        if (RegularisedGammaP(a, mid / 2.0) < p)
            low = mid;
        else
            high = mid;
    }
    return 0.5 * (low + high);
}

CountInterval PoissonCountInterval(std::int64_t n, double confidence) {
    const double alpha = 1.0 - confidence;
    const double count = static_cast<double>(n);
    CountInterval interval{0.0, 0.0};
    // Zero degrees of freedom have no quantile to search for. At 95 %, n = 0 gives 0 to 3.69 and n
    // = 3 gives 0.62 to 8.77.
    if (n > 0) interval.low = ChiSquareQuantile(alpha / 2.0, 2.0 * count) / 2.0;
    interval.high = ChiSquareQuantile(1.0 - alpha / 2.0, 2.0 * count + 2.0) / 2.0;
    return interval;
}

RateEstimate EstimateRate(std::int64_t n, double seconds) {
    RateEstimate estimate;
    // Written as a negation so that NaN is rejected too.
    if (!(seconds > 0.0) || !std::isfinite(seconds)) return estimate;
    const CountInterval counts = PoissonCountInterval(n, 0.95);
    estimate.defined = true;
    estimate.rate = static_cast<double>(n) / seconds;
    estimate.sigma = std::sqrt(static_cast<double>(n)) / seconds;
    estimate.low = counts.low / seconds;
    estimate.high = counts.high / seconds;
    return estimate;
}

NetRate SubtractBackground(const RateEstimate& measured, const RateEstimate& background) {
    NetRate net;
    net.net = measured.rate - background.rate;
    net.sigma = std::hypot(measured.sigma, background.sigma);
    // Sigmas of 0.3 and 0.4 combine to 0.5; two of 0 leave nothing to divide by.
    if (net.sigma > 0.0) {
        net.significanceKnown = true;
        net.significance = net.net / net.sigma;
    }
    return net;
}
