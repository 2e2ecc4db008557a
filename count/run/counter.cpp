#include "count/run/counter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "count/files/atomic_file.h"
#include "count/files/impact_crops.h"
#include "count/files/number_text.h"
#include "count/files/outputs.h"
#include "count/files/run_id.h"
#include "count/plots/plot_module.h"
#include "count/run/count_run.h"
#include "count/run/dark_calibration.h"
#include "count/run/exit_status.h"
#include "count/run/made_calibration.h"
#include "count/run/progress.h"
#include "count/run/readout_print.h"
#include "count/run/run_checks.h"
#include "count/run/stop_signals.h"

namespace {

AnalysisConfig ConfigOf(const CountOptions& options, const ResolvedAnalysis& analysis,
                        std::optional<DarkCalibration>& dark) {
    AnalysisConfig config;
    config.threshold = analysis.threshold;
    config.mergeDistance = analysis.mergeDistance;
    if (analysis.growth) {
        config.growth = GrowthSettingsOf(analysis);
        config.localLevel = analysis.darkLevel == "local";
        if (analysis.darkLevel == "calibrated")
            config.darkLevels =
                std::make_shared<const std::vector<std::uint16_t>>(std::move(dark->levels));
    }
    config.maxBrightFraction = analysis.maxBrightFraction;
    // The faint analysis over the calibration's levels leaves its noisy pixels out too.
    if (dark)
        config.darkMask = analysis.growth && analysis.darkLevel == "calibrated" ? dark->FaintMask()
                                                                                : dark->Mask();
    config.watchHotPixels = !dark && options.calibratePath.empty();
    config.calibrate = !options.calibratePath.empty();
    return config;
}

// The run as the source and the options make it, in `run`; false, said on standard error, when
// its maps don't fit in memory.
bool MakeRun(const CountOptions& options, const ResolvedAnalysis& analysis,
             std::optional<DarkCalibration>& dark, const Summary& summary, double framePeriod,
             Outputs& outputs, std::optional<CountRun>& run) {
    try {
        run.emplace(summary.width, summary.height, options.seconds, framePeriod, outputs.Events(),
                    outputs.Intervals(), options.every);
        run->Configure(ConfigOf(options, analysis, dark));
    } catch (const std::bad_alloc&) {
        run.reset();
        Fail("no memory for the impact map of a " + std::to_string(summary.width) + "x" +
             std::to_string(summary.height) + " frame");
        return false;
    }
    return true;
}

// The measurement: from its start to its end the first stop signal stops it; while its files
// are written, a second one ends the program. The exit status of the source.
int Measure(const CountOptions& options, ChosenSource& source, CountRun& run, Summary& summary) {
    const ProgressStyle style = options.quiet             ? ProgressStyle::None
                                : ::isatty(STDERR_FILENO) ? ProgressStyle::Terminal
                                                          : ProgressStyle::Lines;
    ProgressReport progress(style, stderr);
    int status = 0;
    {
        StopWait stops;
        status = source.Run(run, progress, stops, summary.end);
        run.WakeOnEnd(nullptr);
    }
    for (const std::string& line : run.TakeWarnings()) progress.Warn(line);
    progress.End();
    run.Finish();
    return status;
}

void FillSummary(const CountOptions& options, const std::optional<DarkCalibration>& dark,
                 const CountRun& run, Summary& summary) {
    summary.frames = run.Frames();
    summary.framesRejected = run.Rejected();
    summary.framesDropped = options.source == SourceKind::Raw ? std::nullopt : run.Dropped();
    summary.impacts = run.Impacts();
    summary.liveTime = run.Elapsed();
    summary.start = run.ClockStart();
    summary.framesTooBright = run.TooBright();
    summary.observedTime = run.ObservedTime();
    if (dark)
        summary.calibration = Summary::Calibration{options.darkPath, dark->source, dark->createdUtc,
                                                   dark->MaskedPixels()};
    if (!dark && options.calibratePath.empty()) {
        summary.persistentPixels.emplace();
        for (std::int32_t p : run.HotPixels())
            summary.persistentPixels->emplace_back(p % summary.width, p / summary.width);
    }
}

// False, said on standard error, when the plot module can't be found or a plot can't be written.
bool WritePlots(const CountOptions& options, CountRun& run, const Summary& summary) {
    std::error_code gone;
    if (!std::filesystem::is_directory(options.plotsDir, gone)) {
        Fail("cannot write the plots into " + options.plotsDir +
             ": the folder is gone (made as the run started)");
        return false;
    }
    std::string error;
    const std::string module = PlotModulePath(error);
    if (module.empty() || !WritePlotsWithModule(module, options.plotsDir,
                                                run.TakePlotData(summary.source), summary, error)) {
        Fail(error);
        return false;
    }
    return true;
}

}  // namespace

