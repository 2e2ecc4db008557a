// The stations' pieces on their own: the broker's URL, the station's name, the alarm, the
// ingest's checks of what it is sent, and the store shared by two counters.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "stations/alarm_watch.h"
#include "stations/broker_url.h"
#include "stations/ingest_rows.h"
#include "stations/station_name.h"
#include "stations/station_store.h"

#include "tests/support/test_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(BrokerUrl, TakesHostPortPrefixAndUser) {
    struct Case {
        const char* text;
        bool tls;
        const char* host;
        int port;
        const char* prefix;
        const char* user;
        const char* password;
    } cases[] = {
        {"mqtt://broker", false, "broker", 1883, "quorvel", "", ""},
        {"mqtts://broker", true, "broker", 8883, "quorvel", "", ""},
        {"mqtt://127.0.0.1:1884/school/lab", false, "127.0.0.1", 1884, "school/lab", "", ""},
        {"mqtt://[::1]:1885/", false, "::1", 1885, "quorvel", "", ""},
        {"mqtt://ann:p%40ss/w@host", false, "host", 1883, "quorvel", "ann", "p@ss/w"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto url = ParseBrokerUrl(c.text, error);
        ASSERT_TRUE(url) << c.text << ": " << error;
        EXPECT_EQ(url->tls, c.tls) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->prefix, c.prefix) << c.text;
        EXPECT_EQ(url->user, c.user) << c.text;
        EXPECT_EQ(url->password, c.password) << c.text;
        EXPECT_EQ(url->Text().find("ss/w"), std::string::npos) << url->Text();
    }
}

TEST(BrokerUrl, RefusesWhatIsNoBroker) {
    for (const char* text :
         {"", "broker:1883", "http://broker", "mqtt://", "mqtt://:1883",
          "mqtt://broker:", "mqtt://broker:0", "mqtt://broker:65536", "mqtt://broker:x",
          "mqtt://broker/a/+/b", "mqtt://broker/#", "mqtt://broker/a//b", "mqtt://[::1",
          "mqtt://:secret@broker", "mqtt://u:%zz@broker"}) {
        std::string error;
        EXPECT_FALSE(ParseBrokerUrl(text, error)) << text;
        EXPECT_NE(error.find("mqtt://[USER"), std::string::npos) << error;
    }
    std::string error;
    ParseBrokerUrl("xmqtt://ann:secret@broker", error);
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
}

TEST(BrokerUrl, PasswordsAreRedacted) {
    EXPECT_EQ(RedactedUrl("mqtt://ann:secret@host:1883/p"), "mqtt://ann:***@host:1883/p");
    EXPECT_EQ(RedactedUrl("postgresql://ann:s%40c@db/quorvel"), "postgresql://ann:***@db/quorvel");
    EXPECT_EQ(RedactedUrl("postgresql://db/q?user=ann&password=secret&sslmode=require"),
              "postgresql://db/q?user=ann&password=***&sslmode=require");
    EXPECT_EQ(RedactedUrl("--publish=mqtt://ann@host"), "--publish=mqtt://ann@host");
    EXPECT_EQ(RedactedUrl("run.csv"), "run.csv");
}

TEST(StationName, RefusesWhatTopicsCantCarry) {
    std::string error;
    EXPECT_TRUE(CheckStationName("Schule Nord 3 (Dach)", error)) << error;
    EXPECT_TRUE(CheckStationName("Kühlraum", error)) << error;
    EXPECT_TRUE(CheckStationName(DefaultStationName(), error)) << error;
    for (const std::string& name :
         {std::string(""), std::string("a/b"), std::string("a+b"), std::string("#"),
          std::string("tab\there"), std::string("\xff\xfe"), std::string(129, 'x')}) {
        EXPECT_FALSE(CheckStationName(name, error)) << name;
        EXPECT_EQ(error.rfind("--station", 0), 0u) << error;
    }
}

TEST(AlarmWatch, OnceACrossingEachWay) {
    AlarmWatch alarm(5.0);
    using C = std::optional<AlarmChange>;
    const std::pair<std::optional<double>, C> steps[] = {
        {1.0, std::nullopt},          {5.0, AlarmChange::Raised}, {9.0, std::nullopt},
        {std::nullopt, std::nullopt},  // an interval without a frame changes nothing
        {4.9, AlarmChange::Cleared},  {4.0, std::nullopt},        {6.0, AlarmChange::Raised}};
    for (const auto& [rate, change] : steps) EXPECT_EQ(alarm.Observe(rate), change);
}

