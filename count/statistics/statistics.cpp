#include "count/statistics/statistics.h"

// Out-of-range results come back as NaN or infinity instead of exceptions; the callers below
// test for them.
#define BOOST_MATH_DOMAIN_ERROR_POLICY errno_on_error
#define BOOST_MATH_OVERFLOW_ERROR_POLICY errno_on_error
#define BOOST_MATH_EVALUATION_ERROR_POLICY errno_on_error

#include <algorithm>
#include <boost/math/distributions/chi_squared.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/special_functions/gamma.hpp>
#include <boost/math/tools/roots.hpp>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kConfidence = 0.95;
// Above this many counts the net interval is taken from the normal approximation.
constexpr std::int64_t kLargestExactCount = 20000;

// The one-sided standard normal deviate of probability p (p = 0.05 gives 1.645).
double NormalDeviate(double p) {
    return boost::math::quantile(boost::math::complement(boost::math::normal(), p));
}

}  // namespace

CountInterval PoissonCountInterval(std::int64_t n, double confidence) {
    const double alpha = 1.0 - confidence;
    const double count = static_cast<double>(n);
    CountInterval interval{0.0, 0.0};
    if (n > 0)
        interval.low =
            boost::math::quantile(boost::math::chi_squared(2.0 * count), alpha / 2.0) / 2.0;
    interval.high = boost::math::quantile(boost::math::complement(
                        boost::math::chi_squared(2.0 * count + 2.0), alpha / 2.0)) /
                    2.0;
    return interval;
}

RateEstimate EstimateRate(std::int64_t n, double seconds) {
    RateEstimate estimate;
    if (!(seconds > 0.0) || !std::isfinite(seconds)) return estimate;
    const CountInterval counts = PoissonCountInterval(n, kConfidence);
    estimate.defined = true;
    estimate.rate = static_cast<double>(n) / seconds;
    estimate.sigma = std::sqrt(static_cast<double>(n)) / seconds;
    estimate.low = counts.low / seconds;
    estimate.high = counts.high / seconds;
    return estimate;
}

// Currie (1968): under "no net signal" the net count n - (t/t_b)·n_b has the variance
// σ0² = μ_B·(1 + t/t_b), μ_B = n_b·t/t_b; L_C = k·σ0 and L_D = k² + 2·L_C with k = k_α = k_β.
CurrieLimits CurrieFigures(std::int64_t backgroundCounts, double backgroundSeconds,
                           double seconds) {
    const double ratio = seconds / backgroundSeconds;
    const double expected = static_cast<double>(backgroundCounts) * ratio;
    const double k = NormalDeviate(1.0 - kConfidence);
    CurrieLimits limits;
    limits.decisionThreshold = k * std::sqrt(expected * (1.0 + ratio));
    limits.detectionLimit = k * k + 2.0 * limits.decisionThreshold;
    return limits;
}

// Given the sum N = n + n_b, n is binomial with p0 = t / (t + t_b) when both rates are equal;
// P(X >= n) = I_p0(n, N - n + 1), the regularised incomplete beta function.
double ExcessPValue(std::int64_t counts, double seconds, std::int64_t backgroundCounts,
                    double backgroundSeconds) {
    if (counts <= 0) return 1.0;
    const double p0 = seconds / (seconds + backgroundSeconds);
    return boost::math::ibeta(static_cast<double>(counts),
                              static_cast<double>(backgroundCounts) + 1.0, p0);
}

namespace {

// 1 - ExcessPValue, P(X < n), without the rounding of 1 - p.
double ExcessComplement(std::int64_t counts, double seconds, std::int64_t backgroundCounts,
                        double backgroundSeconds) {
    const double p0 = seconds / (seconds + backgroundSeconds);
    return boost::math::ibetac(static_cast<double>(counts),
                               static_cast<double>(backgroundCounts) + 1.0, p0);
}

}  // namespace

