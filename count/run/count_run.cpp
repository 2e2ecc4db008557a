#include "count/run/count_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>
#include <utility>

#include "measure/readout.h"

namespace {

// A light leak lights up an area: a few bright pixels are impacts, however small the frame.
constexpr double kLightLeakPixels = 100;

}  // namespace

CountRun::CountRun(std::int32_t width, std::int32_t height, float durationSeconds,
                   double framePeriod, EventsCsv* events, IntervalsCsv* intervals,
                   double intervalLength)
    : m_duration(durationSeconds),
      m_framePeriod(framePeriod),
      m_events(events),
      m_intervalsCsv(intervals) {
    if (framePeriod > 0.0) m_pace.emplace(framePeriod);
    m_map.width = width;
    m_map.height = height;
    m_map.counts.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    if (intervalLength > 0.0)
        m_intervals.emplace(
            intervalLength, [this](const IntervalRow& row) { HandInterval(row); }, framePeriod);
}

void CountRun::HandInterval(const IntervalRow& row) {
    const UtcTime start = UtcAfter(m_start.value_or(UtcTime()), row.start);
    if (m_intervalsCsv != nullptr) m_intervalsCsv->Row(row, UtcText(start));
    if (m_receiver != nullptr)
        m_receiver->Interval(row, start, UtcAfter(m_start.value_or(UtcTime()), row.end));
}

void CountRun::Configure(AnalysisConfig config) {
    m_config = std::move(config);
    if (m_config.calibrate) m_calibrator.emplace(m_map.width, m_map.height, m_config.threshold);
}

bool CountRun::AddFrame(std::int64_t index, double sampleTime, const std::uint8_t* frame,
                        std::size_t length, FrameHold hold) {
    // A frame of another size than the measurement's is never analysed at its geometry.
    const std::optional<FrameView> view =
        frame != nullptr && length == 3 * m_map.counts.size()
            ? FrameView::Packed(frame, length, m_map.width, m_map.height)
            : std::nullopt;
    return Add(index, sampleTime, view ? &*view : nullptr, length, std::move(hold));
}

bool CountRun::AddFrame(std::int64_t index, double sampleTime, const FrameView& frame,
                        FrameHold hold) {
    const bool fits = frame.Width() == m_map.width && frame.Height() == m_map.height;
    const std::size_t length = std::size_t(frame.Width()) * std::size_t(frame.Height()) *
                               FrameView::BytesPerPixel(frame.Format());
    return Add(index, sampleTime, fits ? &frame : nullptr, length, std::move(hold));
}

bool CountRun::Add(std::int64_t index, double sampleTime, const FrameView* frame,
                   std::size_t length, FrameHold hold) {
    if (Done() || Failed()) return true;
    const bool fits = frame != nullptr;
    if (fits && m_allowWorkers && m_slow.load(std::memory_order_relaxed)) {
        int worker = -1;
        {
            std::lock_guard lock(m_commitMutex);
            if (StartWorkers()) {
                worker = m_workers->Reserve();
                if (worker < 0) {
                    // Every worker is busy: the oldest frame, which is committed next anyway,
                    // frees its worker soonest.
                    CommitFinished(true, 1);
                    worker = m_workers->Reserve();
                }
                if (worker >= 0) m_pending.push_back({index, sampleTime, worker});
            }
        }
        // The workers commit their frames; this thread only takes up what one of them left
        // while it held the guard.
        if (m_commitWanted.load()) CommitWhatIsReady();
        if (worker >= 0) {
            m_workers->Submit(worker, *frame, std::move(hold));  // outside the guard
            return true;
        }
    }
    if (!m_analyserReady) {
        m_analyser.Configure(Settings());
        m_analyserReady = true;
    }
    m_result.analysed = false;
    m_result.seconds = -1.0;
    if (fits) m_analyser.Analyse(*frame, m_result);
    {
        std::lock_guard lock(m_commitMutex);
        CommitFinished(true);  // the frames before it first
        Commit(index, sampleTime, frame, length, m_result);
    }
    CommitWhatIsReady();
    return m_result.analysed;
}

void CountRun::CommitWhatIsReady() {
    m_commitWanted.store(true);
    while (m_commitWanted.load()) {
        std::unique_lock lock(m_commitMutex, std::try_to_lock);
        if (!lock.owns_lock()) return;  // its holder looks again once it lets go
        m_commitWanted.store(false);
        CommitFinished(false);
    }
}

