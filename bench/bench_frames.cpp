/*
 * Builds synthetic frames in memory: a zeroed buffer is allocated and then, depending on the
 * content asked for, overwritten with noise, impacts, random bright pixels or full white. One
 * generator, seeded from the width, feeds all the random draws in turn, so their order helps
 * decide the bytes. Adding or moving a draw changes the frame, and timings taken before and after
 * can no longer be compared. The standard distributions may also draw differently under another
 * standard library.
 */
#include "bench/bench_frames.h"

#include <algorithm>
#include <random>

namespace {

// Centres are drawn independently and may overlap, so a frame can show fewer separate spots than
// this.
constexpr int kImpacts = 20;

// Doesn't check the position: x and y must lie inside the frame. At width 640, pixel (1, 2) starts
// at byte 3 * (2 * 640 + 1) = 3843.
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
    // The margin of 4 is wider than the largest radius, 3, so the disc never leaves the frame.
    // Both sides must be at least 9 pixels, or the range from 4 to size - 5 is empty.
    std::uniform_int_distribution<int> x(4, frame.width - 5), y(4, frame.height - 5), radius(1, 3);
    const int cx = x(rng), cy = y(rng), r = radius(rng);
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int d2 = dx * dx + dy * dy;
            if (d2 > r * r) continue;
            // Squared distances avoid a root. With r = 3 the core reaches d2 = 4 and the rim takes
            // 5 to 9; with r = 1 only the centre pixel is 255 and its four neighbours are 215.
            const std::uint8_t level = d2 * 2 <= r * r ? 255 : 215;
            SetPixel(frame, cx + dx, cy + dy, level, level, level);
        }
}

}  // namespace

BenchFrame MakeBenchFrame(int width, int height, FrameContent content) {
    // The vector starts with every byte 0, which is why Black has nothing left to do.
    BenchFrame frame{width, height, std::vector<std::uint8_t>(3 * std::size_t(width) * height)};
    std::mt19937 rng(20261222u + static_cast<unsigned>(width));
    switch (content) {
        case FrameContent::Black:
            break;
        case FrameContent::Spots:
            FillNoise(frame, rng);
            for (int n = 0; n < kImpacts; ++n) AddImpact(frame, rng);
            break;
        case FrameContent::White:
            std::fill(frame.bytes.begin(), frame.bytes.end(), std::uint8_t{255});
            break;
        case FrameContent::Half: {
            FillNoise(frame, rng);
            // Decided per pixel, so about half are bright, not exactly half; the others keep their
            // noise.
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
    }
    return "?";
}
