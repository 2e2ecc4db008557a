// The summary of a measurement as JSON, and the reading back of an earlier summary as background.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "count/files/utc_time.h"

// The analysis settings a run was made with, as the summary records them ("threshold", and where
// the options exist "calibration", "merge_distance", ...). A background is subtracted only from
// a run of the same settings.
using AnalysisSettings = nlohmann::ordered_json;

// The calibration a run applies, as its settings name it.
struct CalibrationStamp {
    std::string createdUtc;
    std::int64_t maskedPixels = 0;
};

// The settings as a summary records them: the counter's run and the program's save, which
// records the settings of a counter's run that analyses frames as the program does.
AnalysisSettings MakeAnalysisSettings(int threshold, double mergeDistance, double maxBrightFraction,
                                      const std::optional<CalibrationStamp>& calibration);

// The faint analysis's settings beside those (only where it runs: the exact analysis's settings
// stay as they were, and a background made with either is matched by the same settings).
struct FaintAnalysisStamp {
    int grow = 0;
    int connectivity = 4;
    std::string darkLevel;  // none, local or calibrated
    double joinDistance = 0.0;
};
void AddFaintAnalysisSettings(const FaintAnalysisStamp& faint, AnalysisSettings& settings);

struct BackgroundRun {
    std::string path;
    std::int64_t impacts = 0;
    double liveTime = 0.0;  // seconds, > 0
    std::int32_t width = 0;
    std::int32_t height = 0;
    AnalysisSettings settings;  // null when the summary recorded none
    std::string plotsDir;       // where its run put its plots; empty: none
    double observedTime = 0.0;  // its "observed_time"; 0 where it has none
    // The time its rate is taken over: the observed time, or the live time.
    double RateTime() const { return observedTime > 0.0 ? observedTime : liveTime; }
};

struct Summary {
    std::string station;     // the station's name (--station, else the host name)
    std::string runId;       // this run's own name, unique among the station's runs
    std::string sourceKind;  // "raw", "device" or "uri"
    std::string source;      // file, device name or URI
    std::int32_t width = 0;
    std::int32_t height = 0;
    double frameRate = 0.0;            // frames per second as the source tells it; 0: not told
    std::optional<UtcTime> start;      // the clock at sample time 0; none without a frame
    std::int64_t frames = 0;           // analysed
    std::int64_t framesRejected = 0;   // delivered but not analysable (wrong size, no memory)
    std::int64_t framesTooBright = 0;  // light leaks: more than the set share of pixels bright
    std::optional<std::int64_t> framesDropped;      // lost before delivery, where the rate tells
    std::optional<std::int64_t> framesNotRecorded;  // with --record: counted, not recorded
    std::int64_t impacts = 0;
    // The faint analysis's artefacts (flashes, large blobs): recorded in the events, no impacts.
    // None where the exact analysis ran, whose summaries stay as they were.
    std::optional<std::int64_t> artefacts;
    float liveTime = 0.0f;  // the readout's elapsed time: the last analysed frame's sample time
    // Frames analysed × the frame period (dropped and rejected frames excluded); none when the
    // source tells no frame rate. Rates over it are the ones a background is subtracted with.
    std::optional<double> observedTime;
    struct Calibration {
        std::string path, source, createdUtc;
        std::int64_t maskedPixels = 0;
    };
    std::optional<Calibration> calibration;  // the --dark applied
    // Without a calibration: pixels noticed bright at the same place frame after frame.
    std::optional<std::vector<std::pair<std::int32_t, std::int32_t>>> persistentPixels;
    std::string end;  // why the measurement ended
    AnalysisSettings settings = AnalysisSettings::object();
    std::string program = "quorvel-count";
    std::string version;      // the program's
    std::string commandLine;  // as a shell would take it
    std::string plotsDir;     // the folder of the run's plots; empty: none
    std::optional<BackgroundRun> background;
};

std::string SummaryJson(const Summary& summary);

// The time the rates a background is subtracted with are taken over: the observed time, or the
// live time where the source tells no frame rate.
double RateTime(const Summary& summary);

// Reads "impacts", "live_time", the frame size and the settings from the top level of a summary
// written by SummaryJson. False with `error` set when the file can't be read, is no JSON object,
// or lacks a count with a positive live time.
// The file must be a regular file of at most 64 KiB (anything else is refused unread), and its
// numbers those of a run (PlausibleBackground).
bool ReadBackgroundSummary(const std::string& path, BackgroundRun& run, std::string& error);

// A background's count and live time as a run of the counter can have them: a live time from
// 1 ms to 10^10 s, a count up to 2^31 - 1. False with `error` set.
bool PlausibleBackground(double impacts, double liveTime, std::string& error);

// Whether `background` was measured as `summary` is: the same frame size and settings. False
// with `error` saying what differs.
bool BackgroundMatches(const BackgroundRun& background, const Summary& summary, std::string& error);
