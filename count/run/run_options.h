// What one run of the headless counter is asked for: its source, its outputs and its analysis,
// as the command line gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "measure/growth_analysis.h"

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
    std::string cropsDir;    // --crops: a PNG around each impact
    std::string recordPath;  // --record: the analysed frames, losslessly compressed

    // The analysis beyond the program's rule.
    int threshold = 200;              // --threshold: a pixel is bright above this grey value
    double mergeDistance = 0.0;       // --merge-distance: areas this close are one impact
    double maxBrightFraction = 0.01;  // --max-bright-fraction: brighter frames are light leaks
    bool maxBrightFractionGiven = false;
    std::string calibratePath;  // --calibrate: write a dark calibration
    std::string darkPath;       // --dark: apply a dark calibration
    bool thresholdGiven = false;
    bool mergeDistanceGiven = false;

    // The faint analysis: each unset option takes --faint's choice, or the calibration's, or the
    // exact analysis's (see ResolveAnalysis).
    bool faint = false;                    // --faint: the settings that suit faint sensors
    std::optional<int> growThreshold;      // --grow-threshold: areas grow through pixels over it
    std::optional<int> connectivity;       // --connectivity: 4 or 8
    std::optional<std::string> darkLevel;  // --dark-level: none, local or calibrated
    std::optional<double> joinDistance;    // --join-distance: pieces along their direction

    // The station: its name in every file, and whether its intervals go beyond the files (to a
    // store or a broker: see RunStation).
    std::string station;
    bool stationRows = false;

    bool help = false;  // --help: print CountUsage() and end
};

// What --faint sets, for sensors whose hits are faint (a peak near 100 over a dark level near
// 0), chosen on real phone-sensor crops: a low threshold over the frame's own dark level, growth
// through the fainter pixels around, 8-connected areas (a diagonal track touches at corners) and
// the joining of a broken track's dashes.
inline constexpr int kFaintThreshold = 30;
inline constexpr int kFaintGrow = 8;
inline constexpr double kFaintMerge = 3.0;
inline constexpr double kFaintJoin = 16.0;
// A low threshold lights more of a frame than the program's: a long worm on a small sensor is
// several per cent of it, a light leak most of it.
inline constexpr double kFaintMaxBrightFraction = 0.1;

// The analysis a run makes, once the options, --faint and the calibration's proposal are taken
// together.
struct ResolvedAnalysis {
    int threshold = 200;
    double maxBrightFraction = 0.01;
    double mergeDistance = 0.0;
    bool growth = false;  // the faint analysis (GrowthAnalysis) in place of the exact one
    int grow = 200;
    int connectivity = 4;
    std::string darkLevel = "none";  // none, local or calibrated
    double joinDistance = 0.0;
};

// What a dark calibration brings to the faint analysis: the thresholds it proposes and whether it
// holds each pixel's dark level.
struct CalibrationProposal {
    std::optional<int> threshold, grow;
    bool levels = false;
};

// Each setting as given, else --faint's choice, else the calibration's proposal when the faint
// analysis is asked for (any of its options), else the exact analysis's. The faint analysis
// runs only where a setting differs from the exact one. False with `error` set when the
// settings can't go together (a growth threshold above the threshold, calibrated levels without
// a calibration that holds them).
bool ResolveAnalysis(const CountOptions& options, const CalibrationProposal& proposal,
                     ResolvedAnalysis& resolved, std::string& error);

// The faint analysis's settings of a resolved analysis (where it runs).
GrowthSettings GrowthSettingsOf(const ResolvedAnalysis& analysis);

// `every` (0: no intervals) against the source's frame period (0: unknown): an interval shorter
// than a frame would only write empty rows. False with `error` set.
bool CheckIntervalLength(double every, double framePeriod, std::string& error);
