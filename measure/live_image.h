// The picture of the live view: each impact's own pixels as the frame showed them, fading to
// black over kFadeSeconds of the measurement's time, so that spots, tracks and worms are seen as
// they strike. A picture smaller than the frame shows on each of its pixels the brightest of the
// camera pixels falling on it. Costs in proportion to the impacts shown. User-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "measure/impact_pixels.h"
#include "measure/picture_scale.h"

class LiveImage {
public:
    static constexpr float kFadeSeconds = 3.0f;
    // The most pixels shown at once (a sensor flooded with light gives no more): the oldest go.
    static constexpr std::size_t kMostShown = std::size_t{1} << 21;

    // An empty (black) picture for frames of width × height shown at pictureWidth ×
    // pictureHeight (0 × 0: the frame's size). False, leaving it empty, when memory runs out.
    bool Reset(std::int32_t width, std::int32_t height, std::int32_t pictureWidth,
               std::int32_t pictureHeight);
    bool Matches(std::int32_t width, std::int32_t height, std::int32_t pictureWidth,
                 std::int32_t pictureHeight) const {
        return !m_pixels.empty() && m_scale.Matches(width, height, pictureWidth, pictureHeight);
    }
    // Impacts' pixels of frames of the picture's size, in the order of their times.
    void Add(const std::vector<ImpactPixel>& pixels);
    // Draws what is shown at the measurement's time `now`: each pixel at its colour times
    // 1 − age / kFadeSeconds; pixels older than that are dropped.
    void Render(float now);

    bool Empty() const { return m_pixels.empty(); }
    const std::uint32_t* Pixels() const { return m_pixels.data(); }
    std::int32_t Width() const { return m_scale.PictureWidth(); }
    std::int32_t Height() const { return m_scale.PictureHeight(); }

private:
    struct Shown {
        std::int32_t at;  // picture index
        std::uint32_t rgb;
        float time;
    };
    PictureScale m_scale;
    std::vector<std::uint32_t> m_pixels;
    std::vector<Shown> m_shown;         // in the order of their times
    std::vector<std::int32_t> m_drawn;  // the picture pixels the last Render lit
};
