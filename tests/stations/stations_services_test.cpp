// Counters of the simulated sensor publishing through Debian's real mosquitto, and
// quorvel-ingest writing into a real PostgreSQL of the test's own: every interval arrives once,
// whether the broker was down at a counter's start, went away in the middle of a run, or the
// counter was killed and started again.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "tests/stations/services.h"
#include "tests/support/test_folder.h"

namespace {

using namespace services;
using Rows = std::vector<std::vector<std::string>>;

Rows PgQuery(const std::string& url, const std::string& sql) {
    Rows rows;
    PGconn* conn = PQconnectdb(url.c_str());
    PGresult* result = PQexec(conn, sql.c_str());
    EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << sql << ": " << PQerrorMessage(conn);
    for (int r = 0; r < PQntuples(result); ++r) {
        rows.emplace_back();
        for (int c = 0; c < PQnfields(result); ++c) rows.back().push_back(PQgetvalue(result, r, c));
    }
    PQclear(result);
    PQfinish(conn);
    return rows;
}

Rows SqliteQuery(const fs::path& path, const std::string& sql) {
    Rows rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                rows.emplace_back();
                for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                    const auto* text = sqlite3_column_text(stmt, c);
                    rows.back().push_back(text ? reinterpret_cast<const char*>(text) : "");
                }
            }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return rows;
}

long Number(const Rows& rows) {
    return rows.empty() || rows[0].empty() ? -1 : std::stol("0" + rows[0][0]);
}

constexpr const char* kSensor = "Quorvel simulated sensor 640x480";
constexpr const char* kOtherSensor = "Quorvel simulated sensor 640x480 60 fps";

class Stations : public TestFolder {
protected:
    Stations() : TestFolder("quorvel-stations-") {}
    void SetUp() override {
        TestFolder::SetUp();
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        database_.emplace(dir_ / "pg", FreePort());
        std::string error;
        ASSERT_TRUE(database_->Start(error)) << error;
        broker_.emplace(dir_ / "broker", FreePort());
        ASSERT_TRUE(broker_->Start());
        // The ingest's session: from here on the broker keeps the stations' messages for it.
        ASSERT_EQ(Ingest(), 0) << Read(P("ingest-err.txt"));
    }
    void TearDown() override {
        broker_.reset();
        database_.reset();
        fs::remove_all(dir_);
    }
    std::string P(const std::string& name) const { return (dir_ / name).string(); }

    int Ingest() {
        return Process(
                   {QUORVEL_INGEST_PATH, "--once", "--idle", "1", broker_->Url(), database_->Url()},
                   P("ingest-out.txt"), P("ingest-err.txt"))
            .Wait();
    }
    Process Counter(const std::string& station, const char* sensor, std::vector<std::string> more) {
        std::vector<std::string> args{QUORVEL_COUNT_PATH, "--quiet",
                                      "--device",         sensor,
                                      "--station",        station,
                                      "--publish",        broker_->Url(),
                                      "--store",          Store(station),
                                      "--summary",        P(station + ".json"),
                                      "--intervals",      P(station + ".csv")};
        args.insert(args.end(), more.begin(), more.end());
        return Process(args, P(station + "-out.txt"), P(station + "-err.txt"));
    }
    // Each station's store, or one file that all share.
    std::string Store(const std::string& station) const {
        return P(sharedStore_.empty() ? station + ".sqlite" : sharedStore_);
    }
    long StoredIntervals(const std::string& station) {
        return Number(SqliteQuery(
            Store(station), "SELECT count(*) FROM intervals WHERE station = '" + station + "'"));
    }

