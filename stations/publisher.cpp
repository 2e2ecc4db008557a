/*
 * Moves a station's messages from the store to the broker and takes them off once confirmed. Step
 * is the engine: it makes a client when the pause allows, lets Send fill the window, runs the
 * client, and then tells the store which ids were confirmed. A loss goes through Drop, which
 * forgets the connection but not the stored messages, so unconfirmed ones are sent again.
 */
#include "stations/publisher.h"

#include <poll.h>

#include <algorithm>

#include "stations/broker_url.h"

namespace {}  // namespace

// m_statusTopic is built from m_settings and m_station, so it has to stay declared after them.
Publisher::Publisher(MqttSettings settings, std::string station, StationStore& store, Warn warn)
    : m_settings(std::move(settings)),
      m_station(std::move(station)),
      m_statusTopic(StationTopic(m_settings.url.prefix, m_station, "status")),
      m_store(store),
      m_warn(std::move(warn)) {
    m_settings.will = MqttWill{m_statusTopic, "offline"};
}

// Not to be called from the client's own callbacks, as it destroys the client.
void Publisher::Drop(const std::string& error) {
    if (!m_warned) {
        m_warned = true;
        const std::string where =
            m_store.Path().empty() ? std::string("in memory") : "in " + m_store.Path();
        m_warn("warning: " + error + "; the messages wait " + where +
               " and are sent when the broker is back");
    }
    m_client.reset();
    m_inFlight.clear();
    m_offlineMid.reset();
    m_retry.Failed();
}

void Publisher::Send() {
    std::string error;
    while (m_inFlight.size() < kWindow) {
        // With 30 on their way, up to 70 more are asked for, beyond the last id handed over.
        const std::vector<QueuedMessage> next =
            m_store.Queued(m_station, m_handed, kWindow - m_inFlight.size(), error);
        if (!error.empty() && !m_storeWarned) {
            m_storeWarned = true;
            m_warn("warning: " + error);
        }
        if (next.empty()) break;
        for (const QueuedMessage& message : next) {
            const auto mid =
                m_client->Publish(message.topic, message.payload, message.retain, error);
            if (!mid) return Drop(error);
            m_inFlight[*mid] = message.id;
            m_handed = message.id;
        }
    }
    // The last word, once everything before it is confirmed.
    if (m_offlineWanted && !m_offlineMid && !m_offlineConfirmed && m_inFlight.empty() &&
        m_store.QueuedCount(m_station) == 0) {
        m_offlineMid = m_client->Publish(m_statusTopic, "offline", true, error);
        if (!m_offlineMid) return Drop(error);
    }
}

void Publisher::Step(std::chrono::milliseconds timeout, int wakeFd) {
    std::string error;
    if (!m_client && m_retry.Due()) {
        // Back to 0, so that a new connection starts from the oldest message still in the outbox.
        m_handed = 0;
        m_client = std::make_unique<MqttClient>(
            m_settings, MqttHandlers{[this] {
                                         m_retry.Succeeded();
                                         std::string ignored;
                                         // A failure here is left for the client's Step to report.
                                         // The id is not in m_inFlight, so its confirmation takes
                                         // nothing off the outbox.
                                         m_client->Publish(m_statusTopic, "online", true, ignored);
                                     },
                                     [this](int mid) {
                                         if (m_offlineMid && mid == *m_offlineMid)
                                             m_offlineConfirmed = true;
                                         const auto it = m_inFlight.find(mid);
                                         if (it == m_inFlight.end()) return;
                                         m_confirmed.push_back(it->second);
                                         m_inFlight.erase(it);
                                     },
                                     {},
                                     {}});
        if (!m_client->Start(error)) Drop(error);
    }
    if (Connected()) Send();
    if (m_client) {
        if (!m_client->Step(timeout, wakeFd, error)) Drop(error);
    } else {
        // Waiting for the next attempt, or for more to do.
        const auto untilAttempt = m_retry.UntilDue();
        // An overdue attempt gives a negative time, raised to 0; one due in 4000 ms with a timeout
        // of 200 waits 200.
        pollfd wake{wakeFd, POLLIN, 0};
        ::poll(&wake, wakeFd >= 0 ? 1 : 0,
               static_cast<int>(
                   std::clamp(untilAttempt, std::chrono::milliseconds(0), timeout).count()));
    }
    // If the store fails, the ids stay here for the next pass, even across a lost connection.
    if (!m_confirmed.empty()) {
        if (m_store.Confirmed(m_confirmed, error))
            m_confirmed.clear();
        else if (!m_storeWarned) {
            m_storeWarned = true;
            m_warn("warning: " + error);
        }
    }
    // Confirmations have made room in the window, and may have emptied the outbox for the final
    // "offline".
    if (Connected()) Send();
}

bool Publisher::AllConfirmed() { return m_inFlight.empty() && m_store.QueuedCount(m_station) == 0; }

void Publisher::Disconnect() {
    if (m_client) m_client->Disconnect();
    m_client.reset();
}
