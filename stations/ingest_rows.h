// The stations' messages as the ingest takes them: checked field by field, since anyone who can
// publish to the broker can send anything. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

struct IngestInterval {
    std::string station, runId, startUtc, endUtc;
    std::optional<double> startSeconds, endSeconds;
    std::optional<std::int64_t> frames;
    std::int64_t impacts = 0;
    std::optional<double> observedSeconds, rate, rateSigma;
    std::string settingsDigest;  // empty: none
};

struct IngestRun {
    std::string station, runId;
    std::string startUtc, endUtc;  // empty: none (a run without a frame)
    std::optional<std::int64_t> frames, impacts;
    std::optional<double> liveTime, observedTime, activity, activitySigma;
    std::string settingsJson;    // "null" where there are none
    std::string settingsDigest;  // empty: none
    std::string summaryJson;     // the whole message
};

using IngestRow = std::variant<IngestInterval, IngestRun>;

// The row of a message on PREFIX/STATION/intervals or PREFIX/STATION/summary (`prefix` is
// PREFIX), or nothing with `error` saying what is wrong with it.
std::optional<IngestRow> ParseStationMessage(const std::string& prefix, const std::string& topic,
                                             const std::string& payload, std::string& error);

// "2026-12-22T09:10:28.123Z", as the stations write the clock.
bool IsUtcText(const std::string& text);
