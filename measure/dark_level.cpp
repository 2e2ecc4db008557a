/*
 * Works out the dark level under each pixel, in 1/256 grey, and the lowest level of each row in
 * whole grey values. The Set methods only choose the source; Prepare then fills, frame by frame,
 * what At and RowFloor read, so a changed source needs a new Prepare before the next lookup.
 * Levels given per pixel serve frames of exactly their size; other frames get block medians from
 * EstimateBlocks.
 */
#include "measure/dark_level.h"

#include <algorithm>

#include "measure/grey_weights.h"

namespace {

int GreyAt(const std::uint8_t* p) {
    return static_cast<int>(grey_weights::WeightedSum(p[2], p[1], p[0]) >> grey_weights::kShift);
}

}  // namespace

void DarkLevel::SetNone() {
    m_kind = Kind::None;
    m_levels.reset();
}

void DarkLevel::SetPerPixel(Levels levels, std::int32_t width, std::int32_t height) {
    // Null levels or a wrong count select the local estimate, not Kind::None. This is settled
    // before the move below empties the pointer.
    const bool usable = levels && width > 0 && height > 0 &&
                        levels->size() == std::size_t(width) * std::size_t(height);
    m_kind = usable ? Kind::PerPixel : Kind::Local;
    m_levels = usable ? std::move(levels) : nullptr;
    m_width = usable ? static_cast<std::uint32_t>(width) : 0;
    m_height = usable ? static_cast<std::uint32_t>(height) : 0;
}

void DarkLevel::SetLocal() {
    m_kind = Kind::Local;
    m_levels.reset();
}

void DarkLevel::Prepare(const std::uint8_t* frame, std::uint32_t width, std::uint32_t height,
                        std::size_t stride) {
    m_frameWidth = width;
    // With no level chosen these zeros stay, in agreement with At, which then returns 0.
    m_rowFloor.assign(height, 0);
    m_perPixelNow = UsePerPixel(width, height);
    if (m_kind == Kind::None) return;
    if (m_perPixelNow) {
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint16_t* row = m_levels->data() + std::size_t{y} * width;
            // Rounding down keeps the floor at or below every level in the row: a least level of
            // 2600 gives 10.
            m_rowFloor[y] = *std::min_element(row, row + width) / kScale;
        }
        return;
    }
    EstimateBlocks(frame, width, height, stride);
    for (std::uint32_t by = 0; by < m_blocksY; ++by) {
        const int* row = m_blocks.data() + std::size_t{by} * m_blocksX;
        const int least = *std::min_element(row, row + m_blocksX) / kScale;
        for (std::uint32_t y = by * kBlock; y < std::min(height, (by + 1) * kBlock); ++y)
            m_rowFloor[y] = least;
    }
}

void DarkLevel::EstimateBlocks(const std::uint8_t* frame, std::uint32_t width, std::uint32_t height,
                               std::size_t stride) {
    m_blocksX = (width + kBlock - 1) / kBlock;
    m_blocksY = (height + kBlock - 1) / kBlock;
    m_blocks.assign(std::size_t{m_blocksX} * m_blocksY, 0);
    constexpr std::uint32_t kSide = (kBlock + kStep - 1) / kStep;  // samples along a block
    for (std::uint32_t by = 0; by < m_blocksY; ++by) {
        const std::uint32_t y0 = by * kBlock, y1 = std::min(height, y0 + kBlock);
        // From the middle of each step, so that a block narrower than a step has a sample.
        const std::uint32_t firstY = y0 + std::min<std::uint32_t>(kStep / 2, y1 - y0 - 1);
        for (std::uint32_t bx = 0; bx < m_blocksX; ++bx) {
            const std::uint32_t x0 = bx * kBlock, x1 = std::min(width, x0 + kBlock);
            // In a row 32 pixels wide the second block holds only x = 30 and 31: min(5, 1) puts
            // its sample at 31, where 35 would lie past the edge. A full block is sampled at
            // offsets 5, 15 and 25.
            const std::uint32_t firstX = x0 + std::min<std::uint32_t>(kStep / 2, x1 - x0 - 1);
            std::uint8_t samples[kSide * kSide];
            std::uint32_t n = 0;
            for (std::uint32_t y = firstY; y < y1; y += kStep) {
                const std::uint8_t* row = frame + std::size_t{y} * stride;
                for (std::uint32_t x = firstX; x < x1; x += kStep) {
                    // Kept in order as they come: a handful of samples.
                    auto grey = static_cast<std::uint8_t>(GreyAt(row + 3 * x));
                    std::uint32_t at = n++;
                    for (; at > 0 && samples[at - 1] > grey; --at) samples[at] = samples[at - 1];
                    samples[at] = grey;
                }
            }
            // A full block has nine samples, so samples[4] is taken, and up to four bright ones
            // cannot lift it above the dark ones. An even count takes the upper of the middle two.
            m_blocks[std::size_t{by} * m_blocksX + bx] = samples[n / 2] * kScale;
        }
    }
}
