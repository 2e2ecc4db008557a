/*
 * Turns a Summary into indented JSON text and reads an earlier such text back as the background of
 * a new run. ReadBackgroundSummary takes the members it needs, BackgroundMatches holds the frame
 * size and settings against the new run's, and SummaryJson subtracts the background when the
 * Summary carries one. SummaryJson doesn't check the match itself, so BackgroundMatches has to
 * come first. Rates aren't stored in the Summary: they are estimated from counts and times as the
 * text is written.
 */
#include "count/files/summary_json.h"

#include <cmath>
#include <cstdio>
#include "count/files/number_text.h"
#include "count/files/small_file.h"
#include "count/files/utf8_text.h"
#include "count/statistics/statistics.h"
#include "measure/readout.h"

namespace {

using Json = nlohmann::ordered_json;

// Numbers that are not finite have no JSON form: null.
Json Number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }
// Times to the microsecond, rates (and what is said of them) to 6 significant digits.
Json Seconds(double value) { return Number(RoundedSeconds(value)); }
Json Rate(double value) { return Number(RoundedRate(value)); }

// An interval as [low, high]; each end is rounded on its own, and one that isn't finite becomes
// null.
Json Pair(double low, double high) { return Json::array({Rate(low), Rate(high)}); }

// An undefined rate keeps its three keys with null values, so a reader finds the same keys in each
// case. SummaryJson uses this for the rate over the live time, BackgroundObject for the
// background's own rate over its RateTime.
void AddRate(Json& object, const RateEstimate& rate) {
    object["activity"] = rate.defined ? Rate(rate.rate) : Json(nullptr);
    object["activity_sigma"] = rate.defined ? Rate(rate.sigma) : Json(nullptr);
    object["activity_ci95"] = rate.defined ? Pair(rate.low, rate.high) : Json(nullptr);
}

// The same three values under other keys, for the rate over RateTime. With 100 impacts, 50 s live
// and 40 s observed, this estimate is made from 100 and 40, the one in AddRate from 100 and 50.
void AddObservedRate(Json& object, const RateEstimate& rate) {
    object["observed_activity"] = rate.defined ? Rate(rate.rate) : Json(nullptr);
    object["observed_activity_sigma"] = rate.defined ? Rate(rate.sigma) : Json(nullptr);
    object["observed_activity_ci95"] = rate.defined ? Pair(rate.low, rate.high) : Json(nullptr);
}

// Needs s.background to be set, as it is dereferenced unchecked. `rate` is this run's estimate
// over RateTime and is only asked whether it is defined; the net values come from the counts and
// times themselves.
Json BackgroundObject(const Summary& s, const RateEstimate& rate) {
    const BackgroundRun& b = *s.background;
    Json object;
    object["summary"] = ValidUtf8(b.path);
    object["impacts"] = b.impacts;
    object["live_time"] = Seconds(b.liveTime);
    object["observed_time"] = b.observedTime > 0.0 ? Seconds(b.observedTime) : Json(nullptr);
    AddRate(object, EstimateRate(b.impacts, b.RateTime()));
    // Without a rate for this run there is nothing to subtract from. The nine keys are still
    // written, as null, so this list has to be kept in step with the keys set below.
    if (!rate.defined) {
        for (const char* key :
             {"net_activity", "net_activity_sigma", "significance", "p_value", "significant",
              "net_activity_ci95", "net_activity_limit95", "decision_threshold", "detection_limit"})
            object[key] = nullptr;
        return object;
    }
    // Both sides use the observed time where they have one, so frames dropped in one run don't
    // shift the difference.
    const NetRate net = SubtractBackground(s.impacts, RateTime(s), b.impacts, b.RateTime());
    object["net_activity"] = Rate(net.net);
    object["net_activity_sigma"] = Rate(net.sigma);
    object["significance"] = net.significanceKnown ? Rate(net.significance) : Json(nullptr);
    object["p_value"] = Rate(net.pValue);
    object["significant"] = net.significant;
    // Exactly one of the two is filled: an upper limit takes net.high alone, otherwise the
    // interval is given and the limit is null.
    object["net_activity_ci95"] = net.upperLimit ? Json(nullptr) : Pair(net.low, net.high);
    object["net_activity_limit95"] = net.upperLimit ? Rate(net.high) : Json(nullptr);
    object["decision_threshold"] = Rate(net.decisionThreshold);
    object["detection_limit"] = Rate(net.detectionLimit);
    return object;
}

}  // namespace

