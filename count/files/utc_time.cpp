/*
 * Reads the system clock as whole microseconds, shifts such a time by seconds, and prints it as
 * text by splitting it into a date and a time of day.
 */
#include "count/files/utc_time.h"

#include <cmath>
#include <cstdio>
#include <ctime>

UtcTime UtcNow() {
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
}

UtcTime UtcAfter(UtcTime start, double seconds) {
    // NaN and infinity have no integer value; 1e12 s is 1e18 microseconds, which still fits 64
    // bits.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12) return start;
    return start + std::chrono::microseconds(std::llround(seconds * 1e6));
}

std::string UtcText(UtcTime time) {
    // Floor, not truncation, keeps time - day at 0 or more for times before 1970 too.
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date(day);
    const std::chrono::hh_mm_ss clock(std::chrono::floor<std::chrono::milliseconds>(time - day));
    char text[40];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}
