// A counter's station beside its files: every interval into the store (--store) and out to the
// broker (--publish) through the store's outbox, the alarm on the rate (--alarm-rate), and at
// the end the run's figures and its summary. The run hands intervals over without waiting; a
// thread of the station's own writes the store and talks to the broker.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "count/files/summary_json.h"
#include "count/run/run_station.h"
#include "stations/alarm_watch.h"
#include "stations/broker_url.h"
#include "stations/station_messages.h"
#include "stations/station_options.h"
#include "stations/station_store.h"

class Publisher;

class Station final : public RunStation {
public:
    using Report = std::function<void(const std::string& line)>;

    explicit Station(StationOptions options);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // Checks the broker's URL and opens the store (the run goes into it once started): false
    // (exit 2) with `error` set when the store is one of the run's files, no SQLite file or
    // can't be written, the
    // password file can't be read, or the URL is malformed. Main thread.
    bool Open(const std::string& runId, const AnalysisSettings& settings,
              const std::vector<NamedPath>& runFiles, std::string& error) override;
    // Starts the station's thread; its warnings and alarms go to `report` (any thread calls
    // it) until Finish.
    void Start(std::function<void(const std::string&)> report) override;
    void Interval(const IntervalRow& row, UtcTime start, UtcTime end) override;
    // Once the run is over and its summary made: the run's end into the store, the summary to
    // the broker, and the broker's confirmations awaited for a few seconds where it is reachable
    // (what it has not confirmed stays in the store for the next run). From here on the lines go
    // to standard error, after `handOver` has shown those handed to `report` so far, so that
    // they stay in order. False when the store could not take the run's rows. Main thread.
    bool Finish(const Summary& summary, const std::function<void()>& handOver) override;

private:
    struct Work {
        IntervalRow row;
        UtcTime start, end;
    };
    void Loop();
    void Store(const Work& work);
    void StoreEnd(const Summary& summary);
    void StoreFailed(const std::string& error);
    void Say(const std::string& line);
    void Wake();

    StationOptions m_options;
    std::optional<BrokerUrl> m_url;
    MessageOrigin m_origin;
    std::string m_settingsJson;
    StationStore m_store;
    std::optional<AlarmWatch> m_alarm;
    std::unique_ptr<Publisher> m_publisher;
    bool m_storeFailed = false;  // the station's thread's

    int m_wakeFd = -1;
    std::thread m_thread;
    std::mutex m_mutex;  // guards what follows
    std::deque<Work> m_work;
    std::optional<Summary> m_summary;  // the end, once Finish hands it over
    bool m_stop = false;               // ended without an end (the counter failed early)
    Report m_report;
};
