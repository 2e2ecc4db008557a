/*
 * Stores rows through libpq, as one transaction where the database takes them all and one by one
 * where it does not. Connect opens the connection and makes the tables; Write then sends each row
 * through Insert, which turns it into text parameters for a fixed statement. The primary keys and
 * the ON CONFLICT clauses carry the retry rule: a batch may be written again after a lost
 * connection without doubling a row. The methods share m_conn, which is null whenever there is no
 * connection to use.
 */
#include "stations/pg_writer.h"

#include <libpq-fe.h>

#include <memory>
#include <optional>

#include "stations/broker_url.h"

namespace {

// The ON CONFLICT clauses below name these primary keys, so the two must change together.
// clock_timestamp() gives the time of the row itself, where now() would give the start of the
// whole batch.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS intervals (
    station text NOT NULL, run_id text NOT NULL,
    start_utc timestamptz NOT NULL, end_utc timestamptz NOT NULL,
    start_seconds double precision, end_seconds double precision, frames bigint,
    impacts bigint NOT NULL, observed_seconds double precision, rate double precision,
    rate_sigma double precision, settings_digest text,
    received_utc timestamptz NOT NULL DEFAULT clock_timestamp(),
    PRIMARY KEY (station, run_id, start_utc));
CREATE INDEX IF NOT EXISTS intervals_station_start ON intervals (station, start_utc);
CREATE TABLE IF NOT EXISTS runs (
    station text NOT NULL, run_id text NOT NULL, start_utc timestamptz, end_utc timestamptz,
    frames bigint, impacts bigint, live_time double precision, observed_time double precision,
    activity double precision, activity_sigma double precision, settings jsonb,
    settings_digest text, summary jsonb,
    received_utc timestamptz NOT NULL DEFAULT clock_timestamp(),
    PRIMARY KEY (station, run_id));
)";

constexpr const char* kInsertInterval =
    "INSERT INTO intervals (station, run_id, start_utc, end_utc, start_seconds, end_seconds, "
    "frames, impacts, observed_seconds, rate, rate_sigma, settings_digest) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12) "
    "ON CONFLICT (station, run_id, start_utc) DO NOTHING";

// The last message wins: a run stored with 100 frames and sent again with 250 ends at 250, and a
// value now missing becomes NULL. received_utc is not in the list, so it keeps the first arrival.
constexpr const char* kInsertRun =
    "INSERT INTO runs (station, run_id, start_utc, end_utc, frames, impacts, live_time, "
    "observed_time, activity, activity_sigma, settings, settings_digest, summary) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13) "
    "ON CONFLICT (station, run_id) DO UPDATE SET start_utc = EXCLUDED.start_utc, "
    "end_utc = EXCLUDED.end_utc, frames = EXCLUDED.frames, impacts = EXCLUDED.impacts, "
    "live_time = EXCLUDED.live_time, observed_time = EXCLUDED.observed_time, "
    "activity = EXCLUDED.activity, activity_sigma = EXCLUDED.activity_sigma, "
    "settings = EXCLUDED.settings, settings_digest = EXCLUDED.settings_digest, "
    "summary = EXCLUDED.summary";

struct ResultFree {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultFree>;

// The parameters of one statement, as text; a missing value is NULL.
class Params {
public:
    Params& Text(const std::string& text) { return Add(text); }
    // For columns such as a timestamp, where an empty text would be refused by the database.
    Params& TextOrNull(const std::string& text) {
        return text.empty() ? Add(std::nullopt) : Add(text);
    }
    Params& Int(std::optional<std::int64_t> value) {
        return Add(value ? std::optional(std::to_string(*value)) : std::nullopt);
    }
    Params& Real(std::optional<double> value) {
        if (!value) return Add(std::nullopt);
        char text[40];
        // 17 significant digits bring a double back exactly: 0.1 goes as 0.10000000000000001. The
        // longest such text has 24 characters, so 40 are enough.
        std::snprintf(text, sizeof text, "%.17g", *value);
        return Add(std::string(text));
    }
    // The pointers lead into m_values: they hold only while this object lives and nothing more is
    // added.
    std::vector<const char*> Pointers() const {
        std::vector<const char*> pointers;
        for (const auto& v : m_values) pointers.push_back(v ? v->c_str() : nullptr);
        return pointers;
    }

private:
    // The order of the calls is the order of $1, $2 and so on.
    Params& Add(std::optional<std::string> value) {
        m_values.push_back(std::move(value));
        return *this;
    }
    std::vector<std::optional<std::string>> m_values;
};

}  // namespace

PgWriter::~PgWriter() { Close(); }

void PgWriter::Close() {
    if (m_conn != nullptr) PQfinish(m_conn);
    m_conn = nullptr;
}

