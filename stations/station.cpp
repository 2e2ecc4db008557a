/*
 * Takes a run's intervals and end from the counting side and stores, checks and publishes them on
 * a thread of its own, so that the caller waits for neither disk nor broker. Open comes first,
 * then Start; Interval and Finish leave their data under m_mutex and write to the eventfd, and
 * Loop picks it up. Each row goes to the store together with its message, and the publisher sends
 * from there. The store and the publisher are used by the thread alone once it runs, which is why
 * they need no lock.
 */
#include "stations/station.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "count/statistics/statistics.h"
#include "stations/publisher.h"
#include "stations/station_name.h"

namespace {

// Waiting at the end for the broker's confirmations, where it is reachable.
constexpr auto kConfirmWait = std::chrono::seconds(10);
// The longest wait of a pass, and so about how late the deadline at the end can be noticed.
constexpr auto kPass = std::chrono::milliseconds(200);

std::string Rate(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", rate);
    return text;
}

}  // namespace

Station::Station(StationOptions options) : m_options(std::move(options)) {}

bool Station::Open(const std::string& runId, const AnalysisSettings& settings,
                   const std::vector<NamedPath>& runFiles, std::string& error) {
    if (!CheckStationName(m_options.name, error)) return false;
    if (!m_options.publishUrl.empty()) {
        m_url = BrokerWithCredentials(m_options.publishUrl, m_options.mqttUser,
                                      m_options.passwordFile, error);
        if (!m_url) return false;
    }
    // The store is written as the run goes: never over one of the run's own files.
    if (!m_options.storePath.empty() &&
        !CheckOutputPaths({{"--store", m_options.storePath}}, runFiles, error))
        return false;
    // With an empty path the store is opened all the same, as the publisher takes its messages
    // from it.
    if (!m_store.Open(m_options.storePath, error)) return false;
    m_origin = {m_options.name, runId, SettingsDigest(settings)};
    m_settingsJson = nlohmann::json(settings).dump();
    if (m_options.alarmRate > 0.0) m_alarm.emplace(m_options.alarmRate);
    // Non-blocking, because Loop reads it after each pass, also when nothing was written.
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_wakeFd < 0) {
        error = "cannot make the station's wake-up: " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

// Covers a run that ends without Finish: intervals already queued are still stored, but no end is.
// The descriptor is closed after the join, since the thread waits on it.
Station::~Station() {
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        Wake();
        m_thread.join();
    }
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

// Put the data in place before calling this. Several writes add up in the counter and one read
// clears them, so Loop takes the whole queue on each pass.
void Station::Wake() {
    const std::uint64_t one = 1;
    if (::write(m_wakeFd, &one, sizeof one) < 0) {
        // Already readable (the counter is full): the thread wakes anyway.
    }
}

void Station::Start(std::function<void(const std::string&)> report) {
    m_report = std::move(report);
    if (m_url) {
        MqttSettings settings;
        settings.url = *m_url;
        // A broker closes an older connection when a new one comes with the same client id; the
        // run id keeps two runs of a station apart.
        settings.clientId = "quorvel-count-" + m_options.name + "-" + m_origin.runId;
        settings.caFile = m_options.caFile;
        m_publisher = std::make_unique<Publisher>(std::move(settings), m_options.name, m_store,
                                                  [this](const std::string& line) { Say(line); });
    }
    // Started last: the thread reads m_publisher without a lock, so it has to be set by now.
    m_thread = std::thread([this] { Loop(); });
}

void Station::Interval(const IntervalRow& row, UtcTime start, UtcTime end) {
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back({row, start, end});
    }
    Wake();
}

// The report is called with m_mutex held, so that Finish can't take it away in the middle of a
// line.
void Station::Say(const std::string& line) {
    std::lock_guard lock(m_mutex);
    if (m_report)
        m_report(line);
    else
        std::fprintf(stderr, "quorvel-count: %s\n", line.c_str());
}

// Only the first failure is told, but the flag stays set and makes Finish return false even if
// later writes succeed.
void Station::StoreFailed(const std::string& error) {
    if (!m_storeFailed) Say("warning: " + error + "; an interval it can't take is not stored");
    m_storeFailed = true;
}