// The object is both written to the summary and compared whole by BackgroundMatches, so a key
// added or renamed here makes earlier summaries unusable as background. The calibration is named
// by its creation time and masked pixels and not by its path, so the same calibration under
// another file name still matches.
AnalysisSettings MakeAnalysisSettings(int threshold, double mergeDistance, double maxBrightFraction,
                                      const std::optional<CalibrationStamp>& calibration) {
    AnalysisSettings settings = AnalysisSettings::object();
    settings["threshold"] = threshold;
    settings["merge_distance"] = mergeDistance;
    settings["max_bright_fraction"] = maxBrightFraction;
    if (calibration)
        settings["calibration"] = {{"created_utc", calibration->createdUtc},
                                   {"masked_pixels", calibration->maskedPixels}};
    else
        settings["calibration"] = nullptr;
    return settings;
}

// Adds to an object that MakeAnalysisSettings has filled. A run without these four keys never
// equals one with them, so the two kinds of analysis can't be subtracted from each other.
void AddFaintAnalysisSettings(const FaintAnalysisStamp& faint, AnalysisSettings& settings) {
    settings["grow_threshold"] = faint.grow;
    settings["connectivity"] = faint.connectivity;
    settings["dark_level"] = faint.darkLevel;
    settings["join_distance"] = faint.joinDistance;
}

