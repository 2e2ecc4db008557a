#include "measure/dark_level.h"

#include <algorithm>
#include <cmath>

#include "measure/grey_weights.h"

namespace {

int GreyAt(const std::uint8_t* p) {
    return static_cast<int>(grey_weights::WeightedSum(p[2], p[1], p[0]) >> grey_weights::kShift);
}

// Where x falls between the centres of the blocks of a line of `blocks`: the block left of it
// (or the first), the one right of it, and the weight of the right one (0 … 1).
struct Between {
    std::uint32_t low, high;
    double weight;
};
Between BetweenCentres(std::uint32_t x, std::uint32_t blocks, std::uint32_t size) {
    const double block = DarkLevel::kBlock;
    // The last block may be shorter: its centre is the middle of what it covers.
    const double position = (x + 0.5) / block - 0.5;
    const double lastCentre =
        (blocks - 1) + ((size - (blocks - 1) * DarkLevel::kBlock) / block - 1) / 2;
    if (position <= 0 || blocks == 1) return {0, 0, 0.0};
    if (position >= lastCentre) return {blocks - 1, blocks - 1, 0.0};
    const auto low = static_cast<std::uint32_t>(position);
    const double lowCentre = low, highCentre = low + 1 == blocks - 1 ? lastCentre : low + 1.0;
    return {low, low + 1, (position - lowCentre) / (highCentre - lowCentre)};
}

}  // namespace

void DarkLevel::SetNone() {
    m_kind = Kind::None;
    m_levels.clear();
}

void DarkLevel::SetPerPixel(std::vector<std::uint16_t> levels, std::int32_t width,
                            std::int32_t height) {
    const bool usable =
        width > 0 && height > 0 && levels.size() == std::size_t(width) * std::size_t(height);
    m_kind = usable ? Kind::PerPixel : Kind::Local;
    m_levels = usable ? std::move(levels) : std::vector<std::uint16_t>{};
    m_width = usable ? static_cast<std::uint32_t>(width) : 0;
    m_height = usable ? static_cast<std::uint32_t>(height) : 0;
}

void DarkLevel::SetLocal() {
    m_kind = Kind::Local;
    m_levels.clear();
}

void DarkLevel::Prepare(const std::uint8_t* frame, std::uint32_t width, std::uint32_t height) {
    m_frameWidth = width;
    m_rowFloor.assign(height, 0);
    m_perPixelNow = UsePerPixel(width, height);
    if (m_kind == Kind::None) return;
    if (m_perPixelNow) {
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint16_t* row = m_levels.data() + std::size_t{y} * width;
            m_rowFloor[y] = *std::min_element(row, row + width) / kScale;
        }
        return;
    }
    EstimateBlocks(frame, width, height);
    // Interpolated levels lie between those of the block rows around: the least of the two
    // (or of the one at an edge) bounds the row's.
    std::vector<int> blockRowLeast(m_blocksY);
    for (std::uint32_t by = 0; by < m_blocksY; ++by) {
        const int* row = m_blocks.data() + std::size_t{by} * m_blocksX;
        blockRowLeast[by] = *std::min_element(row, row + m_blocksX);
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        const Between b = BetweenCentres(y, m_blocksY, height);
        m_rowFloor[y] = std::min(blockRowLeast[b.low], blockRowLeast[b.high]) / kScale;
    }
}

void DarkLevel::EstimateBlocks(const std::uint8_t* frame, std::uint32_t width,
                               std::uint32_t height) {
    m_blocksX = (width + kBlock - 1) / kBlock;
    m_blocksY = (height + kBlock - 1) / kBlock;
    m_blocks.assign(std::size_t{m_blocksX} * m_blocksY, 0);
    constexpr std::uint32_t kStep = 4;
    for (std::uint32_t by = 0; by < m_blocksY; ++by) {
        const std::uint32_t y0 = by * kBlock, y1 = std::min(height, y0 + kBlock);
        for (std::uint32_t bx = 0; bx < m_blocksX; ++bx) {
            const std::uint32_t x0 = bx * kBlock, x1 = std::min(width, x0 + kBlock);
            m_samples.clear();
            // From the middle of each step, so that a block narrower than a step has a sample.
            for (std::uint32_t y = y0 + std::min<std::uint32_t>(kStep / 2, y1 - y0 - 1); y < y1;
                 y += kStep) {
                const std::uint8_t* row = frame + 3 * std::size_t{y} * width;
                for (std::uint32_t x = x0 + std::min<std::uint32_t>(kStep / 2, x1 - x0 - 1); x < x1;
                     x += kStep)
                    m_samples.push_back(static_cast<std::uint8_t>(GreyAt(row + 3 * x)));
            }
            const auto middle =
                m_samples.begin() + static_cast<std::ptrdiff_t>(m_samples.size() / 2);
            std::nth_element(m_samples.begin(), middle, m_samples.end());
            m_blocks[std::size_t{by} * m_blocksX + bx] = *middle * kScale;
        }
    }
}

int DarkLevel::At(std::uint32_t x, std::uint32_t y) const {
    if (m_kind == Kind::None) return 0;
    if (m_perPixelNow) return m_levels[std::size_t{y} * m_frameWidth + x];
    const Between bx = BetweenCentres(x, m_blocksX, m_frameWidth);
    const Between by = BetweenCentres(y, m_blocksY, static_cast<std::uint32_t>(m_rowFloor.size()));
    const auto block = [&](std::uint32_t i, std::uint32_t j) {
        return static_cast<double>(m_blocks[std::size_t{j} * m_blocksX + i]);
    };
    const double top = block(bx.low, by.low) * (1 - bx.weight) + block(bx.high, by.low) * bx.weight;
    const double bottom =
        block(bx.low, by.high) * (1 - bx.weight) + block(bx.high, by.high) * bx.weight;
    return static_cast<int>(std::lround(top * (1 - by.weight) + bottom * by.weight));
}
