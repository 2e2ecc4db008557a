/*
 * Formats and prints the state of a running measurement, at most once per interval of the chosen
 * style. An update that comes too early returns without touching any state, so the frame rate
 * covers the whole time since the last line shown. Warnings share the same stream: they first
 * clear the live line, and `m_shown` records whether such a line is on screen. Call End when
 * updates are over, so that later output starts on a new line.
 */
#include "count/run/progress.h"

#include <cmath>

#include "count/files/number_text.h"
#include "measure/readout.h"

namespace {

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

std::string ProgressText(const RunProgress& progress, double framesPerSecond) {
    // Rate and σ only: the exact interval is left for the end.
    const double seconds = progress.elapsed;
    const double count = static_cast<double>(progress.impacts);
    std::string text = FormatFixed3(progress.elapsed) + " s  " +
                       CountText(progress.impacts, "impact", "impacts") + "  ";
    text += seconds > 0.0
                ? Fixed(count / seconds, 3) + " ± " + Fixed(std::sqrt(count) / seconds, 3) + " Bq"
                : "- Bq";
    text += "  " + Fixed(framesPerSecond, 1) + " fps";
    // Shown even when it is 0; left out only when the number of dropped frames isn't known.
    if (progress.dropped) text += "  " + std::to_string(*progress.dropped) + " dropped";
    return text;
}

// Timing starts here, so the first line waits a full interval.
ProgressReport::ProgressReport(ProgressStyle style, std::FILE* out)
    : m_style(style), m_out(out), m_last(Clock::now()) {}

void ProgressReport::Update(const RunProgress& progress) {
    if (m_style == ProgressStyle::None) return;
    const auto now = Clock::now();
    const auto every = m_style == ProgressStyle::Terminal ? std::chrono::milliseconds(250)
                                                          : std::chrono::milliseconds(10000);
    // Returning early also keeps `seconds` below from being zero.
    if (now - m_last < every) return;
    const double seconds = std::chrono::duration<double>(now - m_last).count();
    // Frames since the last line shown, not since the last call: 8 frames in 0.25 s give 32.0 fps.
    const double fps = static_cast<double>(progress.frames - m_lastFrames) / seconds;
    m_last = now;
    m_lastFrames = progress.frames;
    const std::string text = ProgressText(progress, fps);
    // The carriage return goes back to the start of the line, and the escape sequence clears what
    // a longer earlier text left behind it.
    if (m_style == ProgressStyle::Terminal)
        std::fprintf(m_out, "\r%s\033[K", text.c_str());
    else
        std::fprintf(m_out, "%s\n", text.c_str());
    std::fflush(m_out);
    m_shown = true;
}

void ProgressReport::Update(CountRun& run) {
    // Taken before the style is looked at, so warnings appear even where progress is off.
    for (const std::string& line : run.TakeWarnings()) Warn(line);
    Update(run.Progress());
}

void ProgressReport::Warn(const std::string& line) {
    // Over the progress line, which the next update writes again below it.
    if (m_style == ProgressStyle::Terminal && m_shown) std::fputs("\r\033[K", m_out);
    std::fprintf(m_out, "quorvel-count: %s\n", line.c_str());
    std::fflush(m_out);
    m_shown = false;
}

// Clearing `m_shown` makes a second call harmless: it adds no second line break.
void ProgressReport::End() {
    if (m_style == ProgressStyle::Terminal && m_shown) std::fputc('\n', m_out);
    m_shown = false;
}
