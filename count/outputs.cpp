/*
 * Opens the requested output files up front and completes them at the end of a run. The CSV files
 * are handed to their writers, which get their headers at once; the summary and map files stay
 * open and empty until Finish fills them. A null file stands for an output that was not asked for.
 */
#include "count/outputs.h"

#include "count/png_writer.h"

namespace {

// An empty path succeeds and leaves `file` as it was, so a null file later means nothing to write.
bool OpenIfAsked(const std::string& path, File& file, std::string& error) {
    if (path.empty()) return true;
    file = OpenForWriting(path, error);
    return file != nullptr;
}

void Report(const std::string& message) {
    std::fprintf(stderr, "quorvel-count: %s\n", message.c_str());
}

// Closes the file, reporting a failure of either the writing or the closing.
bool Close(File& file, const std::string& path, bool written) {
    if (!file) return true;
    // Closing is tried even after a failed write, and its result counts because buffered data may
    // reach the disk only now. release() gives up ownership, so the file isn't closed twice.
    const bool closed = std::fclose(file.release()) == 0;
    if (written && closed) return true;
    Report("cannot write " + path);
    return false;
}

}  // namespace

bool Outputs::Open(const OutputPaths& paths, std::string& error) {
    // Held locally until every path has opened, so that no header is written when a later path
    // fails.
    File events, intervals;
    if (!OpenIfAsked(paths.events, events, error) ||
        !OpenIfAsked(paths.intervals, intervals, error) ||
        !OpenIfAsked(paths.summary, m_summary, error) || !OpenIfAsked(paths.map, m_map, error) ||
        !OpenIfAsked(paths.countMap, m_countMap, error))
        return false;
    if (events) {
        m_events = EventsCsv(std::move(events), paths.events);
        m_events.Header();
    }
    if (intervals) {
        m_intervals = IntervalsCsv(std::move(intervals), paths.intervals);
        m_intervals.Header();
    }
    m_summaryPath = paths.summary;
    m_mapPath = paths.map;
    m_countMapPath = paths.countMap;
    return true;
}

bool Outputs::Finish(const Summary& summary, const CountMap& map) {
    bool ok = true;
    std::string error;
    if (!m_events.Close(error)) {
        Report(error);
        ok = false;
    }
    if (!m_intervals.Close(error)) {
        Report(error);
        ok = false;
    }
    if (m_summary) {
        const std::string text = SummaryJson(summary);
        const bool written =
            std::fwrite(text.data(), 1, text.size(), m_summary.get()) == text.size();
        // Close stands left of the && so that it still runs after an earlier output has failed.
        ok = Close(m_summary, m_summaryPath, written) && ok;
    }
    // A measurement without a frame size (nothing opened) has no map to draw.
    const bool haveMap = map.width > 0 && map.height > 0;
    // Without a frame size `written` is false: the file is closed, but reported and counted as
    // failed.
    if (m_map) {
        const bool written =
            haveMap && WriteGreyPng(m_map.get(), map.width, map.height, HitImage(map));
        ok = Close(m_map, m_mapPath, written) && ok;
    }
    if (m_countMap) {
        const bool written =
            haveMap && WriteGreyPng(m_countMap.get(), map.width, map.height, CountImage(map));
        ok = Close(m_countMap, m_countMapPath, written) && ok;
    }
    return ok;
}
