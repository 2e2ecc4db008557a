/*
 * Groups pieces with a union-find forest. Join sorts the runs by piece, sweeps the bounding boxes
 * for pairs near enough to matter, and merges two trees when the pixel gap alone, or the gap
 * together with the pieces' directions, allows it. NearestSquared reads the run index that Join
 * builds, so it must not run before that step.
 */
#include "measure/piece_joining.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Axis {
    double cx, cy;      // centroid
    double ux, uy;      // unit vector of the major axis
    double elongation;  // as ImpactRecord::elongation
};

// Takes the principal axis from the second central moments; m.n must not be zero, as it divides
// every sum. Three pixels at x = 0, 1, 2 in one row give cxx = 2/3 and cyy = 0, so half = d = 1/3
// and the elongation is sqrt(0.75 / (1/12)) = 3.
Axis AxisOf(const ImpactMoments& m) {
    const double n = static_cast<double>(m.n);
    Axis a{};
    a.cx = static_cast<double>(m.sx) / n;
    a.cy = static_cast<double>(m.sy) / n;
    const double cxx = static_cast<double>(m.sxx) / n - a.cx * a.cx;
    const double cyy = static_cast<double>(m.syy) / n - a.cy * a.cy;
    const double cxy = static_cast<double>(m.sxy) / n - a.cx * a.cy;
    const double angle = 0.5 * std::atan2(2 * cxy, cxx - cyy);
    a.ux = std::cos(angle);
    a.uy = std::sin(angle);
    const double half = (cxx + cyy) / 2;
    const double d = std::sqrt((cxx - cyy) * (cxx - cyy) / 4 + cxy * cxy);
    constexpr double kPixelVariance = 1.0 / 12.0;
    // The variance of a pixel's own width keeps the divisor above zero for a perfectly straight
    // line, and max removes a slightly negative rounding result.
    a.elongation =
        std::sqrt((half + d + kPixelVariance) / (std::max(half - d, 0.0) + kPixelVariance));
    return a;
}

// Whether the point (x, y) lies along the axis of `a`, within the angle and the slack.
bool OnAxis(const Axis& a, double x, double y) {
    const double vx = x - a.cx, vy = y - a.cy;
    // The absolute value makes both ends of the axis count alike, since its unit vector has no
    // meaningful sign.
    const double along = std::abs(vx * a.ux + vy * a.uy);
    const double across = std::abs(vx * a.uy - vy * a.ux);
    static const double kTan = std::tan(PieceJoining::kAlongAngleDegrees * kPi / 180.0);
    // With 10 pixels along the axis, up to about 5.8 + 2 = 7.8 pixels across still pass.
    return across <= kTan * along + PieceJoining::kAlongSlack;
}

}  // namespace

bool PieceJoining::Along(const ImpactMoments& a, const ImpactMoments& b) const {
    const Axis axisA = AxisOf(a), axisB = AxisOf(b);
    const bool directedA = a.n >= kDirectedPixels && axisA.elongation >= kDirected;
    const bool directedB = b.n >= kDirectedPixels && axisB.elongation >= kDirected;
    // Without a direction on either side nothing can confirm the longer reach, so such pairs join
    // by the merge distance alone.
    if (!directedA && !directedB) return false;
    return (!directedA || OnAxis(axisA, axisB.cx, axisB.cy)) &&
           (!directedB || OnAxis(axisB, axisA.cx, axisA.cy));
}

std::int64_t PieceJoining::NearestSquared(std::uint32_t a, std::uint32_t b,
                                          std::int64_t reach) const {
    // Starts above every distance Join accepts: a limit of 4.9 gives reach 4 and 25 here, against
    // 24.01.
    std::int64_t best = (reach + 1) * (reach + 1);
    for (std::uint32_t i = m_first[a]; i < m_first[a + 1]; ++i) {
        for (std::uint32_t j = m_first[b]; j < m_first[b + 1]; ++j) {
            const std::int64_t dy = std::int64_t{m_runs[i].y} - m_runs[j].y;
            if (dy > reach || -dy > reach) continue;
            // Columns that overlap give 0; neighbouring pixels 5 and 6 give 1, the distance
            // between centres.
            const std::int64_t dx =
                std::max<std::int64_t>({0, std::int64_t{m_runs[j].x0} - m_runs[i].x1,
                                        std::int64_t{m_runs[i].x0} - m_runs[j].x1});
            best = std::min(best, dx * dx + dy * dy);
        }
    }
    return best;
}

