#include "stations/ingest.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "stations/broker_url.h"
#include "stations/ingest_rows.h"
#include "stations/mqtt_client.h"
#include "stations/pg_writer.h"
#include "stations/reconnect_pause.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kBatch = 1000;   // rows a transaction at most
constexpr std::size_t kBadShown = 20;  // bad messages told one by one, then counted
constexpr auto kPass = std::chrono::milliseconds(50);

// One side's reconnection, with one warning per outage.
struct Retry : ReconnectPause {
    bool warned = false;
    void Succeeded() {
        ReconnectPause::Succeeded();
        warned = false;
    }
};

class Ingest {
public:
    Ingest(const IngestOptions& options, BrokerUrl url, std::FILE* log)
        : m_options(options), m_url(std::move(url)), m_log(log), m_pg(options.database) {}

    int Run(int stopFd);

private:
    void Say(const std::string& line) {
        std::fprintf(m_log, "quorvel-ingest: %s\n", line.c_str());
        std::fflush(m_log);
    }
    void Warn(Retry& retry, const std::string& error) {
        if (!retry.warned) Say("warning: " + error + "; trying again");
        retry.warned = true;
        retry.Failed();
    }
    void OnMessage(const std::string& topic, const std::string& payload);
    bool Flush();  // false once the database is gone
    void StartBroker();

    IngestOptions m_options;
    BrokerUrl m_url;
    std::FILE* m_log;
    PgWriter m_pg;
    std::unique_ptr<MqttClient> m_mqtt;
    Retry m_pgRetry, m_mqttRetry;
    std::vector<IngestRow> m_pending;  // taken from the broker, not yet written
    int m_subscribed = 0;              // subscriptions the broker confirmed on this connection
    std::size_t m_bad = 0;
    Clock::time_point m_lastMessage = Clock::now();
    bool m_failed = false;  // with `once`: a side could not be reached
};

void Ingest::OnMessage(const std::string& topic, const std::string& payload) {
    m_lastMessage = Clock::now();
    std::string error;
    if (auto row = ParseStationMessage(m_url.prefix, topic, payload, error)) {
        m_pending.push_back(std::move(*row));
        return;
    }
    ++m_bad;
    if (m_bad <= kBadShown) Say("warning: a message on " + topic + " is left out: " + error);
    if (m_bad == kBadShown) Say("warning: further messages left out are only counted");
}

bool Ingest::Flush() {
    while (!m_pending.empty()) {
        const std::size_t n = std::min(m_pending.size(), kBatch);
        const std::vector<IngestRow> batch(m_pending.begin(),
                                           m_pending.begin() + static_cast<std::ptrdiff_t>(n));
        std::vector<std::string> refused;
        std::string error;
        if (!m_pg.Write(batch, refused, error)) {
            Warn(m_pgRetry, error);
            m_pg.Close();
            return false;
        }
        for (const std::string& line : refused) Say("warning: " + line);
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return true;
}

void Ingest::StartBroker() {
    MqttSettings settings;
    settings.url = m_url;
    settings.clientId = m_options.clientId;
    settings.cleanSession = false;
    settings.caFile = m_options.caFile;
    m_subscribed = 0;
    m_mqtt = std::make_unique<MqttClient>(
        settings,
        MqttHandlers{[this] {
                         std::string error;
                         m_mqttRetry.Succeeded();
                         for (const char* kind : {"intervals", "summary"})
                             if (!m_mqtt->Subscribe(StationTopic(m_url.prefix, "+", kind), error))
                                 Say("warning: " + error);
                     },
                     {},
                     [this](int) {
                         ++m_subscribed;
                         m_lastMessage = Clock::now();
                     },
                     [this](const std::string& topic, const std::string& payload) {
                         OnMessage(topic, payload);
                     }});
    std::string error;
    if (!m_mqtt->Start(error)) {
        m_mqtt.reset();
        if (m_options.once) {
            Say(error);
            m_failed = true;
            return;
        }
        Warn(m_mqttRetry, error);
    }
}

int Ingest::Run(int stopFd) {
    const auto idle = std::chrono::duration<double>(m_options.idleSeconds);
    while (!m_failed) {
        pollfd stop{stopFd, POLLIN, 0};
        if (stopFd >= 0 && ::poll(&stop, 1, 0) > 0) break;
        if (!m_pg.Connected() && m_pgRetry.Due()) {
            std::string error;
            if (m_pg.Connect(error)) {
                m_pgRetry.Succeeded();
            } else if (m_options.once) {
                Say(error);
                return 1;
            } else {
                Warn(m_pgRetry, error);
            }
        }
        // Messages are taken only while they can be written: else they wait at the broker.
        if (!m_pg.Connected()) m_mqtt.reset();
        if (m_pg.Connected() && !m_mqtt && m_mqttRetry.Due()) StartBroker();
        if (m_mqtt) {
            std::string error;
            if (!m_mqtt->Step(kPass, stopFd, error)) {
                m_mqtt.reset();
                if (m_options.once) {
                    Say(error);
                    m_failed = true;
                } else {
                    Warn(m_mqttRetry, error);
                }
            }
        } else {
            ::poll(&stop, stopFd >= 0 ? 1 : 0, static_cast<int>(kPass.count()));
        }
        if (!m_pending.empty() && m_pg.Connected() && !Flush()) m_mqtt.reset();
        if (m_options.once && m_subscribed >= 2 && m_pending.empty() &&
            Clock::now() - m_lastMessage >= idle)
            break;
    }
    if (!m_pending.empty() && m_pg.Connected()) Flush();
    if (m_mqtt) {
        m_mqtt->Disconnect();
        m_mqtt.reset();
    }
    if (m_bad > kBadShown) Say(std::to_string(m_bad) + " messages were left out in all");
    if (!m_pending.empty()) {
        Say("error: " + std::to_string(m_pending.size()) +
            " messages taken from the broker could not be written to the database");
        return 1;
    }
    return m_failed ? 1 : 0;
}

}  // namespace

int RunIngest(const IngestOptions& options, int stopFd, std::FILE* log) {
    std::string error;
    auto url =
        BrokerWithCredentials(options.brokerUrl, options.mqttUser, options.passwordFile, error);
    if (!url) {
        std::fprintf(log, "quorvel-ingest: %s\n", error.c_str());
        return 2;
    }
    return Ingest(options, std::move(*url), log).Run(stopFd);
}
