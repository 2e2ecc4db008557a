// What is said of a dark calibration that fits the frames but may not be this camera's, in one
// wording for the program and the counter: its mask then holds other pixels than this camera's
// faulty ones.
#pragma once

#include <string>
#include <vector>

// Where a calibration came from, as far as its warnings need it.
struct CalibrationOrigin {
    std::string path;        // the file, as the user named it
    int threshold = 200;     // the one it was made at
    std::string sourceKind;  // "device" when it was made on a camera
    std::string source;      // the camera's name
    std::string createdUtc;
};

// One line each, without a prefix: a calibration made at another threshold than the run's, and
// one made on another camera than the one the run reads (`sourceKind` "device", by its name).
std::vector<std::string> CalibrationWarnings(const CalibrationOrigin& calibration, int threshold,
                                             const std::string& sourceKind,
                                             const std::string& source);
