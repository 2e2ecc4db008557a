/*
 * Turns impact pixels into a fading picture that can be repainted at any moment of the
 * measurement. Reset sizes the picture and its scale and has to succeed before anything is drawn.
 * Add then translates camera indices into picture indices and queues them, and Render repaints the
 * queue for a given time. The queue stays in time order, which both trimming and fading rely on.
 */
#include "measure/live_image.h"

#include <algorithm>
#include <cstddef>
#include <new>

bool LiveImage::Reset(std::int32_t width, std::int32_t height, std::int32_t pictureWidth,
                      std::int32_t pictureHeight) {
    m_shown.clear();
    m_drawn.clear();
    try {
        m_scale.Set(width, height, pictureWidth, pictureHeight);
        m_pixels.assign(static_cast<std::size_t>(m_scale.PictureWidth()) * m_scale.PictureHeight(),
                        0u);
    } catch (const std::bad_alloc&) {
        m_pixels = {};
        m_scale = PictureScale();
        return false;
    }
    return true;
}

void LiveImage::Add(const std::vector<ImpactPixel>& pixels) {
    const std::int64_t frame = std::int64_t{m_scale.Width()} * m_scale.Height();
    for (const ImpactPixel& p : pixels)
        if (p.index >= 0 && p.index < frame)
            m_shown.push_back({m_scale.Of(p.index), p.rgb, p.time});
    if (m_shown.size() > kMostShown)
        m_shown.erase(m_shown.begin(),
                      m_shown.begin() + static_cast<std::ptrdiff_t>(m_shown.size() - kMostShown));
}

void LiveImage::Render(float now) {
    if (m_pixels.empty()) return;
    // Blackening just the pixels lit last time avoids clearing the whole picture; an index listed
    // twice does no harm.
    for (const std::int32_t at : m_drawn) m_pixels[static_cast<std::size_t>(at)] = 0;
    m_drawn.clear();
    // The shown pixels are in time order: the faded ones are at the front.
    const auto fresh = std::find_if(m_shown.begin(), m_shown.end(),
                                    [&](const Shown& s) { return now - s.time < kFadeSeconds; });
    m_shown.erase(m_shown.begin(), fresh);
    for (const Shown& s : m_shown) {
        // At an age of 0.75 s, left is 0.75 and a channel of 200 becomes 150; the clamp keeps a
        // pixel stamped later than now at full brightness.
        const float left = std::clamp(1.0f - (now - s.time) / kFadeSeconds, 0.0f, 1.0f);
        std::uint32_t& pixel = m_pixels[static_cast<std::size_t>(s.at)];
        std::uint32_t out = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const auto channel =
                static_cast<std::uint32_t>(((s.rgb >> shift) & 0xFF) * left + 0.5f);
            out |= std::max(channel, (pixel >> shift) & 0xFF) << shift;
        }
        pixel = out;
        m_drawn.push_back(s.at);
    }
}