std::uint32_t PieceJoining::Join(const JoinSettings& settings,
                                 const std::vector<ImpactMoments>& pieces,
                                 const std::vector<PieceRun>& runs,
                                 std::vector<std::uint32_t>& group) {
    const auto n = static_cast<std::uint32_t>(pieces.size());
    group.resize(n);
    m_parent.resize(n);
    std::iota(m_parent.begin(), m_parent.end(), 0u);
    const double merge = std::max(settings.mergeDistance, 0.0);
    const double along = std::max(settings.alongDistance, 0.0);
    const double most = std::max(merge, along);
    if (n > 1 && most > 0) {
        // Each piece's runs, in one array ordered by piece.
        m_first.assign(n + 1, 0);
        // Counting one place to the right makes the sums below start indices: pieces with 2 and 3
        // runs give 0, 2, 5.
        for (const PieceRun& r : runs) ++m_first[r.piece + 1];
        std::partial_sum(m_first.begin(), m_first.end(), m_first.begin());
        m_runs.resize(runs.size());
        {
            // The write positions advance in a copy, because m_first must keep the starts for
            // NearestSquared.
            std::vector<std::uint32_t> at(m_first.begin(), m_first.end() - 1);
            for (const PieceRun& r : runs) m_runs[at[r.piece]++] = r;
        }
        const auto find = [&](std::uint32_t i) {
            while (m_parent[i] != i) i = m_parent[i] = m_parent[m_parent[i]];
            return i;
        };
        // Rounding down loses no pair, as row and column gaps are whole numbers.
        const std::int64_t reach = static_cast<std::int64_t>(std::floor(most));
        // Pairs whose boxes come within reach, found by sweeping the boxes in order of their tops.
        m_byTop.resize(n);
        std::iota(m_byTop.begin(), m_byTop.end(), 0u);
        std::sort(m_byTop.begin(), m_byTop.end(), [&](std::uint32_t a, std::uint32_t b) {
            return pieces[a].minY < pieces[b].minY;
        });
        for (std::uint32_t k = 0; k < n; ++k) {
            const ImpactMoments& a = pieces[m_byTop[k]];
            for (std::uint32_t l = k + 1; l < n; ++l) {
                const ImpactMoments& b = pieces[m_byTop[l]];
                // Later boxes start no higher than this one, so none of them can come within reach
                // of a either.
                if (b.minY > a.maxY + reach) break;
                const std::int64_t gx = std::max<std::int64_t>(
                    {0, std::int64_t{b.minX} - a.maxX, std::int64_t{a.minX} - b.maxX});
                const std::int64_t gy = std::max<std::int64_t>(0, std::int64_t{b.minY} - a.maxY);
                const double box = static_cast<double>(gx * gx + gy * gy);
                if (box > most * most) continue;
                const std::uint32_t ga = find(m_byTop[k]), gb = find(m_byTop[l]);
                // Pairs already connected through other pieces skip the costly comparison of runs.
                if (ga == gb) continue;
                const double nearest =
                    static_cast<double>(NearestSquared(m_byTop[k], m_byTop[l], reach));
                const bool joined =
                    nearest <= merge * merge || (nearest <= along * along && Along(a, b));
                // The smaller root always wins, which the numbering at the end relies on.
                if (joined) m_parent[std::max(ga, gb)] = std::min(ga, gb);
            }
        }
        for (std::uint32_t i = 0; i < n; ++i) m_parent[i] = find(i);
    }
    // Groups numbered by their first piece: a root is its group's least piece.
    std::uint32_t groups = 0;
    // A parent is never greater than its piece, so its number is already set: parents 0, 0, 2, 0
    // give groups 0, 0, 1, 0.
    for (std::uint32_t i = 0; i < n; ++i)
        group[i] = m_parent[i] == i ? groups++ : group[m_parent[i]];
    return groups;
}
