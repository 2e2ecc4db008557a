/*
 * Builds one record per impact from sums gathered while FrameAnalysis finds its regions. The
 * recorder is handed to the analysis, and its region calls add each region's bright runs to
 * running sums; a mark left at a region's centre lets a later region that meets it take over those
 * sums. Finish then looks up the sums behind each final centre, merges near impacts if a merge
 * distance is set, and makes the records. BeginFrame must come before the analysis and Finish
 * after it, as they share the marks, sums and parent links.
 */
#include "measure/impact_records.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "measure/frame_analysis_work.h"
#include "measure/grey_sum_avx2.h"
#include "measure/grey_weights.h"

namespace {

constexpr double kPixelVariance = 1.0 / 12.0;  // of a unit square, along any axis
constexpr double kPi = 3.14159265358979323846;

// 0² + 1² + … + n², for n ≥ -1.
std::int64_t SquaresUpTo(std::int64_t n) { return n * (n + 1) * (2 * n + 1) / 6; }

// n · Σab − Σa · Σb without overflow, as a double.
double Spread(std::int64_t n, std::int64_t sab, std::int64_t sa, std::int64_t sb) {
    // Columns 10, 11 and 12 give 3 · 365 − 33 · 33 = 6, and 6 / 3² is their variance of 2/3.
    // Subtracting as integers keeps the small difference of two large products exact.
    const __int128 v = static_cast<__int128>(n) * sab - static_cast<__int128>(sa) * sb;
    return static_cast<double>(v);
}

// The grey values' sum and peak of `count` pixels from p, one at a time.
void GreyRunScalar(const std::uint8_t* p, std::uint32_t count, std::int64_t& sum, int& peak) {
    // Adds to the sum and raises the peak it is given, so one call can carry on from another.
    for (std::uint32_t i = 0; i < count; ++i, p += 3) {
        const int grey =
            static_cast<int>(grey_weights::WeightedSum(p[2], p[1], p[0]) >> grey_weights::kShift);
        sum += grey;
        peak = std::max(peak, grey);
    }
}

#if defined(__x86_64__)
// The same, eight pixels at a time with AVX2 while ten or more are left (a group reads 28
// bytes, four past its own pixels), the rest one at a time.
__attribute__((target("avx2"))) void GreyRunAvx2(const std::uint8_t* p, std::uint32_t count,
                                                 std::int64_t& sum, int& peak) {
    // Per 128-bit lane, four pixels' (blue, green) and (red, green) bytes as 16-bit pairs.
    const __m256i blueGreen =
        _mm256_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1, 0, -1, 1, -1, 3,
                         -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
    // An index of -1 makes a zero byte, which widens each colour to 16 bits without a sign.
    const __m256i redGreen =
        _mm256_setr_epi8(2, -1, 1, -1, 5, -1, 4, -1, 8, -1, 7, -1, 11, -1, 10, -1, 2, -1, 1, -1, 5,
                         -1, 4, -1, 8, -1, 7, -1, 11, -1, 10, -1);
    __m256i sums = _mm256_setzero_si256();
    __m256i peaks = _mm256_setzero_si256();
    std::uint32_t i = 0;
    // Ten pixels are 30 bytes and cover the 28 read; nine would be only 27, and the load could run
    // past the end of the frame.
    for (; i + 10 <= count; i += 8, p += 24) {
        // The byte shuffle works within each 128-bit lane, so the upper lane is loaded from byte
        // 12, where the fifth pixel starts.
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        const __m256i bg = _mm256_shuffle_epi8(v, blueGreen);
        const __m256i rg = _mm256_shuffle_epi8(v, redGreen);
        // The sums come out with part of the division by 2^27 already done; the shift does the
        // rest and leaves one grey value per 32-bit lane.
        const __m256i grey = _mm256_srli_epi32(grey_weights::Sum2048(bg, rg),
                                               grey_weights::kShift - grey_weights::kSplit);
        sums = _mm256_add_epi32(sums, grey);  // 255 · count / 8 per lane: far below 2^31
        peaks = _mm256_max_epu32(peaks, grey);
    }
    // The aligned stores below fault on an address that is not a multiple of 32.
    alignas(32) std::uint32_t laneSums[8], lanePeaks[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(laneSums), sums);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanePeaks), peaks);
    for (int lane = 0; lane < 8; ++lane) {
        sum += laneSums[lane];
        peak = std::max(peak, static_cast<int>(lanePeaks[lane]));
    }
    // p and i have moved on together, so this takes the two to nine pixels left.
    GreyRunScalar(p, count - i, sum, peak);
}

