/*
 * Keeps a black and white picture of the impacts, possibly smaller than the frame. Rebuild draws
 * it from a whole map and fixes the mode and scale; Update then changes only the pixels of new
 * centres, so it relies on a successful Rebuild for the same mode and sizes, which NeedsMap tells.
 * In last-frame mode both record the pixels they lit, so that the next frame can darken just
 * those.
 */
#include "measure/display_image.h"

#include <algorithm>
#include <cstddef>
#include <new>

#include "measure/lit_counters.h"

bool DisplayImage::NeedsMap(DisplayMode mode, std::int32_t width, std::int32_t height,
                            std::int32_t pictureWidth, std::int32_t pictureHeight) const {
    return !m_valid || mode != m_mode ||
           !m_scale.Matches(width, height, pictureWidth, pictureHeight);
}

bool DisplayImage::Rebuild(DisplayMode mode, const std::int32_t* map, std::int32_t width,
                           std::int32_t height, std::int32_t pictureWidth,
                           std::int32_t pictureHeight) {
    // Cleared first and set again only at the end, so that after a failed allocation NeedsMap
    // keeps asking for a map.
    m_valid = false;
    m_frameLit.clear();
    try {
        m_scale.Set(width, height, pictureWidth, pictureHeight);
        m_pixels.assign(static_cast<std::size_t>(m_scale.PictureWidth()) * m_scale.PictureHeight(),
                        kBlack);
    } catch (const std::bad_alloc&) {
        m_pixels = {};
        m_scale = PictureScale();
        return false;
    }
    m_mode = mode;
    const std::int32_t w = m_scale.Width(), h = m_scale.Height();
    // A null map gives a valid picture that is all black.
    if (map != nullptr) {
        // Row by row in stretches: the lit columns of a stretch are gathered, then set.
        constexpr std::int32_t kStretch = 256;
        std::int32_t lit[kStretch + 8];
        for (std::int32_t y = 0; y < h; ++y) {
            const std::size_t rowStart = static_cast<std::size_t>(y) * w;
            for (std::int32_t x0 = 0; x0 < w; x0 += kStretch) {
                const std::int32_t end = std::min(w - x0, kStretch);
                const std::size_t count =
                    FindLitCounters(map + rowStart + x0, static_cast<std::size_t>(end), x0, lit);
                for (std::size_t k = 0; k < count; ++k) {
                    const std::size_t at = static_cast<std::size_t>(m_scale.At(lit[k], y));
                    // Tested before the pixel is set: several counters can fall on one picture
                    // pixel, which is then listed once.
                    if (mode == DisplayMode::Frame && m_pixels[at] != kWhite)
                        m_frameLit.push_back(static_cast<std::int32_t>(at));
                    m_pixels[at] = kWhite;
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
        for (std::int32_t index : added)
            m_pixels[static_cast<std::size_t>(m_scale.Of(index))] = kWhite;
        return;
    }
    if (!frameIsNew) return;
    // The old pixels go dark before the new ones are lit; the other way round, a pixel lit in both
    // frames would end up black.
    for (std::int32_t at : m_frameLit) m_pixels[static_cast<std::size_t>(at)] = kBlack;
    m_frameLit.clear();
    for (std::int32_t index : frame) {
        const auto at = static_cast<std::size_t>(m_scale.Of(index));
        // At half width, camera columns 2 and 3 both land on picture column 1; only the first adds
        // it to the list.
        if (m_pixels[at] != kWhite) m_frameLit.push_back(static_cast<std::int32_t>(at));
        m_pixels[at] = kWhite;
    }
}
