// quorvel-count: the program's frame analysis and readout without a window, on raw frames, a
// camera or a recording, with files for later analysis.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdio>
#include <filesystem>
#include <future>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "count/files/atomic_file.h"
#include "count/files/output_checks.h"
#include "count/files/outputs.h"
#include "count/files/png_writer.h"
#include "count/plots/plot_data.h"
#include "count/plots/plot_module.h"
#include "count/run/count_run.h"
#include "count/run/dark_calibration.h"
#include "count/run/progress.h"
#include "count/run/stop_signals.h"
#include "count/sources/capture_source.h"
#include "count/sources/raw_source.h"
#include "count/statistics/statistics.h"
#include "measure/calibration_warnings.h"
#include "measure/readout.h"
#include "platform/capture/capture_gst.h"
#include "platform/capture/frame_recorder.h"
#include "tools/quorvel-count/count_options.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "quorvel-count: %s\n", message.c_str());
    return 1;
}

// Exit status 2: the command line asks for something that can't be done; nothing was touched.
int Refuse(const std::string& message) {
    std::fprintf(stderr, "quorvel-count: %s\n", message.c_str());
    return 2;
}

int ListDevices() {
    std::vector<std::string> names;
    std::string error;
    if (!VideoDeviceNames(names, error)) return Fail(error);
    for (std::size_t i = 0; i < names.size(); ++i) std::printf("%zu: %s\n", i, names[i].c_str());
    if (names.empty()) std::fprintf(stderr, "quorvel-count: there are no video input devices\n");
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return Fail(std::string("cannot write the device list to standard output: ") +
                    std::strerror(errno != 0 ? errno : EIO));
    return 0;
}

std::string Percent(std::int64_t part, double all) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%",
                  all > 0 ? 100.0 * static_cast<double>(part) / all : 0.0);
    return text;
}

