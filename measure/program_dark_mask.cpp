/*
 * Keeps the one process-wide mask in a function-local static, built empty on first use.
 */
#include "measure/program_dark_mask.h"

#include <utility>

namespace {

ProgramDarkMask& Mask() {
    static ProgramDarkMask mask;
    return mask;
}

}  // namespace

void SetProgramDarkMask(ProgramDarkMask mask) { Mask() = std::move(mask); }

const ProgramDarkMask& GetProgramDarkMask() { return Mask(); }