// The on/off problem of Loredo (1992): with flat priors on both rates, the posterior of the net
// count s of the source run is a mixture of gamma distributions,
//   p(s) = Σ_{i=0..n} C_i s^i e^-s / i!,  C_i ∝ (1 + t_b/t)^i (n + n_b - i)! / (n - i)!,
// so its distribution function is Σ C_i P(i+1, s) (P: the regularised lower incomplete gamma
// function). With a background measured for much longer than the source it becomes the known-
// background limit of Helene (1983); with no background at all, the classical Poisson limits.
CountInterval NetCountInterval(std::int64_t counts, double seconds, std::int64_t backgroundCounts,
                               double backgroundSeconds, double confidence, bool upperLimit) {
    const double alpha = 1.0 - confidence;
    const double lowTail = upperLimit ? 0.0 : alpha / 2.0;
    const double highTail = upperLimit ? alpha : alpha / 2.0;
    const double n = static_cast<double>(counts);
    const double nb = static_cast<double>(backgroundCounts);
    const double ratio = seconds / backgroundSeconds;
    CountInterval interval{0.0, 0.0};
    if (counts > kLargestExactCount) {
        // The mixture has as many terms as counts; here the same posterior is a normal one,
        // N(net, n + r² n_b), cut at s = 0 as the exact one is. Near no net signal, or below it,
        // the cut matters: it makes the limit continuous with the exact one at this count.
        const double net = n - nb * ratio;
        const double sigma = std::sqrt(n + nb * ratio * ratio);
        const double z = net / sigma;
        // The share of the normal above 0, and the net count above which `tail` of what lies
        // above 0 is left.
        const double above = boost::math::cdf(boost::math::normal(), z);
        const auto upper = [&](double tail) {
            if (above > 1e-300) return net + sigma * NormalDeviate(tail * above);
            // Far below 0: the normal's tail beyond 0 falls as e^(-|z| s/σ), an exponential.
            return -std::log(tail) * sigma / -z;
        };
        if (lowTail > 0.0) interval.low = upper(1.0 - lowTail);
        interval.high = upper(highTail);
    } else {
        std::vector<double> weights(static_cast<std::size_t>(counts) + 1);
        const double growth = std::log1p(1.0 / ratio);
        double largest = -std::numeric_limits<double>::infinity();
        for (std::size_t i = 0; i < weights.size(); ++i) {
            const double k = static_cast<double>(i);
            weights[i] = k * growth + std::lgamma(n + nb - k + 1.0) - std::lgamma(n - k + 1.0);
            largest = std::max(largest, weights[i]);
        }
        double total = 0.0;
        for (double& w : weights) total += w = std::exp(w - largest);
        const auto cdf = [&](double s) {
            double sum = 0.0;
            for (std::size_t i = 0; i < weights.size(); ++i)
                if (weights[i] > 1e-17) sum += weights[i] * boost::math::gamma_p(i + 1.0, s);
            return sum / total;
        };
        const auto solve = [&](double p) {
            double high = n + 10.0 * std::sqrt(n + 1.0) + 10.0;
            while (cdf(high) < p) high *= 2.0;
            std::uintmax_t iterations = 200;
            const auto root = boost::math::tools::toms748_solve(
                [&](double s) { return cdf(s) - p; }, 0.0, high, -p, cdf(high) - p,
                boost::math::tools::eps_tolerance<double>(48), iterations);
            return 0.5 * (root.first + root.second);
        };
        if (lowTail > 0.0) interval.low = solve(lowTail);
        interval.high = solve(1.0 - highTail);
    }
    interval.low = std::max(interval.low, 0.0);
    interval.high = std::max(interval.high, interval.low);
    return interval;
}

NetRate SubtractBackground(std::int64_t counts, double seconds, std::int64_t backgroundCounts,
                           double backgroundSeconds) {
    const RateEstimate measured = EstimateRate(counts, seconds);
    const RateEstimate background = EstimateRate(backgroundCounts, backgroundSeconds);
    NetRate net;
    net.net = measured.rate - background.rate;
    net.sigma = std::hypot(measured.sigma, background.sigma);
    net.pValue = ExcessPValue(counts, seconds, backgroundCounts, backgroundSeconds);
    // Far fewer counts than the background predicts leave p within rounding of 1: the deviate
    // then comes from its complement, P(X < n), so that a deficit reads as one.
    const double below =
        counts > 0 ? ExcessComplement(counts, seconds, backgroundCounts, backgroundSeconds) : 0.0;
    if (net.pValue > 0.0 && net.pValue < 0.5) {
        net.significanceKnown = true;
        net.significance = NormalDeviate(net.pValue);
    } else if (net.pValue >= 0.5 && below > 0.0) {
        net.significanceKnown = true;
        net.significance = boost::math::quantile(boost::math::normal(), below);
    } else if (counts > 0 && net.sigma > 0.0) {
        // Either tail beyond a double's range (some 37σ): counts this large are normal to many
        // digits.
        net.significanceKnown = true;
        net.significance = net.net / net.sigma;
    }
    net.significant = net.pValue < 1.0 - kConfidence;
    net.upperLimit = !net.significant;
    const CountInterval interval = NetCountInterval(counts, seconds, backgroundCounts,
                                                    backgroundSeconds, kConfidence, net.upperLimit);
    net.low = interval.low / seconds;
    net.high = interval.high / seconds;
    const CurrieLimits currie = CurrieFigures(backgroundCounts, backgroundSeconds, seconds);
    net.decisionThreshold = currie.decisionThreshold / seconds;
    net.detectionLimit = currie.detectionLimit / seconds;
    return net;
}