// Keys appear in the order they are set here, since ordered_json keeps insertion order. Two ways
// of saying "none" are used: most optional values are written as null, while station, run_id,
// frames_not_recorded, artefacts, persistent_pixels and background are left out altogether.
std::string SummaryJson(const Summary& s) {
    const RateEstimate rate = EstimateRate(s.impacts, s.liveTime);
    const RateEstimate observed = EstimateRate(s.impacts, RateTime(s));
    const Readout readout = FormatReadout(static_cast<std::int32_t>(s.impacts), s.liveTime);
    Json json;
    // The counter's runs name their station and themselves; the program's saved results don't.
    if (!s.station.empty()) json["station"] = ValidUtf8(s.station);
    if (!s.runId.empty()) json["run_id"] = s.runId;
    json["source_kind"] = s.sourceKind;
    json["source"] = ValidUtf8(s.source);
    json["width"] = s.width;
    json["height"] = s.height;
    json["frame_rate"] = s.frameRate > 0.0 ? Rate(s.frameRate) : Json(nullptr);
    json["start_utc"] = s.start ? Json(UtcText(*s.start)) : Json(nullptr);
    // The end is the start plus the live time and not a second clock reading: 18:00:12 and 60 s
    // give 18:01:12.
    json["end_utc"] = s.start ? Json(UtcText(UtcAfter(*s.start, s.liveTime))) : Json(nullptr);
    json["frames"] = s.frames;
    json["frames_rejected"] = s.framesRejected;
    json["frames_too_bright"] = s.framesTooBright;
    json["frames_dropped"] = s.framesDropped ? Json(*s.framesDropped) : Json(nullptr);
    if (s.framesNotRecorded) json["frames_not_recorded"] = *s.framesNotRecorded;
    json["impacts"] = s.impacts;
    if (s.artefacts) json["artefacts"] = *s.artefacts;
    json["live_time"] = Seconds(s.liveTime);
    AddRate(json, rate);
    json["observed_time"] = s.observedTime ? Seconds(*s.observedTime) : Json(nullptr);
    AddObservedRate(json, observed);
    json["readout"] = {
        {"impacts", readout.impacts}, {"time", readout.time}, {"activity", readout.activity}};
    json["end"] = s.end;
    json["settings"] = s.settings;
    if (s.calibration)
        json["calibration"] = {{"file", ValidUtf8(s.calibration->path)},
                               {"source", ValidUtf8(s.calibration->source)},
                               {"created_utc", s.calibration->createdUtc},
                               {"masked_pixels", s.calibration->maskedPixels}};
    else
        json["calibration"] = nullptr;
    if (s.persistentPixels) {
        // Made an array at once so that an empty list is written as [] and not null. Each pixel
        // becomes its own pair, as in {"count": 1, "positions": [[12, 7]]}.
        Json positions = Json::array();
        for (const auto& [x, y] : *s.persistentPixels) positions.push_back({x, y});
        json["persistent_pixels"] = {{"count", s.persistentPixels->size()},
                                     {"positions", std::move(positions)}};
    }
    json["program"] = {
        {"name", s.program}, {"version", s.version}, {"command_line", ValidUtf8(s.commandLine)}};
    json["plots"] = s.plotsDir.empty() ? Json(nullptr) : Json(ValidUtf8(s.plotsDir));
    // `observed` is estimated over the same RateTime that BackgroundObject subtracts with, so its
    // `defined` speaks for that subtraction.
    if (s.background) json["background"] = BackgroundObject(s, observed);
    // Names that are not UTF-8 were read as Latin-1 above; any other such text becomes U+FFFD
    // rather than a summary that doesn't parse.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// An observed time of 0, as when no frame was analysed, counts as none and falls back to the live
// time.
double RateTime(const Summary& s) {
    return s.observedTime && *s.observedTime > 0.0 ? *s.observedTime
                                                   : static_cast<double>(s.liveTime);
}

// Both range tests are written as "not inside", so a NaN is refused too: it fails each comparison.
// The bounds themselves are accepted. 300 years are about 9.5 * 10^9 s, just under the upper one.
bool PlausibleBackground(double impacts, double liveTime, std::string& error) {
    // The counter's count ends at 2^31 - 1; a live time below a millisecond is no measurement,
    // and one above 300 years no run of this counter.
    if (!(liveTime >= 1e-3 && liveTime <= 1e10)) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", liveTime);
        error = std::string("its live time ") + text + " s is not that of a measurement";
        return false;
    }
    if (!(impacts >= 0.0 && impacts <= 2147483647.0)) {
        error = "its count " + std::to_string(static_cast<long long>(impacts)) +
                " is more than a run can count";
        return false;
    }
    return true;
}

