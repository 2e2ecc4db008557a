/*
 * Keeps the display's pixels: Rebuild paints all of them from a map, after which Update touches
 * only the listed ones. In the last-frame mode both maintain a list of the lit pixels, which tells
 * the next Update what to turn black. Update checks neither size nor indices, so a successful
 * Rebuild for the current size and mode must come first.
 */
#include "measure/display_image.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "measure/lit_counters.h"

bool DisplayImage::Rebuild(DisplayMode mode, const std::int32_t* map, std::int32_t width,
                           std::int32_t height) {
    // Becomes true again only at the end, so after a failed allocation NeedsMap keeps asking for a
    // rebuild.
    m_valid = false;
    m_frameLit.clear();
    const std::size_t pixels =
        width > 0 && height > 0 ? static_cast<std::size_t>(width) * height : 0;
    try {
        m_pixels.assign(pixels, kBlack);
    } catch (const std::bad_alloc&) {
        m_pixels = {};
        m_width = m_height = 0;
        return false;
    }
    m_width = pixels ? width : 0;
    m_height = pixels ? height : 0;
    m_mode = mode;
    if (map != nullptr) {
        // Row by row in stretches: the lit columns of a stretch are gathered, then set.
        constexpr std::int32_t kStretch = 256;
        std::int32_t lit[kStretch + 8];
        for (std::int32_t y = 0; y < m_height; ++y) {
            const std::size_t rowStart = static_cast<std::size_t>(y) * m_width;
            for (std::int32_t x0 = 0; x0 < m_width; x0 += kStretch) {
                const std::int32_t end = std::min(m_width - x0, kStretch);
                // Passing x0 makes the results columns of the whole row, so they are added to
                // rowStart alone.
                const std::size_t count =
                    FindLitCounters(map + rowStart + x0, static_cast<std::size_t>(end), x0, lit);
                for (std::size_t k = 0; k < count; ++k) {
                    m_pixels[rowStart + lit[k]] = kWhite;
                    if (mode == DisplayMode::Frame)
                        m_frameLit.push_back(static_cast<std::int32_t>(rowStart + lit[k]));
                }
            }
        }
    }
    m_valid = true;
    return true;
}

void DisplayImage::Update(const std::vector<std::int32_t>& added, bool frameIsNew,
                          const std::vector<std::int32_t>& frame) {
    if (m_mode == DisplayMode::All) {
        for (std::int32_t index : added) m_pixels[static_cast<std::size_t>(index)] = kWhite;
        return;
    }
    if (!frameIsNew) return;
    // Black goes first: a pixel lit in both the old and the new frame must end up white.
    for (std::int32_t index : m_frameLit) m_pixels[static_cast<std::size_t>(index)] = kBlack;
    for (std::int32_t index : frame) m_pixels[static_cast<std::size_t>(index)] = kWhite;
    m_frameLit.assign(frame.begin(), frame.end());
}
