// Finds the impacts in one frame: grey values, threshold, region fill and one centre per region.
// A FrameAnalysis object is the work area of one streaming thread; it keeps its arrays from frame
// to frame so that steady-state analysis allocates nothing. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "measure/region_fill.h"

class FrameAnalysis {
public:
    // Analyses the first width × height pixels of a frame of 24-bit pixels (bytes blue, green,
    // red), rows packed, row 0 first, and puts the counted centres into `centres` as ascending
    // pixel indices (y × width + x). A size of 0 in either direction has no pixels and no centres.
    // Returns false, with `centres` empty, when the frame is dropped: shorter than width × height
    // pixels, more pixels than a 32-bit index reaches, or no memory for the work arrays. Extra
    // bytes past the last pixel are ignored.
    bool Analyse(const std::uint8_t* frame, std::size_t length, std::int32_t width,
                 std::int32_t height, std::vector<std::int32_t>& centres) {
        NoRegionRecords none;
        return Analyse(frame, length, width, height, centres, none);
    }

    // The same, with every region's runs shown to `visitor` as the fill takes them in (see
    // NoRegionRecords in measure/region_fill.h).
    template <class Visitor>
    bool Analyse(const std::uint8_t* frame, std::size_t length, std::int32_t width,
                 std::int32_t height, std::vector<std::int32_t>& centres, Visitor& visitor);

    // The bright pixels of the last frame given to Analyse, after the dark mask (centre marks
    // are not pixels); 0 when it had none or was dropped.
    std::int64_t BrightPixels() const { return m_brightPixels; }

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
    // False when the frame cannot be analysed (see Analyse); sizes the work arrays.
    bool Prepare(const std::uint8_t* frame, std::size_t length, std::int32_t width,
                 std::int32_t height);
    void Resize(std::uint32_t width, std::uint32_t height);
    void Threshold(const std::uint8_t* frame);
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
bool FrameAnalysis::Analyse(const std::uint8_t* frame, std::size_t length, std::int32_t width,
                            std::int32_t height, std::vector<std::int32_t>& centres,
                            Visitor& visitor) {
    centres.clear();
    m_brightPixels = 0;
    if (width <= 0 || height <= 0) return true;
    if (!Prepare(frame, length, width, height)) return false;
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
