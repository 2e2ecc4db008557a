// Simulated sensors as capture devices for the end-to-end and stress tests: a device provider
// registered from the test itself, whose devices the program's device list shows like cameras.
// Each device's element is a `quorvelsimsrc` (from the build's plugin) set up as the test asks,
// behind a caps filter that fixes its size and frame rate.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Sees every frame as it leaves the device, on the streaming thread, just before the grabber's
// conversion and the analysis of that frame run on the same thread.
struct FrameProbe {
    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> lastPtsNs{0};
    std::atomic<std::uint64_t> lastFrame{0};  // the sensor's frame index (buffer offset)

    // Every frame's sample time since the last Clear, in order: a loaded machine makes the live
    // sensor skip frames, so the times tell which frames there were.
    std::vector<std::uint64_t> PtsNs() const {
        std::lock_guard lock(guard);
        return ptsNs;
    }
    void Clear() {
        std::lock_guard lock(guard);
        ptsNs.clear();
    }
    mutable std::mutex guard;
    std::vector<std::uint64_t> ptsNs;
};

struct SimDevice {
    std::string name;  // UTF-8 display name
    int width = 320;
    int height = 240;
    int fps = 30;
    double activity = 20;
    unsigned minSeparation = 6;  // > 0: impacts stand alone and the truth is exact
    std::uint64_t seed = 1;
    unsigned hotPixels = 0;
    std::uint64_t failAfter = 0;
    std::string truthLocation;  // CSV frame,time,x,y; empty: none
    bool live = true;
    bool bayerOnly = false;        // hands out Bayer video, which no element here turns into RGB
    bool unopenable = false;       // a camera that can't be opened (as when another program has it)
    bool failsAsItStarts = false;  // opens, tells its size, then fails before its first frame
    FrameProbe* probe = nullptr;   // not owned; must outlive the measurements
};

// After GStreamer is initialised; once per process (later calls do nothing).
void RegisterSimDeviceProvider();
// The devices the next enumeration lists.
void SetSimDevices(std::vector<SimDevice> devices);

// One row of a truth file.
struct TruthImpact {
    std::uint64_t frame;
    double time;
    int x, y;
    std::string shape;  // spot, track, worm, artefact
    int pixels = 0;     // its bright pixels
};
std::vector<TruthImpact> ReadTruth(const std::string& path);
