// The output files of a measurement. Every path is checked before anything is touched (see
// output_checks.h); the CSV streams are opened as the measurement starts and written as it goes,
// the summary and the maps are written at its end, each atomically (atomic_file.h).
#pragma once

#include <optional>
#include <string>

#include "count/files/csv_writers.h"
#include "count/files/summary_json.h"
#include "count/run/count_run.h"

// Where each output goes; an empty path: not written.
struct OutputPaths {
    std::string events;
    std::string intervals;
    std::string summary;
    std::string map;
    std::string countMap;
    std::string station;  // the name every interval row carries
};

class Outputs {
public:
    // Opens the CSV streams and writes their headers. False with `error` set when a file can't
    // be made.
    bool Open(const OutputPaths& paths, std::string& error);

    EventsCsv* Events() { return m_events ? &m_events : nullptr; }
    IntervalsCsv* Intervals() { return m_intervals ? &m_intervals : nullptr; }

    // Closes the CSV streams and writes the summary and the maps; every failure is reported on
    // standard error with its reason. False when any file failed.
    bool Finish(const Summary& summary, const CountMap& map);

private:
    OutputPaths m_paths;
    EventsCsv m_events;
    IntervalsCsv m_intervals;
};