    // Every interval of the station's run once in PostgreSQL, as in its intervals file and its
    // store, and adding up to its summary.
    void ExpectDeliveredOnce(const std::string& station) {
        SCOPED_TRACE(station);
        const nlohmann::json summary = nlohmann::json::parse(Read(P(station + ".json")));
        const long impacts = summary["impacts"].get<long>();
        const std::string run = summary["run_id"].get<std::string>();
        std::ifstream csv(P(station + ".csv"));
        long rows = -1;
        for (std::string line; std::getline(csv, line);) ++rows;
        ASSERT_GT(rows, 2);
        const std::string where =
            " FROM intervals WHERE station = '" + station + "' AND run_id = '" + run + "'";
        const Rows pg = PgQuery(database_->Url(),
                                "SELECT count(*), count(DISTINCT start_utc), sum(impacts)" + where);
        ASSERT_EQ(pg.size(), 1u);
        EXPECT_EQ(pg[0][0], std::to_string(rows));
        EXPECT_EQ(pg[0][1], std::to_string(rows));
        EXPECT_EQ(pg[0][2], std::to_string(impacts));
        const Rows stored = SqliteQuery(Store(station), "SELECT count(*), sum(impacts)" + where);
        EXPECT_EQ(stored[0][0], std::to_string(rows));
        EXPECT_EQ(stored[0][1], std::to_string(impacts));
        EXPECT_EQ(
            Number(SqliteQuery(Store(station),
                               "SELECT count(*) FROM outbox WHERE station = '" + station + "'")),
            0);
        const Rows runs = PgQuery(database_->Url(), "SELECT impacts FROM runs WHERE station = '" +
                                                        station + "' AND run_id = '" + run + "'");
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0][0], std::to_string(impacts));
    }

    std::string sharedStore_;
    std::optional<Database> database_;
    std::optional<Broker> broker_;
};

// Two cameras of one machine: two counters, one store file.
TEST_F(Stations, TwoStationsOneStartedWhileItsBrokerIsDown) {
    sharedStore_ = "lab.sqlite";
    broker_->Stop();
    Process early = Counter("early", kSensor, {"--seconds", "4", "--every", "0.25"});
    ASSERT_TRUE(WaitFor([&] { return StoredIntervals("early") >= 3; })) << Read(P("early-err.txt"));
    ASSERT_TRUE(broker_->Start());
    Process late = Counter("late", kOtherSensor, {"--seconds", "2", "--every", "0.25"});
    EXPECT_EQ(early.Wait(), 0) << Read(P("early-err.txt"));
    EXPECT_EQ(late.Wait(), 0) << Read(P("late-err.txt"));
    ASSERT_EQ(Ingest(), 0) << Read(P("ingest-err.txt"));
    ExpectDeliveredOnce("early");
    ExpectDeliveredOnce("late");

    // The broker down at the start is told once, and costs the run nothing; the other run saw
    // it up all along.
    const std::string err = Read(P("early-err.txt"));
    EXPECT_NE(err.find("cannot connect to mqtt://127.0.0.1:"), std::string::npos) << err;
    EXPECT_EQ(err.find("cannot connect"), err.rfind("cannot connect")) << err;
    const std::string lateErr = Read(P("late-err.txt"));
    EXPECT_EQ(lateErr.find("mqtt://"), std::string::npos) << lateErr;
    // Each station's status, retained: offline once it has ended.
    Process status({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker_->Port()), "-t",
                    "quorvel/+/status", "-v", "-C", "2", "-W", "10"},
                   P("status.txt"), P("status-err.txt"));
    EXPECT_EQ(status.Wait(), 0);
    const std::string seen = Read(P("status.txt"));
    EXPECT_NE(seen.find("quorvel/early/status offline"), std::string::npos) << seen;
    EXPECT_NE(seen.find("quorvel/late/status offline"), std::string::npos) << seen;
}

// The broker and then the database go away and come back while a counter runs and the ingest
// keeps running: every interval arrives once.
TEST_F(Stations, BrokerAndDatabaseRestartedMidRunLoseNothing) {
    Process ingest({QUORVEL_INGEST_PATH, broker_->Url(), database_->Url()}, P("live-out.txt"),
                   P("live-err.txt"));
    Process counter = Counter("restarted", kSensor, {"--seconds", "6", "--every", "0.25"});
    ASSERT_TRUE(WaitFor([&] { return StoredIntervals("restarted") >= 3; }));
    broker_->Stop();
    long before = StoredIntervals("restarted");
    ASSERT_TRUE(WaitFor([&] { return StoredIntervals("restarted") >= before + 3; }));
    ASSERT_TRUE(broker_->Start());
    before = StoredIntervals("restarted");
    ASSERT_TRUE(WaitFor([&] { return StoredIntervals("restarted") >= before + 2; }));
    database_->Stop();
    before = StoredIntervals("restarted");
    ASSERT_TRUE(WaitFor([&] { return StoredIntervals("restarted") >= before + 3; }));
    std::string error;
    ASSERT_TRUE(database_->Restart(error)) << error;
    EXPECT_EQ(counter.Wait(), 0) << Read(P("restarted-err.txt"));
    // The summary is the last message: once it is in, so is everything before it.
    EXPECT_TRUE(WaitFor([&] {
        return Number(PgQuery(database_->Url(),
                              "SELECT count(*) FROM runs WHERE station = 'restarted' AND "
                              "impacts IS NOT NULL")) == 1;
    })) << Read(P("live-err.txt"));
    ingest.Signal(SIGTERM);
    EXPECT_EQ(ingest.Wait(), 0) << Read(P("live-err.txt"));
    ExpectDeliveredOnce("restarted");
    // Each side's loss is told once.
    const std::string said = Read(P("live-err.txt"));
    EXPECT_NE(said.find("lost the connection to mqtt://"), std::string::npos) << said;
    EXPECT_NE(said.find("postgresql://quorvel@127.0.0.1"), std::string::npos) << said;
}

