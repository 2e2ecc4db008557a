// Command line of the headless counter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "stations/station_options.h"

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

    // The station: its name in every file and message, its store, its broker, its alarm.
    StationOptions station;

    bool help = false;  // --help: print CountUsage() and end
};

// Parses the arguments after the program name ("--" ends the options) and checks them with
// CheckCountOptions. On failure returns nothing and sets `error`.
std::optional<CountOptions> ParseCountOptions(const std::vector<std::string>& args,
                                              std::string& error);

// The checks on parsed options that no parser makes: numbers within sane bounds, options that
// apply to the source asked for, an interval length no shorter than a millisecond and a frame
// of raw input. False with `error` set.
bool CheckCountOptions(const CountOptions& options, std::string& error);

// `every` (0: no intervals) against the source's frame period (0: unknown): an interval shorter
// than a frame would only write empty rows. False with `error` set.
bool CheckIntervalLength(double every, double framePeriod, std::string& error);

// What a camera or a file of raw frames can sensibly be read at, frames per second.
inline constexpr double kMinFps = 0.001;
inline constexpr double kMaxFps = 100000.0;

// The help text: every option with what it does.
std::string CountUsage();

// The program name and arguments as a POSIX shell takes them back (quoted where needed).
std::string CommandLineText(const std::vector<std::string>& argv);
