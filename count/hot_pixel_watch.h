// Notices, without a calibration, pixels that stay bright at the same place frame after frame:
// an impact counted at the same pixel in 3 analysed frames in a row. Real impacts almost never do
// (one that outlasts a frame is seen twice); stuck pixels do in every frame, flickering ones
// often. Counting is not changed by it. One thread at a time.
#pragma once

#include <cstdint>
#include <unordered_set>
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
    std::vector<std::pair<std::int32_t, int>> m_previous, m_current;  // centre, frames in a row
    std::vector<std::int32_t> m_found;
    std::unordered_set<std::int32_t> m_known;
};
