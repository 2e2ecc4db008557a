// Numbers as the output files write them: "." as decimal point whatever the locale.
#pragma once

#include <string>

// The shortest text that reads back as the same double; "null" for a value that is not finite.
std::string NumberText(double value);

// A number in a message, as printf's %g writes it: 1/30 is "0.0333333".
std::string MessageNumberText(double value);
