// Notices, without a calibration, pixels that stay bright at the same place frame after frame:
// an impact counted at the same pixel in 3 analysed frames in a row. Real impacts almost never do
// (one that outlasts a frame is seen twice); stuck pixels do in every frame, flickering ones
// often. Counting is not changed by it. One thread at a time.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class HotPixelWatch {
public:
    static constexpr int kFramesInARow = 3;

    // The counted centres of the next analysed frame (pixel indices, ascending). Returns how
    // many pixels it found persistent for the first time.
    std::size_t AddFrame(const std::vector<std::int32_t>& centres);

    // Pixel indices, in the order they were found.
    const std::vector<std::int32_t>& Found() const { return m_found; }

private:
    // A bit per pixel, by words of 64: a centre in the last frame, in the last two frames in a
    // row, and found; the first two set only in the last frame's words. A frame costs a few
    // operations per word that holds a centre, where a merge of the lists takes branches that a
    // dense frame makes unpredictable.
    struct Word {
        std::uint32_t index;
        std::uint64_t once, twice;
    };
    std::vector<std::uint64_t> m_once, m_twice, m_known;
    std::vector<Word> m_previous, m_current;  // the last frame's words, and this one's
    std::vector<std::int32_t> m_found;
};