// Asked once at start-up, since AVX2 instructions on a processor without them would end the
// program.
const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

// Runs shorter than this are read one pixel at a time.
constexpr std::uint32_t kVectorRun = 16;

void GreyRun(const std::uint8_t* p, std::uint32_t count, std::int64_t& sum, int& peak) {
#if defined(__x86_64__)
    // At 16 pixels the vector loop does one group of eight and leaves eight to the scalar one.
    if (count >= kVectorRun && kHaveAvx2) return GreyRunAvx2(p, count, sum, peak);
#endif
    GreyRunScalar(p, count, sum, peak);
}

}  // namespace

const char* ImpactShapeName(ImpactShape shape) {
    switch (shape) {
        case ImpactShape::Track:
            return "track";
        case ImpactShape::Worm:
            return "worm";
        case ImpactShape::Artefact:
            return "artefact";
        case ImpactShape::Spot:
            // A value outside the enumeration ends here too and is named as a spot.
            break;
    }
    return "spot";
}

ImpactShape ClassifyShape(std::int64_t pixels, double elongation, double fill) {
    // Areas right at a limit (a 2 × 4 block has an elongation of exactly 2) must not fall on
    // either side by the rounding of the moments.
    constexpr double kSlack = 1e-9;
    // Tested first, whatever the size or elongation: an area that leaves its ellipse empty is not
    // called a track however long it is.
    if (fill < kWormFill - kSlack) return ImpactShape::Worm;
    // A pair of adjacent pixels has an elongation of 2 as well; the count keeps it a spot.
    if (pixels >= 3 && elongation >= kTrackElongation - kSlack) return ImpactShape::Track;
    return ImpactShape::Spot;
}

// The sums are plain totals over pixels, so adding two sets gives the same result as measuring the
// pixels together, as long as no pixel is in both.
void ImpactMoments::Add(const ImpactMoments& o) {
    // Empty sums have no real bounds or peak, so they must not enter the minima and maxima; for
    // the same reason an empty target is overwritten as a whole.
    if (o.n == 0) return;
    if (n == 0) {
        *this = o;
        return;
    }
    n += o.n;
    greySum += o.greySum;
    sx += o.sx;
    sy += o.sy;
    sxx += o.sxx;
    syy += o.syy;
    sxy += o.sxy;
    minX = std::min(minX, o.minX);
    maxX = std::max(maxX, o.maxX);
    minY = std::min(minY, o.minY);
    maxY = std::max(maxY, o.maxY);
    peak = std::max(peak, o.peak);
}

// Adds the pixels x0 to x1, both included, in constant time by closed formulas. For the run 3 to 6
// the count is 4, the column sum (3 + 6) · 4 / 2 = 18, and the sum of squares 91 − 5 = 86.
void ImpactMoments::AddRun(std::uint32_t y, std::uint32_t x0, std::uint32_t x1,
                           std::int64_t runGreySum, int runPeak) {
    const std::int64_t count = std::int64_t{x1} - x0 + 1;
    const std::int64_t sumX = (std::int64_t{x0} + x1) * count / 2;  // the product is even
    const std::int64_t row = y;
    if (n == 0) {
        minX = static_cast<std::int32_t>(x0);
        maxX = static_cast<std::int32_t>(x1);
        minY = maxY = static_cast<std::int32_t>(y);
    } else {
        minX = std::min(minX, static_cast<std::int32_t>(x0));
        maxX = std::max(maxX, static_cast<std::int32_t>(x1));
        minY = std::min(minY, static_cast<std::int32_t>(y));
        maxY = std::max(maxY, static_cast<std::int32_t>(y));
    }
    n += count;
    greySum += runGreySum;
    peak = std::max(peak, runPeak);
    sx += sumX;
    // A run from column 0 asks for the squares up to -1, which the formula gives as 0.
    sxx += SquaresUpTo(x1) - SquaresUpTo(std::int64_t{x0} - 1);
    sy += row * count;
    syy += row * row * count;
    sxy += row * sumX;
}