void Station::Store(const Work& work) {
    const std::string startUtc = UtcText(work.start), endUtc = UtcText(work.end);
    std::string error;
    std::optional<QueuedMessage> message;
    if (m_url)
        message = QueuedMessage{0, StationTopic(m_url->prefix, m_options.name, "intervals"),
                                IntervalMessage(m_origin, work.row, work.start, work.end), false};
    if (!m_store.AddInterval(m_options.name, m_origin.runId, work.row, startUtc, endUtc,
                             !m_options.storePath.empty(), message ? &*message : nullptr, error))
        StoreFailed(error);
    if (!m_alarm) return;
    const auto rate = RateOf(work.row);
    // An interval without a rate is passed on too, as an empty value. The alarm is fed even when
    // the row could not be stored.
    const auto change = m_alarm->Observe(rate ? std::optional(rate->rate) : std::nullopt);
    if (!change) return;
    const bool raised = *change == AlarmChange::Raised;
    Say(std::string(raised ? "alarm" : "alarm cleared") + ": station " + m_options.name + ": " +
        Rate(rate->rate) + " impacts/s from " + startUtc + " to " + endUtc + ", " +
        (raised ? "at or above " : "below ") + Rate(m_alarm->Threshold()));
    // Retained, unlike the intervals, so that a later subscriber gets the latest state of the
    // alarm at once.
    if (m_url && !m_store.Queue(m_options.name,
                                {0, StationTopic(m_url->prefix, m_options.name, "alarm"),
                                 AlarmMessage(m_origin, raised, rate->rate, m_alarm->Threshold(),
                                              work.start, work.end),
                                 true},
                                error))
        StoreFailed(error);
}

void Station::StoreEnd(const Summary& summary) {
    RunEnd end;
    // A run without a start leaves endUtc empty.
    if (summary.start) end.endUtc = UtcText(UtcAfter(*summary.start, summary.liveTime));
    end.frames = summary.frames;
    end.impacts = summary.impacts;
    end.liveTime = summary.liveTime;
    end.observedTime = summary.observedTime;
    const RateEstimate rate = EstimateRate(summary.impacts, summary.liveTime);
    // Without a defined estimate the activity stays unset, so that it can't be taken for a rate of
    // zero.
    if (rate.defined) {
        end.activity = rate.rate;
        end.activitySigma = rate.sigma;
    }
    end.summaryJson = SummaryJson(summary);
    std::optional<QueuedMessage> message;
    if (m_url)
        message = QueuedMessage{0, StationTopic(m_url->prefix, m_options.name, "summary"),
                                SummaryMessage(summary), true};
    std::string error;
    if (!m_store.EndRun(m_options.name, m_origin.runId, end, message ? &*message : nullptr, error))
        StoreFailed(error);
    // Asked for after the summary is queued, as the publisher holds "offline" back until the
    // outbox is empty.
    if (m_publisher) m_publisher->SayOffline();
}

void Station::Loop() {
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> deadline;  // once the end is stored
    std::string error;
    if (!m_store.BeginRun(m_options.name, m_origin.runId, m_settingsJson, m_origin.settingsDigest,
                          error))
        StoreFailed(error);
    for (;;) {
        std::deque<Work> work;
        std::optional<Summary> summary;
        bool stop;
        {
            // Intervals and summary are taken under one lock and the intervals stored first, so
            // those queued before Finish come before the end of the run. The lock is not held
            // while storing.
            std::lock_guard lock(m_mutex);
            work.swap(m_work);
            summary.swap(m_summary);
            stop = m_stop;
        }
        for (const Work& w : work) Store(w);
        if (stop) break;
        if (summary) {
            StoreEnd(*summary);
            deadline = Clock::now() + kConfirmWait;
        }
        // A broker found unreachable is not waited for: its messages wait in the store.
        if (deadline && (!m_publisher || !m_publisher->Reachable() || Clock::now() >= *deadline ||
                         (m_publisher->AllConfirmed() && m_publisher->OfflineConfirmed())))
            break;
        if (m_publisher) {
            m_publisher->Step(kPass, m_wakeFd);
        } else {
            pollfd wake{m_wakeFd, POLLIN, 0};
            ::poll(&wake, 1, static_cast<int>(kPass.count()));
        }
        std::uint64_t count;
        // Reading sets the counter back to 0; left as it is, it would end each later wait at once.
        // A write that comes before this read is not lost, since its data is already queued for
        // the next pass.
        if (::read(m_wakeFd, &count, sizeof count) < 0) {
            // Nothing was written: the pass ended by its time.
        }
    }
    if (m_publisher) {
        // Counted before the connection ends, for the warning below.
        const std::int64_t left = m_store.QueuedCount(m_options.name);
        m_publisher->Disconnect();
        if (left > 0)
            Say("warning: " + std::to_string(left) + (left == 1 ? " message" : " messages") +
                " not yet confirmed by " + m_url->Text() +
                (m_options.storePath.empty()
                     ? std::string(" are lost (--store keeps them for the next run)")
                     : " wait in " + m_options.storePath + " for the next run with --publish"));
    }
}

bool Station::Finish(const Summary& summary, const std::function<void()>& handOver) {
    {
        std::lock_guard lock(m_mutex);
        m_summary = summary;
        // Run under the lock together with clearing m_report: a line said before goes to the
        // report, a later one to stderr, and none falls in between.
        if (handOver) handOver();
        m_report = nullptr;
    }
    Wake();
    // The thread may still wait for confirmations here, for about 10 s. m_storeFailed is read
    // without a lock because the thread has ended.
    if (m_thread.joinable()) m_thread.join();
    return !m_storeFailed;
}