TEST(IngestRows, ChecksEveryField) {
    const std::string good =
        R"({"station":"s1","run_id":"r1","start_utc":"2027-01-03T18:00:00.000Z",)"
        R"("end_utc":"2027-01-03T18:01:00.000Z","impacts":12,"frames":1800,"rate":0.2,)"
        R"("rate_sigma":null,"observed_seconds":60.0,"settings_digest":"ab"})";
    std::string error;
    const auto row = ParseStationMessage("quorvel", "quorvel/s1/intervals", good, error);
    ASSERT_TRUE(row) << error;
    const auto& interval = std::get<IngestInterval>(*row);
    EXPECT_EQ(interval.impacts, 12);
    EXPECT_FALSE(interval.rateSigma);
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::pair<std::string, std::string> bad[] = {
        {"quorvel/s2/intervals", good},  // another station's topic
        {"quorvel/s1/events", good},
        {"other/s1/intervals", good},
        {"quorvel/s1/intervals", "not json"},
        {"quorvel/s1/intervals", "[1,2]"},
        {"quorvel/s1/intervals", replaced("\"impacts\":12", "\"impacts\":-1")},
        {"quorvel/s1/intervals", replaced("\"impacts\":12", "\"impacts\":1.5")},
        {"quorvel/s1/intervals", replaced("\"impacts\":12,", "")},
        {"quorvel/s1/intervals", replaced("18:00:00.000Z", "yesterday")},
        {"quorvel/s1/intervals", replaced("18:00:00.000Z", "25:00:00.000Z")},
        {"quorvel/s1/intervals", replaced("\"r1\"", "\"\"")},
        {"quorvel/s1/intervals", replaced("\"r1\"", "7")},
        {"quorvel/s1/intervals", replaced("\"rate\":0.2", "\"rate\":\"fast\"")},
    };
    for (const auto& [topic, payload] : bad) {
        error.clear();
        EXPECT_FALSE(ParseStationMessage("quorvel", topic, payload, error)) << topic << payload;
        EXPECT_FALSE(error.empty());
    }
}

class StoreFile : public TestFolder {
protected:
    StoreFile() : TestFolder("quorvel-store-") {}
};

TEST_F(StoreFile, RefusesAFileThatIsNoDatabaseAndLeavesItAlone) {
    const fs::path path = dir_ / "notes.sqlite";
    const std::string text(5000, 'n');
    std::ofstream(path) << text;
    StationStore store;
    std::string error;
    EXPECT_FALSE(store.Open(path.string(), error));
    EXPECT_NE(error.find("is not an SQLite database"), std::string::npos) << error;
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);

    // A database of someone else's with a table of the same name.
    sqlite3* db = nullptr;
    sqlite3_open((dir_ / "other.sqlite").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE intervals (a, b)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_FALSE(StationStore().Open((dir_ / "other.sqlite").string(), error));
    EXPECT_NE(error.find("another layout"), std::string::npos) << error;
    EXPECT_FALSE(StationStore().Open((dir_ / "no" / "such.sqlite").string(), error));
}

// Two counters of one machine write one file; each sends only its own station's messages.
TEST_F(StoreFile, TwoStationsShareOneFile) {
    const std::string path = (dir_ / "shared.sqlite").string();
    StationStore a, b;
    std::string error;
    ASSERT_TRUE(a.Open(path, error)) << error;
    ASSERT_TRUE(b.Open(path, error)) << error;
    ASSERT_TRUE(a.BeginRun("a", "ra", "{}", "d", error)) << error;
    ASSERT_TRUE(b.BeginRun("b", "rb", "{}", "d", error)) << error;
    for (int i = 0; i < 3; ++i) {
        const IntervalRow row{double(i), double(i + 1), 30, i, 1.0};
        const std::string start = "2027-01-03T18:00:0" + std::to_string(i) + ".000Z";
        const QueuedMessage message{0, "quorvel/x/intervals", "m" + std::to_string(i), false};
        ASSERT_TRUE(a.AddInterval("a", "ra", row, start, start, true, &message, error)) << error;
        ASSERT_TRUE(b.AddInterval("b", "rb", row, start, start, true, &message, error)) << error;
    }
    const auto queued = a.Queued("a", 0, 10, error);
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0].payload, "m0");
    EXPECT_EQ(a.Queued("a", queued[0].id, 10, error).size(), 2u);
    ASSERT_TRUE(a.Confirmed({queued[0].id, queued[1].id}, error)) << error;
    EXPECT_EQ(a.QueuedCount("a"), 1);
    EXPECT_EQ(b.QueuedCount("b"), 3);
}

}  // namespace
