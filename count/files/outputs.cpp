/*
 * Opens the row-by-row CSV files at the start of a measurement and writes the summary and the map
 * images at its end. Open stops at the first failure and hands it back, whereas Finish reports
 * each failure on standard error, goes on to the next output and returns false if one failed.
 */
#include "count/files/outputs.h"

#include <cstdio>

#include "count/files/atomic_file.h"
#include "count/files/png_writer.h"

namespace {

void Report(const std::string& message) {
    std::fprintf(stderr, "quorvel-count: %s\n", message.c_str());
}

// Hands `ok` back so that a result can be reported and combined in one expression.
bool Reported(bool ok, const std::string& error) {
    if (!ok) Report(error);
    return ok;
}

}  // namespace

bool Outputs::Open(const OutputPaths& paths, std::string& error) {
    m_paths = paths;
    if (!paths.events.empty()) {
        if (!m_events.Open(paths.events, error)) return false;
        m_events.Header();
    }
    if (!paths.intervals.empty()) {
        if (!m_intervals.Open(paths.intervals, error)) return false;
        m_intervals.SetStation(paths.station);
        m_intervals.Header();
    }
    return true;
}

bool Outputs::Finish(const Summary& summary, const CountMap& map) {
    bool ok = true;
    std::string error;
    // The call stands left of && so that it still runs after an earlier failure; the other way
    // round, `ok` being false would skip the Close.
    ok = Reported(m_events.Close(error), error) && ok;
    ok = Reported(m_intervals.Close(error), error) && ok;
    if (!m_paths.summary.empty())
        ok = Reported(WriteFileAtomically(m_paths.summary, SummaryJson(summary), error), error) &&
             ok;
    // A measurement without a frame size (nothing opened) has no map to draw.
    const bool haveMap = map.width > 0 && map.height > 0;
    for (const auto& [path, counts] :
         {std::pair{&m_paths.map, false}, std::pair{&m_paths.countMap, true}}) {
        if (path->empty()) continue;
        if (!haveMap) {
            Report("cannot write " + *path + ": no frame came, so the map has no size");
            ok = false;
            continue;
        }
        const bool written = WriteFileAtomically(
            *path,
            [&](std::FILE* file) {
                return counts ? WriteGreyPng(file, map.width, map.height, CountImage(map))
                              : WriteGreyPng(file, map.width, map.height, HitImage(map));
            },
            error);
        ok = Reported(written, error) && ok;
        // Only a warning: the image was written, so `ok` is left alone.
        if (written && counts && map.saturated)
            Report("in " + *path + " a pixel counted more than 65535 times holds 65535");
    }
    return ok;
}