// False when standard output could not take the readout (a full disk, a closed pipe).
bool PrintResults(const Summary& summary, bool quiet) {
    const Readout readout =
        FormatReadout(static_cast<std::int32_t>(summary.impacts), summary.liveTime);
    std::printf("Einschläge: %s\nZeit: %s sec\nAktivität: %s Bq\n", readout.impacts.c_str(),
                readout.time.c_str(), readout.activity.c_str());
    const RateEstimate rate = EstimateRate(summary.impacts, summary.liveTime);
    // The background is subtracted over the times in which both runs observed.
    const RateEstimate observed = EstimateRate(summary.impacts, RateTime(summary));
    if (summary.background) {
        const BackgroundRun& b = *summary.background;
        const RateEstimate bg = EstimateRate(b.impacts, b.RateTime());
        std::printf("Background: %.3f ± %.3f Bq\n", bg.rate, bg.sigma);
        if (observed.defined) {
            const NetRate net =
                SubtractBackground(summary.impacts, RateTime(summary), b.impacts, b.RateTime());
            std::printf("Net activity: %.3f ± %.3f Bq", net.net, net.sigma);
            if (net.significanceKnown) std::printf(", excess %.2f sigma", net.significance);
            std::printf("\n");
            if (net.upperLimit)
                std::printf("Net activity below %.3f Bq (95 %%), no significant excess\n",
                            net.high);
            else
                std::printf("Net activity 95 %%: %.3f to %.3f Bq\n", net.low, net.high);
            std::printf("Decision threshold: %.3f Bq, detection limit: %.3f Bq\n",
                        net.decisionThreshold, net.detectionLimit);
        }
    }
    if (!quiet && rate.defined)
        std::fprintf(stderr,
                     "quorvel-count: %lld impacts in %s s, %lld frames: %.3f ± %.3f Bq "
                     "(95 %%: %.3f to %.3f Bq)\n",
                     static_cast<long long>(summary.impacts), readout.time.c_str(),
                     static_cast<long long>(summary.frames), rate.rate, rate.sigma, rate.low,
                     rate.high);
    // Frames that were lost or not counted make the observed time shorter than the live time:
    // the last line says how many and what the rate over the observed time is.
    const std::int64_t dropped = summary.framesDropped.value_or(0);
    const std::int64_t rejected = summary.framesRejected + summary.framesTooBright;
    if (dropped > 0 || rejected > 0) {
        const double all = static_cast<double>(summary.frames + dropped + rejected);
        std::string text = "quorvel-count: " + std::to_string(dropped) + " frames dropped (" +
                           Percent(dropped, all) + "), " + std::to_string(rejected) +
                           " rejected (" + Percent(rejected, all) + ") of " +
                           std::to_string(static_cast<long long>(all)) + " frames";
        if (summary.observedTime && observed.defined) {
            char rates[160];
            std::snprintf(
                rates, sizeof rates, "; observed %.3f s: %.3f ± %.3f Bq (95 %%: %.3f to %.3f Bq)",
                *summary.observedTime, observed.rate, observed.sigma, observed.low, observed.high);
            text += rates;
        }
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

// Standard output failing is a failure of the run: the readout is its result.
int ReadoutStatus(bool written, int status) {
    if (written) return status;
    std::fprintf(stderr, "quorvel-count: cannot write the readout to standard output: %s\n",
                 std::strerror(errno != 0 ? errno : EIO));
    return 1;
}

// The faint analysis's settings, beside the exact analysis's, only where it runs: the exact
// analysis's summaries stay as they were, and a background made with either is matched by the
// same settings.
void AddFaintSettings(const ResolvedAnalysis& analysis, AnalysisSettings& settings) {
    if (!analysis.growth) return;
    settings["grow_threshold"] = analysis.grow;
    settings["connectivity"] = analysis.connectivity;
    settings["dark_level"] = analysis.darkLevel;
    settings["join_distance"] = analysis.joinDistance;
}

// The picture of a calibration's mask beside it: dark.json gives dark-mask.png.
std::string MaskImagePath(const std::string& calibration) {
    const bool json =
        calibration.size() > 5 && calibration.compare(calibration.size() - 5, 5, ".json") == 0;
    return (json ? calibration.substr(0, calibration.size() - 5) : calibration) + "-mask.png";
}

// Every file the run may write. The plots' files count where their folder exists already (a
// folder the plots make holds nothing else).
std::vector<NamedPath> FilesWritten(const CountOptions& options) {
    std::vector<NamedPath> outputs{
        {"--events", options.eventsPath, true},
        {"--intervals", options.intervalsPath, true},
        {"--summary", options.summaryPath},
        {"--map", options.mapPath},
        {"--count-map", options.countMapPath},
        {"--record", options.recordPath, true},
        {"--calibrate", options.calibratePath},
        {"--calibrate",
         options.calibratePath.empty() ? std::string() : MaskImagePath(options.calibratePath)},
        {"--calibrate", options.calibratePath.empty()
                            ? std::string()
                            : LevelImagePaths(options.calibratePath).level},
        {"--calibrate", options.calibratePath.empty()
                            ? std::string()
                            : LevelImagePaths(options.calibratePath).noise}};
    std::error_code error;
    if (!options.plotsDir.empty() && std::filesystem::is_directory(options.plotsDir, error)) {
        const std::string folder = options.plotsDir + "/";
        for (const char* name : kPlotNames)
            for (const char* extension : {".png", ".svg"})
                outputs.push_back({"--plots", folder + name + extension});
        for (const char* page : kPlotPages) outputs.push_back({"--plots", folder + page});
    }
    return outputs;
}

int Run(const CountOptions& options, const std::string& commandLine) {
    std::optional<BackgroundRun> background;
    std::string error;
    const std::string input = options.source == SourceKind::Raw   ? options.input
                              : options.source == SourceKind::Uri ? LocalFileOfUri(options.input)
                                                                  : std::string();
    if (!CheckOutputFolder({"--plots", options.plotsDir}, error)) return Refuse(error);
    if (!CheckOutputFolder({"--crops", options.cropsDir}, error)) return Refuse(error);
    if (!CheckOutputPaths(FilesWritten(options),
                          {{"the input", input},
                           {"the background summary", options.backgroundPath},
                           {"the calibration", options.darkPath},
                           {"standard output, where the readout goes", kStandardOutput}},
                          error))
        return Refuse(error);
    if (!options.backgroundPath.empty()) {
        background.emplace();
        if (!ReadBackgroundSummary(options.backgroundPath, *background, error))
            return Refuse(error);
        // The background's plots are shown beside this run's: written over, they would be lost.
        struct stat mine {
        }, theirs{};
        if (!options.plotsDir.empty() && !background->plotsDir.empty() &&
            ::stat(options.plotsDir.c_str(), &mine) == 0 &&
            ::stat(background->plotsDir.c_str(), &theirs) == 0 && mine.st_dev == theirs.st_dev &&
            mine.st_ino == theirs.st_ino)
            return Refuse("--plots " + options.plotsDir + " holds the plots of the background " +
                          options.backgroundPath + "; give this run's plots a folder of their own");
    }

    std::optional<DarkCalibration> dark;
    if (!options.darkPath.empty()) {
        dark.emplace();
        if (!ReadDarkCalibration(options.darkPath, *dark, error)) return Refuse(error);
    }

    CalibrationProposal proposal;
    if (dark) {
        if (dark->proposal) {
            proposal.threshold = dark->proposal->threshold;
            proposal.grow = dark->proposal->grow;
        }
        proposal.levels = !dark->levelImage.empty();
    }
    ResolvedAnalysis analysis;
    if (!ResolveAnalysis(options, proposal, analysis, error)) return Refuse(error);
    // The levels only where they are subtracted: a 4K frame's are 16 MB.
    if (analysis.darkLevel == "calibrated" &&
        !ReadDarkCalibration(options.darkPath, *dark, error, true))
        return Refuse(error);

    Summary summary;
    summary.background = background;
    summary.settings = MakeAnalysisSettings(
        analysis.threshold, analysis.mergeDistance, analysis.maxBrightFraction,
        dark ? std::optional(CalibrationStamp{dark->createdUtc, dark->MaskedPixels()})
             : std::nullopt);
    AddFaintSettings(analysis, summary.settings);
    summary.version = QUORVEL_VERSION;
    summary.commandLine = commandLine;
    // A recording keeps the clock of its own run (a file's date; a stream has none to trust).
    // A recording through a FIFO (a pipe) can be read once only: by the capture, not before it.
    struct stat inputStat {};
    const bool inputStream = options.source == SourceKind::Uri && !input.empty() &&
                             ::stat(input.c_str(), &inputStat) == 0 &&
                             (S_ISFIFO(inputStat.st_mode) || S_ISCHR(inputStat.st_mode));
    // GStreamer opens a file it can't seek twice (the first time to try random access): a FIFO
    // whose writer was done between the two lost its data, and the second open waited for a
    // writer for ever. Opened here once (waiting for its writer), it is read by its descriptor.
    struct HeldFifo {
        int fd = -1;
        ~HeldFifo() {
            if (fd >= 0) ::close(fd);
        }
    } heldFifo;
    if (inputStream && S_ISFIFO(inputStat.st_mode)) {
        heldFifo.fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
        if (heldFifo.fd < 0) return Fail("cannot open " + input + ": " + std::strerror(errno));
    }
    const bool recordingFile =
        options.source == SourceKind::Uri && !inputStream &&
        (options.input.find("://") == std::string::npos || options.input.rfind("file://", 0) == 0);
    std::future<RecordingOrigin> origin;
    RawSource raw;
    CaptureSource capture;
    double framePeriod = 0.0;
    if (options.source == SourceKind::Raw) {
        if (!raw.Open(options.input, options.width, options.height, options.fps, error))
            return Fail(error);
        summary.sourceKind = "raw";
        summary.source = options.input;
        summary.width = options.width;
        summary.height = options.height;
        framePeriod = 1.0 / options.fps;
    } else {
        RegisterGstCaptureClasses();
        // A recording's own clock comes from its tags, read by a pipeline of their own: on a
        // thread of its own, while the capture graph is made and the first frame decoded.
        if (recordingFile)
            origin = std::async(std::launch::async,
                                [path = options.input] { return ReadRecordingOrigin(path); });
        const bool device = options.source == SourceKind::Device;
        if (!device && !inputStream && options.input.find("://") == std::string::npos) {
            // A plain path: say plainly when it can't be read.
            if (std::FILE* file = std::fopen(options.input.c_str(), "rb"))
                std::fclose(file);
            else
                return Fail("cannot open " + options.input + ": " + std::strerror(errno));
        }
        if (!(device ? capture.OpenDevice(options.device, error)
              : heldFifo.fd >= 0
                  ? capture.OpenUri("fd://" + std::to_string(heldFifo.fd), error, options.input)
                  : capture.OpenUri(options.input, error))) {
            Fail(error);
            return capture.Ambiguous() ? 2 : 1;
        }
        summary.sourceKind = device ? "device" : "uri";
        summary.source = capture.Description();
        summary.width = capture.Width();
        summary.height = capture.Height();
        framePeriod = capture.FramePeriod();
        if (!CheckIntervalLength(options.every, framePeriod, error)) return Refuse(error);
    }
    if (framePeriod > 0.0) summary.frameRate = 1.0 / framePeriod;
    if (dark && (dark->width != summary.width || dark->height != summary.height)) {
        std::fprintf(stderr,
                     "quorvel-count: the calibration %s was made at %dx%d, this source gives "
                     "%dx%d; make a calibration at this frame size\n",
                     options.darkPath.c_str(), dark->width, dark->height, summary.width,
                     summary.height);
        return 2;
    }
    if (dark) {
        const CalibrationOrigin origin{options.darkPath, dark->threshold, dark->sourceKind,
                                       dark->source, dark->createdUtc};
        // The threshold the calibration proposes for the faint analysis is over each pixel's
        // level, not the one its mask was found at: no reason to warn.
        const bool proposed = proposal.threshold && analysis.threshold == *proposal.threshold;
        for (const std::string& line :
             CalibrationWarnings(origin, proposed ? dark->threshold : analysis.threshold,
                                 summary.sourceKind, summary.source))
            std::fprintf(stderr, "quorvel-count: warning: %s\n", line.c_str());
    }
    if (background && !BackgroundMatches(*background, summary, error)) {
        std::fprintf(stderr, "quorvel-count: %s\n", error.c_str());
        return 2;
    }

    CropWriter crops;
    if (!options.cropsDir.empty() && !crops.Open(options.cropsDir, error)) return Refuse(error);
    // What a run that was cut off in its writes left beside its files goes.
    for (const NamedPath& file : FilesWritten(options)) RemoveStaleTemporaryFiles(file.path);
    Outputs outputs;
    const OutputPaths paths{options.eventsPath, options.intervalsPath, options.summaryPath,
                            options.mapPath, options.countMapPath};
    if (!outputs.Open(paths, error)) return Fail(error);
    std::optional<CountRun> run;
    try {
        run.emplace(summary.width, summary.height, options.seconds, framePeriod, outputs.Events(),
                    outputs.Intervals(), options.every);
        AnalysisConfig config;
        config.threshold = analysis.threshold;
        config.mergeDistance = analysis.mergeDistance;
        if (analysis.growth) {
            GrowthSettings growth;
            growth.threshold = analysis.threshold;
            growth.grow = analysis.grow;
            growth.connectivity = analysis.connectivity;
            growth.joining.mergeDistance = analysis.mergeDistance;
            growth.joining.alongDistance = analysis.joinDistance;
            config.growth = growth;
            config.localLevel = analysis.darkLevel == "local";
            if (analysis.darkLevel == "calibrated") config.darkLevels = std::move(dark->levels);
        }
        config.maxBrightFraction = analysis.maxBrightFraction;
        if (dark) config.darkMask = dark->Mask();
        config.watchHotPixels = !dark && options.calibratePath.empty();
        config.calibrate = !options.calibratePath.empty();
        run->Configure(std::move(config));
    } catch (const std::bad_alloc&) {
        return Fail("no memory for the impact map of a " + std::to_string(summary.width) + "x" +
                    std::to_string(summary.height) + " frame");
    }
    if (origin.valid()) {
        const RecordingOrigin read = origin.get();
        if (read.start) run->SetClockStart(*read.start);
        run->SetTimeOffset(read.firstSampleMicros);
    }
    if (!options.plotsDir.empty()) {
        run->KeepPlotData();
        summary.plotsDir = std::filesystem::absolute(options.plotsDir).lexically_normal().string();
    }
    if (!options.cropsDir.empty()) {
        // A file's frames can wait for the disk; a camera's would be lost.
        if (options.source == SourceKind::Raw || recordingFile) crops.WaitForDisk();
        run->WriteCropsTo(&crops);
    }
    std::unique_ptr<FrameRecorder> recorder;
    if (!options.recordPath.empty()) {
        recorder = OpenFrameRecorder(options.recordPath, summary.width, summary.height, framePeriod,
                                     error);
        if (!recorder) return Fail(error);
        run->RecordTo(recorder.get());
    }

    const ProgressStyle style = options.quiet             ? ProgressStyle::None
                                : ::isatty(STDERR_FILENO) ? ProgressStyle::Terminal
                                                          : ProgressStyle::Lines;
    ProgressReport progress(style, stderr);
    int status = 0;
    {
        // The measurement: from here to its end the first stop signal stops it; while its files
        // are written, a second one ends the program.
        StopWait stops;
        status = options.source == SourceKind::Raw
                     ? raw.Run(*run, progress, stops, summary.end)
                     : capture.Run(*run, progress, stops, summary.end);
        run->WakeOnEnd(nullptr);
    }
    for (const std::string& line : run->TakeWarnings()) progress.Warn(line);
    progress.End();
    run->Finish();
    crops.Finish();
    for (const std::string& line : crops.TakeMessages())
        std::fprintf(stderr, "quorvel-count: %s\n", line.c_str());
    if (crops.Failed()) status = 1;
    if (recorder && !recorder->Finish(error)) {
        Fail(error);
        status = 1;
    }

    summary.frames = run->Frames();
    summary.framesRejected = run->Rejected();
    summary.framesDropped = options.source == SourceKind::Raw ? std::nullopt : run->Dropped();
    summary.impacts = run->Impacts();
    summary.liveTime = run->Elapsed();
    summary.start = run->ClockStart();
    summary.framesTooBright = run->TooBright();
    summary.observedTime = run->ObservedTime();
    if (dark)
        summary.calibration = Summary::Calibration{options.darkPath, dark->source, dark->createdUtc,
                                                   dark->MaskedPixels()};
    if (!dark && options.calibratePath.empty()) {
        summary.persistentPixels.emplace();
        for (std::int32_t p : run->HotPixels())
            summary.persistentPixels->emplace_back(p % summary.width, p / summary.width);
    }
    if (const auto calibration = run->Calibration(); calibration && calibration->frames == 0) {
        // A run that saw nothing (an empty file, a camera that sent no frame) has found no
        // faulty pixel: an earlier calibration stays.
        std::fprintf(stderr,
                     "quorvel-count: no frame was analysed, so no calibration was made (%s "
                     "is left as it was)\n",
                     options.calibratePath.c_str());
        status = 1;
    } else if (calibration) {
        DarkCalibration made = *calibration;
        made.sourceKind = summary.sourceKind;
        made.source = summary.source;
        made.createdUtc = UtcText(UtcNow());
        const std::string image = MaskImagePath(options.calibratePath);
        const std::vector<std::uint8_t> mask = made.Mask();
        std::vector<std::uint8_t> white(mask.size());
        for (std::size_t i = 0; i < mask.size(); ++i) white[i] = mask[i] ? 255 : 0;
        if (made.frames < 3)
            std::fprintf(stderr,
                         "quorvel-count: warning: a dark run of %lld frames cannot tell a stuck "
                         "pixel from an impact; calibrate over 3 frames or more\n",
                         static_cast<long long>(made.frames));
        // The levels' pictures before the file that names them.
        const LevelImages levelImages = LevelImagePaths(options.calibratePath);
        const auto writeLevels = [&] {
            if (made.levels.empty()) return true;
            made.levelImage = std::filesystem::path(levelImages.level).filename().string();
            made.noiseImage = std::filesystem::path(levelImages.noise).filename().string();
            return WriteFileAtomically(
                       levelImages.level,
                       [&](std::FILE* file) {
                           return WriteGreyPng(file, made.width, made.height, made.levels);
                       },
                       error) &&
                   WriteFileAtomically(
                       levelImages.noise,
                       [&](std::FILE* file) {
                           return WriteGreyPng(file, made.width, made.height, made.noise);
                       },
                       error);
        };
        if (!writeLevels() ||
            !WriteFileAtomically(options.calibratePath, DarkCalibrationJson(made), error) ||
            !WriteFileAtomically(
                image,
                [&](std::FILE* file) { return WriteGreyPng(file, made.width, made.height, white); },
                error)) {
            std::fprintf(stderr, "quorvel-count: %s\n", error.c_str());
            status = 1;
        } else if (!options.quiet) {
            std::fprintf(stderr,
                         "quorvel-count: calibration %s: %lld faulty pixels, %zu rows, %zu columns "
                         "in %lld frames (mask: %s)\n",
                         options.calibratePath.c_str(), static_cast<long long>(made.pixels.size()),
                         made.rows.size(), made.columns.size(), static_cast<long long>(made.frames),
                         image.c_str());
            if (made.proposal)
                std::fprintf(stderr,
                             "quorvel-count: proposed for --faint over each pixel's dark level: "
                             "--threshold %d --grow-threshold %d (%.2g false impacts a frame); "
                             "--dark %s applies them\n",
                             made.proposal->threshold, made.proposal->grow,
                             made.proposal->falseImpactsPerFrame, options.calibratePath.c_str());
        }
    }
    if (!outputs.Finish(summary, run->Map())) status = 1;
    if (!options.plotsDir.empty()) {
        const std::string module = PlotModulePath(error);
        if (module.empty() ||
            !WritePlotsWithModule(module, options.plotsDir,
                                  run->TakePlotData(summary.source, options.every), summary,
                                  error)) {
            Fail(error);
            status = 1;
        }
    }
    errno = 0;
    return ReadoutStatus(PrintResults(summary, options.quiet), status);
}

}  // namespace

int main(int argc, char** argv) {
    // A standard descriptor that is closed ("<&-") would be taken by the first file opened and
    // read or written as one (a wake-up's eventfd as the raw input): each is held by /dev/null
    // open the other way, so that its reads or writes fail as they would have (EBADF).
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
            if (held >= 0 && held != fd) {
                ::dup2(held, fd);
                ::close(held);
            }
        }
    // Frames of up to 4K are allocated and freed at the frame rate, several at once on several
    // threads (the demuxer, the queue, the analysis workers): kept in the heap when freed rather
    // than mapped and unmapped each time, which would fault every page of the next one in anew.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    const auto options = ParseCountOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "quorvel-count: %s\n%s", error.c_str(), CountUsage().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(CountUsage().c_str(), stdout);
        return 0;
    }
    // Before GStreamer makes any thread, so that every one inherits the blocked signals.
    WatchStopSignals();
    if (options->source == SourceKind::ListDevices) {
        RegisterGstCaptureClasses();
        return ListDevices();
    }
    return Run(*options, CommandLineText(std::vector<std::string>(argv, argv + argc)));
}
