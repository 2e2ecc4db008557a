// The counting statistics against published values: Garwood's intervals, the Poisson upper
// limits of the standard tables, Currie's figures, and the exact test of two Poisson counts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "count/statistics/statistics.h"

namespace {

// Σ_{k<=n} e^-μ μ^k / k!, summed term by term.
double PoissonAtMost(int n, double mean) {
    double term = std::exp(-mean);
    double sum = term;
    for (int k = 1; k <= n; ++k) {
        term *= mean / k;
        sum += term;
    }
    return sum;
}

TEST(CountStatistics, GarwoodIntervalsOfKnownCounts) {
    // Garwood (1936); the figures as tabulated by Gehrels (1986).
    struct {
        long n;
        double low, high;
    } const cases[] = {
        {0, 0.0, 3.68888},      {1, 0.0253178, 5.57164}, {2, 0.242209, 7.22468},
        {10, 4.79539, 18.3904}, {20, 12.2165, 30.8854},
    };
    for (const auto& c : cases) {
        const CountInterval interval = PoissonCountInterval(c.n, 0.95);
        EXPECT_NEAR(interval.low, c.low, 1e-4 * std::max(c.low, 1e-2)) << c.n;
        EXPECT_NEAR(interval.high, c.high, 1e-4 * c.high) << c.n;
    }
    // Large counts, up to the saturated counter: close to the normal approximation.
    for (const double n : {1e6, 2147483647.0}) {
        const CountInterval big = PoissonCountInterval(static_cast<std::int64_t>(n), 0.95);
        EXPECT_NEAR(big.low, n - 1.96 * std::sqrt(n), 10) << n;
        EXPECT_NEAR(big.high, n + 1.96 * std::sqrt(n), 10) << n;
    }

    const RateEstimate rate = EstimateRate(10, 4.0);
    ASSERT_TRUE(rate.defined);
    EXPECT_DOUBLE_EQ(rate.rate, 2.5);
    EXPECT_DOUBLE_EQ(rate.sigma, std::sqrt(10.0) / 4.0);
    EXPECT_NEAR(rate.low, 4.79539 / 4, 1e-4);
    EXPECT_NEAR(rate.high, 18.3904 / 4, 1e-4);
    EXPECT_FALSE(EstimateRate(3, 0.0).defined);
}

// A background of `b` counts in the source run's time, measured a million times as long: as
// good as known.
CountInterval KnownBackground(int n, double b, bool upperLimit) {
    return NetCountInterval(n, 1.0, static_cast<std::int64_t>(b * 1e6), 1e6, 0.95, upperLimit);
}

TEST(CountStatistics, UpperLimitsMatchTheStandardTables) {
    // 95 % upper limits for n observed without background (Review of Particle Physics, table of
    // Poisson upper limits; Gehrels 1986).
    const double table[] = {3.00, 4.74, 6.30, 7.75, 9.15, 10.51, 11.84, 13.15, 14.43, 15.71, 16.96};
    for (int n = 0; n <= 10; ++n)
        EXPECT_NEAR(KnownBackground(n, 0.0, true).high, table[n], 0.006) << n;

    // Over a known background the limit for n = 0 stays 3.00 whatever the background (Helene
    // 1983); for other n it meets Helene's definition, checked here on Poisson sums.
    for (const double b : {0.5, 3.0, 20.0, 900.0})
        EXPECT_NEAR(KnownBackground(0, b, true).high, 2.996, 1e-3) << b;
    for (const auto& [n, b] : {std::pair{3, 1.5}, std::pair{5, 8.0}, std::pair{40, 25.0}}) {
        const CountInterval limit = KnownBackground(n, b, true);
        EXPECT_EQ(limit.low, 0.0);
        EXPECT_NEAR(PoissonAtMost(n, limit.high + b) / PoissonAtMost(n, b), 0.05, 1e-4) << n;
        const CountInterval central = KnownBackground(n, b, false);
        EXPECT_NEAR(PoissonAtMost(n, central.low + b) / PoissonAtMost(n, b), 0.975, 1e-4) << n;
        EXPECT_NEAR(PoissonAtMost(n, central.high + b) / PoissonAtMost(n, b), 0.025, 1e-4) << n;
    }
    // Far fewer counts than the background's mean: the posterior is nearly exponential.
    EXPECT_NEAR(KnownBackground(10, 2000.0, true).high, 2.996 / (1 - 10 / 2000.0), 0.01);
}

// The net count's posterior summed on a grid over both rates, p(s, b) ∝ Pois(n; s + b) ·
// Pois(n_b; b·t_b/t) with flat priors, s and b in counts of the source run up to 40.
class GridPosterior {
public:
    GridPosterior(int n, int nb, double backgroundRatio) : m_cumulative(kSteps, 0.0) {
        double sum = 0.0;
        for (int i = 0; i < kSteps; ++i) {
            for (int j = 0; j < kSteps; ++j) {
                const double s = (i + 0.5) * kStep, b = (j + 0.5) * kStep;
                const double off = b * backgroundRatio;
                sum += std::exp(n * std::log(s + b) - (s + b) + nb * std::log(off) - off);
            }
            m_cumulative[i] = sum;
        }
    }
    // The s below which `p` of the posterior lies.
    double Quantile(double p) const {
        for (int i = 0; i < kSteps; ++i)
            if (m_cumulative[i] >= p * m_cumulative.back()) return (i + 1) * kStep;
        return kSteps * kStep;
    }

private:
    static constexpr double kStep = 0.02;
    static constexpr int kSteps = 2000;
    std::vector<double> m_cumulative;
};

TEST(CountStatistics, NetIntervalCarriesTheBackgroundsOwnUncertainty) {
    // Small counts: the limits against the posterior summed on a grid.
    struct {
        int n, nb;
        double ratio;  // background time / source time
    } const cases[] = {{3, 0, 1.0}, {10, 2, 1.0}, {5, 8, 4.0}};
    for (const auto& c : cases) {
        const GridPosterior grid(c.n, c.nb, c.ratio);
        const CountInterval limit = NetCountInterval(c.n, 1.0, c.nb, c.ratio, 0.95, true);
        EXPECT_NEAR(limit.high, grid.Quantile(0.95), 0.04) << c.n;
        const CountInterval central = NetCountInterval(c.n, 1.0, c.nb, c.ratio, 0.95, false);
        EXPECT_NEAR(central.low, grid.Quantile(0.025), 0.04) << c.n;
        EXPECT_NEAR(central.high, grid.Quantile(0.975), 0.04) << c.n;
    }
    // Many counts: the central interval is the normal one with both variances,
    // 5000 ± 1.96 √(15000 + 10000); the exact mixture and the normal branch agree there.
    for (const auto& [n, nb] : {std::pair{15000L, 10000L}, std::pair{30000L, 25000L}}) {
        const CountInterval c = NetCountInterval(n, 60.0, nb, 60.0, 0.95, false);
        const double sigma = std::sqrt(static_cast<double>(n + nb));
        EXPECT_NEAR(c.low, 5000 - 1.96 * sigma, 0.01 * sigma) << n;
        EXPECT_NEAR(c.high, 5000 + 1.96 * sigma, 0.01 * sigma) << n;
    }
}

TEST(CountStatistics, ManyCountsKeepTheLimitsOfThePosteriorCutAtZero) {
    // Past some 20000 counts the posterior is a normal of net ± √(n + r² n_b) cut at 0, with
    // limits known in closed form: over no net signal the half normal's 95 % point 1.960 σ, far
    // below it an exponential of rate |net| / σ², whose 95 % point is 2.996 σ² / |net|. Each
    // pair straddles the count where the exact mixture gives way to the normal one.
    struct {
        long n, nb;
        double limit;
    } const cases[] = {
        {20000, 20000, 1.95996 * 200.0},
        {20001, 20000, 1.95996 * 200.0025},
        {20000, 30000, 2.99573 * 50000.0 / 10000.0},
        {25000, 35000, 2.99573 * 60000.0 / 10000.0},
    };
    for (const auto& c : cases) {
        const NetRate net = SubtractBackground(c.n, 10.0, c.nb, 10.0);
        EXPECT_TRUE(net.upperLimit) << c.n;
        EXPECT_NEAR(net.high * 10.0, c.limit, 0.005 * c.limit) << c.n << " against " << c.nb;
    }
    // A clear deficit is a negative deviate, not an unknown one: the binomial's P(X < n) is
    // far from rounding to 0, and here as normal as net / σ = -10000 / 223.6.
    const NetRate deficit = SubtractBackground(20000, 10.0, 30000, 10.0);
    ASSERT_TRUE(deficit.significanceKnown);
    EXPECT_NEAR(deficit.significance, -44.72, 0.05);
}

TEST(CountStatistics, CurrieFiguresForAKnownAndAPairedBackground) {
    // Currie (1968): for a well-known background of B counts L_C = 1.645 √B and
    // L_D = 2.71 + 3.29 √B; for a paired blank of the same time L_C = 2.33 √B and
    // L_D = 2.71 + 4.65 √B. B = 100 here.
    const CurrieLimits known = CurrieFigures(100'000'000, 1e6, 1.0);
    EXPECT_NEAR(known.decisionThreshold, 16.45, 0.01);
    EXPECT_NEAR(known.detectionLimit, 2.71 + 32.9, 0.02);
    const CurrieLimits paired = CurrieFigures(100, 60.0, 60.0);
    EXPECT_NEAR(paired.decisionThreshold, 23.3, 0.05);
    EXPECT_NEAR(paired.detectionLimit, 2.71 + 46.5, 0.05);
    // No background: nothing to decide against, and the famous 2.71 counts to detect.
    const CurrieLimits none = CurrieFigures(0, 60.0, 60.0);
    EXPECT_EQ(none.decisionThreshold, 0.0);
    EXPECT_NEAR(none.detectionLimit, 2.706, 1e-3);
}

TEST(CountStatistics, ExcessIsTestedOnThePoissonCountsThemselves) {
    // Given both counts' sum N, the source's count is binomial with p = t/(t+t_b): the tail
    // probabilities below are exact fractions.
    struct {
        long n;
        double t;
        long nb;
        double tb;
        double p;
    } const cases[] = {
        {5, 10, 0, 10, 1.0 / 32},                 // (1/2)^5
        {10, 10, 2, 10, (66.0 + 12 + 1) / 4096},  // C(12,10) + C(12,11) + C(12,12) of 2^12
        {2, 1, 0, 3, 1.0 / 16},                   // (1/4)^2
        {0, 5, 7, 5, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(ExcessPValue(c.n, c.t, c.nb, c.tb), c.p, 1e-12 * c.p) << c.n << " " << c.nb;

    // 1/32 one-sided is 1.8627 standard deviations (normal tables).
    const NetRate five = SubtractBackground(5, 10.0, 0, 10.0);
    ASSERT_TRUE(five.significanceKnown);
    EXPECT_NEAR(five.significance, 1.8627, 1e-4);
    EXPECT_TRUE(five.significant);
    EXPECT_FALSE(five.upperLimit);
    EXPECT_GT(five.low, 0.0);
    EXPECT_LT(five.low, five.net);
    EXPECT_GT(five.high, five.net);

    // 3 over a background of 0 in the same time: p = 1/8, 1.15σ (a normal approximation said
    // 1.73σ). Not significant, so an upper limit, as the grid above finds it.
    const NetRate three = SubtractBackground(3, 10.0, 0, 10.0);
    EXPECT_NEAR(three.significance, 1.1503, 1e-4);
    EXPECT_FALSE(three.significant);
    EXPECT_TRUE(three.upperLimit);
    EXPECT_EQ(three.low, 0.0);
    EXPECT_NEAR(three.high, GridPosterior(3, 0, 1.0).Quantile(0.95) / 10.0, 0.004);
    EXPECT_NEAR(three.detectionLimit, 0.2706, 1e-4);

    // Nothing seen in either run: no excess to speak of, still a limit.
    const NetRate none = SubtractBackground(0, 10.0, 0, 10.0);
    EXPECT_FALSE(none.significanceKnown);
    EXPECT_NEAR(none.high, 0.2996, 1e-4);

    // Large counts: the exact test agrees with the normal one, also beyond a double's tail.
    const NetRate large = SubtractBackground(1'010'000, 1000.0, 1'000'000, 1000.0);
    EXPECT_NEAR(large.significance, 10000.0 / std::sqrt(2'010'000.0), 0.02);
    const NetRate huge = SubtractBackground(2'000'000, 1000.0, 1'000'000, 1000.0);
    ASSERT_TRUE(huge.significanceKnown);
    EXPECT_NEAR(huge.significance, huge.net / huge.sigma, 1e-9);
    EXPECT_NEAR(huge.low, 1000.0 - 1.96 * std::sqrt(3.0), 0.1);
}

TEST(CountStatistics, BackgroundSubtractionAddsUncertaintiesInQuadrature) {
    const NetRate net = SubtractBackground(400, 100.0, 100, 100.0);
    EXPECT_DOUBLE_EQ(net.net, 3.0);
    EXPECT_DOUBLE_EQ(net.sigma, std::sqrt(0.04 + 0.01));
    EXPECT_NEAR(net.decisionThreshold, 1.645 * std::sqrt(200.0) / 100.0, 1e-4);
}

}  // namespace