// `run` is filled only after the count and live time have passed, but a bad observed time or frame
// size found later leaves it half set, so use it only when this returns true. Missing frame size
// or settings are no error here; they are kept as 0 or null for BackgroundMatches to refuse with
// its own message.
bool ReadBackgroundSummary(const std::string& path, BackgroundRun& run, std::string& error) {
    // A summary is a few KiB at most; anything else is refused unread.
    constexpr std::size_t kLimit = 64 * 1024;
    std::string text;
    if (!ReadSmallFile(path, "the background summary", kLimit, text, error)) return false;
    // The last argument turns exceptions off: text that doesn't parse gives a discarded value,
    // tested next.
    const Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        error = "the background summary " + path + " is not a JSON object";
        return false;
    }
    const auto impacts = json.find("impacts");
    const auto live = json.find("live_time");
    // The order matters: a missing member must be caught before it is dereferenced, and a wrong
    // type before get, which would throw. A count written as 12.0 is refused, being no integer.
    // One from 2^63 up to 2^64 - 1 turns negative as int64_t and is refused by the test below
    // zero.
    if (impacts == json.end() || live == json.end() || !impacts->is_number_integer() ||
        impacts->get<std::int64_t>() < 0 || !live->is_number() || !(live->get<double>() > 0.0) ||
        !std::isfinite(live->get<double>())) {
        error = "the background summary " + path +
                " has no count (\"impacts\") with a positive live time (\"live_time\")";
        return false;
    }
    if (!PlausibleBackground(static_cast<double>(impacts->get<std::int64_t>()), live->get<double>(),
                             error)) {
        // PlausibleBackground knows no file, so the path is put in front of its reason.
        error = "the background summary " + path + ": " + error;
        return false;
    }
    run.path = path;
    run.impacts = impacts->get<std::int64_t>();
    run.liveTime = live->get<double>();
    // The rate is taken over the observed time where the summary has one (null: a source that
    // told no frame rate), so it is held to the live time's bounds.
    const auto observed = json.find("observed_time");
    run.observedTime = 0.0;
    if (observed != json.end() && !observed->is_null()) {
        // A value that isn't a number becomes NaN, which fails the range test below and so shares
        // its message.
        const double seconds = observed->is_number() ? observed->get<double>() : std::nan("");
        if (!(seconds >= 1e-3 && seconds <= 1e10)) {
            error = "the background summary " + path + ": its observed time " + observed->dump() +
                    " s is not that of a measurement";
            return false;
        }
        run.observedTime = seconds;
    }
    // A whole number of pixels, also as a hand-edited summary may write it (640.0); 0 when the
    // summary has none. Anything else ("320", -1, 320.5) is said as it stands.
    const auto dimension = [&](const char* key, std::int32_t& pixels) {
        pixels = 0;
        const auto it = json.find(key);
        if (it == json.end() || it->is_null()) return true;
        // 0.0 stands in for a value that isn't a number and falls below the lowest size allowed.
        // The upper bound is tested before the cast, as converting a larger double to int32_t is
        // undefined.
        const double value = it->is_number() ? it->get<double>() : 0.0;
        if (value >= 1 && value <= 2147483647.0 && value == std::floor(value)) {
            pixels = static_cast<std::int32_t>(value);
            return true;
        }
        error = "the background summary " + path + ": its \"" + key + "\" " + it->dump() +
                " is not a number of pixels";
        return false;
    };
    if (!dimension("width", run.width) || !dimension("height", run.height)) return false;
    const auto settings = json.find("settings");
    run.settings = settings != json.end() && settings->is_object() ? *settings : Json(nullptr);
    const auto plots = json.find("plots");
    // A null, as SummaryJson writes for a run without plots, gives the empty string again.
    run.plotsDir = plots != json.end() && plots->is_string() ? plots->get<std::string>() : "";
    return true;
}

// Checks the size before the settings and stops at the first difference, so `error` names just
// one. What the background lacks is tested before what differs, since a missing size of 0x0 would
// otherwise be reported as a size it was measured at.
bool BackgroundMatches(const BackgroundRun& background, const Summary& summary,
                       std::string& error) {
    const std::string size = std::to_string(summary.width) + "x" + std::to_string(summary.height);
    if (background.width == 0 || background.height == 0) {
        error = "the background summary " + background.path +
                " records no frame size (\"width\" and \"height\"); this run is at " + size +
                ": measure the background again";
        return false;
    }
    if (background.width != summary.width || background.height != summary.height) {
        error = "the background summary " + background.path + " was measured at " +
                std::to_string(background.width) + "x" + std::to_string(background.height) +
                ", this run at " + size + "; measure the background at the same frame size";
        return false;
    }
    // ReadBackgroundSummary leaves null both for absent settings and for ones that aren't an
    // object.
    if (background.settings.is_null()) {
        error = "the background summary " + background.path +
                " records no analysis settings; measure the background again";
        return false;
    }
    // Compared as JSON: 200 and 200.0 are the same threshold, key order does not matter.
    if (nlohmann::json(background.settings) != nlohmann::json(summary.settings)) {
        error = "the background summary " + background.path + " was measured with the settings " +
                background.settings.dump() + ", this run with " + summary.settings.dump() +
                "; measure the background with the same settings";
        return false;
    }
    return true;
}