bool ImpactRecorder::Analyse(FrameAnalysis& analysis, const std::uint8_t* frame, std::size_t length,
                             std::int32_t width, std::int32_t height,
                             std::vector<ImpactRecord>& records) {
    records.clear();
    // Negative sizes become 0 before the unsigned conversion, which would otherwise turn them into
    // huge grids. The frame pointer is only stored here, not read.
    BeginFrame(frame, width > 0 ? static_cast<std::uint32_t>(width) : 0,
               height > 0 ? static_cast<std::uint32_t>(height) : 0,
               width > 0 ? 3 * static_cast<std::size_t>(width) : 0);
    if (!analysis.m_work->AnalysePacked(frame, length, width, height, m_centres, *this)) {
        // Regions may have been counted before the failure; their pixels must not show as the
        // frame's.
        m_brightPixels = 0;
        return false;
    }
    Finish(m_centres, records);
    return true;
}

bool ImpactRecorder::Analyse(FrameAnalysis& analysis, const FrameView& frame,
                             std::vector<ImpactRecord>& records) {
    records.clear();
    BeginFrame(frame.Data(), static_cast<std::uint32_t>(frame.Width()),
               static_cast<std::uint32_t>(frame.Height()), frame.Stride());
    if (!analysis.m_work->Analyse(frame, m_centres, *this)) {
        m_brightPixels = 0;
        return false;
    }
    Finish(m_centres, records);
    return true;
}

// Resets the sums and links and empties the mark grids. Their cells hold a mark's index plus one,
// with 0 for no mark, so a fresh grid must be all zero.
void ImpactRecorder::BeginFrame(const std::uint8_t* frame, std::uint32_t width,
                                std::uint32_t height, std::size_t stride) {
    m_frame = frame;
    m_stride = stride;
    m_brightPixels = 0;
    m_current = kNone;
    m_sums.clear();
    m_parent.clear();
    m_runs.clear();
    // Only the last frame's marks need clearing.
    if (width != m_width || height != m_height || m_markAt.empty()) {
        m_width = width;
        m_height = height;
        m_rowWords = width / 64 + 1;
        m_markBits.assign(std::size_t{height} * m_rowWords, 0);
        m_markAt = decltype(m_markAt)(std::size_t{width} * height);
    } else {
        // With the size unchanged only the cells the last frame marked are cleared, which costs as
        // much as the marks and not the frame. It needs the old mark list, so that is emptied
        // afterwards.
        for (const Mark& m : m_marks) {
            m_markBits[std::size_t{m.y} * m_rowWords + (m.x >> 6)] = 0;
            m_markAt[std::size_t{m.y} * m_width + m.x] = 0;
        }
    }
    m_marks.clear();
}

void ImpactRecorder::BeginRegion(std::uint32_t, std::uint32_t) {
    // A region's number is its index in both the sums and the parent links, so the two must grow
    // together.
    m_current = static_cast<std::uint32_t>(m_sums.size());
    m_sums.emplace_back();
    m_parent.push_back(m_current);
}

std::uint32_t ImpactRecorder::Root(std::uint32_t region) {
    while (m_parent[region] != region) {
        // Points each region passed at its grandparent, which shortens later searches.
        m_parent[region] = m_parent[m_parent[region]];
        region = m_parent[region];
    }
    return region;
}

// The current region always becomes the root here, whatever its number, because further runs are
// added to m_sums[m_current] directly.
void ImpactRecorder::Absorb(std::uint32_t region) {
    const std::uint32_t root = Root(region);
    // Two marks can lead to sums already joined to this region; adding them again would count
    // their pixels twice.
    if (root == m_current) return;
    m_sums[m_current].Add(m_sums[root]);
    m_parent[root] = m_current;
}

std::uint32_t ImpactRecorder::LiveMark(std::uint32_t x, std::uint32_t y) const {
    return m_markAt[std::size_t{y} * m_width + x] - 1;  // 0 - 1: kNone
}

void ImpactRecorder::TakeMark(std::uint32_t index) {
    const Mark& m = m_marks[index];
    // The bit and the cell describe the same mark and must be cleared together: Run finds marks by
    // the bit and reads the index from the cell.
    m_markBits[std::size_t{m.y} * m_rowWords + (m.x >> 6)] &= ~(std::uint64_t{1} << (m.x & 63));
    m_markAt[std::size_t{m.y} * m_width + m.x] = 0;
    Absorb(m.region);
}

