// The live progress on standard error: one line rewritten in place on a terminal, a plain line
// every few seconds otherwise (a log file), or nothing. Main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "count/run/count_run.h"

enum class ProgressStyle { None, Terminal, Lines };

// "12.345 s  67 impacts  5.43 ± 0.66 Bq  30.0 fps  0 dropped"
std::string ProgressText(const RunProgress& progress, double framesPerSecond);

class ProgressReport {
public:
    ProgressReport(ProgressStyle style, std::FILE* out);
    // Shown when its turn has come (a few times a second on a terminal).
    void Update(const RunProgress& progress);
    // The run's warnings at once, each on a line of its own (whatever the style), then its
    // progress.
    void Update(CountRun& run);
    void Warn(const std::string& line);
    // Ends the terminal line.
    void End();

private:
    using Clock = std::chrono::steady_clock;
    ProgressStyle m_style;
    std::FILE* m_out;
    Clock::time_point m_last;
    std::int64_t m_lastFrames = 0;
    bool m_shown = false;
};
