#include "stations/ingest_rows.h"

#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

constexpr std::size_t kLongestName = 128;

// Each false with `error` naming the field.
struct Fields {
    const Json& json;
    std::string& error;

    bool Fail(const char* key, const char* what) {
        error = std::string("\"") + key + "\" " + what;
        return false;
    }
    bool Text(const char* key, std::string& out, bool required, std::size_t longest) {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null()) return !required || Fail(key, "is missing");
        if (!it->is_string()) return Fail(key, "is not text");
        out = it->get<std::string>();
        if (required && out.empty()) return Fail(key, "is empty");
        if (out.size() > longest) return Fail(key, "is too long");
        return true;
    }
    bool Utc(const char* key, std::string& out, bool required) {
        if (!Text(key, out, required, 32)) return false;
        return out.empty() || IsUtcText(out) ||
               Fail(key, "is not a UTC time like 2027-01-03T18:00:00.000Z");
    }
    bool Count(const char* key, std::optional<std::int64_t>& out, bool required) {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null()) return !required || Fail(key, "is missing");
        if (!it->is_number_integer() || it->get<std::int64_t>() < 0)
            return Fail(key, "is not a count");
        out = it->get<std::int64_t>();
        return true;
    }
    bool Real(const char* key, std::optional<double>& out) {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null()) return true;
        if (!it->is_number() || !std::isfinite(it->get<double>()))
            return Fail(key, "is not a number");
        out = it->get<double>();
        return true;
    }
};

}  // namespace

bool IsUtcText(const std::string& text) {
    int year, month, day, hour, minute, second, ms, used = 0;
    if (text.size() != 24 ||
        std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ%n", &year, &month, &day, &hour,
                    &minute, &second, &ms, &used) != 7 ||
        used != 24)
        return false;
    return year >= 1970 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31 &&
           hour <= 23 && minute <= 59 && second <= 60 && ms >= 0 && hour >= 0 && minute >= 0 &&
           second >= 0;
}

std::optional<IngestRow> ParseStationMessage(const std::string& prefix, const std::string& topic,
                                             const std::string& payload, std::string& error) {
    // PREFIX/STATION/KIND, the station one level.
    if (topic.size() <= prefix.size() + 1 ||
        topic.compare(0, prefix.size() + 1, prefix + "/") != 0) {
        error = "the topic is not under " + prefix + "/";
        return std::nullopt;
    }
    const std::string rest = topic.substr(prefix.size() + 1);
    const auto slash = rest.find('/');
    const std::string topicStation = rest.substr(0, slash);
    const std::string kind = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (kind != "intervals" && kind != "summary") {
        error = "the topic is no station's intervals or summary";
        return std::nullopt;
    }
    const Json json = Json::parse(payload, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        error = "the message is not a JSON object";
        return std::nullopt;
    }
    Fields f{json, error};
    std::string station, runId;
    if (!f.Text("station", station, true, kLongestName) ||
        !f.Text("run_id", runId, true, kLongestName))
        return std::nullopt;
    if (station != topicStation) {
        error = "the message's station \"" + station + "\" is not its topic's";
        return std::nullopt;
    }
    if (kind == "intervals") {
        IngestInterval row;
        row.station = station;
        row.runId = runId;
        std::optional<std::int64_t> impacts;
        if (!f.Utc("start_utc", row.startUtc, true) || !f.Utc("end_utc", row.endUtc, true) ||
            !f.Count("impacts", impacts, true) || !f.Count("frames", row.frames, false) ||
            !f.Real("start", row.startSeconds) || !f.Real("end", row.endSeconds) ||
            !f.Real("observed_seconds", row.observedSeconds) || !f.Real("rate", row.rate) ||
            !f.Real("rate_sigma", row.rateSigma) ||
            !f.Text("settings_digest", row.settingsDigest, false, kLongestName))
            return std::nullopt;
        row.impacts = *impacts;
        return row;
    }
    IngestRun run;
    run.station = station;
    run.runId = runId;
    if (!f.Utc("start_utc", run.startUtc, false) || !f.Utc("end_utc", run.endUtc, false) ||
        !f.Count("frames", run.frames, false) || !f.Count("impacts", run.impacts, false) ||
        !f.Real("live_time", run.liveTime) || !f.Real("observed_time", run.observedTime) ||
        !f.Real("activity", run.activity) || !f.Real("activity_sigma", run.activitySigma) ||
        !f.Text("settings_digest", run.settingsDigest, false, kLongestName))
        return std::nullopt;
    const auto settings = json.find("settings");
    run.settingsJson = settings == json.end() ? "null" : settings->dump();
    run.summaryJson = json.dump();
    return run;
}
