// Which pieces of a frame's areas are one impact. A real track dips below any threshold in gaps
// of several pixels and a worm curves: its pieces lie along each other's direction, while
// separate hits side by side do not. Not thread-safe: one per analysis.
#pragma once

#include <cstdint>
#include <vector>

#include "measure/impact_records.h"

// A piece's run of pixels x0 … x1 in row y.
struct PieceRun {
    std::uint32_t y, x0, x1, piece;
};

struct JoinSettings {
    // Pieces whose nearest pixels are at most this far apart, centre to centre, are one impact
    // (as ImpactRecorder::SetMergeDistance); 0: none.
    double mergeDistance = 0;
    // Pieces whose nearest pixels are at most this far apart and that lie along each other's
    // direction are one impact: the other's centroid lies within kAlongAngle of the axis of each
    // piece that has a direction (PieceJoining::kDirected); 0: none.
    double alongDistance = 0;
};

class PieceJoining {
public:
    // A piece has a direction from 3 pixels on (two pixels point one of four ways) with an
    // elongation of kDirected or more.
    static constexpr std::int64_t kDirectedPixels = 3;
    static constexpr double kDirected = 1.8;
    static constexpr double kAlongAngleDegrees = 30.0;
    // How far off a piece's axis the other's centroid may lie besides the angle, in pixels.
    static constexpr double kAlongSlack = 2.0;

    // Puts each piece's group into `group` (0 … groups − 1, numbered in the order of their first
    // pieces) and returns the number of groups. `runs` are all the pieces' runs, in any order.
    std::uint32_t Join(const JoinSettings& settings, const std::vector<ImpactMoments>& pieces,
                       const std::vector<PieceRun>& runs, std::vector<std::uint32_t>& group);

private:
    // The least squared distance between pixels of pieces a and b, rows at most `reach` apart;
    // above reach² when none are that near.
    std::int64_t NearestSquared(std::uint32_t a, std::uint32_t b, std::int64_t reach) const;
    bool Along(const ImpactMoments& a, const ImpactMoments& b) const;

    std::vector<std::uint32_t> m_first;  // per piece, its first run in m_runs; one more at the end
    std::vector<PieceRun> m_runs;
    std::vector<std::uint32_t> m_parent;
    std::vector<std::uint32_t> m_byTop;
};
