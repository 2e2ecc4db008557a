/*
 * Turns the arguments of the command line into checked options, or into one message about the
 * first problem found. CommandLine tells CLI11 which options exist and binds them by reference:
 * names and paths go straight into the option structs, values that need converting go into
 * RawArguments as text. ParseCountOptions prepares the arguments, lets CLI11 take them apart,
 * converts and checks each value, settles the one source of frames and ends with
 * CheckCountOptions, which holds the rules between options. The usage text is built from the same
 * CommandLine, so help and parser share one list. CommandLineText goes the other way and writes
 * arguments as a line for a shell.
 */
#include "tools/quorvel-count/count_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "count/files/number_text.h"
#include "stations/broker_url.h"
#include "stations/station_name.h"

namespace {

// Printed below the options in the help. Figures here and in the option texts, such as the rate of
// 30, are plain text and do not follow a changed default; only the values of --faint are put in
// from their constants.
constexpr const char* kSources =
    "SOURCE, one of:\n"
    "  --raw WIDTHxHEIGHT [--fps RATE] [INPUT]\n"
    "         INPUT: raw frames of 3*WIDTH*HEIGHT bytes (blue, green, red per pixel, rows top to "
    "bottom);\n"
    "         '-' or none reads standard input. Frame n has the sample time n/RATE (RATE 30).\n"
    "  --device NAME|N   a video input device by (part of its) name or by position\n"
    "  --uri URI | FILE  a recording GStreamer can decode (sample times from its timestamps)\n"
    "  --list-devices    print the device list and end (no other option)\n"
    "  --                ends the options: what follows is the input, even if it starts with -\n";

// Within CommandLine a member of the same name hides this function, so the class has to call it as
// ::Text.
std::string Text(double value) { return MessageNumberText(value); }

// What the command line says, as text; checked and converted once it has been taken apart.
struct RawArguments {
    // For most of these an empty string means that the option was not given. That holds because
    // ParseCountOptions refuses an empty value before it parses.
    std::string raw, fps, device, uri, seconds, every;
    std::string threshold, mergeDistance, maxBrightFraction, alarmRate;
    std::string growThreshold, connectivity, darkLevel, joinDistance;
    std::vector<std::string> inputs;
    bool list = false;
};

// The counter's command line. Values are taken as text and checked afterwards, so that each bad
// value gets the counter's own message.
class CommandLine {
public:
    // CLI11 keeps references to the three structs and writes into them during the parse, so they
    // must outlive this object. An option whose text needs no conversion is bound to its final
    // place in o or st, the others to a.
    CommandLine(CountOptions& o, StationOptions& st, RawArguments& a) : m_app("", "quorvel-count") {
        m_app.description(
            "The program's frame analysis and readout without a window, on raw frames, a camera "
            "or a recording, with files for later analysis.");
        m_app.get_formatter()->label("Usage", "usage");
        m_app.get_formatter()->column_width(36);
        m_app.footer(kSources);
        m_app.set_help_flag("-h,--help", "print this help and end");
        // The returned pointer is kept only for options that are later asked whether, or how
        // often, they were given; for the others the value itself tells.
        m_raw = Text("--raw", a.raw, "WIDTHxHEIGHT", "raw frames of this size (see SOURCE)");
        m_fps = Text("--fps", a.fps, "RATE", "frame rate of raw frames (30)");
        m_device = Text("--device", a.device, "NAME|N", "a video input device");
        m_uri = Text("--uri", a.uri, "URI", "a recording");
        m_list = m_app.add_flag("--list-devices", a.list, "print the device list and end");
        Text("--seconds", a.seconds, "S",
             "stop after the first frame past S seconds (0: no limit)");
        m_app.add_flag("--quiet", o.quiet, "no progress on standard error");
        Text("--events", o.eventsPath, "FILE.csv",
             "every counted impact: frame,time,x,y, its record, utc");
        Text("--intervals", o.intervalsPath, "FILE.csv",
             "counts and rates per S seconds (with --every, at least 1 ms and a frame)");
        Text("--every", a.every, "S",
             "the length in seconds of the intervals (--intervals, --plots)");
        Text("--summary", o.summaryPath, "FILE.json",
             "totals, clock, settings, activity with 1 sigma and 95 % interval");
        Text("--map", o.mapPath, "FILE.png", "every pixel with an impact, white on black");
        Text("--count-map", o.countMapPath, "FILE.png", "impacts per pixel, 16-bit grey");
        Text("--background", o.backgroundPath, "SUMMARY.json",
             "subtract an earlier run's activity (same frame size and settings)");
        Text("--plots", o.plotsDir, "DIR", "PNG and SVG plots and an index.html");
        Text("--crops", o.cropsDir, "DIR",
             "a PNG of 60x60 pixels around each impact, as the camera gave them (10000 at most)");
        Text("--record", o.recordPath, "FILE.mkv", "the analysed frames, lossless (FFV1)");
        Text("--calibrate", o.calibratePath, "DARK.json",
             "write a dark calibration: the faulty pixels seen in this run (source removed)");
        Text("--dark", o.darkPath, "DARK.json",
             "apply a dark calibration: its faulty pixels are bright only inside an impact");
        Text("--threshold", a.threshold, "T", "a pixel is bright above this grey (200)");
        Text("--merge-distance", a.mergeDistance, "D",
             "areas of a frame at most D pixels apart are one impact (0: none)");
        // The values are put in from the constants, so this text stays right when one of them is
        // tuned.
        m_app.add_flag("--faint", o.faint,
                       "the analysis for faint sensors: the threshold " +
                           std::to_string(kFaintThreshold) + ", --grow-threshold " +
                           std::to_string(kFaintGrow) +
                           ", --connectivity 8, --dark-level "
                           "local (calibrated with --dark), --merge-distance " +
                           ::Text(kFaintMerge) + ", --join-distance " + ::Text(kFaintJoin) +
                           ", --max-bright-fraction " + ::Text(kFaintMaxBrightFraction) +
                           "; with --dark, the thresholds its calibration proposes");
        Text("--grow-threshold", a.growThreshold, "G",
             "an area grows from its pixels over the threshold through neighbours over G "
             "(0 to the threshold; the threshold: no growth)");
        Text("--connectivity", a.connectivity, "4|8",
             "pixels of one area share a side (4) or a side or a corner (8)");
        Text("--dark-level", a.darkLevel, "none|local|calibrated",
             "grey values are measured over: nothing, the frame's own level (a median of its "
             "blocks), or each pixel's level in the calibration of --dark");
        Text("--join-distance", a.joinDistance, "L",
             "pieces at most L pixels apart along their own direction are one impact (0: none)");
        Text("--max-bright-fraction", a.maxBrightFraction, "F",
             "a frame with more of its pixels bright is a light leak, not counted "
             "(0.01)");
        // Kept so that the default name is filled in only when the option is absent.
        m_station = Text("--station", o.station, "NAME",
                         "the station's name in every file and message (the host name)");
        Text("--publish", st.publishUrl, "mqtt://HOST[:PORT][/PREFIX]",
             "each interval to an MQTT broker (mqtts:// for TLS), the summary at the end");
        Text("--store", st.storePath, "FILE.sqlite",
             "the runs and intervals in an SQLite file; also the queue for the broker");
        Text("--alarm-rate", a.alarmRate, "R",
             "an alarm when an interval's rate reaches R impacts/s (stderr, .../alarm)");
        Text("--mqtt-user", st.mqttUser, "NAME", "the broker's user (or in the URL)");
        Text("--mqtt-password-file", st.passwordFile, "FILE",
             "the broker's password: the file's first line");
        Text("--mqtt-ca", st.caFile, "FILE.pem",
             "the certificates a TLS broker is checked against (the system's)");
        // Bound to a list, so that CLI11 accepts several inputs and ParseCountOptions can refuse
        // them with its own message.
        m_app.add_option("INPUT", a.inputs, "raw frames ('-': standard input) or a recording");
    }

