// The dark level under each pixel, which the faint analysis subtracts from the grey value before
// it compares it with its thresholds: a camera's own offset (a flat pedestal), vignetting or the
// glow of its amplifier would otherwise flood an area or hide a hit. Either measured per pixel in
// a dark run, or estimated from each frame itself. Not thread-safe: one per analysis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class DarkLevel {
public:
    // Levels are kept in 1/kScale grey values.
    static constexpr int kScale = 256;
    // The side of the blocks whose median is the frame's own estimate.
    static constexpr std::uint32_t kBlock = 30;
    static constexpr std::uint32_t kStep = 10;

    // No level: grey values are taken as they are.
    void SetNone();
    // Each pixel's level (width × height, row by row, in 1/kScale grey), for frames of that size;
    // frames of another size get the frame's own estimate. Shared, not copied: the analyses of
    // several threads read one calibration's levels (16 MB at 4K).
    using Levels = std::shared_ptr<const std::vector<std::uint16_t>>;
    void SetPerPixel(Levels levels, std::int32_t width, std::int32_t height);
    // The frame's own estimate: each pixel's level is the median of its block of kBlock × kBlock
    // pixels (from every kStep-th pixel of every kStep-th row). A hit covers a small share of a
    // block, so it leaves the median where the dark pixels put it; a level that slopes (vignetting,
    // an amplifier's glow) changes little over a block. The level of a block is its own alone, so
    // that what one block holds changes nothing of another's.
    void SetLocal();
    bool None() const { return m_kind == Kind::None; }

    // Before a frame's pixels are looked up: the local estimate from this frame (24-bit pixels,
    // blue, green, red, row y at frame + y × stride). Throws std::bad_alloc.
    void Prepare(const std::uint8_t* frame, std::uint32_t width, std::uint32_t height,
                 std::size_t stride);
    // The lowest level of row y, in whole grey values rounded down.
    int RowFloor(std::uint32_t y) const { return m_rowFloor[y]; }
    // The level of pixel (x, y), in 1/kScale grey.
    int At(std::uint32_t x, std::uint32_t y) const {
        if (m_kind == Kind::None) return 0;
        if (m_perPixelNow) return (*m_levels)[std::size_t{y} * m_frameWidth + x];
        return m_blocks[std::size_t{y / kBlock} * m_blocksX + x / kBlock];
    }

private:
    enum class Kind { None, PerPixel, Local };
    bool UsePerPixel(std::uint32_t width, std::uint32_t height) const {
        return m_kind == Kind::PerPixel && width == m_width && height == m_height;
    }
    void EstimateBlocks(const std::uint8_t* frame, std::uint32_t width, std::uint32_t height,
                        std::size_t stride);

    Kind m_kind = Kind::None;
    bool m_perPixelNow = false;  // this frame uses m_levels
    Levels m_levels;
    std::uint32_t m_width = 0, m_height = 0;  // of m_levels
    std::vector<int> m_rowFloor;              // per row of the frame
    // The local estimate: per block, row by row, in 1/kScale grey.
    std::uint32_t m_frameWidth = 0;
    std::uint32_t m_blocksX = 0, m_blocksY = 0;
    std::vector<int> m_blocks;
};
