// The frame analysis's centres with the number of bright pixels of the frame, for a run that
// needs no records (the light-leak rule counts bright pixels): the fill's runs are counted as
// they come, without reading a grey value again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/frame_analysis.h"

// The region visitor of FrameAnalysis::Analyse that counts bright pixels. A run can hold a
// centre mark that an earlier region left on a pixel that was not set (a "hole": no bright pixel
// of the frame); such marks are kept a bit per pixel and not counted when a run takes them in.
// One object per streaming thread, like the analysis; it keeps its arrays from frame to frame.
class BrightPixelCounter {
public:
    // Runs the analysis on the frame with this counter as its visitor; `centres` as
    // FrameAnalysis::Analyse gives them. Returns what Analyse returns. Streaming thread.
    bool Analyse(FrameAnalysis& analysis, const std::uint8_t* frame, std::size_t length,
                 std::int32_t width, std::int32_t height, std::vector<std::int32_t>& centres);

    // Bright pixels of the last analysed frame (after the dark mask); 0 after a dropped frame.
    std::int64_t BrightPixels() const { return m_brightPixels; }

    // The visitor (see NoRegionRecords in measure/region_fill.h).
    void BeginRegion(std::uint32_t /*seedX*/, std::uint32_t /*seedY*/) {}
    void Run(std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
        m_brightPixels += std::int64_t{x1} - x0 + 1;
        if (m_liveHoles != 0) TakeHoles(y, x0, x1);
    }
    void EndRegion(std::uint32_t centreX, std::uint32_t centreY, bool onSetPixel) {
        if (!onSetPixel) AddHole(centreX, centreY);
    }

private:
    void BeginFrame(std::uint32_t width, std::uint32_t height);
    void TakeHoles(std::uint32_t y, std::uint32_t x0, std::uint32_t x1);
    void AddHole(std::uint32_t x, std::uint32_t y);

    std::int64_t m_brightPixels = 0;
    std::uint32_t m_width = 0, m_height = 0;
    std::uint32_t m_rowWords = 0;
    std::vector<std::uint64_t> m_holeBits;  // rows of m_rowWords words; zero but at m_holes
    std::vector<std::uint32_t> m_holes;     // word index of every hole made this frame
    std::int64_t m_liveHoles = 0;           // holes no run has taken in yet
};
