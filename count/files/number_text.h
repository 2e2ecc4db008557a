// Numbers as the output files write them: "." as decimal point whatever the locale.
#pragma once

#include <cstdint>
#include <string>

// The shortest text that reads back as the same double; "null" for a value that is not finite.
std::string NumberText(double value);

// A number in a message, as printf's %g writes it: 1/30 is "0.0333333".
std::string MessageNumberText(double value);

// Numbers rounded to what they mean, for the files: a time to the microsecond (sample times are
// kept so), a rate to 6 significant digits (far finer than its Poisson error). Not finite: as
// they are. The texts are the shortest that read back as the rounded value.
double RoundedSeconds(double seconds);
double RoundedRate(double rate);
std::string SecondsText(double seconds);
std::string RateText(double rate);

// A count with its noun: "1 impact", "2 impacts", "0 impacts".
std::string CountText(std::int64_t count, const char* one, const char* many);
