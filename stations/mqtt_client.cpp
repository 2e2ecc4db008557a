/*
 * Runs a broker connection from the caller's own thread, with poll around libmosquitto's single
 * read, write and upkeep calls. Start sets options and callbacks and begins to connect; after that
 * nothing moves unless Step is called again and again, and m_connected turns true only when the
 * broker's answer is read there. The callbacks note a result or pass it to the owner's handlers,
 * and Step turns a noted refusal, a library error or a late answer into false.
 */
#include "stations/mqtt_client.h"

#include <mosquitto.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

constexpr int kKeepAliveSeconds = 30;
constexpr auto kAcceptTime = std::chrono::seconds(10);
constexpr int kMostPackets = 5000;  // read in one step

// The library's set-up is not made for several threads at once: the flag lets one run it while
// others wait.
void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// For MOSQ_ERR_ERRNO the cause is in errno, so this has to run before another call changes it.
std::string Reason(int rc) {
    if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
    return mosquitto_strerror(rc);
}

}  // namespace

MqttClient::MqttClient(MqttSettings settings, MqttHandlers handlers)
    : m_settings(std::move(settings)), m_handlers(std::move(handlers)) {}

MqttClient::~MqttClient() {
    if (m_mosq != nullptr) mosquitto_destroy(m_mosq);
}

// Call it once per object. After a failure the handle stays in m_mosq for the destructor, and rc
// carries a failed option past the later steps to the error at the end.
bool MqttClient::Start(std::string& error) {
    InitLibrary();
    m_mosq = mosquitto_new(m_settings.clientId.c_str(), m_settings.cleanSession, this);
    if (m_mosq == nullptr) {
        error = "cannot make an MQTT client: " + std::string(std::strerror(errno));
        return false;
    }
    mosquitto_connect_callback_set(m_mosq, &MqttClient::OnConnect);
    mosquitto_publish_callback_set(m_mosq, &MqttClient::OnPublish);
    mosquitto_subscribe_callback_set(m_mosq, &MqttClient::OnSubscribe);
    mosquitto_message_callback_set(m_mosq, &MqttClient::OnMessage);
    const BrokerUrl& url = m_settings.url;
    int rc = MOSQ_ERR_SUCCESS;
    if (!url.user.empty())
        rc = mosquitto_username_pw_set(m_mosq, url.user.c_str(),
                                       url.password.empty() ? nullptr : url.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && url.tls) {
        rc = m_settings.caFile.empty() ? mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                                       : mosquitto_tls_set(m_mosq, m_settings.caFile.c_str(),
                                                           nullptr, nullptr, nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "cannot use the certificates " +
                    (m_settings.caFile.empty() ? std::string("of the system") : m_settings.caFile) +
                    " for " + url.Text() + ": " + Reason(rc);
            return false;
        }
    }
    // The will travels in the connect packet, so it has to be set before connecting.
    if (rc == MOSQ_ERR_SUCCESS && m_settings.will)
        rc = mosquitto_will_set(m_mosq, m_settings.will->topic.c_str(),
                                static_cast<int>(m_settings.will->payload.size()),
                                m_settings.will->payload.data(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_connect_async(m_mosq, url.host.c_str(), url.port, kKeepAliveSeconds);
    m_started = std::chrono::steady_clock::now();
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot connect to " + url.Text() + ": " + Reason(rc);
        return false;
    }
    return true;
}

bool MqttClient::Step(std::chrono::milliseconds timeout, int wakeFd, std::string& error) {
    const std::string broker = m_settings.url.Text();
    const int sock = m_mosq != nullptr ? mosquitto_socket(m_mosq) : -1;
    if (sock < 0) {
        error = "the connection to " + broker + " is closed";
        return false;
    }
    // POLLOUT is asked for only with something to send: an idle socket is usually writable, and
    // poll would then return at once.
    pollfd fds[2] = {
        {sock, static_cast<short>(POLLIN | (mosquitto_want_write(m_mosq) ? POLLOUT : 0)), 0},
        {wakeFd, POLLIN, 0}};
    // wakeFd only ends the wait and stays readable, so the caller has to empty it. An interrupted
    // poll gives -1: reading is skipped and the rest of the pass goes on.
    const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(timeout.count()));
    int rc = MOSQ_ERR_SUCCESS;
    if (ready > 0 && (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
        // The library reads a packet or a few a call: everything that has come is read, so that
        // the caller takes a burst of messages at once (the ingest writes them in one batch).
        rc = mosquitto_loop_read(m_mosq, 1);
        pollfd more{sock, POLLIN, 0};
        // The poll with time 0 keeps the loop from waiting, and the bound keeps a steady stream
        // from holding up the keep-alive. The first read counts as 1, so at most 5000 are made.
        for (int packets = 1;
             rc == MOSQ_ERR_SUCCESS && packets<kMostPackets&& ::poll(&more, 1, 0)> 0 &&
             (more.revents & POLLIN) != 0;
             ++packets)
            rc = mosquitto_loop_read(m_mosq, 1);
    }
    // Asked again here, as a QoS 1 message just read can leave an acknowledgement to send.
    if (rc == MOSQ_ERR_SUCCESS && mosquitto_want_write(m_mosq))
        rc = mosquitto_loop_write(m_mosq, 1);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(m_mosq);
    // Looked at before rc: a refused connection can also give a library error, and the broker's
    // reason says more.
    if (m_refused != 0) {
        error = broker + " refused the connection: " + mosquitto_connack_string(m_refused);
        return false;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        error = (m_connected ? "lost the connection to " : "cannot connect to ") + broker + ": " +
                Reason(rc);
        m_connected = false;
        return false;
    }
    if (!m_connected && std::chrono::steady_clock::now() - m_started > kAcceptTime) {
        error = broker + " did not accept the connection within 10 s";
        return false;
    }
    return true;
}

std::optional<int> MqttClient::Publish(const std::string& topic, const std::string& payload,
                                       bool retain, std::string& error) {
    int mid = 0;
    const int rc = mosquitto_publish(m_mosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), 1, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot publish on " + topic + ": " + Reason(rc);
        return std::nullopt;
    }
    return mid;
}

