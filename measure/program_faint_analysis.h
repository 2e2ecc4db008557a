// The faint analysis the program makes in place of its own (quorvel --faint): set once at
// start-up, before the dialog makes its measurement object, and read by it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "measure/growth_analysis.h"

struct ProgramFaintAnalysis {
    std::optional<GrowthSettings> settings;  // none: the program's own analysis
    // "calibrated": over `levels` (width × height, 1/DarkLevel::kScale grey, frames of that
    // size); "local": over the frame's own level; "none".
    std::string darkLevel = "none";
    DarkLevel::Levels levels;
    std::int32_t width = 0, height = 0;
};

// User-interface thread, before the measurement object exists.
void SetProgramFaintAnalysis(ProgramFaintAnalysis analysis);
const ProgramFaintAnalysis& GetProgramFaintAnalysis();
