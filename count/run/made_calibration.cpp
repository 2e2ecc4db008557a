/*
 * Turns the calibration held by a finished run into files: the level pictures if it has levels,
 * then the JSON that names them, then a black and white picture of its mask. It works on a local
 * copy, because the source, the time and the picture names are added before writing. The writes
 * form one chain that stops at the first failure, and nothing here removes the files written
 * before it. Progress and trouble go to standard error, and the result tells the caller whether
 * the run's output is complete.
 */
#include "count/run/made_calibration.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "count/files/atomic_file.h"
#include "count/files/number_text.h"
#include "count/files/png_writer.h"
#include "count/files/utc_time.h"
#include "count/run/dark_calibration.h"

std::string MaskImagePath(const std::string& calibration) {
    // The length test comes first so that size() - 5 can't wrap below zero on a short name. A bare
    // ".json" is not longer than five characters, so it counts as having no ending and gives
    // ".json-mask.png"; "dark.cal" gives "dark.cal-mask.png".
    const bool json =
        calibration.size() > 5 && calibration.compare(calibration.size() - 5, 5, ".json") == 0;
    return (json ? calibration.substr(0, calibration.size() - 5) : calibration) + "-mask.png";
}

bool SaveMadeCalibration(const CountRun& run, const CountOptions& options, const Summary& summary) {
    const std::optional<DarkCalibration> calibration = run.Calibration();
    // A run without a calibration counts as success, so this can be called after such a run too.
    if (!calibration) return true;
    if (calibration->frames == 0) {
        // A run that saw nothing (an empty file, a camera that sent no frame) has found no
        // faulty pixel: an earlier calibration stays.
        std::fprintf(stderr,
                     "quorvel-count: no frame was analysed, so no calibration was made (%s "
                     "is left as it was)\n",
                     options.calibratePath.c_str());
        return false;
    }
    DarkCalibration made = *calibration;
    made.sourceKind = summary.sourceKind;
    made.source = summary.source;
    made.createdUtc = UtcText(UtcNow());
    const std::string image = MaskImagePath(options.calibratePath);
    const std::vector<std::uint8_t> mask = made.Mask();
    std::vector<std::uint8_t> white(mask.size());
    // Stretched to the full grey range: a mask value of 1 would look black in an 8-bit picture.
    for (std::size_t i = 0; i < mask.size(); ++i) white[i] = mask[i] ? 255 : 0;
    // Only a warning: the short calibration is still written below.
    if (made.frames < 3)
        std::fprintf(stderr,
                     "quorvel-count: warning: a dark run of %s cannot tell a stuck pixel from an "
                     "impact; calibrate over 3 frames or more\n",
                     CountText(made.frames, "frame", "frames").c_str());
    std::string error;
    // The levels' pictures before the file that names them.
    const LevelImages levelImages = LevelImagePaths(options.calibratePath);
    // Sets the picture names on `made` as well as writing the pictures, so it must run before
    // DarkCalibrationJson(made). Only the file names are stored, without their folder. A
    // calibration without levels writes no pictures and counts as success.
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
    // The || operators fix the order: levels, JSON, mask. After a failure the later writes are not
    // tried, and `error` holds the text of the one that failed.
    if (!writeLevels() ||
        !WriteFileAtomically(options.calibratePath, DarkCalibrationJson(made), error) ||
        !WriteFileAtomically(
            image,
            [&](std::FILE* file) { return WriteGreyPng(file, made.width, made.height, white); },
            error)) {
        std::fprintf(stderr, "quorvel-count: %s\n", error.c_str());
        return false;
    }
    // --quiet silences this report and the proposal below, but not the warning or the errors
    // above.
    if (!options.quiet)
        std::fprintf(
            stderr, "quorvel-count: calibration %s: %s, %s, %s in %s (mask: %s)\n",
            options.calibratePath.c_str(),
            CountText(static_cast<std::int64_t>(made.pixels.size()), "faulty pixel",
                      "faulty pixels")
                .c_str(),
            CountText(static_cast<std::int64_t>(made.rows.size()), "row", "rows").c_str(),
            CountText(static_cast<std::int64_t>(made.columns.size()), "column", "columns").c_str(),
            CountText(made.frames, "frame", "frames").c_str(), image.c_str());
    if (!options.quiet && made.proposal)
        std::fprintf(stderr,
                     "quorvel-count: proposed for --faint over each pixel's dark level: "
                     "--threshold %d --grow-threshold %d (%.2g false impacts a frame); --dark %s "
                     "applies them\n",
                     made.proposal->threshold, made.proposal->grow,
                     made.proposal->falseImpactsPerFrame, options.calibratePath.c_str());
    return true;
}
