// Scripted cameras for the GStreamer capture tests: a device provider registered from the test
// itself, whose devices the device monitor lists like real cameras. Each device's element is an
// appsrc that hands out the scripted frames with the scripted time stamps, in the default
// GStreamer layout (rows padded to 4 bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestCamera {
    std::string name = {};
    int width = 640;
    int height = 480;
    std::vector<std::uint64_t> frameTimesNs = {};  // one frame per entry, in this order
    bool vanishAfterFrames = false;                // then an error on the bus, as if unplugged
    bool live = false;  // a live videotestsrc like a real camera (frames and times not scripted)
    bool jpeg = false;  // hands out JPEG images instead of raw video
};

// After gst_init; once per process (later calls do nothing).
void RegisterTestCameraProvider();
// The cameras the next enumeration lists.
void SetTestCameras(std::vector<TestCamera> cameras);

// The byte the scripted frame `frameIndex` has at pixel (x, y), channel c (0 blue, 1 green, 2 red).
inline std::uint8_t TestPixel(int frameIndex, int x, int y, int c) {
    switch (c) {
        case 0:
            return static_cast<std::uint8_t>(x * 7 + y + frameIndex);
        case 1:
            return static_cast<std::uint8_t>(x + y * 5 + frameIndex * 3);
        default:
            return static_cast<std::uint8_t>(x * y + frameIndex);
    }
}
