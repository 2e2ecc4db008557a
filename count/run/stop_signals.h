// Ctrl-C, SIGTERM and SIGHUP (the terminal closed) end a measurement cleanly: they are blocked
// in every thread (call WatchStopSignals before any other thread starts) and taken by a thread
// of their own. While a StopWait waits, the first one stops the measurement; before a
// measurement (the run still being set up) one ends the program at once, and after the first,
// or once the measurement has ended, a second one does: the usual way, but without leaving the
// temporary file of a result being written.
// Standard error or an output that is a pipe whose reader has gone fails its writes instead of
// ending the program (SIGPIPE is ignored), so that the other files are still written.
#pragma once

#include <atomic>

void WatchStopSignals();

// The main thread's wait for a stop signal or for news from another thread (a frame read, the
// end of a stream, a run that is done): it sleeps until one comes, so that each is seen at once.
// One at a time: the measurement's, from its start to its end.
class StopWait {
public:
    StopWait();
    ~StopWait();
    StopWait(const StopWait&) = delete;
    StopWait& operator=(const StopWait&) = delete;

    // Any thread: ends the current or the next Wait early. Never blocks.
    void Wake() const;

    // Main thread. Waits up to `milliseconds` (0: just looks) for a stop signal or a Wake; true
    // once a stop signal has come.
    bool Wait(int milliseconds);

    // The signal watch's thread: a stop signal came.
    void Stop();

private:
    int m_wake = -1;  // eventfd
    std::atomic<bool> m_stopped{false};
};