void ImpactRecorder::Run(std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
    // Marks of earlier regions in the run, found by their bits: their records join this one,
    // and a mark on a pixel that was not bright (or already in a record) is no pixel of it.
    const std::uint64_t* bits = m_markBits.data() + std::size_t{y} * m_rowWords;
    m_holes.clear();
    for (std::uint32_t k = x0 >> 6; k <= x1 >> 6; ++k) {
        std::uint64_t word = bits[k];
        // The first and last words are cut to the run. For x0 = 70 the shift is 6 and drops
        // columns 64 to 69; for x1 = 70 it is 57 and keeps columns 64 to 70.
        if (k == x0 >> 6) word &= ~std::uint64_t{0} << (x0 & 63);
        if (k == x1 >> 6) word &= ~std::uint64_t{0} >> (63 - (x1 & 63));
        for (; word != 0; word &= word - 1) {
            const std::uint32_t x = k * 64 + static_cast<std::uint32_t>(__builtin_ctzll(word));
            const std::uint32_t index = LiveMark(x, y);
            if (!m_marks[index].onBrightPixel) m_holes.push_back(x);
            TakeMark(index);
        }
    }
    std::uint32_t from = x0;
    // A run from 10 to 20 with a hole at 14 is added as 10 to 13 and 15 to 20.
    for (std::uint32_t hole : m_holes) {  // ascending, one mark per pixel
        // A hole right at the start, or next to the last one, leaves no pixels before it.
        if (hole > from) AddPixels(y, from, hole - 1);
        from = hole + 1;
    }
    // After a hole at x1, from is x1 + 1 and nothing is left to add.
    if (from <= x1) AddPixels(y, from, x1);
}

// Pixels x0 … x1 of row y are bright and join the current region. The grey values are read
// again from the frame: only for bright pixels, a long run of them with the vector unit.
void ImpactRecorder::AddPixels(std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
    Sums& s = m_sums[m_current];
    std::int64_t greySum = 0;
    // Starts from the region's peak, so the value handed to AddRun is already the larger of the
    // two.
    int peak = s.peak;
    GreyRun(m_frame + std::size_t{y} * m_stride + 3 * std::size_t{x0}, x1 - x0 + 1, greySum, peak);
    s.AddRun(y, x0, x1, greySum, peak);
    const std::int64_t count = std::int64_t{x1} - x0 + 1;
    m_brightPixels += count;
    // The runs are kept only for MergeNear. They hold the region's number as it is now; later
    // joins are followed through Root.
    if (m_mergeDistance > 0) m_runs.push_back({y, x0, x1, m_current});
}

// `onSetPixel`: the centre's pixel was still set (bright, or an earlier mark) and not in this
// region. A mark already there takes this region's record; otherwise the new mark carries it.
void ImpactRecorder::EndRegion(std::uint32_t centreX, std::uint32_t centreY, bool onSetPixel) {
    const std::uint32_t existing = onSetPixel ? LiveMark(centreX, centreY) : kNone;
    if (existing != kNone) {
        // Here the older region stays the root and the current one goes under it, the reverse of
        // Absorb: this region has ended, and the existing mark goes on standing for both.
        const std::uint32_t target = Root(m_marks[existing].region);
        if (target != m_current) {
            m_sums[target].Add(m_sums[m_current]);
            m_parent[m_current] = target;
        }
    } else {
        const auto index = static_cast<std::uint32_t>(m_marks.size());
        m_marks.push_back({centreX, centreY, m_current, onSetPixel});
        m_markBits[std::size_t{centreY} * m_rowWords + (centreX >> 6)] |= std::uint64_t{1}
                                                                          << (centreX & 63);
        m_markAt[std::size_t{centreY} * m_width + centreX] = index + 1;
    }
    m_current = kNone;
}

