// The picture of the impact display, kept from paint to paint: one 32-bit word per display pixel
// (0x00RRGGBB: black, or white where the shown map has a non-zero counter). It is brought up to
// date from each frame's new centres, so that keeping it costs in proportion to the impacts; only
// a change of map, of mode or of size makes it again from a whole map. User-interface thread.
//
// The picture may be smaller than the frame (a camera larger than the screen): camera pixel
// (x, y) then falls on picture pixel (x × pictureWidth / width, y × pictureHeight / height), and a
// picture pixel is lit when any camera pixel falling on it is, so that no impact is lost to the
// scaling.
#pragma once

#include <cstdint>
#include <vector>

#include "measure/display_mode.h"
#include "measure/picture_scale.h"

class DisplayImage {
public:
    static constexpr std::uint32_t kBlack = 0;
    static constexpr std::uint32_t kWhite = 0x00FFFFFF;

    // The next update makes the picture anew from a map.
    void Invalidate() { m_valid = false; }
    // Whether Update needs the whole map for `mode` at these sizes (the picture's 0 × 0: the
    // frame's own).
    bool NeedsMap(DisplayMode mode, std::int32_t width, std::int32_t height,
                  std::int32_t pictureWidth = 0, std::int32_t pictureHeight = 0) const;
    // Makes the picture of `map` (width × height counters, row 0 first) for `mode`, at
    // pictureWidth × pictureHeight (at most the frame's size; 0 × 0: the frame's). Returns false,
    // leaving the picture empty, when memory runs out.
    bool Rebuild(DisplayMode mode, const std::int32_t* map, std::int32_t width, std::int32_t height,
                 std::int32_t pictureWidth = 0, std::int32_t pictureHeight = 0);
    // Applies the centres published since the last update: in the accumulated mode `added` are
    // lit (in the last-frame mode it is ignored); in the last-frame mode, when `frameIsNew`,
    // `frame` replaces the centres of the frame shown. Indices are below the frame's size.
    void Update(const std::vector<std::int32_t>& added, bool frameIsNew,
                const std::vector<std::int32_t>& frame);

    bool Empty() const { return m_pixels.empty(); }
    const std::uint32_t* Pixels() const { return m_pixels.data(); }
    std::int32_t Width() const { return m_scale.PictureWidth(); }
    std::int32_t Height() const { return m_scale.PictureHeight(); }

private:
    std::vector<std::uint32_t> m_pixels;
    std::vector<std::int32_t> m_frameLit;  // the pixels lit for the last frame (last-frame mode)
    PictureScale m_scale;
    DisplayMode m_mode = DisplayMode::Frame;
    bool m_valid = false;
};
