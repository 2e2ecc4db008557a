/*
 * Keeps one settings object for the whole program, default-built on first use and replaced whole
 * by the setter.
 */
#include "measure/program_faint_analysis.h"

#include <utility>

namespace {

ProgramFaintAnalysis& Analysis() {
    static ProgramFaintAnalysis analysis;
    return analysis;
}

}  // namespace

void SetProgramFaintAnalysis(ProgramFaintAnalysis analysis) { Analysis() = std::move(analysis); }

const ProgramFaintAnalysis& GetProgramFaintAnalysis() { return Analysis(); }
