/*
 * Builds synthetic camera frames in memory. MakeBenchFrame seeds one random generator and passes
 * it by reference through the fill helpers, so the bytes depend on the order of the draws: adding
 * or reordering one changes what follows. Background noise is written first because it covers the
 * whole frame, and the impacts or tracks then overwrite pixels through SetPixel.
 */
#include "bench/bench_frames.h"

#include <algorithm>
#include <cstdlib>
#include <random>

namespace {

// Positions are drawn independently, so impacts can overlap and an analysis may find fewer.
constexpr int kImpacts = 20;

// The caller must keep x and y inside the frame. At width 640, pixel (2, 1) starts at byte 3 ×
// (640 + 2) = 1926.
void SetPixel(BenchFrame& frame, int x, int y, std::uint8_t red, std::uint8_t green,
              std::uint8_t blue) {
    std::uint8_t* p = &frame.bytes[3 * (static_cast<std::size_t>(y) * frame.width + x)];
    p[0] = blue;
    p[1] = green;
    p[2] = red;
}

// Noise in the lower fifth of the range, as a covered sensor gives at high gain.
void FillNoise(BenchFrame& frame, std::mt19937& rng) {
    std::uniform_int_distribution<int> noise(0, 48);
    for (std::uint8_t& byte : frame.bytes) byte = static_cast<std::uint8_t>(noise(rng));
}

// An impact: a saturated core of radius 1 to 3 pixels with a dimmer, still bright rim.
void AddImpact(BenchFrame& frame, std::mt19937& rng) {
    // A margin of 4 with a radius of at most 3 keeps the disc inside the frame. The ranges need a
    // frame of at least 9 by 9 pixels.
    std::uniform_int_distribution<int> x(4, frame.width - 5), y(4, frame.height - 5), radius(1, 3);
    const int cx = x(rng), cy = y(rng), r = radius(rng);
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int d2 = dx * dx + dy * dy;
            if (d2 > r * r) continue;
            // Compares squares to stay in integers. At radius 3, squared distances up to 4 give
            // the core and 5 to 9 the rim; at radius 1 only the centre pixel is core.
            const std::uint8_t level = d2 * 2 <= r * r ? 255 : 215;
            SetPixel(frame, cx + dx, cy + dy, level, level, level);
        }
}

// A covered phone sensor's frame: its own offset of about 13 with a little noise, and short
// tracks whose peak is 60 to 140 over it, fading to the ends.
void FillFaint(BenchFrame& frame, std::mt19937& rng) {
    std::uniform_int_distribution<int> noise(11, 15);
    for (std::uint8_t& byte : frame.bytes) byte = static_cast<std::uint8_t>(noise(rng));
    // The drawn length is at most 8 to either side of the centre, so a margin of 10 keeps tracks
    // inside.
    std::uniform_int_distribution<int> x(10, frame.width - 11), y(10, frame.height - 11);
    std::uniform_int_distribution<int> length(3, 8), peak(60, 140), direction(0, 3);
    const int steps[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    for (int n = 0; n < kImpacts; ++n) {
        const int cx = x(rng), cy = y(rng), l = length(rng), p = peak(rng);
        // Pixels of the two diagonal directions touch at their corners only, so 4-connected
        // grouping doesn't join them.
        const auto [dx, dy] = steps[direction(rng)];
        for (int i = -l; i <= l; ++i) {
            // Dividing by l + 1 keeps the ends above the noise: with p = 60 and l = 3 the levels
            // from the centre outwards are 73, 58, 43 and 28. The highest peak, 13 + 140 = 153,
            // fits a byte.
            const auto level = static_cast<std::uint8_t>(13 + p - p * std::abs(i) / (l + 1));
            SetPixel(frame, cx + i * dx, cy + i * dy, level, level, level);
        }
    }
}

}  // namespace

BenchFrame MakeBenchFrame(int width, int height, FrameContent content) {
    BenchFrame frame{width, height, std::vector<std::uint8_t>(3 * std::size_t(width) * height)};
    // Each call starts afresh from the width, so Spots and Half frames of one size have the same
    // noise underneath.
    std::mt19937 rng(20261222u + static_cast<unsigned>(width));
    switch (content) {
        case FrameContent::Black:
            // The vector's bytes are already zero.
            break;
        case FrameContent::Spots:
            FillNoise(frame, rng);
            for (int n = 0; n < kImpacts; ++n) AddImpact(frame, rng);
            break;
        case FrameContent::Faint:
            FillFaint(frame, rng);
            break;
        case FrameContent::White:
            std::fill(frame.bytes.begin(), frame.bytes.end(), std::uint8_t{255});
            break;
        case FrameContent::Half: {
            FillNoise(frame, rng);
            // Drawn per pixel, so the bright share is about half, not exactly half.
            std::bernoulli_distribution bright(0.5);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    if (bright(rng)) SetPixel(frame, x, y, 240, 240, 240);
            break;
        }
    }
    return frame;
}

const char* ContentName(FrameContent content) {
    switch (content) {
        case FrameContent::Spots:
            return "spots";
        case FrameContent::Black:
            return "black";
        case FrameContent::Half:
            return "half";
        case FrameContent::White:
            return "white";
        case FrameContent::Faint:
            return "faint";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}