// Finds each centre's sums through the mark on its pixel. A centre without a mark still gets a
// record, with its position and no pixels, so the records match the centres one to one unless
// impacts are merged.
void ImpactRecorder::Finish(const std::vector<std::int32_t>& centres,
                            std::vector<ImpactRecord>& records) {
    std::vector<std::uint32_t> roots;
    roots.reserve(centres.size());
    for (std::int32_t c : centres) {
        const std::uint32_t x = static_cast<std::uint32_t>(c) % m_width;
        const std::uint32_t y = static_cast<std::uint32_t>(c) / m_width;
        const std::uint32_t mark = LiveMark(x, y);
        roots.push_back(mark == kNone ? kNone : Root(m_marks[mark].region));
    }
    // MergeNear shortens the list, so it works on a copy and the analysis's own centres stay
    // whole.
    std::vector<std::int32_t> kept = centres;
    if (m_mergeDistance > 0) MergeNear(roots, kept);
    records.reserve(kept.size());
    const Sums none;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::uint32_t x = static_cast<std::uint32_t>(kept[i]) % m_width;
        const std::uint32_t y = static_cast<std::uint32_t>(kept[i]) / m_width;
        records.push_back(MakeImpactRecord(roots[i] == kNone ? none : m_sums[roots[i]],
                                           static_cast<std::int32_t>(x),
                                           static_cast<std::int32_t>(y)));
    }
}

// Joins the impacts whose pixels come within the merge distance: the first impact of a group (in
// centre order) keeps its centre and gathers the others' sums.
void ImpactRecorder::MergeNear(std::vector<std::uint32_t>& roots,
                               std::vector<std::int32_t>& centres) {
    const std::size_t n = centres.size();
    if (n < 2) return;
    const double d2 = m_mergeDistance * m_mergeDistance;
    // Row distances are whole numbers, so comparing them with the rounded-down distance loses
    // nothing: for 2.5, a gap of 2 passes and 3 does not.
    const std::int64_t reach = static_cast<std::int64_t>(std::floor(m_mergeDistance));

    // Each impact's bright runs, in one array ordered by impact.
    std::vector<std::uint32_t> impactOf(m_sums.size(), kNone);
    for (std::size_t i = 0; i < n; ++i)
        if (roots[i] != kNone) impactOf[roots[i]] = static_cast<std::uint32_t>(i);
    std::vector<std::uint32_t> first(n + 1, 0);
    for (BrightRun& r : m_runs) {
        // From here on the field holds the impact's index in place of the region's number, so it
        // must not go through Root again.
        r.region = impactOf[Root(r.region)];
        if (r.region != kNone) ++first[r.region + 1];
    }
    // The counts were stored one place up, so their running sum gives where each impact's runs
    // begin: counts of 2, 0 and 3 become 0, 2, 2, 5, and impact a owns first[a] up to first[a +
    // 1].
    std::partial_sum(first.begin(), first.end(), first.begin());
    std::vector<BrightRun> runs(first[n]);
    {
        // The write positions are a copy, because near still needs the beginnings.
        std::vector<std::uint32_t> at(first.begin(), first.end() - 1);
        for (const BrightRun& r : m_runs)
            if (r.region != kNone) runs[at[r.region]++] = r;
    }
    auto near = [&](std::size_t a, std::size_t b) {
        for (std::uint32_t i = first[a]; i < first[a + 1]; ++i) {
            for (std::uint32_t j = first[b]; j < first[b + 1]; ++j) {
                const std::int64_t dy = std::int64_t{runs[i].y} - runs[j].y;
                if (dy > reach || -dy > reach) continue;
                // The column gap is 0 when the runs overlap: 3 to 5 against 8 to 9 gives the
                // largest of 0, 3 and −6, which is 3. Touching runs have a gap of 1.
                const std::int64_t dx =
                    std::max<std::int64_t>({0, std::int64_t{runs[j].x0} - runs[i].x1,
                                            std::int64_t{runs[i].x0} - runs[j].x1});
                if (static_cast<double>(dx * dx + dy * dy) <= d2) return true;
            }
        }
        return false;
    };

    // Pairs whose boxes come within reach, found by sweeping the boxes in order of their tops.
    std::vector<std::uint32_t> group(n);
    std::iota(group.begin(), group.end(), 0u);
    auto find = [&](std::uint32_t i) {
        while (group[i] != i) i = group[i] = group[group[i]];
        return i;
    };
    std::vector<std::uint32_t> byTop;
    // Impacts without pixels are left out, since their boxes mean nothing; they stay groups of
    // their own.
    for (std::uint32_t i = 0; i < n; ++i)
        if (roots[i] != kNone && m_sums[roots[i]].n > 0) byTop.push_back(i);
    std::sort(byTop.begin(), byTop.end(), [&](std::uint32_t a, std::uint32_t b) {
        return m_sums[roots[a]].minY < m_sums[roots[b]].minY;
    });
    for (std::size_t k = 0; k < byTop.size(); ++k) {
        const Sums& a = m_sums[roots[byTop[k]]];
        for (std::size_t l = k + 1; l < byTop.size(); ++l) {
            const Sums& b = m_sums[roots[byTop[l]]];
            // The boxes are sorted by their tops, so those that follow begin no higher and are out
            // of reach as well.
            if (b.minY > a.maxY + reach) break;
            const std::int64_t gx = std::max<std::int64_t>(
                {0, std::int64_t{b.minX} - a.maxX, std::int64_t{a.minX} - b.maxX});
            // b starts no higher than a, so only the gap below a can be positive.
            const std::int64_t gy = std::max<std::int64_t>(0, std::int64_t{b.minY} - a.maxY);
            // The gap between boxes is never more than that between their pixels, so this drops
            // far pairs before the costly comparison run by run.
            if (static_cast<double>(gx * gx + gy * gy) > d2) continue;
            const std::uint32_t ga = find(byTop[k]), gb = find(byTop[l]);
            // Pairs already in one group through others need no comparison.
            if (ga == gb || !near(byTop[k], byTop[l])) continue;
            group[std::max(ga, gb)] = std::min(ga, gb);  // the first centre leads
        }
    }

    std::vector<std::uint32_t> leader(n);
    // The leaders are settled before sums or lists change. A leader has the lowest index of its
    // group, so it is the first in centre order.
    for (std::uint32_t i = 0; i < n; ++i) leader[i] = find(i);
    std::size_t kept = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (leader[i] != i) {
            // A leader comes before its members: its sums are the group's.
            const std::uint32_t to = roots[leader[i]];
            if (roots[i] != kNone && to != kNone && roots[i] != to) {
                // Members add straight to the leader and not to each other, so each one's sums are
                // counted once.
                m_sums[to].Add(m_sums[roots[i]]);
                m_parent[roots[i]] = to;
            }
        }
    }
    // Closes the gaps in place: kept never passes i, so no entry is overwritten before it is read.
    // Roots and centres must move together, as Finish pairs them by index.
    for (std::uint32_t i = 0; i < n; ++i) {
        if (leader[i] != i) continue;
        roots[kept] = roots[i];
        centres[kept] = centres[i];
        ++kept;
    }
    roots.resize(kept);
    centres.resize(kept);
}

