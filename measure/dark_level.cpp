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
    m_frame = frame;
    m_frameHeight = height;
    EstimateBlocks(frame, width, height);
    // The least a pixel's level can be: the least of the four blocks around, per row of cells.
    const std::uint32_t cellsY = m_blocksY + 1;
    std::vector<int> least(cellsY);
    for (std::uint32_t j = 0; j < cellsY; ++j) {
        const std::uint32_t j0 = j > 0 ? j - 1 : 0, j1 = std::min(j, m_blocksY - 1);
        const int* a = m_blocks.data() + std::size_t{j0} * m_blocksX;
        const int* b = m_blocks.data() + std::size_t{j1} * m_blocksX;
        least[j] =
            std::min(*std::min_element(a, a + m_blocksX), *std::min_element(b, b + m_blocksX));
    }
    for (std::uint32_t y = 0; y < height; ++y) m_rowFloor[y] = least[CellOf(y, m_blocksY)] / kScale;
}

int DarkLevel::LocalAt(std::uint32_t x, std::uint32_t y) const {
    const std::uint32_t x0 = x >= 2 ? x - 2 : 0, x1 = std::min(m_frameWidth - 1, x + 2);
    const std::uint32_t y0 = y >= 2 ? y - 2 : 0, y1 = std::min(m_frameHeight - 1, y + 2);
    std::size_t n = 0;
    for (std::uint32_t v = y0; v <= y1; ++v) {
        const std::uint8_t* row = m_frame + 3 * (std::size_t{v} * m_frameWidth);
        for (std::uint32_t u = x0; u <= x1; ++u)
            m_window[n++] = static_cast<std::uint8_t>(GreyAt(row + 3 * std::size_t{u}));
    }
    std::nth_element(m_window, m_window + n / 2, m_window + n);
    const int around = m_window[n / 2] * kScale;
    const std::uint32_t i = CellOf(x, m_blocksX), j = CellOf(y, m_blocksY);
    const std::uint32_t is[2] = {i > 0 ? i - 1 : 0, std::min(i, m_blocksX - 1)};
    const std::uint32_t js[2] = {j > 0 ? j - 1 : 0, std::min(j, m_blocksY - 1)};
    int best = 0, distance = -1;
    for (std::uint32_t jj : js)
        for (std::uint32_t ii : is) {
            const int level = m_blocks[std::size_t{jj} * m_blocksX + ii];
            const int d = level > around ? level - around : around - level;
            // Of two as near, the higher: a level too low floods, one too high only trims.
            if (distance < 0 || d < distance || (d == distance && level > best)) {
                best = level;
                distance = d;
            }
        }
    return best;
}

void DarkLevel::EstimateBlocks(const std::uint8_t* frame, std::uint32_t width,
                               std::uint32_t height) {
    m_blocksX = (width + kBlock - 1) / kBlock;
    m_blocksY = (height + kBlock - 1) / kBlock;
    m_blocks.assign(std::size_t{m_blocksX} * m_blocksY, 0);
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
