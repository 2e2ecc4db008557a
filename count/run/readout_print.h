// The end of a run on the terminal: the program's readout and, with a background, the net
// activity on standard output; the rate with its interval and the frames not counted on standard
// error.
#pragma once

#include "count/files/summary_json.h"

// False when standard output could not take the readout (a full disk, a closed pipe).
bool PrintResults(const Summary& summary, bool quiet);

// Standard output failing is a failure of the run: the readout is its result.
int ReadoutStatus(bool written, int status);