AnalyserSettings CountRun::Settings() const {
    AnalyserSettings settings;
    settings.threshold = m_config.threshold;
    settings.darkMask = m_config.darkMask;
    settings.width = m_map.width;
    settings.height = m_map.height;
    settings.mergeDistance = m_config.mergeDistance;
    settings.records = NeedsRecords();
    settings.centreWords = m_config.watchHotPixels;
    settings.growth = m_config.growth;
    settings.darkLevels = m_config.darkLevels;
    settings.localLevel = m_config.localLevel;
    return settings;
}

bool CountRun::StartWorkers() {
    if (m_workers) return true;
    if (m_workersFailed) return false;
    const std::size_t frameBytes = 3 * m_map.counts.size();
    // Two cores left to the source and its decoder, and no more frame copies than fit in
    // kWorkerBytes.
    const std::size_t cores = std::thread::hardware_concurrency();
    const std::size_t workers = std::min({cores > 2 ? cores - 2 : 0, kMostWorkers,
                                          std::max<std::size_t>(1, kWorkerBytes / frameBytes)});
    try {
        // Each worker commits what is ready once it has finished a frame, so that the thread
        // that hands the frames over does little more than copy them.
        if (workers >= 1)
            m_workers = std::make_unique<AnalysisWorkers>(workers, frameBytes, Settings(),
                                                          [this] { CommitWhatIsReady(); });
    } catch (const std::exception&) {
        m_workers.reset();
    }
    m_workersFailed = !m_workers;
    return !m_workersFailed;
}

void CountRun::CommitFinished(bool wait, std::size_t most) {
    for (; most > 0 && !m_pending.empty(); --most) {
        const Pending p = m_pending.front();
        const FrameResult* result = m_workers->Result(p.worker, wait);
        if (result == nullptr) return;
        Commit(p.index, p.sampleTime, m_workers->Frame(p.worker), 3 * m_map.counts.size(), *result);
        m_workers->Release(p.worker);
        m_pending.pop_front();
        ++m_framesOnWorkers;
    }
}

void CountRun::Drain() {
    std::unique_ptr<AnalysisWorkers> workers;
    {
        std::lock_guard lock(m_commitMutex);
        CommitFinished(true);
        workers = std::move(m_workers);
    }
    workers.reset();  // a worker's last commit, finding nothing more, may still want the guard
}

CountRun::~CountRun() { Drain(); }

void CountRun::Commit(std::int64_t index, double sampleTime, const FrameView* frame,
                      std::size_t length, const FrameResult& result) {
    // Frames analysed past the end are not counted.
    if (Done() || Failed()) return;
    // The first frame that came: the earlier events and intervals give way to this run's.
    if (!m_published) {
        m_published = true;
        if (m_events != nullptr) m_events->Publish();
        if (m_intervalsCsv != nullptr) m_intervalsCsv->Publish();
    }
    ChooseWhereToAnalyse(length, result.seconds);
    const FrameClock clock = ClockOf(sampleTime);
    const double period = AddToPace(clock.sampleTime);
    if (!m_start) m_start = UtcAfter(UtcNow(), -clock.sampleTime);
    // A frame that came but could not be analysed is rejected, not dropped as well. Its time
    // passes all the same: a source that sends nothing but such frames still meets the duration.
    if (!result.analysed || frame == nullptr) {
        CountRejected(index, length);
        PassUncounted(clock.elapsed);
        return;
    }
    WarnOfPace(period);
    if (IsLightLeak(index, result.brightPixels)) {
        PassUncounted(clock.elapsed);
        return;
    }
    WatchFaultyPixels(index, *frame, result);
    AddImpacts(index, *frame, clock, period, result);
    if (m_recorder != nullptr) {
        if (!m_recording) m_recorder->SetClockStart(*m_start);
        m_recording = true;
        if (!m_recorder->Record(*frame, clock.micros)) m_recordFailed = true;
    }
    const bool failed = (m_events != nullptr && m_events->Failed()) ||
                        (m_intervalsCsv != nullptr && m_intervalsCsv->Failed()) || m_recordFailed;
    if (failed) m_failed.store(true, std::memory_order_release);
    EndIfDue(clock.elapsed, failed);
}

void CountRun::ChooseWhereToAnalyse(std::size_t length, double analysisSeconds) {
    // A frame whose analysis takes much longer than a copy of it goes to the workers; once
    // frames are quick again they are analysed where they come, without the copy.
    const double copySeconds = kCopySecondsPerByte * static_cast<double>(length);
    if (analysisSeconds > kSlowCopies * copySeconds) m_slow.store(true, std::memory_order_relaxed);
    if (analysisSeconds >= 0.0 && analysisSeconds < 0.5 * kSlowCopies * copySeconds)
        m_slow.store(false, std::memory_order_relaxed);
}

