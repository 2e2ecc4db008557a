// The dark calibration a run with --calibrate made, written at its end beside the picture of its
// mask. Main thread, once the run is finished.
#pragma once

#include <string>

#include "count/files/summary_json.h"
#include "count/run/count_run.h"
#include "count/run/run_options.h"

// The picture of a calibration's mask beside it: dark.json gives dark-mask.png.
std::string MaskImagePath(const std::string& calibration);

// Writes the calibration `run` made (if it made one), each file whole or not at all, and says on
// standard error what it found. False, said there, when the run saw no frame (an earlier
// calibration stays) or a file can't be written.
bool SaveMadeCalibration(const CountRun& run, const CountOptions& options, const Summary& summary);
