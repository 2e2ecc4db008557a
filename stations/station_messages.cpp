/*
 * Builds the JSON texts for intervals, alarms and the summary, along with the settings digest that
 * they carry. Interval and alarm messages start from the same origin fields and take the digest
 * the caller put there, while the summary message works it out from its own settings. Nothing here
 * keeps state, so the calls need no order.
 */
#include "stations/station_messages.h"

#include <openssl/evp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "count/files/utf8_text.h"

namespace {

using Json = nlohmann::ordered_json;

// JSON has no NaN or infinity, so such a value is sent as null.
Json Number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

Json OriginJson(const MessageOrigin& origin) {
    Json json;
    json["station"] = ValidUtf8(origin.station);
    json["run_id"] = origin.runId;
    return json;
}

}  // namespace

std::string SettingsDigest(const AnalysisSettings& settings) {
    // nlohmann::json keeps its keys sorted: the same settings give the same text.
    const std::string text = nlohmann::json(settings).dump();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed hash gives an empty digest, not an exception.
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // Two hex digits and the terminating zero; the 32 bytes of a SHA-256 make 64 characters.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

std::string IntervalMessage(const MessageOrigin& origin, const IntervalRow& row, UtcTime start,
                            UtcTime end) {
    Json json = OriginJson(origin);
    json["start_utc"] = UtcText(start);
    json["end_utc"] = UtcText(end);
    json["start"] = Number(row.start);
    json["end"] = Number(row.end);
    json["frames"] = row.frames;
    json["impacts"] = row.impacts;
    json["observed_seconds"] = Number(row.observed);
    // Without a rate both fields are still present, as null.
    const auto rate = RateOf(row);
    json["rate"] = rate ? Number(rate->rate) : Json(nullptr);
    json["rate_sigma"] = rate ? Number(rate->sigma) : Json(nullptr);
    json["settings_digest"] = origin.settingsDigest;
    return json.dump();
}

std::string AlarmMessage(const MessageOrigin& origin, bool raised, double rate, double threshold,
                         UtcTime start, UtcTime end) {
    Json json = OriginJson(origin);
    json["alarm"] = raised ? "raised" : "cleared";
    json["rate"] = Number(rate);
    json["threshold"] = Number(threshold);
    json["start_utc"] = UtcText(start);
    json["end_utc"] = UtcText(end);
    json["settings_digest"] = origin.settingsDigest;
    return json.dump();
}

std::string SummaryMessage(const Summary& summary) {
    Json json = Json::parse(SummaryJson(summary));
    json["settings_digest"] = SettingsDigest(summary.settings);
    // -1 keeps the text on one line, and `replace` puts U+FFFD for invalid UTF-8, where the
    // default handler would throw.
    return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}
