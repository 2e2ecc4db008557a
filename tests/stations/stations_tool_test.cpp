// quorvel-count's station options on raw frames: what it refuses before the run (exit 2, nothing
// touched), a broker it can't reach (not an error), and the alarm on the rate.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/count/tool_runner.h"
#include "tests/stations/services.h"
#include "tests/support/frame_builder.h"
#include "tests/support/test_folder.h"

namespace {

class StationTool : public TestFolder {
protected:
    StationTool() : TestFolder("quorvel-station-tool-") {}
    void SetUp() override {
        TestFolder::SetUp();
        fs::permissions(dir_, fs::perms::all);
        // Frames at 4 per second, 4 to an interval of 1 s: 0, 8, 8 and 0 impacts per interval.
        std::ofstream out(P("in.raw"), std::ios::binary);
        for (int interval = 0; interval < 4; ++interval)
            for (int i = 0; i < 4; ++i) {
                TestFrame frame(16, 8);
                if (interval == 1 || interval == 2) frame.SetWhite({{2, 2}, {9, 5}});
                out.write(reinterpret_cast<const char*>(frame.bytes.data()), frame.bytes.size());
            }
    }
    std::string P(const std::string& name) const { return (dir_ / name).string(); }
    Result Run(const std::string& args) {
        return RunTool("--raw 16x8 --fps 4 --every 1 " + args + " " + P("in.raw"), P("err.txt"));
    }
};

TEST_F(StationTool, RefusesBadStationOptionsBeforeTheRun) {
    std::ofstream(P("notes.sqlite")) << "not a database\n";
    const struct {
        std::string args, message;
    } cases[] = {
        {"--station 'lab/2'", "MQTT topics reserve"},
        {"--station 'lab+'", "MQTT topics reserve"},
        {"--station ''", "empty value"},
        {"--publish http://broker", "is not an MQTT URL"},
        {"--publish mqtt://broker:99999", "no port from 1 to 65535"},
        {"--publish mqtt://broker/a/#", "'+' or '#'"},
        {"--store " + P("notes.sqlite"), "is not an SQLite database"},
        {"--store " + P("no/such/store.sqlite"), "does not exist"},
        {"--mqtt-user ann", "apply to --publish"},
        {"--store " + P("in.raw"), "the input"},
        {"--store " + P("s.sqlite") + " --events " + P("sub/../s.sqlite"), "--events"},
        {"--alarm-rate -1", "is not a positive rate"},
    };
    for (const auto& c : cases) {
        const Result r = Run(c.args + " --summary " + P("s.json"));
        EXPECT_EQ(r.exitCode, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE(fs::exists(P("s.json"))) << c.args;
    }
    EXPECT_EQ(ReadText(P("notes.sqlite")), "not a database\n");
}

// Root writes any file: the read-only store is tried by an ordinary user.
TEST_F(StationTool, RefusesAReadOnlyStore) {
    ASSERT_EQ(Run("--store " + P("ro.sqlite")).exitCode, 0);
    const std::string before = ReadText(P("ro.sqlite"));
    fs::permissions(P("ro.sqlite"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string as = ::geteuid() == 0 ? "runuser -u nobody -- " : "";
    const Result r = RunScript(as + QUORVEL_COUNT_PATH + " --raw 16x8 --fps 4 --store " +
                                   P("ro.sqlite") + " " + P("in.raw"),
                               P("err.txt"));
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("read-only"), std::string::npos) << r.err;
    EXPECT_EQ(ReadText(P("ro.sqlite")), before);
}

// A broker nobody runs costs the run nothing: it is told once, the messages wait in the store,
// and its password is shown nowhere.
TEST_F(StationTool, UnreachableBrokerIsWarnedOnceAndItsMessagesWait) {
    const std::string url =
        "mqtt://ann:hush-secret@127.0.0.1:" + std::to_string(services::FreePort());
    const Result r =
        Run("--station lab --publish " + url + " --store " + P("s.sqlite") + " --summary " +
            P("s.json") + " --intervals " + P("i.csv") + " --alarm-rate 5");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("warning: cannot connect"), r.err.rfind("warning: cannot connect"));
    EXPECT_NE(r.err.find("warning: cannot connect to mqtt://ann@127.0.0.1:"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("wait in " + P("s.sqlite") + " for the next run"), std::string::npos)
        << r.err;
    const std::string summary = ReadText(P("s.json"));
    for (const std::string& text : {r.err, r.out, summary})
        EXPECT_EQ(text.find("hush-secret"), std::string::npos) << text;
    EXPECT_NE(summary.find("mqtt://ann:***@127.0.0.1"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\"station\": \"lab\""), std::string::npos) << summary;
    // Four intervals, the alarm raised and cleared, and the summary wait, in order; each interval
    // row names the station.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(P("s.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(
        db, "SELECT group_concat(topic, ' ') FROM (SELECT topic FROM outbox ORDER BY id)", -1,
        &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                 "quorvel/lab/intervals quorvel/lab/intervals quorvel/lab/alarm "
                 "quorvel/lab/intervals quorvel/lab/intervals quorvel/lab/alarm "
                 "quorvel/lab/summary");
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    const std::string rows = ReadText(P("i.csv"));
    EXPECT_EQ(rows.substr(0, rows.find('\n')),
              "start,end,frames,impacts,rate,rate_sigma,utc,station");
    EXPECT_EQ(rows.substr(rows.size() - 5), ",lab\n");
}

TEST_F(StationTool, AlarmOncePerCrossing) {
    const Result r = Run("--station lab --alarm-rate 5");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto raised = r.err.find("quorvel-count: alarm: station lab: 8.000 impacts/s from ");
    const auto cleared = r.err.find("quorvel-count: alarm cleared: station lab: 0.000 impacts/s");
    ASSERT_NE(raised, std::string::npos) << r.err;
    ASSERT_NE(cleared, std::string::npos) << r.err;
    EXPECT_LT(raised, cleared);
    EXPECT_EQ(r.err.find("alarm: station"), r.err.rfind("alarm: station")) << r.err;
    EXPECT_EQ(r.err.find("alarm cleared"), r.err.rfind("alarm cleared")) << r.err;
}

}  // namespace

namespace {

// A broker over TLS that lets in one user: the station checks it against the certificate it is
// given, logs in with the password from a file, and shows the password nowhere.
TEST_F(StationTool, PublishesOverTlsWithAUserAndKeepsThePasswordSecret) {
    const fs::path broker = dir_ / "broker";
    fs::create_directories(broker);
    const std::string b = broker.string();
    ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                           b + "/key.pem -out " + b + "/cert.pem >/dev/null 2>&1 && " +
                           "mosquitto_passwd -b -c " + b + "/passwd ann hush-secret")
                              .c_str()),
              0);
    const int port = services::FreePort();
    services::Broker tls(
        broker, port,
        "certfile " + b + "/cert.pem\nkeyfile " + b + "/key.pem\npassword_file " + b + "/passwd\n");
    ASSERT_TRUE(tls.Start()) << services::Read(broker / "log.txt");
    std::ofstream(P("password.txt")) << "hush-secret\n";
    std::ofstream(P("wrong.txt")) << "guess\n";
    const std::string url = "mqtts://ann@127.0.0.1:" + std::to_string(port);
    const std::string ca = " --mqtt-ca " + b + "/cert.pem";

    // The wrong password: refused, told once, and the messages wait.
    const Result refused = Run("--station tls --publish " + url + ca + " --mqtt-password-file " +
                               P("wrong.txt") + " --store " + P("refused.sqlite"));
    EXPECT_EQ(refused.exitCode, 0) << refused.err;
    EXPECT_NE(refused.err.find("refused the connection"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("refused the connection"),
              refused.err.rfind("refused the connection"));
    EXPECT_NE(refused.err.find("5 messages not yet confirmed"), std::string::npos) << refused.err;

    const Result r =
        Run("--station tls --publish " + url + ca + " --mqtt-password-file " + P("password.txt") +
            " --store " + P("s.sqlite") + " --summary " + P("s.json"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("mqtts://"), std::string::npos) << r.err;
    for (const std::string& text : {r.err, refused.err, ReadText(P("s.json"))})
        EXPECT_EQ(text.find("hush-secret"), std::string::npos) << text;
    // The summary, retained, as the broker has it.
    const Result seen =
        RunScript("mosquitto_sub -h 127.0.0.1 -p " + std::to_string(port) + " --cafile " + b +
                      "/cert.pem -u ann -P hush-secret -t " + "quorvel/tls/summary -C 1 -W 10",
                  P("sub-err.txt"));
    EXPECT_EQ(seen.exitCode, 0) << seen.err;
    EXPECT_NE(seen.out.find("\"station\":\"tls\""), std::string::npos) << seen.out;
    EXPECT_NE(seen.out.find("\"impacts\":16"), std::string::npos) << seen.out;
}

}  // namespace

