// The CSV files of a measurement, written as it goes so that a long run that is cut off still
// leaves what it measured: the events (one row per counted impact) and the intervals.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "count/intervals.h"

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr && file != stdin && file != stdout) std::fclose(file);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file for writing; on failure sets `error` to a message naming it.
File OpenForWriting(const std::string& path, std::string& error);

// A CSV file written row by row; remembers the first write error.
class CsvFile {
public:
    CsvFile() = default;
    CsvFile(File file, std::string path) : m_file(std::move(file)), m_path(std::move(path)) {}
    explicit operator bool() const { return m_file != nullptr; }
    void Line(const std::string& text);
    // Flushes; false with `error` set when anything failed to be written.
    bool Close(std::string& error);

protected:
    File m_file;
    std::string m_path;
    bool m_failed = false;
};

// "frame,time,x,y,utc"; time is the readout's three-decimal elapsed time, utc the frame's date
// and time (UtcText).
class EventsCsv : public CsvFile {
public:
    using CsvFile::CsvFile;
    void Header() { Line("frame,time,x,y,utc"); }
    void Event(std::int64_t frame, const std::string& time, std::int32_t x, std::int32_t y,
               const std::string& utc);
};

// "start,end,frames,impacts,rate,rate_sigma,utc"; rate and σ empty for an interval of no length;
// utc is the date and time of the interval's start.
class IntervalsCsv : public CsvFile {
public:
    using CsvFile::CsvFile;
    void Header() { Line("start,end,frames,impacts,rate,rate_sigma,utc"); }
    void Row(const IntervalRow& row, const std::string& utc);
    // Each row is flushed: a run that is killed keeps every completed interval.
};
