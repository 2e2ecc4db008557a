/*
 * Turns an impact count and an elapsed time into display text, and tests whether a run has
 * outlasted its set duration. Each number gets its own stream, so no formatting state carries over
 * from one to the next.
 */
#include "measure/readout.h"

#include <iomanip>
#include <locale>
#include <sstream>

namespace {

// A fresh stream in the classic locale for each number: "." as decimal point, no grouping,
// whatever the process locale says.
std::ostringstream ClassicStream() {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    return out;
}

}  // namespace

std::string FormatFixed3(float value) {
    std::ostringstream out = ClassicStream();
    out << std::fixed << std::setprecision(3) << static_cast<double>(value);
    return out.str();
}

Readout FormatReadout(std::int32_t impactCount, float elapsedSeconds) {
    Readout readout;
    std::ostringstream impacts = ClassicStream();
    impacts << impactCount;
    readout.impacts = impacts.str();
    readout.time = FormatFixed3(elapsedSeconds);
    // Avoids a division by zero; the text is what FormatFixed3 gives for 0.
    if (elapsedSeconds == 0.0f) {
        readout.activity = "0.000";
    } else {
        // Divided in double and narrowed only for formatting: 7 impacts in 2 s give 3.500.
        const double rate = static_cast<double>(impactCount) / static_cast<double>(elapsedSeconds);
        readout.activity = FormatFixed3(static_cast<float>(rate));
    }
    return readout;
}

bool AutoStopDue(bool running, float durationSeconds, float elapsedSeconds) {
    return running && durationSeconds != 0.0f && durationSeconds < elapsedSeconds;
}
