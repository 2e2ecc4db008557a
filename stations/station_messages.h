// The messages a station publishes, as JSON text, and the digest of the analysis settings that
// ties runs analysed alike together. Any thread.
#pragma once

#include <optional>
#include <string>

#include "count/files/summary_json.h"
#include "count/files/utc_time.h"
#include "count/statistics/intervals.h"

// The SHA-256 of the settings as compact JSON with sorted keys, in hex: runs with the same
// digest were analysed alike.
std::string SettingsDigest(const AnalysisSettings& settings);

// Who sent an interval or an alarm.
struct MessageOrigin {
    std::string station;
    std::string runId;
    std::string settingsDigest;
};

// One interval: station, run_id, start_utc, end_utc, start and end (seconds of the run), frames,
// impacts, observed_seconds, rate and rate_sigma (null without a frame), settings_digest.
std::string IntervalMessage(const MessageOrigin& origin, const IntervalRow& row, UtcTime start,
                            UtcTime end);

// A rate that crossed the alarm's threshold: `raised` true going above, false falling back.
std::string AlarmMessage(const MessageOrigin& origin, bool raised, double rate, double threshold,
                         UtcTime start, UtcTime end);

// The summary as its file has it, with the settings' digest.
std::string SummaryMessage(const Summary& summary);
