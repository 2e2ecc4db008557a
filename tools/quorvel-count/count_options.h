// Command line of the headless counter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "count/run/run_options.h"
#include "stations/station_options.h"

// Parses the arguments after the program name ("--" ends the options) and checks them with
// CheckCountOptions; the station's options beyond its name go to `station` (may be null). On
// failure returns nothing and sets `error`.
std::optional<CountOptions> ParseCountOptions(const std::vector<std::string>& args,
                                              std::string& error,
                                              StationOptions* station = nullptr);

// The checks on parsed options that no parser makes: numbers within sane bounds, options that
// apply to the source asked for, an interval length no shorter than a millisecond and a frame
// of raw input. False with `error` set.
bool CheckCountOptions(const CountOptions& options, std::string& error);

// What a camera or a file of raw frames can sensibly be read at, frames per second.
inline constexpr double kMinFps = 0.001;
inline constexpr double kMaxFps = 100000.0;

// The help text: every option with what it does.
std::string CountUsage();

// The program name and arguments as a POSIX shell takes them back (quoted where needed).
std::string CommandLineText(const std::vector<std::string>& argv);