// This is what libpq last noticed: a connection that has died shows only after a command has
// failed on it.
bool PgWriter::Connected() const { return m_conn != nullptr && PQstatus(m_conn) == CONNECTION_OK; }

bool PgWriter::Exec(const char* sql, std::string& error) {
    const Result result(PQexec(m_conn, sql));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
    error = PQerrorMessage(m_conn);
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
}

bool PgWriter::Connect(std::string& error) {
    Close();
    m_conn = PQconnectdb(m_conninfo.c_str());
    // PQstatus takes a null connection, which PQconnectdb gives when memory runs out, and calls it
    // bad.
    if (PQstatus(m_conn) != CONNECTION_OK) {
        std::string reason = m_conn ? PQerrorMessage(m_conn) : "no memory";
        while (!reason.empty() && reason.back() == '\n') reason.pop_back();
        error = "cannot connect to " + RedactedUrl(m_conninfo) + ": " + reason;
        Close();
        return false;
    }
    // Several ingests may start at once: the tables are made under a lock of their own.
    std::string reason;
    // Two sessions making the same table at once can collide in spite of IF NOT EXISTS. The lock
    // ends with the transaction, so the second session waits for COMMIT and then finds the tables
    // there. The warning level silences the notices about tables that already exist. After a
    // failure, closing the connection undoes the open transaction.
    if (!Exec("SET client_min_messages = warning", reason) || !Exec("BEGIN", reason) ||
        !Exec("SELECT pg_advisory_xact_lock(7238815)", reason) || !Exec(kSchema, reason) ||
        !Exec("COMMIT", reason)) {
        error = "cannot make the tables in " + RedactedUrl(m_conninfo) + ": " + reason;
        Close();
        return false;
    }
    return true;
}

bool PgWriter::Insert(const IngestRow& row, std::string& error) {
    Params params;
    const char* sql;
    if (const auto* i = std::get_if<IngestInterval>(&row)) {
        sql = kInsertInterval;
        params.Text(i->station)
            .Text(i->runId)
            .Text(i->startUtc)
            .Text(i->endUtc)
            .Real(i->startSeconds)
            .Real(i->endSeconds)
            .Int(i->frames)
            .Int(i->impacts)
            .Real(i->observedSeconds)
            .Real(i->rate)
            .Real(i->rateSigma)
            .TextOrNull(i->settingsDigest);
    } else {
        const auto& r = std::get<IngestRun>(row);
        sql = kInsertRun;
        // The calls follow the column list of kInsertRun. A settings text of "null" is stored as a
        // JSON null, not as an SQL NULL.
        params.Text(r.station)
            .Text(r.runId)
            .TextOrNull(r.startUtc)
            .TextOrNull(r.endUtc)
            .Int(r.frames)
            .Int(r.impacts)
            .Real(r.liveTime)
            .Real(r.observedTime)
            .Real(r.activity)
            .Real(r.activitySigma)
            .Text(r.settingsJson)
            .TextOrNull(r.settingsDigest)
            .Text(r.summaryJson);
    }
    const std::vector<const char*> values = params.Pointers();
    const Result result(PQexecParams(m_conn, sql, static_cast<int>(values.size()), nullptr,
                                     values.data(), nullptr, nullptr, 0));
    if (PQresultStatus(result.get()) == PGRES_COMMAND_OK) return true;
    error = PQerrorMessage(m_conn);
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
}

bool PgWriter::Write(const std::vector<IngestRow>& rows, std::vector<std::string>& refused,
                     std::string& error) {
    if (!Connected()) {
        error = "not connected to " + RedactedUrl(m_conninfo);
        return false;
    }
    std::string reason;
    bool whole = Exec("BEGIN", reason);
    for (std::size_t i = 0; whole && i < rows.size(); ++i) whole = Insert(rows[i], reason);
    // COMMIT is sent only when each row went in: after a failed statement the server would answer
    // it with a rollback that still counts as a completed command.
    if (whole && Exec("COMMIT", reason)) return true;
    std::string ignored;
    // Until the rollback, the server refuses further statements in the failed transaction.
    if (Connected()) Exec("ROLLBACK", ignored);
    if (!Connected()) {
        error = "lost " + RedactedUrl(m_conninfo) + ": " + reason;
        return false;
    }
    // A row the database refuses: the rows one by one, so that only that one is left out.
    for (const IngestRow& row : rows) {
        // Outside a transaction each insert is committed by itself. Of three rows with a bad
        // second one, the first and third are stored and one line goes to refused.
        if (Insert(row, reason)) continue;
        if (!Connected()) {
            error = "lost " + RedactedUrl(m_conninfo) + ": " + reason;
            return false;
        }
        const auto& key = std::visit([](const auto& r) { return r.station + " " + r.runId; }, row);
        refused.push_back("the row of " + key + " was refused: " + reason);
    }
    return true;
}
