// Per-impact records by the plainest reading of their rule, for tests: the pixel-by-pixel fill of
// the literal analysis, each region's pixels carried by its centre mark (a fill that takes in a
// mark takes over its pixels; regions whose marks land on one pixel share them), then every
// field computed from the pixel list, and merging by comparing every pair of pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LiteralRecord {
    int x = 0, y = 0;         // counted centre
    std::vector<int> pixels;  // y * width + x, bright pixels of the impact
    int peak = 0;
    long long greySum = 0;
    int width = 0, height = 0;
    double elongation = 1;
    std::string shape;  // "spot", "track", "worm"
};

// `frame` holds width × height 24-bit pixels (blue, green, red); `masked` (empty, or one byte per
// pixel) pixels are bright only between two pixels bright by themselves (left and right, or above
// and below). Records come in ascending order of their centres.
std::vector<LiteralRecord> LiteralRecords(const std::vector<std::uint8_t>& frame, int width,
                                          int height, int threshold = 200,
                                          const std::vector<std::uint8_t>& masked = {},
                                          double mergeDistance = 0);
