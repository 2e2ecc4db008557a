/*
 * Formats the start time, cut to whole UTC seconds, and appends 32 bits from std::random_device to
 * tell apart runs that start in the same second.
 */
#include "count/files/run_id.h"

#include <cstdio>
#include <ctime>
#include <random>

std::string NewRunId(UtcTime now) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
    const std::time_t time = std::chrono::system_clock::to_time_t(seconds);
    std::tm tm{};
    ::gmtime_r(&time, &tm);
    // A four-digit year gives 25 characters and the closing null.
    char text[48];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ-%08x", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<unsigned>(std::random_device()()));
    return text;
}
