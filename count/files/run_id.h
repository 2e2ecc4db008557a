// A run's own name, in its summary and in every row and message of a station: its start on the
// UTC clock and 32 random bits, "20270103T180012Z-1a2b3c4d". Any thread.
#pragma once

#include <string>

#include "count/files/utc_time.h"

std::string NewRunId(UtcTime now);
