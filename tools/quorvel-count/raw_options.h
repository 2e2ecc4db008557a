// Command line of the headless counter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CountOptions {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double fps = 30.0;
    std::string eventsPath;   // empty: no events file
    std::string input = "-";  // "-": standard input
};

// Parses the arguments after the program name. On failure returns nothing and sets `error`.
std::optional<CountOptions> ParseCountOptions(const std::vector<std::string>& args,
                                              std::string& error);

extern const char* const kCountUsage;