bool MqttClient::Subscribe(const std::string& pattern, std::string& error) {
    const int rc = mosquitto_subscribe(m_mosq, nullptr, pattern.c_str(), 1);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot subscribe to " + pattern + ": " + Reason(rc);
        return false;
    }
    return true;
}

void MqttClient::Disconnect() {
    if (m_mosq == nullptr) return;
    mosquitto_disconnect(m_mosq);
    m_connected = false;
}

// A refusal is only noted, so that Step can report it once the library's call has returned.
void MqttClient::OnConnect(mosquitto*, void* self, int rc) {
    auto* client = static_cast<MqttClient*>(self);
    if (rc != 0) {
        client->m_refused = rc;
        return;
    }
    client->m_connected = true;
    if (client->m_handlers.connected) client->m_handlers.connected();
}

void MqttClient::OnPublish(mosquitto*, void* self, int mid) {
    auto* client = static_cast<MqttClient*>(self);
    if (client->m_handlers.published) client->m_handlers.published(mid);
}

void MqttClient::OnSubscribe(mosquitto*, void* self, int mid, int, const int*) {
    auto* client = static_cast<MqttClient*>(self);
    if (client->m_handlers.subscribed) client->m_handlers.subscribed(mid);
}

// The payload has a length and no closing zero, and the library frees the message after the
// callback, so the handler gets strings built here.
void MqttClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* client = static_cast<MqttClient*>(self);
    if (client->m_handlers.message && message->topic != nullptr)
        client->m_handlers.message(message->topic,
                                   std::string(static_cast<const char*>(message->payload),
                                               static_cast<std::size_t>(message->payloadlen)));
}
