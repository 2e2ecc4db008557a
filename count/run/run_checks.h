// The checks a run makes before it touches anything: its outputs against its inputs and each
// other, the background and the calibration it reads, and once the source is open, whether they
// fit its frames. Each says why on standard error and gives the exit status (2: refused, nothing
// was touched), or 0 to go on. Main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "count/files/output_checks.h"
#include "count/files/summary_json.h"
#include "count/run/dark_calibration.h"
#include "count/run/run_options.h"

// Every file the run may write. The plots' files count where their folder exists already (a
// folder the plots make holds nothing else).
std::vector<NamedPath> FilesWritten(const CountOptions& options);

// The input as a file (empty: a camera or a URI that names none).
std::string InputFile(const CountOptions& options);
// The files the run reads, and standard output's, which no output may write over.
std::vector<NamedPath> FilesRead(const CountOptions& options);

// Before the source is opened: every output path, and the background and calibration read.
int CheckRequest(const CountOptions& options, std::optional<BackgroundRun>& background,
                 std::optional<DarkCalibration>& dark);

// Once the source has set the summary's frame size and source: the calibration is of this frame
// size (a warning where it may be another camera's or made at another threshold than the run's
// `threshold`), the background was measured as this run is.
int CheckAgainstSource(const CountOptions& options, int threshold,
                       const std::optional<DarkCalibration>& dark, const Summary& summary);