TEST_F(Stations, KilledCounterSendsWhatItStoredOnItsNextRun) {
    broker_->Stop();
    Process killed = Counter("killed", kSensor, {"--every", "0.25"});
    ASSERT_TRUE(WaitFor([&] { return StoredIntervals("killed") >= 4; }));
    killed.Signal(SIGKILL);
    killed.Wait();
    const std::string intervals =
        "SELECT run_id, start_utc, impacts FROM intervals ORDER BY run_id, start_utc";
    const Rows stored = SqliteQuery(P("killed.sqlite"), intervals);
    ASSERT_GE(stored.size(), 4u);
    // The store lost at most the interval it was writing: the intervals file has each row at
    // once as well.
    std::ifstream csv(P("killed.csv"));
    long rows = -1;
    for (std::string line; std::getline(csv, line);) ++rows;
    EXPECT_LE(rows - static_cast<long>(stored.size()), 1) << rows;

    ASSERT_TRUE(broker_->Start());
    Process again = Counter("killed", kSensor, {"--seconds", "1", "--every", "0.25"});
    ASSERT_EQ(again.Wait(), 0) << Read(P("killed-err.txt"));
    ASSERT_EQ(Ingest(), 0) << Read(P("ingest-err.txt"));
    // Every row of the killed run, once, beside those of the second run.
    const Rows delivered = PgQuery(database_->Url(),
                                   "SELECT run_id, to_char(start_utc AT TIME ZONE 'UTC', "
                                   "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), "
                                   "impacts FROM intervals WHERE run_id = '" +
                                       stored[0][0] + "' ORDER BY 1, 2");
    EXPECT_EQ(delivered, stored);
    ExpectDeliveredOnce("killed");

    // A message delivered twice is stored once.
    const std::string message =
        R"({"station":"twice","run_id":"r","start_utc":"2027-01-03T18:00:00.000Z",)"
        R"("end_utc":"2027-01-03T18:01:00.000Z","impacts":5})";
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(
            Process({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(broker_->Port()),
                     "-q", "1", "-t", "quorvel/twice/intervals", "-m", message},
                    P("pub-out.txt"), P("pub-err.txt"))
                .Wait(),
            0);
    ASSERT_EQ(Ingest(), 0) << Read(P("ingest-err.txt"));
    EXPECT_EQ(PgQuery(database_->Url(),
                      "SELECT count(*), sum(impacts) FROM intervals WHERE station = 'twice'"),
              (Rows{{"1", "5"}}));
}

}  // namespace

namespace {

// A counter that dies while connected leaves its status to the broker's will: offline.
TEST_F(Stations, AKilledCountersStatusTurnsOffline) {
    Process counter = Counter("willing", kSensor, {"--every", "0.25"});
    const auto status = [&] {
        Process sub({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker_->Port()),
                     "-t", "quorvel/willing/status", "-C", "1", "-W", "5"},
                    P("status.txt"), P("status-err.txt"));
        sub.Wait();
        return Read(P("status.txt"));
    };
    ASSERT_TRUE(WaitFor([&] { return status() == "online\n"; })) << Read(P("willing-err.txt"));
    counter.Signal(SIGKILL);
    counter.Wait();
    EXPECT_TRUE(WaitFor([&] { return status() == "offline\n"; }));
}

}  // namespace