CountRun::FrameClock CountRun::ClockOf(double sampleTime) const {
    // Sample times are kept to the microsecond, as a recording keeps them: a recorded run and
    // its recording analysed again see the same times.
    const bool representable = std::isfinite(sampleTime) && std::fabs(sampleTime) < 9e12;
    FrameClock clock;
    clock.micros = representable ? std::llround(sampleTime * 1e6) + m_offsetMicros : 0;
    clock.sampleTime = representable ? static_cast<double>(clock.micros) / 1e6 : sampleTime;
    // The elapsed time is kept as the program keeps it (single precision), so that the events,
    // the intervals, the summary and the readout all see the same time.
    clock.elapsed = static_cast<float>(clock.sampleTime);
    return clock;
}

double CountRun::AddToPace(double sampleTime) {
    // A frame that came but is not counted is not lost: gaps are measured between all frames.
    double period = m_framePeriod;
    if (m_pace && m_lastSampleTime) {
        std::lock_guard lock(m_mutex);
        m_pace->AddGap(sampleTime - *m_lastSampleTime);
        period = m_pace->Period();
    }
    m_lastSampleTime = sampleTime;
    return period;
}

void CountRun::CountRejected(std::int64_t index, std::size_t length) {
    const std::size_t expected = 3 * m_map.counts.size();
    if (length != expected && !m_sizeWarned) {
        m_sizeWarned = true;
        Warn("frame " + std::to_string(index) + " has " + std::to_string(length) +
             " bytes, where a " + std::to_string(m_map.width) + "x" + std::to_string(m_map.height) +
             " frame has " + std::to_string(expected) +
             ": frames that don't fit the size the source declares are not analysed "
             "(counted as rejected)");
    }
    std::lock_guard lock(m_mutex);
    ++m_rejected;
}

void CountRun::WarnOfPace(double period) {
    if (period == m_framePeriod || m_paceWarned) return;
    m_paceWarned = true;
    char text[300];
    std::snprintf(text, sizeof text,
                  "the source delivers a frame every %.1f ms, not every %.1f ms as its frame "
                  "rate says (a camera exposing longer in the dark): its frames are taken to "
                  "observe %.1f ms each, and its gaps are no dropped frames",
                  1e3 * period, 1e3 * m_framePeriod, 1e3 * period);
    Warn(text);
}

bool CountRun::IsLightLeak(std::int64_t index, std::int64_t brightPixels) {
    // A light leak (or a source against a lens that lets light in) makes a frame bright all
    // over: such a frame is not counted, and each run of them is reported once.
    const double bright = static_cast<double>(brightPixels);
    if (!(bright > m_config.maxBrightFraction * static_cast<double>(m_map.counts.size()) &&
          bright > kLightLeakPixels)) {
        m_inLightLeak = false;
        return false;
    }
    if (!m_inLightLeak) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "frame %lld has %.1f %% of its pixels bright (more than %g %%): a light "
                      "leak? Such frames are not counted",
                      static_cast<long long>(index),
                      100.0 * bright / static_cast<double>(m_map.counts.size()),
                      100.0 * m_config.maxBrightFraction);
        Warn(text);
    }
    m_inLightLeak = true;
    std::lock_guard lock(m_mutex);
    ++m_tooBright;
    return true;
}

void CountRun::WatchFaultyPixels(std::int64_t index, const FrameView& frame,
                                 const FrameResult& result) {
    if (m_calibrator) m_calibrator->AddFrame(index, frame);
    if (!m_config.watchHotPixels) return;
    const std::size_t before = m_hotPixels.Found().size();
    if (m_hotPixels.AddWords(result.centreWords) > 0 && before == 0) {
        const std::size_t n = m_hotPixels.Found().size();
        Warn(std::to_string(n) + (n == 1 ? " pixel is" : " pixels are") +
             " bright at the same place frame after frame (stuck or flickering pixels, "
             "counted as impacts): make a dark calibration with --calibrate and apply it "
             "with --dark");
    }
}

