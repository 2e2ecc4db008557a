// One connection to an MQTT broker through libmosquitto, driven by the thread that owns it (no
// thread of the library's own): Step waits for the socket or a wake-up and does the reading,
// writing and keeping alive. The library's callbacks come from inside Step, on that thread. A
// connection that is lost is not taken up again: its owner makes a new one, so that nothing the
// library still queues is sent twice behind its back.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "stations/broker_url.h"

struct mosquitto;

struct MqttWill {
    std::string topic;
    std::string payload;
};

struct MqttSettings {
    BrokerUrl url;
    std::string clientId;
    bool cleanSession = true;      // false: the broker keeps the subscriptions and queues for us
    std::string caFile;            // with TLS; empty: the system's certificates
    std::optional<MqttWill> will;  // retained, QoS 1
};

struct MqttHandlers {
    std::function<void()> connected;          // the broker accepted us
    std::function<void(int mid)> published;   // a QoS 1 message was confirmed
    std::function<void(int mid)> subscribed;  // a subscription was confirmed
    std::function<void(const std::string& topic, const std::string& payload)> message;
};

class MqttClient {
public:
    MqttClient(MqttSettings settings, MqttHandlers handlers);
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Begins to connect. False with `error` set when it can't even begin (no such host, a TLS
    // file that can't be read).
    bool Start(std::string& error);
    // Up to `timeout` waiting for the broker or for `wakeFd` (may be -1) to become readable,
    // then whatever the connection has to do. False with `error` set once the connection is
    // gone or the broker refused it, or when it was not accepted within a few seconds.
    bool Step(std::chrono::milliseconds timeout, int wakeFd, std::string& error);
    bool Connected() const { return m_connected; }

    // The message id, or nothing with `error` set.
    std::optional<int> Publish(const std::string& topic, const std::string& payload, bool retain,
                               std::string& error);
    bool Subscribe(const std::string& pattern, std::string& error);
    // Ends the connection politely (the broker then sends no will).
    void Disconnect();

private:
    static void OnConnect(mosquitto*, void* self, int rc);
    static void OnPublish(mosquitto*, void* self, int mid);
    static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void OnMessage(mosquitto*, void* self, const struct mosquitto_message* message);

    MqttSettings m_settings;
    MqttHandlers m_handlers;
    mosquitto* m_mosq = nullptr;
    bool m_connected = false;
    int m_refused = 0;  // the broker's reason for refusing, from its CONNACK
    std::chrono::steady_clock::time_point m_started;
};
