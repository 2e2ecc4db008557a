// The frames the benchmarks run on, made from fixed seeds so that every run sees the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class FrameContent {
    Spots,  // dark sensor noise with 20 impacts
    Black,  // every byte 0
    Half,   // half of the pixels bright, at random
    White,  // every byte 255
    Faint,  // a faint sensor's dark frame (a pedestal of 13, weak noise) with 20 faint tracks
};

struct BenchFrame {
    int width;
    int height;
    std::vector<std::uint8_t> bytes;  // 24-bit pixels, blue, green, red; rows packed
};

BenchFrame MakeBenchFrame(int width, int height, FrameContent content);
const char* ContentName(FrameContent content);