ImpactRecord MakeImpactRecord(const ImpactMoments& s, std::int32_t x, std::int32_t y) {
    ImpactRecord r;
    r.x = x;
    r.y = y;
    // Only the position is filled in; the divisions by n² below need at least one pixel.
    if (s.n == 0) return r;
    r.pixels = s.n;
    r.peak = s.peak;
    r.greySum = s.greySum;
    // The bounds are both included, so one column has a width of 1.
    r.width = s.maxX - s.minX + 1;
    r.height = s.maxY - s.minY + 1;
    const double n2 = static_cast<double>(s.n) * static_cast<double>(s.n);
    const double cxx = Spread(s.n, s.sxx, s.sx, s.sx) / n2;
    const double cyy = Spread(s.n, s.syy, s.sy, s.sy) / n2;
    const double cxy = Spread(s.n, s.sxy, s.sx, s.sy) / n2;
    // The eigenvalues of the 2 × 2 covariance are half ± d, the variances along and across the
    // impact's axis, whatever its direction.
    const double half = (cxx + cyy) / 2;
    const double d = std::sqrt((cxx - cyy) * (cxx - cyy) / 4 + cxy * cxy);
    const double major = half + d + kPixelVariance;
    // With a pixel's own variance added, the smaller value is at least 1/12 and the ratio stays
    // finite. A row of three pixels gives √((2/3 + 1/12) / (1/12)) = 3.
    const double minor = std::max(half - d, 0.0) + kPixelVariance;
    r.elongation = std::sqrt(major / minor);
    // Compares the pixel count with the area of the ellipse that has these variances; a lone pixel
    // gives 12 / 4π, about 0.95.
    const double fill = static_cast<double>(s.n) / (4 * kPi * std::sqrt(major * minor));
    r.shape = ClassifyShape(s.n, r.elongation, fill);
    return r;
}
