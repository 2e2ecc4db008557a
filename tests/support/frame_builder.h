// Frames of 24-bit pixels (blue, green, red), rows packed, for the tests.
#pragma once

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "platform/capture/frame_view.h"

struct TestFrame {
    TestFrame(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(3) * w * h) {}

    void Set(int x, int y, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        std::uint8_t* p = &bytes[3 * (static_cast<std::size_t>(y) * width + x)];
        p[0] = blue;
        p[1] = green;
        p[2] = red;
    }
    void SetWhite(int x, int y) { Set(x, y, 255, 255, 255); }
    void SetWhite(const std::vector<std::pair<int, int>>& pixels) {
        for (auto [x, y] : pixels) SetWhite(x, y);
    }
    FrameView View() const { return *FrameView::Packed(bytes.data(), bytes.size(), width, height); }

    int width;
    int height;
    std::vector<std::uint8_t> bytes;
};

// Random frame: each pixel bright (a random colour with grey > 200) with the given probability,
// otherwise a random colour that may or may not be bright near the threshold.
inline TestFrame RandomFrame(int w, int h, double density, std::mt19937& rng) {
    TestFrame frame(w, h);
    std::bernoulli_distribution bright(density);
    std::uniform_int_distribution<int> high(180, 255);
    std::uniform_int_distribution<int> low(0, 120);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (bright(rng))
                frame.Set(x, y, high(rng), high(rng), high(rng));
            else
                frame.Set(x, y, low(rng), low(rng), low(rng));
        }
    return frame;
}
