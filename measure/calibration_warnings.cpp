/*
 * Compares the conditions a dark calibration was made under with those of the run using it, and
 * returns a sentence for each mismatch.
 */
#include "measure/calibration_warnings.h"

// An empty list means that neither test found a mismatch. The tests are independent, so both texts
// can come back, the threshold's first. Source names are compared just when both kinds are
// "device".
std::vector<std::string> CalibrationWarnings(const CalibrationOrigin& calibration, int threshold,
                                             const std::string& sourceKind,
                                             const std::string& source) {
    std::vector<std::string> warnings;
    if (calibration.threshold != threshold)
        warnings.push_back("the dark calibration " + calibration.path +
                           " was made at the threshold " + std::to_string(calibration.threshold) +
                           ", this run uses " + std::to_string(threshold));
    // The faulty pixels are those of one camera: another of the same size has its own.
    if (calibration.sourceKind == "device" && sourceKind == "device" &&
        calibration.source != source)
        warnings.push_back("the dark calibration " + calibration.path + " was made on \"" +
                           calibration.source + "\" (" + calibration.createdUtc +
                           "), this run reads \"" + source +
                           "\": it masks the faulty pixels of that camera");
    return warnings;
}
