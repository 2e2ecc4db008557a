/*
 * Copies the lit pixels around each impact centre by a flood fill confined to a square box. Bright
 * pixels near the centre start the fill, and it spreads through dimmer neighbours, reading greys
 * and colours straight from the frame. The centres are taken in order and share one list of copied
 * pixels, so an earlier impact keeps a pixel that two could claim.
 */
#include "measure/impact_pixels.h"

#include <algorithm>

#include "measure/frame_analysis.h"

namespace {

int GreyAt(const FrameView& frame, int x, int y) {
    const std::uint8_t* p = frame.Row(y) + std::size_t(x) * 3;
    return FrameAnalysis::Grey(p[2], p[1], p[0]);
}

std::uint32_t RgbAt(const FrameView& frame, int x, int y) {
    const std::uint8_t* p = frame.Row(y) + std::size_t(x) * 3;
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

}  // namespace

void ImpactPixelCopier::Copy(const FrameView& frame, const std::vector<std::int32_t>& centres,
                             int threshold, float time, std::vector<ImpactPixel>& out) {
    const int width = frame.Width(), height = frame.Height();
    m_seen.assign(std::size_t(kSide) * kSide, 0);
    m_copied.clear();
    std::size_t copied = 0;
    for (std::size_t i = 0; i < centres.size() && i < kMostImpacts; ++i) {
        const std::int32_t centre = centres[i];
        const int cx = centre % width, cy = centre / width;
        // The box moves with the centre, so marks from the last one would stand for other pixels.
        std::fill(m_seen.begin(), m_seen.end(), std::uint8_t{0});
        // An earlier impact's pixels nearby are its own.
        for (const std::int32_t index : m_copied) {
            const int dx = index % width - cx + kReach, dy = index / width - cy + kReach;
            if (dx >= 0 && dx < kSide && dy >= 0 && dy < kSide) m_seen[dy * kSide + dx] = 1;
        }
        m_pending.clear();
        for (int y = std::max(0, cy - kSeek); y <= std::min(height - 1, cy + kSeek); ++y)
            for (int x = std::max(0, cx - kSeek); x <= std::min(width - 1, cx + kSeek); ++x) {
                const int box = (y - cy + kReach) * kSide + (x - cx + kReach);
                if (!m_seen[box] && GreyAt(frame, x, y) > threshold) {
                    // Marked when queued, not when copied, so a pixel enters the queue once.
                    m_seen[box] = 1;
                    m_pending.push_back(box);
                }
            }
        while (!m_pending.empty() && copied < kMostPerFrame) {
            const int box = m_pending.back();
            m_pending.pop_back();
            // Undoes the box offset: with a side of 65, box 2112 is row 32, column 32, the centre
            // itself.
            const int x = cx + box % kSide - kReach, y = cy + box / kSide - kReach;
            out.push_back({y * width + x, RgbAt(frame, x, y), time});
            m_copied.push_back(y * width + x);
            ++copied;
            for (int ny = y - 1; ny <= y + 1; ++ny)
                for (int nx = x - 1; nx <= x + 1; ++nx) {
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                    const int bx = nx - cx + kReach, by = ny - cy + kReach;
                    if (bx < 0 || by < 0 || bx >= kSide || by >= kSide) continue;
                    const int next = by * kSide + bx;
                    if (m_seen[next]) continue;
                    // Set before the grey test, so a dim pixel is not read again from its other
                    // neighbours.
                    m_seen[next] = 1;
                    if (GreyAt(frame, nx, ny) > kDim) m_pending.push_back(next);
                }
        }
        if (copied >= kMostPerFrame) return;
    }
}
