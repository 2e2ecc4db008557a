// Ctrl-C and SIGTERM end a measurement cleanly: both are blocked in every thread (call this before
// any thread starts) and the main thread picks them up when it looks. After the first one they
// act as usual again, so a second one ends a stop that hangs.
#pragma once

void BlockStopSignals();

// Waits up to `milliseconds` (0: just looks) for SIGINT or SIGTERM; true when one came.
bool StopSignalArrived(int milliseconds);
