// The work area of FrameAnalysis and its analysis with a visitor of the fill. Private to the
// analysis' sources (frame_analysis.cpp, impact_records.cpp): the fill's templates are compiled
// there and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "measure/frame_analysis.h"
#include "measure/region_fill.h"

struct FrameAnalysis::Work {
    // FrameAnalysis::Analyse, with every region's runs shown to `visitor` as the fill takes them
    // in (see NoRegionRecords in measure/region_fill.h).
    template <class Visitor>
    bool Analyse(const FrameView& frame, std::vector<std::int32_t>& centres, Visitor& visitor);
    // The same for packed rows of `length` bytes (see FrameAnalysis::Analyse).
    template <class Visitor>
    bool AnalysePacked(const std::uint8_t* frame, std::size_t length, std::int32_t width,
                       std::int32_t height, std::vector<std::int32_t>& centres, Visitor& visitor);

    void SetThreshold(int threshold);
    void SetDarkMask(std::vector<std::uint8_t> mask, std::int32_t width, std::int32_t height);

    // False when the frame cannot be analysed (see Analyse); sizes the work arrays.
    bool Prepare(const FrameView& frame);
    void Resize(std::uint32_t width, std::uint32_t height);
    void Threshold(const FrameView& frame);
    void Collect(std::vector<std::int32_t>& centres);
    void Abandon(std::vector<std::int32_t>& centres);  // after running out of memory mid-frame

    void BuildMaskWords();
    void BridgeMask();  // after Threshold, with a dark mask

    int m_threshold = kThreshold;
    std::int64_t m_brightPixels = 0;
    std::vector<std::uint8_t> m_mask;
    std::uint32_t m_maskWidth = 0, m_maskHeight = 0;
    std::vector<std::uint64_t> m_maskWords;  // as m_bitmap's rows, while the sizes agree
    std::vector<std::uint32_t> m_maskRows;   // the rows that hold a masked pixel
    std::vector<std::uint64_t> m_bridges;    // as m_maskWords; all zero between frames
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_bridgeSpans;  // per masked row
    // All zero between frames.
    BrightBitmap m_bitmap;
    std::vector<region_fill::Entry> m_stack;
    std::vector<std::uint64_t> m_behind;  // centre marks the scan had passed when they were made
};

template <class Visitor>
bool FrameAnalysis::Work::AnalysePacked(const std::uint8_t* frame, std::size_t length,
                                        std::int32_t width, std::int32_t height,
                                        std::vector<std::int32_t>& centres, Visitor& visitor) {
    centres.clear();
    m_brightPixels = 0;
    if (width <= 0 || height <= 0) return true;
    const std::optional<FrameView> view = FrameView::Packed(frame, length, width, height);
    return view && Analyse(*view, centres, visitor);
}

template <class Visitor>
bool FrameAnalysis::Work::Analyse(const FrameView& frame, std::vector<std::int32_t>& centres,
                                  Visitor& visitor) {
    centres.clear();
    m_brightPixels = 0;
    if (!Prepare(frame)) return false;
    try {
        Threshold(frame);
        m_behind.clear();
        FillRegions(m_bitmap, m_stack, m_behind, visitor);
        Collect(centres);
        return true;
    } catch (const std::bad_alloc&) {
        Abandon(centres);
        return false;
    }
}
