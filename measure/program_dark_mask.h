// The dark mask the program applies to every frame (quorvel --dark DARK.json): set once at
// start-up, before the dialog makes its measurement object, and read by it. Without one the
// analysis is the program's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ProgramDarkMask {
    std::vector<std::uint8_t>
        pixels;  // width × height, non-zero: masked (FrameAnalysis); empty: none
    std::int32_t width = 0;
    std::int32_t height = 0;
    // What the saved results say of it: the file, the calibration's source and date, and the
    // pixels it masks.
    std::string path;
    std::string source;
    std::string createdUtc;
    std::int64_t maskedPixels = 0;
    std::string sourceKind;  // "device" when it was made on a camera
    int threshold = 200;     // the one it was made at

    bool AppliesTo(std::int32_t frameWidth, std::int32_t frameHeight) const {
        return !pixels.empty() && width == frameWidth && height == frameHeight;
    }
};

// User-interface thread, before the measurement object exists.
void SetProgramDarkMask(ProgramDarkMask mask);
const ProgramDarkMask& GetProgramDarkMask();
