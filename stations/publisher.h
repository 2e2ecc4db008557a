// A station's side of the broker: one connection at a time, made anew after a loss with a pause
// that grows to a few seconds; the outbox sent in order, a window of messages at a time, each
// taken off it once the broker confirms it. A retained "online" on every connection, "offline" as
// the will and at the end. A broker that can't be reached is warned of once; the messages wait
// in the store. The station's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stations/mqtt_client.h"
#include "stations/reconnect_pause.h"
#include "stations/station_store.h"

class Publisher {
public:
    using Warn = std::function<void(const std::string&)>;
    Publisher(MqttSettings settings, std::string station, StationStore& store, Warn warn);

    // One pass: connects when due, sends what the outbox holds beyond what is on its way, waits
    // up to `timeout` for the broker or `wakeFd` (readable: more to do), and takes what the
    // broker confirmed off the outbox.
    void Step(std::chrono::milliseconds timeout, int wakeFd);

    bool Connected() const { return m_client && m_client->Connected(); }
    // Connected, or not yet found unreachable: worth waiting for at the end.
    bool Reachable() const { return Connected() || !m_warned; }
    // Nothing of the station's in the outbox any more.
    bool AllConfirmed();
    // The retained "offline", sent once connected; OfflineConfirmed once the broker has it.
    void SayOffline() { m_offlineWanted = true; }
    bool OfflineConfirmed() const { return m_offlineConfirmed; }
    void Disconnect();

private:
    void Drop(const std::string& error);
    void Send();

    static constexpr std::size_t kWindow = 100;

    MqttSettings m_settings;
    std::string m_station;
    std::string m_statusTopic;
    StationStore& m_store;
    Warn m_warn;
    std::unique_ptr<MqttClient> m_client;
    ReconnectPause m_retry;
    bool m_warned = false;
    std::map<int, std::int64_t> m_inFlight;  // message id of the connection -> outbox id
    std::int64_t m_handed = 0;               // the last outbox id handed to this connection
    std::vector<std::int64_t> m_confirmed;
    bool m_offlineWanted = false;
    std::optional<int> m_offlineMid;
    bool m_offlineConfirmed = false;
    bool m_storeWarned = false;
};
