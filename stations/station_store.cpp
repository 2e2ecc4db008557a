/*
 * Keeps runs, intervals and an outbox of messages in one SQLite database. Open must succeed first;
 * BeginRun then makes the run's row, which AddInterval and EndRun fill in. After Open, writes go
 * through Transaction, so a row and the message that tells of it are kept together or not at all.
 * Queued reads the outbox in id order and Confirmed deletes from it. A failed bind in a Statement
 * is carried along to its final step, so one check at the end covers the whole chain.
 */
#include "stations/station_store.h"

#include <sqlite3.h>

#include <utility>

namespace {

constexpr int kBusyMilliseconds = 10000;  // another counter's transaction on the same file

// AUTOINCREMENT never hands out a deleted row's id again, so a reader that asks for ids after the
// last one it saw can't miss a newer message. The index serves Queued, which filters by station
// and sorts by id.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS runs (
    station TEXT NOT NULL, run_id TEXT NOT NULL, start_utc TEXT, end_utc TEXT,
    settings TEXT, settings_digest TEXT, frames INTEGER, impacts INTEGER, live_time REAL,
    observed_time REAL, activity REAL, activity_sigma REAL, summary TEXT,
    PRIMARY KEY (station, run_id));
CREATE TABLE IF NOT EXISTS intervals (
    station TEXT NOT NULL, run_id TEXT NOT NULL, start_utc TEXT NOT NULL, end_utc TEXT NOT NULL,
    start_seconds REAL, end_seconds REAL, frames INTEGER, impacts INTEGER NOT NULL,
    observed_seconds REAL, rate REAL, rate_sigma REAL,
    PRIMARY KEY (station, run_id, start_utc));
CREATE TABLE IF NOT EXISTS outbox (
    id INTEGER PRIMARY KEY AUTOINCREMENT, station TEXT NOT NULL, topic TEXT NOT NULL,
    payload TEXT NOT NULL, retain INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS outbox_station ON outbox (station, id);
)";

// What this program reads and writes of each table: an older or foreign table of the same name
// is found out at the start, not at the first interval.
constexpr const char* kLayout[] = {
    "SELECT station, run_id, start_utc, end_utc, settings, settings_digest, frames, impacts, "
    "live_time, observed_time, activity, activity_sigma, summary FROM runs LIMIT 0",
    "SELECT station, run_id, start_utc, end_utc, start_seconds, end_seconds, frames, impacts, "
    "observed_seconds, rate, rate_sigma FROM intervals LIMIT 0",
    "SELECT id, station, topic, payload, retain FROM outbox LIMIT 0"};

}  // namespace

