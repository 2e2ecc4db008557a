// Numbers as the output files write them: "." as decimal point whatever the locale.
#pragma once

#include <string>

// The shortest text that reads back as the same double; "null" for a value that is not finite.
std::string NumberText(double value);
