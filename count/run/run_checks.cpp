/*
 * Refuses a run whose files would collide or whose inputs don't fit it. CheckRequest works from
 * the options alone: it compares the lists from FilesWritten and FilesRead, then loads the
 * background and the calibration into the caller's optionals. CheckAgainstSource comes second,
 * because it needs the frame size and source that the opened source puts in the summary. Both stop
 * at the first problem, and a result other than 0 means the run must not go on.
 */
#include "count/run/run_checks.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "count/files/output_checks.h"
#include "count/plots/plot_data.h"
#include "count/run/exit_status.h"
#include "count/run/made_calibration.h"
#include "measure/calibration_warnings.h"

std::vector<NamedPath> FilesWritten(const CountOptions& options) {
    // Outputs not asked for stay in the list with an empty path. The mask's path needs its own
    // test for that: MaskImagePath of an empty string would give "-mask.png", a file nobody asked
    // for.
    std::vector<NamedPath> outputs{
        {"--events", options.eventsPath, true},
        {"--intervals", options.intervalsPath, true},
        {"--summary", options.summaryPath},
        {"--map", options.mapPath},
        {"--count-map", options.countMapPath},
        {"--record", options.recordPath, true},
        {"--calibrate", options.calibratePath},
        {"--calibrate",
         options.calibratePath.empty() ? std::string() : MaskImagePath(options.calibratePath)}};
    // The level pictures are listed whether or not the calibration will turn out to hold levels,
    // which isn't known yet.
    if (!options.calibratePath.empty()) {
        const LevelImages levels = LevelImagePaths(options.calibratePath);
        outputs.push_back({"--calibrate", levels.level});
        outputs.push_back({"--calibrate", levels.noise});
    }
    // With an error code, is_directory returns false instead of throwing when the folder can't be
    // examined.
    std::error_code error;
    if (!options.plotsDir.empty() && std::filesystem::is_directory(options.plotsDir, error)) {
        const std::string folder = options.plotsDir + "/";
        // Each plot name stands for two files, one per extension; the pages already carry their
        // full names.
        for (const char* name : kPlotNames)
            for (const char* extension : {".png", ".svg"})
                outputs.push_back({"--plots", folder + name + extension});
        for (const char* page : kPlotPages) outputs.push_back({"--plots", folder + page});
    }
    return outputs;
}

// Raw input is passed on as given, including "-" for standard input. A device has no file, so it
// gives an empty string.
std::string InputFile(const CountOptions& options) {
    return options.source == SourceKind::Raw   ? options.input
           : options.source == SourceKind::Uri ? LocalFileOfUri(options.input)
                                               : std::string();
}

std::vector<NamedPath> FilesRead(const CountOptions& options) {
    return {{"the input", InputFile(options)},
            {"the background summary", options.backgroundPath},
            {"the calibration", options.darkPath},
            {"standard output, where the readout goes", kStandardOutput}};
}

// The order matters: the path checks come before either input is read, so a clash is reported
// first. The optionals are filled before their files are read, so after a refusal they may hold
// incomplete values; go by the returned status, not by whether they are set.
int CheckRequest(const CountOptions& options, std::optional<BackgroundRun>& background,
                 std::optional<DarkCalibration>& dark) {
    std::string error;
    if (!CheckOutputFolder({"--plots", options.plotsDir}, error)) return Refuse(error);
    if (!CheckOutputFolder({"--crops", options.cropsDir}, error)) return Refuse(error);
    if (!CheckOutputPaths(FilesWritten(options), FilesRead(options), error)) return Refuse(error);
    if (!options.backgroundPath.empty()) {
        background.emplace();
        if (!ReadBackgroundSummary(options.backgroundPath, *background, error))
            return Refuse(error);
        // The background's plots are shown beside this run's: written over, they would be lost.
        struct stat mine {
        }, theirs{};
        // Compares device and inode numbers instead of the text, so "plots", "./plots" and a
        // symbolic link to it count as the same folder. Inode numbers are unique only within one
        // file system, hence both tests. If either stat fails, for example because the folder
        // doesn't exist yet, there is nothing to protect and the check passes.
        if (!options.plotsDir.empty() && !background->plotsDir.empty() &&
            ::stat(options.plotsDir.c_str(), &mine) == 0 &&
            ::stat(background->plotsDir.c_str(), &theirs) == 0 && mine.st_dev == theirs.st_dev &&
            mine.st_ino == theirs.st_ino)
            return Refuse("--plots " + options.plotsDir + " holds the plots of the background " +
                          options.backgroundPath + "; give this run's plots a folder of their own");
    }
    if (!options.darkPath.empty()) {
        dark.emplace();
        if (!ReadDarkCalibration(options.darkPath, *dark, error)) return Refuse(error);
    }
    return 0;
}

int CheckAgainstSource(const CountOptions& options, int threshold,
                       const std::optional<DarkCalibration>& dark, const Summary& summary) {
    // Width and height must both match: a calibration belongs to pixel positions, so one made at
    // 1920x1080 can't be used on 1280x720 frames.
    if (dark && (dark->width != summary.width || dark->height != summary.height)) {
        std::fprintf(stderr,
                     "quorvel-count: the calibration %s was made at %dx%d, this source gives "
                     "%dx%d; make a calibration at this frame size\n",
                     options.darkPath.c_str(), dark->width, dark->height, summary.width,
                     summary.height);
        return 2;
    }
    // Differences in origin or threshold only warn; the run goes on.
    if (dark) {
        const CalibrationOrigin origin{options.darkPath, dark->threshold, dark->sourceKind,
                                       dark->source, dark->createdUtc};
        for (const std::string& line :
             CalibrationWarnings(origin, threshold, summary.sourceKind, summary.source))
            std::fprintf(stderr, "quorvel-count: warning: %s\n", line.c_str());
    }
    std::string error;
    // Skipped without a background. BackgroundMatches supplies the reason printed here.
    if (summary.background && !BackgroundMatches(*summary.background, summary, error)) {
        std::fprintf(stderr, "quorvel-count: %s\n", error.c_str());
        return 2;
    }
    return 0;
}
