#include "count/run/run_options.h"

#include <cmath>

#include "count/files/number_text.h"

bool CheckIntervalLength(double every, double framePeriod, std::string& error) {
    if (every == 0.0) return true;
    if (!std::isfinite(every) || every < 0.0) {
        error = "--every must be a positive number of seconds";
        return false;
    }
    if (every < 0.001) {
        error = "--every " + MessageNumberText(every) + " is shorter than a millisecond";
        return false;
    }
    // Rounding of the period itself (1/30 written as 0.0333) is not meant.
    if (framePeriod > 0.0 && every < framePeriod * (1.0 - 1e-9)) {
        error = "--every " + MessageNumberText(every) + " is shorter than one frame (" +
                MessageNumberText(framePeriod) + " s): its intervals would hold no frames";
        return false;
    }
    return true;
}