void CountRun::AddImpacts(std::int64_t index, const FrameView& frame, const FrameClock& clock,
                          double period, const FrameResult& result) {
    const std::vector<std::int32_t>& centres = result.centres;
    const std::vector<ImpactRecord>& records = result.records;
    const float elapsed = clock.elapsed;
    const bool events = m_events != nullptr && !records.empty();
    const std::string time = events ? FormatFixed3(elapsed) : std::string();
    const std::string utc = events ? UtcText(UtcAfter(*m_start, clock.sampleTime)) : std::string();
    for (const std::int32_t c : centres) m_map.Add(static_cast<std::size_t>(c));
    if (m_events != nullptr)
        for (const ImpactRecord& r : records) m_events->Event(index, time, r, utc);
    const auto impacts = static_cast<std::int64_t>(centres.size());
    m_artefacts += std::count_if(records.begin(), records.end(), [](const ImpactRecord& r) {
        return r.shape == ImpactShape::Artefact;
    });
    // The gaps between impacts come from the sample time: a week into a run the elapsed time's
    // single precision steps by 62.5 ms; the rate's intervals from the elapsed time, as the
    // intervals file's.
    if (m_plots)
        m_plots->AddFrame(static_cast<double>(elapsed), clock.sampleTime, m_pace ? period : 0.0,
                          impacts, records);
    if (m_plots || (m_crops != nullptr && m_crops->Wants())) {
        for (const ImpactRecord& r : records) {
            const auto cut = [&] { return CutCrop(frame, index, r); };
            if (m_plots) m_gallery.Offer(r, cut);
            if (m_crops != nullptr) m_crops->Add(cut());
        }
    }
    if (m_intervals) {
        m_intervals->SetFramePeriod(period);
        m_intervals->AddFrame(static_cast<double>(elapsed), impacts);
    }
    std::lock_guard lock(m_mutex);
    ++m_frames;
    // Saturates like the program's counter.
    const std::int64_t sum = static_cast<std::int64_t>(m_impacts) + impacts;
    m_impacts = static_cast<std::int32_t>(
        std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
    m_elapsed = elapsed;
}

void CountRun::PassUncounted(float elapsed) {
    if (m_intervals) m_intervals->PassTime(static_cast<double>(elapsed));
    {
        std::lock_guard lock(m_mutex);
        m_elapsed = elapsed;
    }
    EndIfDue(elapsed, false);
}

void CountRun::EndIfDue(float elapsed, bool failed) {
    const bool done = AutoStopDue(true, m_duration, elapsed);
    if (done) m_done.store(true, std::memory_order_release);
    if ((failed || done) && m_wake != nullptr) m_wake->Wake();
}

void CountRun::Warn(std::string text) {
    std::lock_guard lock(m_mutex);
    m_warnings.push_back("warning: " + std::move(text));
}

void CountRun::Report(std::string line) {
    std::lock_guard lock(m_mutex);
    m_warnings.push_back(std::move(line));
}

std::vector<std::string> CountRun::TakeWarnings() {
    std::vector<std::string> warnings;
    {
        std::lock_guard lock(m_mutex);
        warnings = std::exchange(m_warnings, {});
    }
    if (m_crops != nullptr)
        for (std::string& line : m_crops->TakeMessages()) warnings.push_back(std::move(line));
    return warnings;
}

std::optional<double> CountRun::ObservedTime() const {
    if (!m_pace) return std::nullopt;
    std::lock_guard lock(m_mutex);
    return static_cast<double>(m_frames) * m_pace->Period();
}

std::optional<DarkCalibration> CountRun::Calibration() const {
    if (!m_calibrator) return std::nullopt;
    return m_calibrator->Result();
}

std::string CountRun::FailureText() const {
    if (m_events != nullptr && m_events->Failed()) return m_events->Error();
    if (m_intervalsCsv != nullptr && m_intervalsCsv->Failed()) return m_intervalsCsv->Error();
    if (m_recordFailed) return "the recording failed";
    return {};
}

void CountRun::Tick() {
    CommitWhatIsReady();
    if (m_events != nullptr) m_events->FlushIfDue();
    bool failed = m_events != nullptr && m_events->Failed();
    failed = failed || (m_intervalsCsv != nullptr && m_intervalsCsv->Failed());
    if (failed) m_failed.store(true, std::memory_order_release);
}

RunProgress CountRun::Progress() const {
    std::lock_guard lock(m_mutex);
    RunProgress progress{m_frames, m_impacts, m_elapsed, std::nullopt};
    if (m_pace) progress.dropped = m_pace->Dropped();
    return progress;
}

std::optional<std::int64_t> CountRun::Dropped() const {
    if (!m_pace) return std::nullopt;
    std::lock_guard lock(m_mutex);
    return m_pace->Dropped();
}

void CountRun::Finish() {
    Drain();
    if (m_intervals) m_intervals->Finish();
}

PlotData CountRun::TakePlotData(const std::string& title) {
    if (!m_plots) return {};
    PlotData data = m_plots->Finish(title, m_elapsed, ObservedTime().value_or(0.0),
                                    m_pace ? m_pace->Period() : 0.0, BinMap(m_map, kMapColumns));
    data.largestCrops = m_gallery.TakeLargest();
    data.sampleCrops = m_gallery.TakeSample();
    return data;
}
