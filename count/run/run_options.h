// What one run of the headless counter is asked for: its source, its outputs and its analysis,
// as the command line gives them.
#pragma once

#include <cstdint>
#include <string>

enum class SourceKind { Raw, Device, Uri, ListDevices };

struct CountOptions {
    SourceKind source = SourceKind::Raw;
    // Raw frames.
    std::int32_t width = 0;
    std::int32_t height = 0;
    double fps = 30.0;
    bool fpsGiven = false;
    std::string input = "-";  // raw: "-" is standard input; otherwise the file or URI
    // A device by display name or by position in the device list.
    std::string device;

    float seconds = 0.0f;  // 0: until the end of the input or a signal
    bool quiet = false;
    // Outputs; empty: not written.
    std::string eventsPath;
    std::string intervalsPath;
    double every = 0.0;
    std::string summaryPath;
    std::string mapPath;
    std::string countMapPath;
    std::string backgroundPath;
    std::string plotsDir;    // --plots: PNG and SVG plots with an index.html
    std::string recordPath;  // --record: the analysed frames, losslessly compressed

    // The analysis beyond the program's rule.
    int threshold = 200;              // --threshold: a pixel is bright above this grey value
    double mergeDistance = 0.0;       // --merge-distance: areas this close are one impact
    double maxBrightFraction = 0.01;  // --max-bright-fraction: brighter frames are light leaks
    std::string calibratePath;        // --calibrate: write a dark calibration
    std::string darkPath;             // --dark: apply a dark calibration

    bool help = false;  // --help: print CountUsage() and end
};

// `every` (0: no intervals) against the source's frame period (0: unknown): an interval shorter
// than a frame would only write empty rows. False with `error` set.
bool CheckIntervalLength(double every, double framePeriod, std::string& error);
