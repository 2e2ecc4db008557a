// Many stations through one broker: STATIONS clients of libmosquitto in this one process (one
// connection each, as each station has), each publishing one interval row a second for SECONDS,
// QoS 1, the messages the stations send (IntervalMessage). Each row's end_utc is the moment it
// is published, so that the ingest's received_utc less end_utc is the delay from publish to row.
//   stations_bench BROKER_PORT STATIONS SECONDS [PREFIX]
// Prints the messages published and confirmed, and the time they took.
#include <mosquitto.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "stations/station_messages.h"

namespace {

struct Station {
    mosquitto* client = nullptr;
    std::string name;
    bool connected = false;
    long confirmed = 0;
};

void OnConnect(mosquitto*, void* self, int rc) {
    if (rc == 0) static_cast<Station*>(self)->connected = true;
}
void OnPublish(mosquitto*, void* self, int) { ++static_cast<Station*>(self)->confirmed; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: stations_bench BROKER_PORT STATIONS SECONDS [PREFIX]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int count = std::atoi(argv[2]);
    const int seconds = std::atoi(argv[3]);
    const std::string prefix = argc > 4 ? argv[4] : "quorvel";
    mosquitto_lib_init();
    std::vector<Station> stations(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Station& s = stations[static_cast<std::size_t>(i)];
        s.name = "bench-" + std::to_string(i);
        s.client = mosquitto_new(s.name.c_str(), true, &s);
        mosquitto_connect_callback_set(s.client, OnConnect);
        mosquitto_publish_callback_set(s.client, OnPublish);
        if (mosquitto_connect_async(s.client, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS) {
            std::fprintf(stderr, "stations_bench: station %d cannot connect\n", i);
            return 1;
        }
    }
    const auto step = [&](int milliseconds) {
        std::vector<pollfd> fds;
        for (Station& s : stations)
            fds.push_back(
                {mosquitto_socket(s.client),
                 static_cast<short>(POLLIN | (mosquitto_want_write(s.client) ? POLLOUT : 0)), 0});
        ::poll(fds.data(), fds.size(), milliseconds);
        for (std::size_t i = 0; i < stations.size(); ++i) {
            mosquitto* c = stations[i].client;
            if (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) mosquitto_loop_read(c, 1);
            if (mosquitto_want_write(c)) mosquitto_loop_write(c, 1);
            mosquitto_loop_misc(c);
        }
    };
    const auto connected = [&] {
        for (const Station& s : stations)
            if (!s.connected) return false;
        return true;
    };
    const auto setupEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!connected() && std::chrono::steady_clock::now() < setupEnd) step(10);
    if (!connected()) {
        std::fprintf(stderr, "stations_bench: not every station got connected\n");
        return 1;
    }

    // Each second every station publishes its interval of the second before; the stations'
    // seconds are spread over the second, as stations started at different times are.
    const auto start = std::chrono::steady_clock::now();
    const UtcTime clockStart = UtcNow();
    long published = 0;
    std::vector<int> sent(stations.size(), 0);
    const MessageOrigin origin{"", "bench-run", "bench"};
    while (true) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bool more = false;
        for (std::size_t i = 0; i < stations.size(); ++i) {
            const double due = sent[i] + static_cast<double>(i) / static_cast<double>(count);
            if (sent[i] >= seconds) continue;
            more = true;
            if (elapsed < due + 1.0) continue;
            IntervalRow row{static_cast<double>(sent[i]), static_cast<double>(sent[i] + 1), 30,
                            static_cast<std::int64_t>(i % 7), 1.0};
            MessageOrigin mine = origin;
            mine.station = stations[i].name;
            const UtcTime now = UtcNow();
            const std::string payload = IntervalMessage(
                mine, row, UtcAfter(clockStart, row.start + static_cast<double>(i) / count), now);
            const std::string topic = prefix + "/" + stations[i].name + "/intervals";
            if (mosquitto_publish(stations[i].client, nullptr, topic.c_str(),
                                  static_cast<int>(payload.size()), payload.data(), 1,
                                  false) == MOSQ_ERR_SUCCESS)
                ++published;
            ++sent[i];
        }
        if (!more) break;
        step(1);
    }
    long confirmed = 0;
    const auto drainEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        step(10);
        confirmed = 0;
        for (const Station& s : stations) confirmed += s.confirmed;
    } while (confirmed < published && std::chrono::steady_clock::now() < drainEnd);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("published %ld confirmed %ld in %.1f s (%.0f messages/s)\n", published, confirmed,
                took, static_cast<double>(confirmed) / took);
    for (Station& s : stations) {
        mosquitto_disconnect(s.client);
        mosquitto_destroy(s.client);
    }
    mosquitto_lib_cleanup();
    return confirmed == published ? 0 : 1;
}
