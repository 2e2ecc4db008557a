// Finds the impacts in one frame: grey values, threshold, region fill and one centre per region.
// A FrameAnalysis object is the work area of one streaming thread; it keeps its arrays from frame
// to frame so that steady-state analysis allocates nothing. Not thread-safe.
//
// The work arrays and the fill live in measure/frame_analysis_work.h, which only the analysis'
// own sources include: a change to the fill rebuilds them, not their callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/capture/frame_view.h"

class ImpactRecorder;

class FrameAnalysis {
public:
    FrameAnalysis();
    ~FrameAnalysis();
    FrameAnalysis(const FrameAnalysis&) = delete;
    FrameAnalysis& operator=(const FrameAnalysis&) = delete;

    // Analyses the first width × height pixels of a frame of 24-bit pixels (bytes blue, green,
    // red), rows packed, row 0 first, and puts the counted centres into `centres` as ascending
    // pixel indices (y × width + x). A size of 0 in either direction has no pixels and no centres.
    // Returns false, with `centres` empty, when the frame is dropped: shorter than width × height
    // pixels, more pixels than a 32-bit index reaches, or no memory for the work arrays. Extra
    // bytes past the last pixel are ignored.
    bool Analyse(const std::uint8_t* frame, std::size_t length, std::int32_t width,
                 std::int32_t height, std::vector<std::int32_t>& centres);
    // The same for a frame of any row stride, analysed where it lies: padded rows are not packed
    // first. Dropped as above when it has more pixels than a 32-bit index reaches or no memory is
    // left for the work arrays.
    bool Analyse(const FrameView& frame, std::vector<std::int32_t>& centres);

    // The bright pixels of the last frame given to Analyse, after the dark mask (centre marks
    // are not pixels); 0 when it had none or was dropped.
    std::int64_t BrightPixels() const;

    // Grey value of one pixel: the single-precision BT.601 weights, evaluated exactly, truncated.
    static int Grey(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    static constexpr int kThreshold = 200;  // a pixel is bright when its grey value exceeds this

    // A pixel is bright when its grey value exceeds `threshold` (0 … 255; kThreshold unless set).
    void SetThreshold(int threshold);

    // Pixels whose byte in `mask` (width × height, row by row) is non-zero are not bright by
    // themselves: they are cleared before the regions are filled, but one between two bright
    // pixels (above and below, or left and right) is bright, so that a masked row or column does
    // not cut an impact across it in two. Applied to frames of that size only; an empty mask
    // applies none.
    void SetDarkMask(std::vector<std::uint8_t> mask, std::int32_t width, std::int32_t height);

private:
    // The records are gathered by the fill as it takes in each region's runs: the recorder runs
    // the work area's analysis with itself as the fill's visitor.
    friend class ImpactRecorder;
    struct Work;
    std::unique_ptr<Work> m_work;
};
