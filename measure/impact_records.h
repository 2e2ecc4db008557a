// A record per counted impact, gathered while the frame analysis fills its regions: size,
// brightness, bounding box, elongation and shape. The program counts centres only and never
// builds these; the headless counter writes them per event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/frame_analysis.h"
#include "measure/zeroed_allocator.h"

// Artefact: what is no particle's impact (a flash, a large blob); only the faint analysis's
// classes (measure/impact_class.h) have it.
enum class ImpactShape : std::uint8_t { Spot, Track, Worm, Artefact };
const char* ImpactShapeName(ImpactShape shape);  // "spot", "track", "worm", "artefact"

struct ImpactRecord {
    std::int32_t x = 0, y = 0;           // the counted centre
    std::int64_t pixels = 0;             // bright pixels of the impact
    int peak = 0;                        // highest grey value among them
    std::int64_t greySum = 0;            // sum of their grey values
    std::int32_t width = 0, height = 0;  // bounding box
    // √((λ1 + 1/12) / (λ2 + 1/12)) with λ1 ≥ λ2 the eigenvalues of the pixels' covariance: the
    // ratio of the axes of the area the pixel squares cover (1/12 is a unit square's own
    // variance), so a single pixel gives 1 and a straight row of n pixels gives n.
    double elongation = 1.0;
    ImpactShape shape = ImpactShape::Spot;
};

// The shape rule. `fill` is the pixels divided by the area of the moment ellipse,
// 4π √((λ1 + 1/12)(λ2 + 1/12)), about 1 for a filled disc or a straight line and well below for
// an area that curves away from its own axes.
//   worm:  fill < 0.6 (long and curved, or bent)
//   track: otherwise, at least 3 pixels and elongation ≥ 2 (long and straight)
//   spot:  the rest (compact)
ImpactShape ClassifyShape(std::int64_t pixels, double elongation, double fill);
constexpr double kWormFill = 0.6;
constexpr double kTrackElongation = 2.0;

// The sums an impact's record is made from, gathered run by run; every analysis path that makes
// records gathers these, so that its records mean what the others' do.
struct ImpactMoments {
    std::int64_t n = 0, greySum = 0;
    std::int64_t sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    std::int32_t minX = 0, maxX = -1, minY = 0, maxY = -1;
    int peak = 0;
    void Add(const ImpactMoments& o);
    // Pixels x0 … x1 of row y, whose grey values add up to `runGreySum` and peak at `runPeak`.
    void AddRun(std::uint32_t y, std::uint32_t x0, std::uint32_t x1, std::int64_t runGreySum,
                int runPeak);
};

// The record of an impact with these sums and this centre (its size, brightness, box,
// elongation and shape); an impact without pixels has the centre alone.
ImpactRecord MakeImpactRecord(const ImpactMoments& moments, std::int32_t x, std::int32_t y);

// The region visitor of FrameAnalysis::Analyse that builds the records, and its results. One
// object per streaming thread, like the analysis; it keeps its arrays from frame to frame.
//
// A region's pixels are carried by its centre mark: a fill that takes in an earlier region's mark
// takes over that region's pixels, and regions whose marks land on one pixel share one record,
// so every counted centre has the pixels of all the regions that ended in it (those of one area
// standing alone, as a rule). A mark on a pixel that was not bright is no pixel of any record.
class ImpactRecorder {
public:
    // Bright areas of one frame whose nearest pixels lie at most `distance` apart (centre to
    // centre) count as one impact, whose record covers all their pixels and whose centre is the
    // first of their centres in pixel order. 0 (the default) merges nothing: the program's rule.
    // 1 joins the pieces of one 4-connected area that the fill counts apart, 1.5 also areas
    // touching at a corner, 2 also areas one dark pixel apart in a row or a column.
    void SetMergeDistance(double distance) { m_mergeDistance = distance > 0 ? distance : 0; }
    double MergeDistance() const { return m_mergeDistance; }

    // Runs the analysis on the frame with this recorder as its visitor and puts one record per
    // impact into `records`, in ascending order of the centres (y × width + x). Returns what
    // Analyse returns; `records` is empty when the frame is dropped. Streaming thread.
    bool Analyse(FrameAnalysis& analysis, const std::uint8_t* frame, std::size_t length,
                 std::int32_t width, std::int32_t height, std::vector<ImpactRecord>& records);
    // The same for a frame where it lies, its rows padded or not.
    bool Analyse(FrameAnalysis& analysis, const FrameView& frame,
                 std::vector<ImpactRecord>& records);

    // Bright pixels of the last analysed frame (after the dark mask).
    std::int64_t BrightPixels() const { return m_brightPixels; }

    // The fill's visitor (see NoRegionRecords in measure/region_fill.h).
    void BeginRegion(std::uint32_t seedX, std::uint32_t seedY);
    void Run(std::uint32_t y, std::uint32_t x0, std::uint32_t x1);
    void EndRegion(std::uint32_t centreX, std::uint32_t centreY, bool onSetPixel);

private:
    static constexpr std::uint32_t kNone = 0xffffffffu;
    using Sums = ImpactMoments;
    struct Mark {
        std::uint32_t x, y;
        std::uint32_t region;  // whose record it carries
        bool onBrightPixel;    // its pixel is bright and in no record yet
    };
    struct BrightRun {
        std::uint32_t y, x0, x1, region;
    };

    void BeginFrame(const std::uint8_t* frame, std::uint32_t width, std::uint32_t height,
                    std::size_t stride);
    void AddPixels(std::uint32_t y, std::uint32_t x0, std::uint32_t x1);
    std::uint32_t Root(std::uint32_t region);
    void Absorb(std::uint32_t region);                               // into the current one
    std::uint32_t LiveMark(std::uint32_t x, std::uint32_t y) const;  // its index, or kNone
    void TakeMark(std::uint32_t index);                              // into the current region
    void Finish(const std::vector<std::int32_t>& centres, std::vector<ImpactRecord>& records);
    void MergeNear(std::vector<std::uint32_t>& roots, std::vector<std::int32_t>& centres);

    double m_mergeDistance = 0;
    const std::uint8_t* m_frame = nullptr;
    std::size_t m_stride = 0;  // bytes from one row of m_frame to the next
    std::uint32_t m_width = 0;
    std::int64_t m_brightPixels = 0;
    std::uint32_t m_current = kNone;
    std::vector<Sums> m_sums;             // per region of the frame
    std::vector<std::uint32_t> m_parent;  // per region: the region whose record holds its pixels
    std::vector<Mark> m_marks;
    // Where the live marks are: a bit per pixel (rows of m_rowWords words) and, where it is set,
    // the mark's index; both cleared at the last frame's marks only.
    std::uint32_t m_height = 0;
    std::uint32_t m_rowWords = 0;
    std::vector<std::uint64_t> m_markBits;
    // The index + 1 (0: none), so that the array starts as zeroed pages that cost nothing until
    // a mark falls on them.
    std::vector<std::uint32_t, ZeroedAllocator<std::uint32_t>> m_markAt;
    std::vector<std::uint32_t> m_holes;  // a run's marks on pixels that are no pixel of a record
    std::vector<BrightRun> m_runs;       // kept only when merging
    std::vector<std::int32_t> m_centres;
};