    CLI::App& App() { return m_app; }
    // Adds up how often the four source options occur: --raw with --device gives 2. --fps is left
    // out because it only describes raw frames, and a plain INPUT because its meaning depends on
    // --raw.
    std::size_t Sources() const {
        return m_raw->count() + m_device->count() + m_uri->count() + m_list->count();
    }
    bool Given(const CLI::Option* option) const { return option->count() > 0; }

    // These point to options owned by m_app and are valid only as long as this object.
    CLI::Option* m_raw;
    CLI::Option* m_fps;
    CLI::Option* m_device;
    CLI::Option* m_uri;
    CLI::Option* m_list;
    CLI::Option* m_station;

private:
    // An option with a value, taken as text (an option given twice is refused after parsing).
    CLI::Option* Text(const char* name, std::string& value, const char* type, const char* what) {
        // With TakeLast, CLI11 does not object to a repeated option, yet count() still tells how
        // often it was given; the check for options given twice relies on that.
        return m_app.add_option(name, value, what)
            ->type_name(type)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }

    CLI::App m_app;
};

// Accepts decimal digits only, so a sign or a space is refused. Zero passes here and gets its own
// message in ParseSize.
bool ParseDimension(std::string_view text, std::int32_t& value) {
    // The largest 32-bit value, 2147483647, has ten digits. Ten digits can still be too many, as
    // in 9999999999, and from_chars then reports the overflow.
    if (text.empty() || text.size() > 10) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// On failure the width may already be written, so the options must not be used after false.
bool ParseSize(const std::string& text, CountOptions& options, std::string& error) {
    // Split at the first 'x': "640x480" gives 640 and 480, while "640x480x3" leaves "480x3" as the
    // height, which is not a number.
    const auto x = text.find('x');
    if (x == std::string::npos ||
        !ParseDimension(std::string_view(text).substr(0, x), options.width) ||
        !ParseDimension(std::string_view(text).substr(x + 1), options.height)) {
        error = "frame size '" + text + "' is not WIDTHxHEIGHT";
        return false;
    }
    // "0x480" is well formed, so it is told apart from a text that is no size at all.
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

// from_chars ignores the locale, so the decimal sign is a point on every system. The whole text
// must be the number: "1e3" is 1000, "1.5s" fails. "inf" and "nan" would be read as numbers and
// are refused by isfinite. After false the value may still have been overwritten.
bool ParseNumber(const std::string& text, double& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// The same check serves both options given in seconds. Zero is a fair value for --seconds, where
// it means no limit, but not for --every, where 0 stands for not given. The upper bound is that of
// float, the type in which --seconds is stored.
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

// "--opt VALUE" as "--opt=VALUE" for every option that takes a value, so that a value that
// starts with '-' ("--seconds -1") reaches its check instead of passing for an option.
std::vector<std::string> JoinValues(CLI::App& app, const std::vector<std::string>& args) {
    std::vector<std::string> joined;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Only a long option without '=' is looked up; "--every=5" is already in its final form.
        // An unknown name gives null and is passed on unchanged, so that CLI11 reports it.
        const CLI::Option* option =
            args[i].rfind("--", 0) == 0 && args[i].find('=') == std::string::npos
                ? app.get_option_no_throw(args[i])
                : nullptr;
        // Flags expect no items and stay alone. An option at the very end has nothing to join
        // with; it is left as it is, and CLI11 then reports the missing value.
        if (option != nullptr && option->get_items_expected_min() > 0 && i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, so "--events --" becomes
            // "--events=--" and that "--" no longer ends the options.
            joined.push_back(args[i] + "=" + args[i + 1]);
            ++i;
        } else {
            joined.push_back(args[i]);
        }
    }
    return joined;
}

// The option a CLI11 message is about: the text before its first ':'.
std::string Named(const CLI::Error& e) {
    const std::string what = e.what();
    // For "--seconds: ..." this gives "--seconds"; without a colon, find returns npos and the
    // whole message is kept.
    return what.substr(0, what.find(':'));
}

}  // namespace

// Returns the options, or nothing with the reason in error. After --help only the help flag
// matters, since none of the later checks has run. stationOptions may be null: the station's
// values are then checked just the same and dropped. The parse writes into the caller's struct
// directly, so after a failure it may hold some of the values.
std::optional<CountOptions> ParseCountOptions(const std::vector<std::string>& args,
                                              std::string& error, StationOptions* stationOptions) {
    CountOptions options;
    RawArguments a;
    StationOptions unused;
    StationOptions& station = stationOptions != nullptr ? *stationOptions : unused;
    CommandLine line(options, station, a);
    // "--" (where it is no option's value) ends the options: the rest are inputs.
    std::vector<std::string> joined = JoinValues(line.App(), args);
    std::vector<std::string> afterOptions;
    // Searched for in the joined list, where a "--" that is some option's value has already been
    // merged. From "--raw 4x4 -- -a.raw" the input "-a.raw" is set aside, and CLI11 never sees it
    // as an option.
    if (const auto end = std::find(joined.begin(), joined.end(), "--"); end != joined.end()) {
        afterOptions.assign(end + 1, joined.end());
        joined.erase(end, joined.end());
    }
    // An empty value ("--events ''", from a shell variable that is not set) would take the next
    // argument as the value: an option's text as a file name, or the input as an output.
    for (const std::string& arg : joined) {
        // The first '=' separates name and value, so "--events=" is caught, whereas "--events=a="
        // has the value "a=" and passes.
        const auto equals = arg.find('=');
        if (arg.rfind("--", 0) != 0 || equals == std::string::npos || equals + 1 != arg.size())
            continue;
        const CLI::Option* option = line.App().get_option_no_throw(arg.substr(0, equals));
        // Unknown names and flags are left to CLI11; only an option that needs a value is reported
        // here.
        if (option != nullptr && option->get_items_expected_min() > 0) {
            error = "option " + arg.substr(0, equals) + " has an empty value";
            return std::nullopt;
        }
    }
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed = std::move(joined);
    std::reverse(reversed.begin(), reversed.end());
    // The more specific CLI11 errors derive from ParseError, so that handler has to stay last, or
    // it would catch a request for help as a failure.
    try {
        line.App().parse(reversed);
    } catch (const CLI::CallForHelp&) {
        // Returned before any value is converted, so help is printed even beside a bad size or
        // rate.
        options.help = true;
        return options;
    } catch (const CLI::ArgumentMismatch& e) {
        error = "option " + Named(e) + " needs a value";
        return std::nullopt;
    } catch (const CLI::ExtrasError& e) {
        // CLI11 puts the arguments it did not expect after a colon and a space; only that part
        // goes into the message, or the whole text if there is no such mark.
        const std::string what = e.what();
        const auto colon = what.find(": ");
        error = "unknown option " + (colon == std::string::npos ? what : what.substr(colon + 2));
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        error = e.what();
        return std::nullopt;
    }

    // Positional arguments are left out, because several inputs are counted and reported further
    // down.
    for (const CLI::Option* option : line.App().get_options())
        if (!option->get_positional() && option->count() > 1) {
            error = "option " + option->get_name() + " is given twice";
            return std::nullopt;
        }
    // From here on, inputs before and after "--" are treated alike and count together.
    a.inputs.insert(a.inputs.end(), afterOptions.begin(), afterOptions.end());
    // Remembered separately, since a rate given as the default value could not be told from one
    // not given.
    options.fpsGiven = line.Given(line.m_fps);
    if (line.Given(line.m_raw) && !ParseSize(a.raw, options, error)) return std::nullopt;
    // Only the form and the sign are checked here; CheckCountOptions applies the limits of a
    // camera. If the option is absent, the default in options stays.
    if (line.Given(line.m_fps) && (!ParseNumber(a.fps, options.fps) || options.fps <= 0)) {
        error = "frame rate '" + a.fps + "' is not a positive number";
        return std::nullopt;
    }
    double number = 0.0;
    if (!a.seconds.empty()) {
        if (!ParseSeconds("--seconds", a.seconds, true, number, error)) return std::nullopt;
        // The cast stays within range because ParseSeconds refuses anything above the largest
        // float.
        options.seconds = static_cast<float>(number);
    }
    if (!a.every.empty()) {
        if (!ParseSeconds("--every", a.every, false, number, error)) return std::nullopt;
        options.every = number;
    }
    // Read as a whole number, so "12.5" fails because text is left over. The top is 254 because a
    // pixel counts as bright only above the threshold, and no 8-bit grey lies above 255.
    if (!a.threshold.empty()) {
        const auto [end, ec] = std::from_chars(
            a.threshold.data(), a.threshold.data() + a.threshold.size(), options.threshold);
        if (ec != std::errc() || end != a.threshold.data() + a.threshold.size() ||
            options.threshold < 0 || options.threshold > 254) {
            error = "--threshold '" + a.threshold + "' is not a grey value from 0 to 254";
            return std::nullopt;
        }
    }
    // These record that the user chose the value, even one equal to the default, which the number
    // alone could not show.
    options.thresholdGiven = !a.threshold.empty();
    options.mergeDistanceGiven = !a.mergeDistance.empty();
    options.maxBrightFractionGiven = !a.maxBrightFraction.empty();
    if (!a.growThreshold.empty()) {
        // Read into a local first, so that options.growThreshold is set only to a checked value.
        int grow = 0;
        const auto [end, ec] = std::from_chars(
            a.growThreshold.data(), a.growThreshold.data() + a.growThreshold.size(), grow);
        if (ec != std::errc() || end != a.growThreshold.data() + a.growThreshold.size() ||
            grow < 0 || grow > 254) {
            error = "--grow-threshold '" + a.growThreshold + "' is not a grey value from 0 to 254";
            return std::nullopt;
        }
        options.growThreshold = grow;
    }
    if (!a.connectivity.empty()) {
        // Compared as text, so "8.0" and "08" are refused as well.
        if (a.connectivity != "4" && a.connectivity != "8") {
            error = "--connectivity '" + a.connectivity + "' is neither 4 nor 8";
            return std::nullopt;
        }
        options.connectivity = a.connectivity == "4" ? 4 : 8;
    }
    if (!a.darkLevel.empty()) {
        // The words must match exactly, including their case.
        if (a.darkLevel != "none" && a.darkLevel != "local" && a.darkLevel != "calibrated") {
            error = "--dark-level '" + a.darkLevel + "' is not none, local or calibrated";
            return std::nullopt;
        }
        options.darkLevel = a.darkLevel;
    }
    if (!a.joinDistance.empty()) {
        // The option's field stays as it was until the distance has passed its check.
        double join = 0;
        if (!ParseNumber(a.joinDistance, join) || join < 0 || join > 1000) {
            error =
                "--join-distance '" + a.joinDistance + "' is not a distance in pixels (0 to 1000)";
            return std::nullopt;
        }
        options.joinDistance = join;
    }
    if (!a.mergeDistance.empty() && (!ParseNumber(a.mergeDistance, options.mergeDistance) ||
                                     options.mergeDistance < 0 || options.mergeDistance > 1e6)) {
        error =
            "--merge-distance '" + a.mergeDistance + "' is not a distance in pixels (0 or more)";
        return std::nullopt;
    }
    // A share, not a percentage: 0.01 of a 640x480 frame is 3072 of its 307200 pixels. Zero is
    // refused; 1 is allowed and means that no frame can exceed the limit.
    if (!a.maxBrightFraction.empty() &&
        (!ParseNumber(a.maxBrightFraction, options.maxBrightFraction) ||
         !(options.maxBrightFraction > 0) || options.maxBrightFraction > 1)) {
        error = "--max-bright-fraction '" + a.maxBrightFraction +
                "' is not a share of the pixels (more than 0, at most 1)";
        return std::nullopt;
    }
    if (!a.alarmRate.empty() &&
        (!ParseNumber(a.alarmRate, station.alarmRate) || !(station.alarmRate > 0))) {
        error = "--alarm-rate '" + a.alarmRate + "' is not a positive rate in impacts per second";
        return std::nullopt;
    }
    if (!line.Given(line.m_station)) options.station = DefaultStationName();
    // The default name passes through the same check, so an unsuitable one is reported here and
    // can be replaced with --station.
    if (!CheckStationName(options.station, error)) return std::nullopt;
    // Both structs carry the name, so they cannot disagree.
    station.name = options.station;
    // Only whether the URL can be parsed matters at this point; the station's options keep it as
    // text.
    if (!station.publishUrl.empty() && !ParseBrokerUrl(station.publishUrl, error))
        return std::nullopt;
    // A user, password file or certificate file without a broker would have no effect, so it is
    // reported instead of being ignored.
    if (station.publishUrl.empty() &&
        !(station.mqttUser.empty() && station.passwordFile.empty() && station.caFile.empty())) {
        error = "--mqtt-user, --mqtt-password-file and --mqtt-ca apply to --publish";
        return std::nullopt;
    }
    // The station's rows are the intervals: a minute each unless told.
    options.stationRows = station.Active();
    // Zero can only mean that --every was not given, because ParseSeconds refuses it as a value.
    // This has to come before CheckCountOptions, which checks the length of the interval.
    if (options.stationRows && options.every == 0.0) options.every = 60.0;
    if (!options.calibratePath.empty() && !options.darkPath.empty()) {
        error = "--calibrate and --dark go to different runs: the dark run makes the calibration";
        return std::nullopt;
    }
    const bool haveUri = line.Given(line.m_uri);
    // --uri names an input too, so "--uri a b" counts as two.
    if (a.inputs.size() + (haveUri ? 1 : 0) > 1) {
        error = "more than one input";
        return std::nullopt;
    }
    const bool haveInput = haveUri || !a.inputs.empty();
    // At most one of these two lines applies after the check above, so neither overwrites the
    // other.
    if (haveUri) options.input = a.uri;
    if (!a.inputs.empty()) options.input = a.inputs.front();

    // With several source options the later assignments below win, but that result is never used:
    // a count above 1 is refused before the options are returned. --raw comes with or without an
    // input and counts once either way.
    std::size_t sources = line.Sources();
    if (line.Given(line.m_list)) options.source = SourceKind::ListDevices;
    if (line.Given(line.m_device)) {
        options.source = SourceKind::Device;
        options.device = a.device;
    }
    if (haveUri) options.source = SourceKind::Uri;
    if (line.Given(line.m_raw)) options.source = SourceKind::Raw;
    // A lone file (no --raw) is a recording.
    if (sources == 0 && haveInput) {
        options.source = SourceKind::Uri;
        // Counted as a source, or the next check would call it missing.
        ++sources;
    }
    if (sources == 0) {
        error = "the frame size (--raw WIDTHxHEIGHT), --device, --uri or a recording is missing";
        return std::nullopt;
    }
    // A device with a plain input is caught separately, because that input is not in the count:
    // "--device cam a.mkv" has only one source option.
    if (sources > 1 || (options.source == SourceKind::Device && haveInput)) {
        error = "more than one source (--raw, --device, --uri, --list-devices)";
        return std::nullopt;
    }
    if (options.source == SourceKind::ListDevices && haveInput) {
        error = "--list-devices takes no input";
        return std::nullopt;
    }
    // Last, because these rules compare options with each other and need the source and the
    // interval in their final form.
    if (!CheckCountOptions(options, error)) return std::nullopt;
    return options;
}

// Checks how the options fit together, from the struct alone and without the command line. On
// success error is left as it was.
bool CheckCountOptions(const CountOptions& options, std::string& error) {
    if (options.source == SourceKind::ListDevices) {
        // Each option is compared with the value that stands for not given, so "--seconds 0"
        // passes unnoticed. fpsGiven is tested instead of fps because the rate has a default.
        const bool more =
            options.fpsGiven || options.seconds != 0.0f || options.quiet ||
            !options.eventsPath.empty() || !options.intervalsPath.empty() || options.every != 0.0 ||
            !options.summaryPath.empty() || !options.mapPath.empty() ||
            !options.countMapPath.empty() || !options.backgroundPath.empty() ||
            !options.plotsDir.empty() || !options.cropsDir.empty() || !options.recordPath.empty() ||
            !options.calibratePath.empty() || !options.darkPath.empty() || options.stationRows;
        if (more) {
            error = "--list-devices takes no other option: it measures nothing";
            return false;
        }
        // The rest is about measuring and does not apply to a list of devices.
        return true;
    }
    if (options.fpsGiven && options.source != SourceKind::Raw) {
        error = "--fps applies to raw frames only";
        return false;
    }
    // Written as the negation of being inside the range, so that a rate that is not a number is
    // refused as well.
    if (options.source == SourceKind::Raw && !(options.fps >= kMinFps && options.fps <= kMaxFps)) {
        error = "frame rate " + Text(options.fps) + " is outside what a camera can do (" +
                Text(kMinFps) + " to " + Text(kMaxFps) + " frames per second)";
        return false;
    }
    // ParseSeconds has already made sure of this for a command line; the test covers options that
    // were filled in some other way.
    if (!std::isfinite(options.seconds) || options.seconds < 0.0f) {
        error = "--seconds must be a non-negative number of seconds";
        return false;
    }
    // The rows of that file are intervals, and there is no default length for them unless the
    // station sets one.
    if (!options.intervalsPath.empty() && options.every == 0.0) {
        error = "--intervals FILE needs --every SECONDS";
        return false;
    }
    // The plots' rate is drawn per interval too: --every alone chooses its length.
    if (options.every != 0.0 && options.intervalsPath.empty() && options.plotsDir.empty() &&
        !options.stationRows) {
        error =
            "--every SECONDS applies to --intervals, --plots, --publish, --store or --alarm-rate";
        return false;
    }
    // For raw frames the length of a frame is known from the rate, for example 0.04 s at 25 frames
    // per second. For a camera or a recording the options do not tell it, and 0 is passed instead.
    // The rate has been checked above, before it is divided by.
    return CheckIntervalLength(options.every,
                               options.source == SourceKind::Raw ? 1.0 / options.fps : 0.0, error);
}

// Nothing is parsed here; the three structs exist only because CommandLine binds its options to
// them.
std::string CountUsage() {
    CountOptions options;
    RawArguments a;
    StationOptions station;
    return CommandLine(options, station, a).App().help();
}

// Writes the arguments so that a POSIX shell splits the line into the same arguments again. For
// example, the input "run 1.raw" becomes 'run 1.raw', and an empty argument becomes '' instead of
// vanishing.
std::string CommandLineText(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& arg : argv) {
        if (!text.empty()) text += ' ';
        // A list of the characters that need no quotes. Anything else, such as a space, '$', '*'
        // or a byte outside ASCII, puts the whole argument in quotes, so a character nobody
        // thought of is quoted too.
        const bool plain =
            !arg.empty() && arg.find_first_not_of(
                                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "0123456789_-+=/.,:@%") == std::string::npos;
        if (plain) {
            text += arg;
            continue;
        }
        text += '\'';
        // Nothing can be escaped inside single quotes, so a quote in the text closes them, adds an
        // escaped quote and opens them again: it's becomes 'it'\''s'.
        for (char c : arg) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
        text += '\'';
    }
    return text;
}
