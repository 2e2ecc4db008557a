// A station's store in one SQLite file: the runs, their intervals, and the outbox of messages
// the broker has not confirmed yet. Written in WAL mode, one transaction per interval as the run
// goes, so that a killed counter loses at most the interval it was writing; several counters of
// one machine may share the file (each waits for the others' short transactions). Without a
// file the store is held in memory: the outbox then lasts as long as the run.
// Threads: one at a time (the station's thread once the run has started).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "count/statistics/intervals.h"

struct sqlite3;

struct QueuedMessage {
    std::int64_t id = 0;
    std::string topic;
    std::string payload;
    bool retain = false;
};

// A run's figures at its end, as the runs table keeps them beside the whole summary.
struct RunEnd {
    std::string endUtc;  // empty: no frame came
    std::int64_t frames = 0;
    std::int64_t impacts = 0;
    double liveTime = 0.0;
    std::optional<double> observedTime;
    std::optional<double> activity, activitySigma;
    std::string summaryJson;
};

class StationStore {
public:
    StationStore();
    ~StationStore();
    StationStore(const StationStore&) = delete;
    StationStore& operator=(const StationStore&) = delete;

    // Opens `path` (made where it doesn't exist; "" keeps the store in memory) and makes its
    // tables where they are missing. False with `error` set when the file is not an SQLite
    // database, can't be written (a read-only file or folder), or holds tables of another layout.
    bool Open(const std::string& path, std::string& error);

    // Each false with `error` set when the file could not take it; nothing of it is then kept.
    bool BeginRun(const std::string& station, const std::string& runId,
                  const std::string& settingsJson, const std::string& settingsDigest,
                  std::string& error);
    // The interval's row (where `keepRow`) and its message (may be null), in one transaction.
    bool AddInterval(const std::string& station, const std::string& runId, const IntervalRow& row,
                     const std::string& startUtc, const std::string& endUtc, bool keepRow,
                     const QueuedMessage* message, std::string& error);
    // A message to send (its id is given by the store).
    bool Queue(const std::string& station, const QueuedMessage& message, std::string& error);
    // The run's figures and its summary message (may be null), in one transaction.
    bool EndRun(const std::string& station, const std::string& runId, const RunEnd& end,
                const QueuedMessage* message, std::string& error);

    // The station's messages not yet confirmed, oldest first, after the id `after`, `most` at
    // most. Empty when the file can't be read (its error in `error`).
    std::vector<QueuedMessage> Queued(const std::string& station, std::int64_t after,
                                      std::size_t most, std::string& error);
    // The broker has these: off the outbox.
    bool Confirmed(const std::vector<std::int64_t>& ids, std::string& error);
    std::int64_t QueuedCount(const std::string& station);

    const std::string& Path() const { return m_path; }

private:
    class Statement;
    bool Exec(const char* sql, std::string& error);
    bool Insert(const std::string& station, const QueuedMessage& message);
    bool Transaction(const std::function<bool()>& body, std::string& error);
    std::string Error(const std::string& what) const;

    sqlite3* m_db = nullptr;
    std::string m_path;
};
