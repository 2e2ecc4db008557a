// The three readout texts and the automatic-stop test, as plain functions of the measurement's
// numbers, so that the program and the headless counter form them with the same code.
#pragma once

#include <cstdint>
#include <string>

struct Readout {
    std::string impacts;   // impact count, plain decimal
    std::string time;      // elapsed seconds, three decimals
    std::string activity;  // impacts per second, three decimals
};

// A readout number: fixed, three decimals, "." as decimal point whatever the locale.
std::string FormatFixed3(float value);

Readout FormatReadout(std::int32_t impactCount, float elapsedSeconds);

// True when a running measurement with a non-zero duration has passed it (strictly).
bool AutoStopDue(bool running, float durationSeconds, float elapsedSeconds);
