#include "tools/quorvel-count/count_options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

const char* const kCountUsage =
    "usage: quorvel-count SOURCE [--seconds S] [--quiet] [OUTPUTS]\n"
    "SOURCE, one of:\n"
    "  --raw WIDTHxHEIGHT [--fps RATE] [INPUT]\n"
    "         INPUT: raw frames of 3*WIDTH*HEIGHT bytes (blue, green, red per pixel, rows top to "
    "bottom);\n"
    "         '-' or none reads standard input. Frame n has the sample time n/RATE (RATE 30).\n"
    "  --device NAME|N   a video input device by name or by position (see --list-devices)\n"
    "  --uri URI | FILE  a recording GStreamer can decode (sample times from its timestamps)\n"
    "  --list-devices    print the device list and end (no other option)\n"
    "  --                ends the options: what follows is the input, even if it starts with -\n"
    "OUTPUTS:\n"
    "  --events FILE.csv                 every counted impact: frame,time,x,y\n"
    "  --intervals FILE.csv --every S    counts and rates per S seconds (at least 1 ms and a "
    "frame)\n"
    "  --summary FILE.json               totals, activity with 1 sigma and 95 % interval\n"
    "  --map FILE.png                    every pixel with an impact, white on black\n"
    "  --count-map FILE.png              impacts per pixel, 16-bit grey\n"
    "  --background SUMMARY.json         subtract an earlier run's activity\n";

