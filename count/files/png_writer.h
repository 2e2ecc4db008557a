// PNG images written with libpng: grey ones of the impact maps, colour ones of the impacts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "measure/zeroed_allocator.h"

// Counters that start at 0: the map's pages cost nothing until an impact falls on them, where
// std::allocator would write every zero before the first frame (milliseconds at 4K).
using MapCounts = std::vector<std::uint16_t, ZeroedAllocator<std::uint16_t>>;

// One row-major map of width × height counters, 16 bits each, as the count PNG holds them: a
// counter stops at kMost, and `saturated` says that one would have passed it.
struct CountMap {
    static constexpr std::uint16_t kMost = 65535;

    std::int32_t width = 0;
    std::int32_t height = 0;
    MapCounts counts;  // sized with MapCounts(n) or resize(n): all zero, untouched
    bool saturated = false;

    void Add(std::size_t index) {
        std::uint16_t& count = counts[index];
        if (count == kMost)
            saturated = true;
        else
            ++count;
    }
};

// The map as the display shows every impact: white (255) where a pixel counted at least once,
// black elsewhere; 8-bit grey.
std::vector<std::uint8_t> HitImage(const CountMap& map);

// The counts themselves as 16-bit grey (a saturated counter stays at 65535).
std::vector<std::uint16_t> CountImage(const CountMap& map);

// Writes a grey PNG of 8 or 16 bits per pixel (`samples` row-major, width × height of them).
// False on a write error or when the image is too large for a PNG's sizes.
bool WriteGreyPng(std::FILE* out, std::int32_t width, std::int32_t height,
                  const std::vector<std::uint8_t>& samples);
bool WriteGreyPng(std::FILE* out, std::int32_t width, std::int32_t height,
                  const std::vector<std::uint16_t>& samples);

// Writes an 8-bit colour PNG (`rgb`: red, green, blue per pixel, row-major, width × height).
bool WriteRgbPng(std::FILE* out, std::int32_t width, std::int32_t height,
                 const std::vector<std::uint8_t>& rgb);
