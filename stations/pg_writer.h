// The ingest's PostgreSQL side: the tables `intervals` (unique on station, run id and start, so
// that a message delivered twice is stored once) and `runs`, made where they are missing, and
// the rows written a batch to a transaction. The ingest's thread.
#pragma once

#include <string>
#include <vector>

#include "stations/ingest_rows.h"

struct pg_conn;

class PgWriter {
public:
    // `conninfo`: a postgresql:// URL or libpq's key=value text.
    explicit PgWriter(std::string conninfo) : m_conninfo(std::move(conninfo)) {}
    ~PgWriter();
    PgWriter(const PgWriter&) = delete;
    PgWriter& operator=(const PgWriter&) = delete;

    // Connects and makes the tables. False with `error` set.
    bool Connect(std::string& error);
    bool Connected() const;
    void Close();

    // The rows in one transaction. A row the database refuses (a value it can't take) is left
    // out with a line in `refused`, the others are kept. False with `error` set when the
    // connection is gone: the batch is then to be written again (what was written of it is stored
    // once all the same).
    bool Write(const std::vector<IngestRow>& rows, std::vector<std::string>& refused,
               std::string& error);

private:
    bool Exec(const char* sql, std::string& error);
    // One row; false with `error` set.
    bool Insert(const IngestRow& row, std::string& error);

    std::string m_conninfo;
    pg_conn* m_conn = nullptr;
};
