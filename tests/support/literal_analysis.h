// The frame analysis written as plainly as it is described, step by step, with double arithmetic,
// fresh arrays per frame and a double-ended queue as the fill stack. Tests and benchmarks compare
// the program's analysis with it; the program never uses it.
#pragma once

#include <cstdint>
#include <vector>

struct LiteralMeasurement {
    LiteralMeasurement(int width, int height);

    // One frame, as the measurement object's buffer callback receives it. The buffer must hold at
    // least width × height pixels.
    void BufferCB(double sampleTime, const std::uint8_t* buffer, long bufferLength);

    int width;
    int height;
    std::vector<std::int32_t> totalMap;
    std::vector<std::int32_t> frameMap;
    std::int32_t impactCount = 0;
    float elapsedSeconds = 0.0f;
};

// Grey value of one pixel by the literal double formula.
int LiteralGrey(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
