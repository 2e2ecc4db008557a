/*
 * Turns numbers into text for files and messages, with the rounding kept apart from the formatting
 * so that either can be used alone.
 */
#include "count/files/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

std::string NumberText(double value) {
    // std::to_chars would write these as inf or nan.
    if (!std::isfinite(value)) return "null";
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : "null";
}

std::string MessageNumberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

double RoundedSeconds(double seconds) {
    // Near 9e12 neighbouring doubles already lie about 0.002 apart, so rounding to a microsecond
    // has nothing left to do.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9e12) return seconds;
    return std::round(seconds * 1e6) / 1e6;
}

double RoundedRate(double rate) {
    if (!std::isfinite(rate) || rate == 0.0) return rate;
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", rate);
    double rounded = rate;
    std::from_chars(text, text + std::char_traits<char>::length(text), rounded);
    return rounded;
}

std::string SecondsText(double seconds) { return NumberText(RoundedSeconds(seconds)); }

std::string RateText(double rate) { return NumberText(RoundedRate(rate)); }

std::string CountText(std::int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}
