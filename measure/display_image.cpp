#include "measure/display_image.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "measure/lit_counters.h"

namespace {

// 0 × 0, or a size larger than the frame, is the frame's own.
void PictureSize(std::int32_t width, std::int32_t height, std::int32_t& pictureWidth,
                 std::int32_t& pictureHeight) {
    if (pictureWidth <= 0 || pictureHeight <= 0 || pictureWidth > width || pictureHeight > height) {
        pictureWidth = width;
        pictureHeight = height;
    }
}

}  // namespace

bool DisplayImage::NeedsMap(DisplayMode mode, std::int32_t width, std::int32_t height,
                            std::int32_t pictureWidth, std::int32_t pictureHeight) const {
    PictureSize(width, height, pictureWidth, pictureHeight);
    return !m_valid || mode != m_mode || width != m_width || height != m_height ||
           pictureWidth != m_pictureWidth || pictureHeight != m_pictureHeight;
}

bool DisplayImage::Rebuild(DisplayMode mode, const std::int32_t* map, std::int32_t width,
                           std::int32_t height, std::int32_t pictureWidth,
                           std::int32_t pictureHeight) {
    m_valid = false;
    m_frameLit.clear();
    const bool sized = width > 0 && height > 0;
    if (!sized) width = height = 0;
    PictureSize(width, height, pictureWidth, pictureHeight);
    try {
        m_pixels.assign(static_cast<std::size_t>(pictureWidth) * pictureHeight, kBlack);
        m_columnOf.resize(static_cast<std::size_t>(width));
        m_rowStartOf.resize(static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        m_pixels = {};
        m_width = m_height = m_pictureWidth = m_pictureHeight = 0;
        return false;
    }
    m_width = width;
    m_height = height;
    m_pictureWidth = pictureWidth;
    m_pictureHeight = pictureHeight;
    for (std::int32_t x = 0; x < width; ++x)
        m_columnOf[x] = static_cast<std::int32_t>(std::int64_t{x} * pictureWidth / width);
    for (std::int32_t y = 0; y < height; ++y)
        m_rowStartOf[y] =
            static_cast<std::int32_t>(std::int64_t{y} * pictureHeight / height) * pictureWidth;
    m_mode = mode;
    if (map != nullptr) {
        // Row by row in stretches: the lit columns of a stretch are gathered, then set.
        constexpr std::int32_t kStretch = 256;
        std::int32_t lit[kStretch + 8];
        for (std::int32_t y = 0; y < m_height; ++y) {
            const std::size_t rowStart = static_cast<std::size_t>(y) * m_width;
            for (std::int32_t x0 = 0; x0 < m_width; x0 += kStretch) {
                const std::int32_t end = std::min(m_width - x0, kStretch);
                const std::size_t count =
                    FindLitCounters(map + rowStart + x0, static_cast<std::size_t>(end), x0, lit);
                for (std::size_t k = 0; k < count; ++k) {
                    const std::int32_t at = m_rowStartOf[y] + m_columnOf[lit[k]];
                    if (mode == DisplayMode::Frame && m_pixels[at] != kWhite)
                        m_frameLit.push_back(at);
                    m_pixels[static_cast<std::size_t>(at)] = kWhite;
                }
            }
        }
    }
    m_valid = true;
    return true;
}

std::int32_t DisplayImage::PictureIndex(std::int32_t frameIndex) const {
    return m_rowStartOf[frameIndex / m_width] + m_columnOf[frameIndex % m_width];
}

void DisplayImage::Update(const std::vector<std::int32_t>& added, bool frameIsNew,
                          const std::vector<std::int32_t>& frame) {
    if (m_mode == DisplayMode::All) {
        for (std::int32_t index : added)
            m_pixels[static_cast<std::size_t>(PictureIndex(index))] = kWhite;
        return;
    }
    if (!frameIsNew) return;
    for (std::int32_t at : m_frameLit) m_pixels[static_cast<std::size_t>(at)] = kBlack;
    m_frameLit.clear();
    for (std::int32_t index : frame) {
        const std::int32_t at = PictureIndex(index);
        if (m_pixels[static_cast<std::size_t>(at)] != kWhite) m_frameLit.push_back(at);
        m_pixels[static_cast<std::size_t>(at)] = kWhite;
    }
}