int RunCounter(const CountOptions& options, const std::string& commandLine,
               const std::string& version, const CaptureBackend& backend, RunStation* station) {
    std::optional<BackgroundRun> background;
    std::optional<DarkCalibration> dark;
    if (const int refused = CheckRequest(options, background, dark)) return refused;
    std::string error;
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
    if (analysis.growth)
        AddFaintAnalysisSettings(
            {analysis.grow, analysis.connectivity, analysis.darkLevel, analysis.joinDistance},
            summary.settings);
    summary.version = version;
    summary.commandLine = commandLine;
    summary.station = options.station;
    summary.runId = NewRunId(UtcNow());
    if (station != nullptr) {
        std::vector<NamedPath> runFiles = FilesWritten(options);
        for (NamedPath& read : FilesRead(options)) runFiles.push_back(std::move(read));
        if (!station->Open(summary.runId, summary.settings, runFiles, error)) return Refuse(error);
    }

    // Declared before the run, so that the source stops only once the run is gone.
    ChosenSource source;
    if (const int failed = source.Open(options, backend, summary)) return failed;
    const double framePeriod = source.FramePeriod();
    if (options.source != SourceKind::Raw &&
        !CheckIntervalLength(options.every, framePeriod, error))
        return Refuse(error);
    if (framePeriod > 0.0) summary.frameRate = 1.0 / framePeriod;
    // The threshold a calibration proposes for the faint analysis is over each pixel's level, not
    // the one its mask was found at: no reason to warn of a change.
    const bool proposed = proposal.threshold && analysis.threshold == *proposal.threshold;
    if (const int refused = CheckAgainstSource(
            options, proposed ? dark->threshold : analysis.threshold, dark, summary))
        return refused;

    CropWriter crops;
    if (!options.cropsDir.empty() && !crops.Open(options.cropsDir, error)) return Refuse(error);
    // What a run that was cut off in its writes left beside its files goes.
    for (const NamedPath& file : FilesWritten(options)) RemoveStaleTemporaryFiles(file.path);
    Outputs outputs;
    const OutputPaths paths{options.eventsPath, options.intervalsPath, options.summaryPath,
                            options.mapPath,    options.countMapPath,  options.station};
    if (!outputs.Open(paths, error)) return Fail(error);
    // Made as the run starts, as the other outputs' files are: a folder gone by the end (removed
    // with the run's other outputs) is then an error, not made again for the plots alone.
    if (!options.plotsDir.empty()) {
        std::error_code made;
        std::filesystem::create_directories(options.plotsDir, made);
        if (made) return Fail("cannot make the folder " + options.plotsDir + ": " + made.message());
    }
    std::optional<CountRun> run;
    if (!MakeRun(options, analysis, dark, summary, framePeriod, outputs, run)) return 1;
    if (const std::optional<RecordingOrigin> origin = source.TakeOrigin()) {
        if (origin->start) run->SetClockStart(*origin->start);
        run->SetTimeOffset(origin->firstSampleMicros);
    }
    if (!options.plotsDir.empty()) {
        run->KeepPlotData(options.every);
        summary.plotsDir = std::filesystem::absolute(options.plotsDir).lexically_normal().string();
    }
    if (!options.cropsDir.empty()) {
        if (source.ReadsAFile()) crops.WaitForDisk();
        run->WriteCropsTo(&crops);
    }
    std::unique_ptr<FrameRecorder> recorder;
    if (!options.recordPath.empty()) {
        recorder = backend.openRecorder(options.recordPath, summary.width, summary.height,
                                        framePeriod, error);
        if (!recorder) return Fail(error);
        // A camera's frames don't wait for the encoder: the recording leaves out what it can't
        // take in time, and says how many.
        if (!source.ReadsAFile()) recorder->KeepUpWithALiveSource();
        run->RecordTo(recorder.get());
    }

    run->SendIntervalsTo(station);
    if (station != nullptr) station->Start([&run](const std::string& line) { run->Report(line); });
    int status = Measure(options, source, *run, summary);
    crops.Finish();
    for (const std::string& line : crops.TakeMessages())
        std::fprintf(stderr, "quorvel-count: %s\n", line.c_str());
    if (crops.Failed()) status = 1;
    if (recorder && !recorder->Finish(error)) status = Fail(error);
    // Only a camera's recording leaves frames out: one from a file holds them all.
    if (recorder && !source.ReadsAFile()) {
        summary.framesNotRecorded = recorder->FramesNotRecorded();
        if (*summary.framesNotRecorded > 0)
            std::fprintf(stderr,
                         "quorvel-count: warning: %s not recorded in %s: the encoder fell "
                         "behind the source (each was counted)\n",
                         CountText(*summary.framesNotRecorded, "frame was", "frames were").c_str(),
                         options.recordPath.c_str());
    }

    FillSummary(options, dark, *run, summary);
    if (analysis.growth) summary.artefacts = run->Artefacts();
    if (!SaveMadeCalibration(*run, options, summary)) status = 1;
    if (!outputs.Finish(summary, run->Map())) status = 1;
    const auto handOver = [&run] {
        for (const std::string& line : run->TakeWarnings())
            std::fprintf(stderr, "quorvel-count: %s\n", line.c_str());
    };
    if (station != nullptr && !station->Finish(summary, handOver)) status = 1;
    if (!options.plotsDir.empty() && !WritePlots(options, *run, summary)) status = 1;
    errno = 0;
    return ReadoutStatus(PrintResults(summary, options.quiet), status);
}
