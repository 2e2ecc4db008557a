// The CSV files of a measurement, written as it goes so that a long run that is cut off still
// leaves what it measured: the events (one row per counted impact) and the intervals. Rows go out
// whole: they are gathered and written in one piece at least once a second (and at every
// interval's end), so a file never ends inside a row and a kill loses at most the last second.
// Threads: rows come from the frame thread, FlushIfDue from the main thread; a file's own lock
// keeps them apart.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "count/files/atomic_file.h"
#include "count/statistics/intervals.h"
#include "measure/impact_records.h"

// A CSV file written row by row; remembers the first write error and its reason. An earlier file
// of its name stays as it was until the measurement has its first frame: a run that is killed
// before it, or refused, loses nothing.
class CsvFile {
public:
    CsvFile() = default;
    ~CsvFile();
    CsvFile(const CsvFile&) = delete;
    CsvFile& operator=(const CsvFile&) = delete;

    // Makes the file that takes the place of `path` at Publish (an existing device or FIFO is
    // written as it is, at once). False with `error` set, naming it and the reason.
    bool Open(const std::string& path, std::string& error);
    explicit operator bool() const { return m_fd >= 0; }
    // Puts the file written so far in the place of the earlier one, which stays until then: at
    // the measurement's first frame, or at Close. A failure is the file's first error.
    void Publish();

    // One row without its line end.
    void Line(const std::string& text);
    // Writes what is gathered when a second has passed since the last write.
    void FlushIfDue();
    void Flush();
    // True once a write failed; `Error` then names the file and the reason.
    bool Failed() const;
    std::string Error() const;
    // Flushes and closes; false with `error` set when anything failed to be written.
    bool Close(std::string& error);

protected:
    using Clock = std::chrono::steady_clock;
    void AppendLocked(const std::string& row);
    void FlushLocked();
    // Where the write of the pending rows from `from` on ends.
    std::size_t PieceEnd(std::size_t from) const;

    void PublishLocked();

    mutable std::mutex m_mutex;
    std::unique_ptr<ReplacementFile> m_replacement;  // null for a device or FIFO
    int m_fd = -1;
    std::string m_path;
    std::string m_pending;  // whole rows not yet written
    off_t m_written = 0;    // bytes of whole rows in the file
    Clock::time_point m_lastFlush;
    int m_errno = 0;      // of the first failed write
    std::string m_error;  // the first failure's text, where it is not a failed write's
    bool m_failed = false;
};

// "frame,time,x,y,pixels,peak,grey_sum,width,height,elongation,shape,utc"; time is the readout's
// three-decimal elapsed time, the columns after x,y the impact's record (ImpactRecord;
// elongation with three decimals), utc the frame's date and time (UtcText).
class EventsCsv : public CsvFile {
public:
    void Header() { Line("frame,time,x,y,pixels,peak,grey_sum,width,height,elongation,shape,utc"); }
    void Event(std::int64_t frame, const std::string& time, const ImpactRecord& record,
               const std::string& utc);
};

// A CSV field as written: quoted where it holds a comma, a quote or a line end.
std::string CsvField(const std::string& text);

// "start,end,frames,impacts,rate,rate_sigma,utc,station"; rate and σ empty for an interval of no
// length or without a frame; utc is the date and time of the interval's start, station the name
// of the station that measured it (the same on every row). Each row is written at once: a run
// that is killed keeps every completed interval.
class IntervalsCsv : public CsvFile {
public:
    // Before the first row.
    void SetStation(const std::string& station) { m_station = CsvField(station); }
    void Header() { Line("start,end,frames,impacts,rate,rate_sigma,utc,station"); }
    void Row(const IntervalRow& row, const std::string& utc);

private:
    std::string m_station;
};
