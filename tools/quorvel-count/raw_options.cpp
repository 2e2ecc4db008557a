/*
 * Turns the argument list into a CountOptions in one left-to-right pass, then checks that a frame
 * size was given. ParseCountOptions hands option values to ParseSize and ParseRate, which write
 * straight into the options being built. The first failure sets the error text and ends the parse,
 * so partly filled options never reach the caller. The input and the options may come in any
 * order.
 */
#include "tools/quorvel-count/raw_options.h"

#include <charconv>
#include <cmath>
#include <limits>

const char* const kCountUsage =
    "usage: quorvel-count --raw WIDTHxHEIGHT [--fps RATE] [--events FILE] [INPUT]\n"
    "  INPUT: raw frames of 3*WIDTH*HEIGHT bytes (blue, green, red per pixel, rows top to "
    "bottom);\n"
    "         '-' or none reads standard input. Frame n has the sample time n/RATE (RATE 30).\n";

namespace {

// Accepts plain decimal digits only. The digit loop is needed because from_chars would take a
// leading minus sign; from_chars in turn reports values beyond 32 bits, so 9999999999 passes the
// length test but fails there. Zero passes and is left to ParseSize.
bool ParseDimension(std::string_view text, std::int32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ParseSize(const std::string& text, CountOptions& options, std::string& error) {
    // Splits at the first 'x': "640x480x2" leaves "480x2" as the height, which fails the digit
    // check, and "640x" leaves an empty one, which fails too.
    const auto x = text.find('x');
    if (x == std::string::npos ||
        !ParseDimension(std::string_view(text).substr(0, x), options.width) ||
        !ParseDimension(std::string_view(text).substr(x + 1), options.height)) {
        error = "frame size '" + text + "' is not WIDTHxHEIGHT";
        return false;
    }
    if (options.width == 0 || options.height == 0) {
        error = "frame size '" + text + "' has no pixels";
        return false;
    }
    // A frame's bytes must fit the analysis callback's 32-bit length.
    constexpr std::int64_t kMaxBytes = std::numeric_limits<std::int32_t>::max();
    if (3 * std::int64_t{options.width} * options.height > kMaxBytes) {
        error = "frame size '" + text + "' is too large (at most 2^31-1 bytes per frame)";
        return false;
    }
    return true;
}

bool ParseRate(const std::string& text, double& fps, std::string& error) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fps);
    // The end check rejects trailing text such as "30fps". from_chars also reads "inf" and "nan",
    // and a NaN would slip past the comparison with zero, hence isfinite.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(fps) || fps <= 0) {
        error = "frame rate '" + text + "' is not a positive number";
        return false;
    }
    return true;
}

}  // namespace

std::optional<CountOptions> ParseCountOptions(const std::vector<std::string>& args,
                                              std::string& error) {
    CountOptions options;
    bool haveSize = false;
    bool haveInput = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--raw" || arg == "--fps" || arg == "--events") {
            if (!hasValue) {
                error = "option " + arg + " needs a value";
                return std::nullopt;
            }
            // Steps past the value, so it is never examined as an option itself: "--fps -5" fails
            // in ParseRate, not as an unknown option. When an option is repeated, the last value
            // stays.
            const std::string& value = args[++i];
            if (arg == "--raw") {
                if (!ParseSize(value, options, error)) return std::nullopt;
                haveSize = true;
            } else if (arg == "--fps") {
                if (!ParseRate(value, options.fps, error)) return std::nullopt;
            } else {
                options.eventsPath = value;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            // A lone "-" is too short to get here and counts as an input.
            error = "unknown option " + arg;
            return std::nullopt;
        } else if (haveInput) {
            // Tracked by a flag because the default input is itself "-": "- a.raw" is two inputs,
            // while "a.raw" alone replaces the default.
            error = "more than one input";
            return std::nullopt;
        } else {
            options.input = arg;
            haveInput = true;
        }
    }
    if (!haveSize) {
        error = "the frame size (--raw WIDTHxHEIGHT) is missing";
        return std::nullopt;
    }
    return options;
}