namespace {

// The ingest: a broker URL it can't use is refused (exit 2); a database it can't reach ends
// --once with exit 1 before any message is taken, and its password is shown nowhere.
TEST(IngestTool, RefusesBadAddressesAndKeepsPasswordsSecret) {
    const std::string ingest = QUORVEL_INGEST_PATH;
    const std::string err =
        (fs::temp_directory_path() / ("quorvel-ingest-" + std::to_string(::getpid()) + ".txt"))
            .string();
    const Result url = RunScript(ingest + " --once mqtt://broker:99999 postgresql://db/q", err);
    EXPECT_EQ(url.exitCode, 2);
    EXPECT_NE(url.err.find("no port from 1 to 65535"), std::string::npos) << url.err;
    const Result db = RunScript(
        ingest + " --once mqtt://127.0.0.1:" + std::to_string(services::FreePort()) +
            " postgresql://ann:hush-secret@127.0.0.1:" + std::to_string(services::FreePort()) +
            "/quorvel",
        err);
    EXPECT_EQ(db.exitCode, 1);
    EXPECT_NE(db.err.find("cannot connect to postgresql://ann:***@127.0.0.1:"), std::string::npos)
        << db.err;
    EXPECT_EQ(db.err.find("hush-secret"), std::string::npos) << db.err;
    fs::remove(err);
}

}  // namespace
