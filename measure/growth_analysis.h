// The analysis for sensors whose hits are faint, a path of its own beside the program's exact
// one (FrameAnalysis), which it leaves alone. Each pixel is measured over its dark level
// (DarkLevel). An area is started by pixels over the threshold and grows through neighbouring
// pixels over the growth threshold (a detection and an analysis threshold, as edge detectors and
// source extraction in astronomy have), 4- or 8-connected. The areas' pieces of one impact are
// then joined (PieceJoining): near ones, and those that lie along each other's direction.
// It makes the same records as ImpactRecorder, classed by ClassifyImpact (measure/impact_class.h:
// spot, track, worm or artefact) instead of the exact analysis's shape rule. One object per
// streaming thread; it keeps its arrays from frame to frame. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/dark_level.h"
#include "measure/impact_records.h"
#include "measure/piece_joining.h"
#include "platform/capture/frame_view.h"

struct GrowthSettings {
    int threshold = 200;   // a pixel over its dark level by more than this starts an area
    int grow = 200;        // one by more than this joins a neighbouring area (≤ threshold)
    int connectivity = 4;  // 4: neighbours share a side; 8: or a corner
    JoinSettings joining;
};

class GrowthAnalysis {
public:
    void Configure(const GrowthSettings& settings) { m_settings = settings; }
    const GrowthSettings& Settings() const { return m_settings; }
    DarkLevel& Level() { return m_level; }

    // Pixels whose byte in `mask` (width × height) is non-zero start no area, though an area
    // grows through them, so that a masked row or column does not cut an impact across it. For
    // frames of that size; an empty mask masks nothing.
    void SetDarkMask(std::vector<std::uint8_t> mask, std::int32_t width, std::int32_t height);

    // One record per impact of the frame (24-bit pixels, blue, green, red, rows packed), in
    // ascending order of the centres (y × width + x); the centre is the impact's pixel nearest
    // its centroid. Returns false, with `records` empty, when the frame is dropped: shorter than
    // width × height pixels, more pixels than a 32-bit index reaches, or no memory.
    bool Analyse(const std::uint8_t* frame, std::size_t length, std::int32_t width,
                 std::int32_t height, std::vector<ImpactRecord>& records);
    // The same for a frame where it lies, its rows padded or not.
    bool Analyse(const FrameView& frame, std::vector<ImpactRecord>& records);

    // The pixels of the last frame over the threshold (those that start areas): grown pixels are
    // no more bright than in the exact analysis.
    std::int64_t BrightPixels() const { return m_brightPixels; }

private:
    struct Run {
        std::uint32_t y, x0, x1;
        std::int64_t greySum;
        int peak;
        bool seed;
    };
    bool AnalyseRows(const std::uint8_t* frame, std::uint32_t width, std::uint32_t height,
                     std::size_t stride, std::vector<ImpactRecord>& records);
    void Scan(const std::uint8_t* frame, std::uint32_t width, std::uint32_t height,
              std::size_t stride);
    void Connect(std::uint32_t previousBegin, std::uint32_t currentBegin);
    std::uint32_t Find(std::uint32_t run);
    void Collect(std::uint32_t width, std::vector<ImpactRecord>& records);

    GrowthSettings m_settings;
    DarkLevel m_level;
    std::vector<std::uint8_t> m_mask;
    std::uint32_t m_maskWidth = 0, m_maskHeight = 0;
    std::int64_t m_brightPixels = 0;
    std::vector<std::uint64_t> m_words;  // one row's candidate bits; all zero between rows
    std::vector<Run> m_runs;
    std::vector<std::uint32_t> m_parent;   // per run
    std::vector<std::uint32_t> m_pieceOf;  // per run's root
    std::vector<ImpactMoments> m_pieces;
    std::vector<PieceRun> m_pieceRuns;
    PieceJoining m_joining;
};
