// Ctrl-C and SIGTERM end a measurement cleanly: both are blocked in every thread (call
// BlockStopSignals before any thread starts) and the main thread picks them up while it waits.
// After the first one a second one ends the program at once, even when the stop itself hangs,
// the usual way, but without leaving the temporary file of a result being written.
#pragma once

void BlockStopSignals();

// The main thread's wait for a stop signal or for news from another thread (a frame read, the
// end of a stream, a run that is done): it sleeps until one comes, so that each is seen at once.
class StopWait {
public:
    StopWait();
    ~StopWait();
    StopWait(const StopWait&) = delete;
    StopWait& operator=(const StopWait&) = delete;

    // Any thread: ends the current or the next Wait early. Never blocks.
    void Wake() const;

    // Main thread. Waits up to `milliseconds` (0: just looks) for a stop signal or a Wake; true
    // when a stop signal came (from then on the signals act as usual).
    bool Wait(int milliseconds);

private:
    int m_signals = -1;  // signalfd of SIGINT and SIGTERM
    int m_wake = -1;     // eventfd
};
