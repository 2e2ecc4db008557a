// Notices, without a calibration, pixels that stay bright at the same place frame after frame:
// an impact counted at the same pixel in 3 analysed frames in a row. Real impacts almost never do
// (one that outlasts a frame is seen twice); stuck pixels do in every frame, flickering ones
// often. Counting is not changed by it. One thread at a time.
#pragma once

#include <cstdint>
#include <unordered_set>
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
    // A bit per pixel: a centre in the last frame, and in the last two frames in a row; set only
    // at the last frame's centres. A frame's centres are a few per cent of its pixels at most, so
    // bits looked up in place cost less than a merge of the lists, whose branches a dense frame
    // makes unpredictable.
    static bool Test(const std::vector<std::uint64_t>& bits, std::int32_t c) {
        return (bits[static_cast<std::uint32_t>(c) >> 6] >> (c & 63)) & 1;
    }
    static void Set(std::vector<std::uint64_t>& bits, std::int32_t c) {
        bits[static_cast<std::uint32_t>(c) >> 6] |= std::uint64_t{1} << (c & 63);
    }
    std::vector<std::uint64_t> m_once, m_twice;
    std::vector<std::int32_t> m_previous;  // the last frame's centres
    std::vector<std::uint8_t> m_inARow;    // per centre of this frame: 2 and 3 frames in a row
    std::vector<std::int32_t> m_found;
    std::unordered_set<std::int32_t> m_known;
};
