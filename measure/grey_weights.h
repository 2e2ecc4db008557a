// The grey value's weights as exact integers, shared by the scalar and the vector threshold.
#pragma once

#include <cstdint>

namespace grey_weights {

// The single-precision weights 0.299f, 0.587f and 0.114f are exact multiples of 2^-27, so the
// grey value R·0.299f + G·0.587f + B·0.114f, evaluated exactly and truncated, is this integer
// quotient. The three integers add up to 2^27 + 1, so white stays 255.
constexpr std::uint64_t kRed = 40131100;
constexpr std::uint64_t kGreen = 78785808;
constexpr std::uint64_t kBlue = 15300821;
constexpr int kShift = 27;

constexpr std::uint64_t WeightedSum(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return kRed * red + kGreen * green + kBlue * blue;
}

// grey > threshold  ⇔  sum ≥ (threshold + 1) · 2^27
constexpr std::uint64_t BrightSum(int threshold) { return std::uint64_t(threshold + 1) << kShift; }

}  // namespace grey_weights