// A prepared statement, finalised when it goes.
class StationStore::Statement {
public:
    // -1 reads the SQL up to its terminating zero. After a failed prepare m_stmt is null and m_ok
    // false, and the binds and Step then leave the statement alone.
    Statement(sqlite3* db, const char* sql) {
        m_ok = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) == SQLITE_OK;
    }
    // Finalising a null statement does nothing, so a failed prepare needs no check here.
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds the next free parameter. SQLite counts them from 1, so m_index goes up before its use;
    // once something has failed, && skips the remaining binds.
    Statement& Text(const std::string& text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string needn't live until Step.
        m_ok =
            m_ok && sqlite3_bind_text(m_stmt, ++m_index, text.data(), static_cast<int>(text.size()),
                                      SQLITE_TRANSIENT) == SQLITE_OK;
        return *this;
    }
    // Empty text as NULL.
    Statement& TextOrNull(const std::string& text) { return text.empty() ? Null() : Text(text); }
    Statement& Int(std::int64_t value) {
        m_ok = m_ok && sqlite3_bind_int64(m_stmt, ++m_index, value) == SQLITE_OK;
        return *this;
    }
    // A missing value still takes up its parameter, as NULL; skipping it would shift the later
    // values by one column.
    Statement& Real(std::optional<double> value) {
        if (!value) return Null();
        m_ok = m_ok && sqlite3_bind_double(m_stmt, ++m_index, *value) == SQLITE_OK;
        return *this;
    }
    Statement& Null() {
        m_ok = m_ok && sqlite3_bind_null(m_stmt, ++m_index) == SQLITE_OK;
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() { return m_ok ? sqlite3_step(m_stmt) : SQLITE_ERROR; }
    // For statements that return no rows: a row counts as failure here just as an error does.
    bool Run() { return Step() == SQLITE_DONE; }
    sqlite3_stmt* Raw() { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_index = 0;
    bool m_ok = false;
};

StationStore::StationStore() = default;

// Closing a null handle does nothing, so this also holds for a store that was never opened.
StationStore::~StationStore() { sqlite3_close_v2(m_db); }

// Reads the connection's latest error, so call it before anything else runs on m_db and replaces
// that error.
std::string StationStore::Error(const std::string& what) const {
    const std::string name = m_path.empty() ? std::string("the store in memory") : m_path;
    return "cannot " + what + " " + name + ": " + (m_db ? sqlite3_errmsg(m_db) : "no memory");
}

bool StationStore::Exec(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    // The message is copied before it is freed; sqlite3_free also takes the null left when SQLite
    // gave no text.
    error = message != nullptr ? message : sqlite3_errmsg(m_db);
    sqlite3_free(message);
    return false;
}

// Runs `body` between BEGIN IMMEDIATE and COMMIT. IMMEDIATE takes the write lock at once, so the
// wait for another counter happens here and not between two statements of the body. `body` returns
// false to have its changes undone, and must not start a transaction itself, as SQLite doesn't
// nest them.
bool StationStore::Transaction(const std::function<bool()>& body, std::string& error) {
    std::string ignored;
    if (!Exec("BEGIN IMMEDIATE", error)) {
        error = Error("write to");
        return false;
    }
    if (body() && Exec("COMMIT", error)) return true;
    // The error is read before ROLLBACK, whose own result would replace it on the connection.
    error = Error("write to");
    Exec("ROLLBACK", ignored);
    return false;
}

// Checks from the outside in: the file opens, is writable, is a database, takes WAL mode, and has
// the expected tables. After a failure m_db may still be set, and the destructor closes it. An
// earlier handle isn't closed here, so a store is opened once.
bool StationStore::Open(const std::string& path, std::string& error) {
    m_path = path;
    const std::string name = path.empty() ? std::string(":memory:") : path;
    const int opened =
        sqlite3_open_v2(name.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const std::string shown = "--store " + path;
    if (opened != SQLITE_OK) {
        error = shown + ": cannot open it: " + (m_db ? sqlite3_errmsg(m_db) : "no memory");
        return false;
    }
    // Extended codes add detail above the low byte, which is why the comparisons below mask with
    // 0xff: SQLITE_READONLY_DIRECTORY, 1544, gives 8, SQLITE_READONLY.
    sqlite3_extended_result_codes(m_db, 1);
    // Set before the first transaction, so that making the tables already waits for another
    // counter.
    sqlite3_busy_timeout(m_db, kBusyMilliseconds);
    // SQLite opens a write-protected file for reading even when asked for both, so a successful
    // open doesn't show that the file can be written.
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        error = shown + " is read-only: the store must be written as the run goes";
        return false;
    }
    // The mode is the first read of the file: what is no database is found here, untouched.
    std::string mode;
    // Both are declared outside the block because the statement must be finalised before the
    // transaction below, while its result is still needed for the error text.
    int step;
    int code;
    {
        Statement wal(m_db, "PRAGMA journal_mode=WAL");
        step = wal.Step();
        code = sqlite3_errcode(m_db);
        if (step == SQLITE_ROW && sqlite3_column_text(wal.Raw(), 0) != nullptr)
            mode = reinterpret_cast<const char*>(sqlite3_column_text(wal.Raw(), 0));
    }
    if (step != SQLITE_ROW) {
        if (code == SQLITE_NOTADB)
            error = shown + " is not an SQLite database";
        else if ((code & 0xff) == SQLITE_READONLY || (code & 0xff) == SQLITE_CANTOPEN)
            error = shown + " can't be written (" + sqlite3_errstr(code) +
                    "): the store and its folder must be writable";
        else
            error = shown + ": " + sqlite3_errstr(code);
        return false;
    }
    // A database in memory can't use WAL and reports another mode, so only a real file is held to
    // it.
    if (!path.empty() && mode != "wal") {
        error = shown + " can't be kept in WAL mode (" + mode + "): its folder must be writable";
        return false;
    }
    // The tables are made in one immediate transaction: of two counters starting on a new file,
    // the second waits and then finds them there.
    std::string reason;
    // A killed process loses nothing committed in WAL mode: the log is synced at checkpoints.
    if (!Exec("PRAGMA synchronous=NORMAL", reason) || !Exec("BEGIN IMMEDIATE", reason) ||
        !Exec(kSchema, reason) || !Exec("COMMIT", reason)) {
        // Taken before the ROLLBACK below, which would overwrite the code.
        const int code = sqlite3_errcode(m_db) & 0xff;
        error = shown + (code == SQLITE_READONLY || code == SQLITE_CANTOPEN || code == SQLITE_PERM
                             ? " can't be written (" + reason +
                                   "): the store and its folder must be writable"
                             : ": " + reason);
        std::string ignored;
        // Where BEGIN itself failed there is nothing to roll back and this fails too; its message
        // is dropped.
        Exec("ROLLBACK", ignored);
        return false;
    }
    // With LIMIT 0 a sound table gives SQLITE_DONE at once. A missing column already fails in the
    // prepare, which Step reports as SQLITE_ERROR. Extra columns pass, and column types aren't
    // compared.
    for (const char* sql : kLayout) {
        Statement check(m_db, sql);
        if (check.Step() != SQLITE_DONE) {
            error = shown + " holds a table of another layout (" + sqlite3_errmsg(m_db) +
                    "): give this counter a store of its own";
            return false;
        }
    }
    return true;
}

bool StationStore::Insert(const std::string& station, const QueuedMessage& message) {
    return Statement(m_db,
                     "INSERT INTO outbox (station, topic, payload, retain) VALUES (?, ?, ?, ?)")
        .Text(station)
        .Text(message.topic)
        .Text(message.payload)
        .Int(message.retain)
        .Run();
}

// OR IGNORE leaves a row already there for this station and run as it is, and still counts as
// success.
bool StationStore::BeginRun(const std::string& station, const std::string& runId,
                            const std::string& settingsJson, const std::string& settingsDigest,
                            std::string& error) {
    return Transaction(
        [&] {
            return Statement(m_db,
                             "INSERT OR IGNORE INTO runs (station, run_id, settings, "
                             "settings_digest) VALUES (?, ?, ?, ?)")
                .Text(station)
                .Text(runId)
                .Text(settingsJson)
                .Text(settingsDigest)
                .Run();
        },
        error);
}

// Up to three writes, joined by && so that the first failure stops the rest and Transaction undoes
// them. An interval with the same station, run and start replaces the earlier row. The run's start
// is set even without `keepRow`, and coalesce keeps the first one: after intervals from 10:00 and
// 10:01 it is still 10:00.
bool StationStore::AddInterval(const std::string& station, const std::string& runId,
                               const IntervalRow& row, const std::string& startUtc,
                               const std::string& endUtc, bool keepRow,
                               const QueuedMessage* message, std::string& error) {
    const auto rate = RateOf(row);
    return Transaction(
        [&] {
            return (!keepRow ||
                    Statement(m_db,
                              "INSERT OR REPLACE INTO intervals (station, run_id, start_utc, "
                              "end_utc, start_seconds, end_seconds, frames, impacts, "
                              "observed_seconds, rate, rate_sigma) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                        .Text(station)
                        .Text(runId)
                        .Text(startUtc)
                        .Text(endUtc)
                        .Real(row.start)
                        .Real(row.end)
                        .Int(row.frames)
                        .Int(row.impacts)
                        .Real(row.observed)
                        .Real(rate ? std::optional(rate->rate) : std::nullopt)
                        .Real(rate ? std::optional(rate->sigma) : std::nullopt)
                        .Run()) &&
                   Statement(m_db,
                             "UPDATE runs SET start_utc = coalesce(start_utc, ?) "
                             "WHERE station = ? AND run_id = ?")
                       .Text(startUtc)
                       .Text(station)
                       .Text(runId)
                       .Run() &&
                   (message == nullptr || Insert(station, *message));
        },
        error);
}

bool StationStore::Queue(const std::string& station, const QueuedMessage& message,
                         std::string& error) {
    return Transaction([&] { return Insert(station, message); }, error);
}

// Fills in the row that BeginRun made. If there is none, the UPDATE changes nothing and still
// succeeds, and the message is queued all the same.
bool StationStore::EndRun(const std::string& station, const std::string& runId, const RunEnd& end,
                          const QueuedMessage* message, std::string& error) {
    return Transaction(
        [&] {
            return Statement(m_db,
                             "UPDATE runs SET end_utc = ?, frames = ?, impacts = ?, live_time = ?, "
                             "observed_time = ?, activity = ?, activity_sigma = ?, summary = ? "
                             "WHERE station = ? AND run_id = ?")
                       .TextOrNull(end.endUtc)
                       .Int(end.frames)
                       .Int(end.impacts)
                       .Real(end.liveTime)
                       .Real(end.observedTime)
                       .Real(end.activity)
                       .Real(end.activitySigma)
                       .Text(end.summaryJson)
                       .Text(station)
                       .Text(runId)
                       .Run() &&
                   (message == nullptr || Insert(station, *message));
        },
        error);
}

// Reads the outbox in batches: with ids 3, 5 and 9 waiting, `after` 3 and `most` 1 give just 5,
// and passing 5 next gives 9. `error` is touched only on failure, so pass it in empty to tell an
// empty outbox from a failed read.
std::vector<QueuedMessage> StationStore::Queued(const std::string& station, std::int64_t after,
                                                std::size_t most, std::string& error) {
    std::vector<QueuedMessage> messages;
    Statement select(m_db,
                     "SELECT id, topic, payload, retain FROM outbox WHERE station = ? AND id > ? "
                     "ORDER BY id LIMIT ?");
    select.Text(station).Int(after).Int(static_cast<std::int64_t>(most));
    int step;
    while ((step = select.Step()) == SQLITE_ROW) {
        sqlite3_stmt* s = select.Raw();
        // The length comes from SQLite and not from a terminating zero, so text holding a zero
        // byte stays whole; a null pointer stands for an empty value.
        const auto text = [&](int column) {
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, column));
            return std::string(bytes ? bytes : "",
                               static_cast<std::size_t>(sqlite3_column_bytes(s, column)));
        };
        messages.push_back(
            {sqlite3_column_int64(s, 0), text(1), text(2), sqlite3_column_int64(s, 3) != 0});
    }
    if (step != SQLITE_DONE) error = Error("read the outbox of");
    return messages;
}

// Deletes all the ids or none. An id that is already gone deletes nothing and is no failure; an
// empty list returns before the write lock is taken.
bool StationStore::Confirmed(const std::vector<std::int64_t>& ids, std::string& error) {
    if (ids.empty()) return true;
    return Transaction(
        [&] {
            for (const std::int64_t id : ids)
                if (!Statement(m_db, "DELETE FROM outbox WHERE id = ?").Int(id).Run()) return false;
            return true;
        },
        error);
}

// -1 means the count failed, which keeps it apart from 0, an empty outbox.
std::int64_t StationStore::QueuedCount(const std::string& station) {
    Statement count(m_db, "SELECT count(*) FROM outbox WHERE station = ?");
    count.Text(station);
    return count.Step() == SQLITE_ROW ? sqlite3_column_int64(count.Raw(), 0) : -1;
}
