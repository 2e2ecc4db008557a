// The output files of a measurement, opened before it starts (so that a path that can't be written
// fails at once, not after hours) and written at its end.
#pragma once

#include <optional>
#include <string>

#include "count/count_run.h"
#include "count/csv_writers.h"
#include "count/summary_json.h"

// Where each output goes; an empty path: not written.
struct OutputPaths {
    std::string events;
    std::string intervals;
    std::string summary;
    std::string map;
    std::string countMap;
};

class Outputs {
public:
    // False with `error` set when a file can't be opened for writing.
    bool Open(const OutputPaths& paths, std::string& error);

    EventsCsv* Events() { return m_events ? &m_events : nullptr; }
    IntervalsCsv* Intervals() { return m_intervals ? &m_intervals : nullptr; }

    // Closes the CSV files and writes the summary and the maps; every failure is reported on
    // standard error. False when any file failed.
    bool Finish(const Summary& summary, const CountMap& map);

private:
    std::string m_summaryPath, m_mapPath, m_countMapPath;
    EventsCsv m_events;
    IntervalsCsv m_intervals;
    File m_summary, m_map, m_countMap;
};
