// The summary of a measurement as JSON, and the reading back of an earlier summary as background.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct BackgroundRun {
    std::string path;
    std::int64_t impacts = 0;
    double liveTime = 0.0;  // seconds, > 0
};

struct Summary {
    std::string sourceKind;  // "raw", "device" or "uri"
    std::string source;      // file, device name or URI
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t frames = 0;          // analysed
    std::int64_t framesRejected = 0;  // delivered but not analysable (wrong size, no memory)
    std::optional<std::int64_t> framesDropped;  // lost before delivery, where the rate tells
    std::int64_t impacts = 0;
    float liveTime = 0.0f;  // the readout's elapsed time: the last analysed frame's sample time
    std::string end;        // why the measurement ended
    std::optional<BackgroundRun> background;
};

std::string SummaryJson(const Summary& summary);

// Reads "impacts" and "live_time" from the top level of a summary written by SummaryJson.
// False with `error` set when the file can't be read, is no JSON object, or lacks a positive
// live time.
bool ReadBackgroundSummary(const std::string& path, BackgroundRun& run, std::string& error);
