/*
 * Finds faint impacts with two thresholds: pixels over the lower one form areas, and an area
 * counts only when one of its pixels passes the higher one. Both public entries check the frame
 * and hand it to AnalyseRows, which prepares the dark level, scans the rows into runs linked by a
 * union-find, and collects the linked runs into pieces, joined groups and records. The steps must
 * keep that order, since they pass their results on through member arrays. Those arrays are
 * refilled for each frame.
 */
#include "measure/growth_analysis.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "measure/bright_threshold.h"
#include "measure/grey_weights.h"
#include "measure/impact_class.h"

void GrowthAnalysis::SetDarkMask(std::vector<std::uint8_t> mask, std::int32_t width,
                                 std::int32_t height) {
    // A mask of the wrong length is dropped whole, which turns masking off. Scan also compares the
    // kept sizes with the frame's, so the mask is not indexed with another width.
    const bool usable =
        width > 0 && height > 0 && mask.size() == std::size_t(width) * std::size_t(height);
    m_mask = usable ? std::move(mask) : std::vector<std::uint8_t>{};
    m_maskWidth = usable ? static_cast<std::uint32_t>(width) : 0;
    m_maskHeight = usable ? static_cast<std::uint32_t>(height) : 0;
}

bool GrowthAnalysis::Analyse(const std::uint8_t* frame, std::size_t length, std::int32_t width,
                             std::int32_t height, std::vector<ImpactRecord>& records) {
    records.clear();
    m_brightPixels = 0;
    // An empty frame is analysed with no impacts found; it does not count as dropped.
    if (width <= 0 || height <= 0) return true;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    // Dividing the length avoids overflow in 3 × pixels. A 2 × 2 frame needs 12 bytes: with 11, 11
    // / 3 = 3 is below 4 and the frame is dropped.
    if (frame == nullptr || length / 3 < pixels) return false;
    if (pixels > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
    return AnalyseRows(frame, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                       3 * std::size_t(width), records);
}

bool GrowthAnalysis::Analyse(const FrameView& frame, std::vector<ImpactRecord>& records) {
    records.clear();
    m_brightPixels = 0;
    const std::size_t pixels = std::size_t(frame.Width()) * std::size_t(frame.Height());
    if (pixels > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
    return AnalyseRows(frame.Data(), static_cast<std::uint32_t>(frame.Width()),
                       static_cast<std::uint32_t>(frame.Height()), frame.Stride(), records);
}

bool GrowthAnalysis::AnalyseRows(const std::uint8_t* frame, std::uint32_t w, std::uint32_t h,
                                 std::size_t stride, std::vector<ImpactRecord>& records) {
    try {
        // Scan reads the row floors and levels, so they must be made for this frame first.
        m_level.Prepare(frame, w, h, stride);
        Scan(frame, w, h, stride);
        Collect(w, records);
        return true;
    } catch (const std::bad_alloc&) {
        records.clear();
        m_brightPixels = 0;
        m_runs.clear();
        // An allocation that fails in the middle of a row leaves that row's unread bits behind;
        // clearing them restores the rule that the words are zero between rows.
        std::fill(m_words.begin(), m_words.end(), 0);
        return false;
    }
}

// The runs of pixels over the growth threshold, row by row, joined to the runs they touch in
// the row above. A pixel is first sifted by the vector threshold at the growth threshold over
// the row's lowest dark level, which passes every pixel that can be over its own.
void GrowthAnalysis::Scan(const std::uint8_t* frame, std::uint32_t width, std::uint32_t height,
                          std::size_t stride) {
    m_words.assign(width / 64 + 1, 0);
    m_runs.clear();
    m_parent.clear();
    const int grow = std::clamp(m_settings.grow, 0, 255);
    // The start threshold is raised to at least the growth threshold, so that a seed is also a
    // grown pixel: threshold 100 with grow 150 acts as 150 for both.
    const int threshold = std::clamp(m_settings.threshold, grow, 255);
    // Grey values are scaled up to the dark level's unit, so the comparisons stay in integers and
    // keep the fraction of a level.
    const int growScaled = grow * DarkLevel::kScale;
    const int seedScaled = threshold * DarkLevel::kScale;
    const bool masked = !m_mask.empty() && m_maskWidth == width && m_maskHeight == height;
    const bool level = !m_level.None();
    std::uint32_t previousBegin = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = frame + std::size_t{y} * stride;
        // The cap loses no pixel: with grow 20 and a floor of 240 a pixel would need a grey above
        // 260, and greys end at 255.
        const int sieve = std::min(255, grow + (level ? m_level.RowFloor(y) : 0));
        const WordSpan span = ThresholdRow(row, width, sieve, m_words.data());
        const auto currentBegin = static_cast<std::uint32_t>(m_runs.size());
        // Closed again for each row; otherwise a pixel could extend the last run of the row above
        // when their columns happen to follow on.
        bool open = false;
        for (std::uint32_t k = span.first; k < span.end; ++k) {
            std::uint64_t bits = m_words[k];
            m_words[k] = 0;
            // Clearing the lowest set bit each time gives the columns in ascending order, which
            // the run building here and the sweep in Connect depend on.
            for (; bits != 0; bits &= bits - 1) {
                const std::uint32_t x = k * 64 + static_cast<std::uint32_t>(__builtin_ctzll(bits));
                const std::uint8_t* p = row + 3 * std::size_t{x};
                const int grey = static_cast<int>(grey_weights::WeightedSum(p[2], p[1], p[0]) >>
                                                  grey_weights::kShift);
                const int over = grey * DarkLevel::kScale - (level ? m_level.At(x, y) : 0);
                // The run needs no closing here: the next pixel that passes is no longer at x1 + 1
                // and so begins a new one.
                if (over <= growScaled) continue;
                // A masked pixel loses only its right to start an area; it still extends the run
                // below.
                const bool seed =
                    over > seedScaled && !(masked && m_mask[std::size_t{y} * width + x] != 0);
                m_brightPixels += seed ? 1 : 0;
                if (open && m_runs.back().x1 + 1 == x) {
                    Run& r = m_runs.back();
                    r.x1 = x;
                    r.greySum += grey;
                    r.peak = std::max(r.peak, grey);
                    r.seed = r.seed || seed;
                } else {
                    m_runs.push_back({y, x, x, grey, grey, seed});
                    m_parent.push_back(static_cast<std::uint32_t>(m_runs.size() - 1));
                    open = true;
                }
            }
        }
        Connect(previousBegin, currentBegin);
        previousBegin = currentBegin;
    }
}

// Halves the path on the way up. Connect links the larger root under the smaller, so a root is the
// lowest run index of its area.
std::uint32_t GrowthAnalysis::Find(std::uint32_t run) {
    while (m_parent[run] != run) run = m_parent[run] = m_parent[m_parent[run]];
    return run;
}

// Joins the runs from currentBegin (this row) to those of the row above that they touch: that
// share a column, or with 8-connectivity a corner.
void GrowthAnalysis::Connect(std::uint32_t previousBegin, std::uint32_t currentBegin) {
    const std::uint32_t end = static_cast<std::uint32_t>(m_runs.size());
    if (previousBegin == currentBegin || currentBegin == end) return;
    if (m_runs[previousBegin].y + 1 != m_runs[currentBegin].y) return;
    // For runs at columns 3 to 5 above and 6 to 8 below, 5 + 1 reaches 6 and they join with
    // 8-connectivity, but not with 4.
    const std::uint32_t corner = m_settings.connectivity == 8 ? 1 : 0;
    std::uint32_t p = previousBegin;
    for (std::uint32_t c = currentBegin; c < end; ++c) {
        const Run& run = m_runs[c];
        // Runs above that end before this one's reach begins touch no later run either.
        while (p < currentBegin && m_runs[p].x1 + corner < run.x0) ++p;
        // q goes ahead while p stays, because a long run above can touch several runs of this row.
        for (std::uint32_t q = p; q < currentBegin && m_runs[q].x0 <= run.x1 + corner; ++q) {
            const std::uint32_t a = Find(q), b = Find(c);
            if (a != b) m_parent[std::max(a, b)] = std::min(a, b);
        }
    }
}

// The areas with a seed, their pieces joined, as records.
void GrowthAnalysis::Collect(std::uint32_t width, std::vector<ImpactRecord>& records) {
    const auto runs = static_cast<std::uint32_t>(m_runs.size());
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    // An area is kept when one of its runs holds a seed; its root is its first run.
    m_pieceOf.assign(runs, kNone);
    // Zero is only a sign on the roots of kept areas here; the next loop replaces it with the
    // piece's number.
    for (std::uint32_t i = 0; i < runs; ++i)
        if (m_runs[i].seed) m_pieceOf[Find(i)] = 0;
    m_pieces.clear();
    for (std::uint32_t i = 0; i < runs; ++i)
        if (m_parent[i] == i && m_pieceOf[i] == 0)
            m_pieceOf[i] = static_cast<std::uint32_t>(m_pieces.size()), m_pieces.emplace_back();
    m_pieceRuns.clear();
    for (std::uint32_t i = 0; i < runs; ++i) {
        // Only roots carry a piece number, so each run asks through its root.
        const std::uint32_t piece = m_pieceOf[Find(i)];
        if (piece == kNone) continue;
        const Run& r = m_runs[i];
        m_pieces[piece].AddRun(r.y, r.x0, r.x1, r.greySum, r.peak);
        m_pieceRuns.push_back({r.y, r.x0, r.x1, piece});
    }
    std::vector<std::uint32_t> group;
    const std::uint32_t groups = m_joining.Join(m_settings.joining, m_pieces, m_pieceRuns, group);
    std::vector<ImpactMoments> sums(groups);
    for (std::uint32_t i = 0; i < m_pieces.size(); ++i) sums[group[i]].Add(m_pieces[i]);
    // The centre: the group's pixel nearest its centroid, the first in pixel order of the nearest.
    struct Nearest {
        double d2 = std::numeric_limits<double>::infinity();
        std::uint32_t x = 0, y = 0;
    };
    std::vector<Nearest> nearest(groups);
    for (const PieceRun& r : m_pieceRuns) {
        const ImpactMoments& s = sums[group[r.piece]];
        const double cx = static_cast<double>(s.sx) / static_cast<double>(s.n);
        const double cy = static_cast<double>(s.sy) / static_cast<double>(s.n);
        // The nearest pixel of a run is the rounded centroid column held within the run's ends:
        // for cx = 4.3 and a run from 6 to 9 it is 6.
        const double x = std::clamp(std::round(cx), double(r.x0), double(r.x1));
        const double d2 = (x - cx) * (x - cx) + (r.y - cy) * (r.y - cy);
        Nearest& best = nearest[group[r.piece]];
        const auto xi = static_cast<std::uint32_t>(x);
        if (d2 < best.d2 || (d2 == best.d2 && (r.y < best.y || (r.y == best.y && xi < best.x))))
            best = {d2, xi, r.y};
    }
    records.reserve(groups);
    for (std::uint32_t g = 0; g < groups; ++g) {
        records.push_back(MakeImpactRecord(sums[g], static_cast<std::int32_t>(nearest[g].x),
                                           static_cast<std::int32_t>(nearest[g].y)));
        // The faint analysis's own classes, artefacts among them.
        records.back().shape = ClassifyImpact(SpreadOf(sums[g]));
    }
    std::sort(records.begin(), records.end(), [&](const ImpactRecord& a, const ImpactRecord& b) {
        return std::int64_t{a.y} * width + a.x < std::int64_t{b.y} * width + b.x;
    });
}