namespace {

bool ParseDimension(std::string_view text, std::int32_t& value) {
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool ParseSize(const std::string& text, CountOptions& options, std::string& error) {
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

bool ParseNumber(const std::string& text, double& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool ParseRate(const std::string& text, double& fps, std::string& error) {
    if (!ParseNumber(text, fps) || fps <= 0) {
        error = "frame rate '" + text + "' is not a positive number";
        return false;
    }
    return true;
}

std::string Text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

bool ParseSeconds(const std::string& option, const std::string& text, bool zeroAllowed,
                  double& value, std::string& error) {
    if (!ParseNumber(text, value) || value < 0 || (!zeroAllowed && value == 0) ||
        value > std::numeric_limits<float>::max()) {
        error = option + " '" + text + "' is not a " + (zeroAllowed ? "non-negative" : "positive") +
                " number of seconds";
        return false;
    }
    return true;
}

bool TakesValue(const std::string& arg) {
    for (const char* option :
         {"--raw", "--fps", "--events", "--device", "--uri", "--seconds", "--intervals", "--every",
          "--summary", "--map", "--count-map", "--background"})
        if (arg == option) return true;
    return false;
}

}  // namespace

std::optional<CountOptions> ParseCountOptions(const std::vector<std::string>& args,
                                              std::string& error) {
    CountOptions options;
    bool haveSize = false;
    bool haveInput = false;
    int sources = 0;
    bool optionsEnded = false;
    std::set<std::string> given;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool isOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (isOption && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (isOption && !given.insert(arg).second) {
            error = "option " + arg + " is given twice";
            return std::nullopt;
        }
        if (!isOption) {
            if (haveInput) {
                error = "more than one input";
                return std::nullopt;
            }
            options.input = arg;
            haveInput = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--list-devices") {
            options.source = SourceKind::ListDevices;
            ++sources;
        } else if (TakesValue(arg)) {
            if (i + 1 >= args.size()) {
                error = "option " + arg + " needs a value";
                return std::nullopt;
            }
            const std::string& value = args[++i];
            double number = 0.0;
            if (arg == "--raw") {
                if (!ParseSize(value, options, error)) return std::nullopt;
                haveSize = true;
                ++sources;
            } else if (arg == "--fps") {
                if (!ParseRate(value, options.fps, error)) return std::nullopt;
                options.fpsGiven = true;
            } else if (arg == "--device") {
                options.source = SourceKind::Device;
                options.device = value;
                ++sources;
            } else if (arg == "--uri") {
                if (haveInput) {
                    error = "more than one input";
                    return std::nullopt;
                }
                options.source = SourceKind::Uri;
                options.input = value;
                haveInput = true;
                ++sources;
            } else if (arg == "--seconds") {
                if (!ParseSeconds(arg, value, true, number, error)) return std::nullopt;
                options.seconds = static_cast<float>(number);
            } else if (arg == "--every") {
                if (!ParseSeconds(arg, value, false, number, error)) return std::nullopt;
                options.every = number;
            } else if (arg == "--events") {
                options.eventsPath = value;
            } else if (arg == "--intervals") {
                options.intervalsPath = value;
            } else if (arg == "--summary") {
                options.summaryPath = value;
            } else if (arg == "--map") {
                options.mapPath = value;
            } else if (arg == "--count-map") {
                options.countMapPath = value;
            } else {
                options.backgroundPath = value;
            }
        } else {
            error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    if (haveSize) options.source = SourceKind::Raw;
    // A lone file (no --raw) is a recording.
    if (sources == 0 && haveInput) {
        options.source = SourceKind::Uri;
        ++sources;
    }
    if (sources == 0) {
        error = "the frame size (--raw WIDTHxHEIGHT), --device, --uri or a recording is missing";
        return std::nullopt;
    }
    if (sources > 1 || (options.source == SourceKind::Device && haveInput)) {
        error = "more than one source (--raw, --device, --uri, --list-devices)";
        return std::nullopt;
    }
    if (options.source == SourceKind::ListDevices && haveInput) {
        error = "--list-devices takes no input";
        return std::nullopt;
    }
    if (!CheckCountOptions(options, error)) return std::nullopt;
    return options;
}

bool CheckCountOptions(const CountOptions& options, std::string& error) {
    if (options.source == SourceKind::ListDevices) {
        const bool more = options.fpsGiven || options.seconds != 0.0f || options.quiet ||
                          !options.eventsPath.empty() || !options.intervalsPath.empty() ||
                          options.every != 0.0 || !options.summaryPath.empty() ||
                          !options.mapPath.empty() || !options.countMapPath.empty() ||
                          !options.backgroundPath.empty();
        if (more) {
            error = "--list-devices takes no other option: it measures nothing";
            return false;
        }
        return true;
    }
    if (options.fpsGiven && options.source != SourceKind::Raw) {
        error = "--fps applies to raw frames only";
        return false;
    }
    if (options.source == SourceKind::Raw && !(options.fps >= kMinFps && options.fps <= kMaxFps)) {
        error = "frame rate " + Text(options.fps) + " is outside what a camera can do (" +
                Text(kMinFps) + " to " + Text(kMaxFps) + " frames per second)";
        return false;
    }
    if (!std::isfinite(options.seconds) || options.seconds < 0.0f) {
        error = "--seconds must be a non-negative number of seconds";
        return false;
    }
    if (options.intervalsPath.empty() != (options.every == 0.0)) {
        error = "--intervals FILE and --every SECONDS go together";
        return false;
    }
    return CheckIntervalLength(options.every,
                               options.source == SourceKind::Raw ? 1.0 / options.fps : 0.0, error);
}

bool CheckIntervalLength(double every, double framePeriod, std::string& error) {
    if (every == 0.0) return true;
    if (!std::isfinite(every) || every < 0.0) {
        error = "--every must be a positive number of seconds";
        return false;
    }
    if (every < 0.001) {
        error = "--every " + Text(every) + " is shorter than a millisecond";
        return false;
    }
    // Rounding of the period itself (1/30 written as 0.0333) is not meant.
    if (framePeriod > 0.0 && every < framePeriod * (1.0 - 1e-9)) {
        error = "--every " + Text(every) + " is shorter than one frame (" + Text(framePeriod) +
                " s): its intervals would hold no frames";
        return false;
    }
    return true;
}
