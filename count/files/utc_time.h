// Date and time on the UTC clock, to the microsecond, for tying a measurement's files to a log
// book: the time of sample time 0 of a run, and every later moment as that plus a sample time.
#pragma once

#include <chrono>
#include <string>

using UtcTime = std::chrono::sys_time<std::chrono::microseconds>;

// The system clock now, to the microsecond.
UtcTime UtcNow();

// `start` plus `seconds` (rounded to the microsecond).
UtcTime UtcAfter(UtcTime start, double seconds);

// ISO 8601 with milliseconds (the instant's millisecond, not rounded up):
// "2026-12-22T09:10:28.123Z".
std::string UtcText(UtcTime time);
