// One run of the headless counter from its options to its exit status: the checks, the source,
// the measurement, the files and the readout. The counter's main parses the options and chooses
// the capture backend; everything else is here. Main thread.
#pragma once

#include <string>

#include "count/run/run_options.h"
#include "count/run/run_station.h"
#include "count/sources/chosen_source.h"

// `commandLine` and `version` go into the summary; `station` (may be null) gets the intervals
// and the summary too. Exit status: 0, 1 (a failure, said on standard error, after whatever was
// measured is written) or 2 (refused, nothing touched).
int RunCounter(const CountOptions& options, const std::string& commandLine,
               const std::string& version, const CaptureBackend& backend,
               RunStation* station = nullptr);
