// One measurement of the headless counter: every frame goes through the program's FrameAnalysis,
// its centres add to the count, the count map, the events file and the intervals, and its sample
// time becomes the elapsed time, as in the program's BufferCB. The duration rule is the program's
// automatic stop: the frame whose sample time passes the duration is the last one counted.
//
// Frames that take much longer to analyse than to copy (dense impacts, a light leak) can be
// analysed on worker threads (AnalyseOnWorkers); each frame's result is committed, as the count,
// the maps and the files see it, strictly in frame order, so nothing counted depends on it.
//
// Threads: AddFrame runs on one thread at a time (the capture streaming thread, or the main
// thread for raw frames); Progress, Done, Failed and Tick on any thread; the commits on the
// AddFrame, the Tick or a worker thread, under the commit guard; everything else only once no
// AddFrame can run any more and Drain has committed the frames still on the workers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "count/files/csv_writers.h"
#include "count/files/impact_crops.h"
#include "count/files/png_writer.h"
#include "count/files/utc_time.h"
#include "count/plots/plot_data.h"
#include "count/run/analysis_workers.h"
#include "count/run/dark_calibration.h"
#include "count/run/frame_pace.h"
#include "count/run/hot_pixel_watch.h"
#include "count/run/interval_receiver.h"
#include "count/run/stop_signals.h"
#include "count/statistics/intervals.h"
#include "measure/impact_records.h"
#include "platform/capture/frame_recorder.h"

struct RunProgress {
    std::int64_t frames = 0;
    std::int64_t impacts = 0;
    float elapsed = 0.0f;
    std::optional<std::int64_t> dropped;
};

// How the frames are analysed beyond the program's own rule.
struct AnalysisConfig {
    int threshold = FrameAnalysis::kThreshold;
    double mergeDistance = 0.0;  // ImpactRecorder::SetMergeDistance
    // A frame with more than this share of its pixels bright, and more than 100 of them, is a
    // light leak: not counted.
    double maxBrightFraction = 1.0;
    std::vector<std::uint8_t>
        darkMask;                 // one byte per pixel, non-zero: masked (FrameAnalysis); or empty
    bool watchHotPixels = false;  // notice persistent pixels (HotPixelWatch)
    bool calibrate = false;       // gather a dark calibration (DarkCalibrator)
    // The faint analysis in place of the exact one, and its dark level (AnalyserSettings).
    std::optional<GrowthSettings> growth;
    DarkLevel::Levels darkLevels;
    bool localLevel = false;
};

class CountRun {
public:
    // `durationSeconds` 0: no limit. `framePeriod` > 0 when the source tells its frame rate: gaps
    // in the sample times then count as dropped frames, against the pace the source keeps where
    // that is slower (FramePace). Throws std::bad_alloc when the count map
    // of width × height does not fit in memory.
    CountRun(std::int32_t width, std::int32_t height, float durationSeconds, double framePeriod,
             EventsCsv* events, IntervalsCsv* intervals, double intervalLength);
    ~CountRun();  // drains
    CountRun(const CountRun&) = delete;
    CountRun& operator=(const CountRun&) = delete;

    // Before the first frame. Throws std::bad_alloc when the calibration's counters do not fit.
    void Configure(AnalysisConfig config);

    // One delivered frame; `index` is its position among the delivered ones. Returns false when
    // the frame could not be analysed (too short, or no memory): it is counted as rejected. A
    // frame handed to a worker returns true; it is committed later (a frame that no memory lets
    // the worker analyse is counted as rejected then). With `hold`, a worker reads the frame
    // itself, and lets go of it once it is committed; else it reads a copy.
    bool AddFrame(std::int64_t index, double sampleTime, const std::uint8_t* frame,
                  std::size_t length, FrameHold hold = {});
    // The same for a frame where it lies, its rows packed or padded: it is analysed, cropped and
    // recorded in place, with no copy. One of another size than the run's is rejected.
    bool AddFrame(std::int64_t index, double sampleTime, const FrameView& frame,
                  FrameHold hold = {});

    // Lets slow frames go to worker threads. Before the first frame. The first frames go there
    // too, until one is known to be quick: an analyser's first frame, which sizes its arrays,
    // tells nothing, and a run of large dense frames would otherwise analyse two of them here
    // while the source waits.
    void AnalyseOnWorkers() {
        m_allowWorkers = true;
        m_slow.store(true, std::memory_order_relaxed);
    }
    // Commits the frames still on the workers and ends them. Once no AddFrame can run any more.
    void Drain();

    // The clock at sample time 0, for a source that knows it (a recording that carries its
    // start). Otherwise the first analysed frame sets it: the clock then, less its sample time.
    void SetClockStart(UtcTime start) { m_start = start; }
    // Added to every sample time: a recording's first frame comes at time 0, its run had it
    // later (ReadRecordingOrigin). Before the first frame.
    void SetTimeOffset(std::int64_t micros) { m_offsetMicros = micros; }
    std::optional<UtcTime> ClockStart() const { return m_start; }

    // Every analysed frame also goes to `recorder` (may be null), with its sample time and the
    // run's clock. Before the first frame.
    void RecordTo(FrameRecorder* recorder) { m_recorder = recorder; }

    // Every completed interval also goes to `receiver` (may be null), when the run has intervals
    // (a length given). Before the first frame.
    void SendIntervalsTo(IntervalReceiver* receiver) { m_receiver = receiver; }

    // Gathers what the plots draw, with intervals of `intervalLength` seconds for the rate
    // (0: NiceIntervalLength of the live time). Before the first frame.
    void KeepPlotData(double intervalLength) { m_plots.emplace(intervalLength); }
    // Every counted impact's crop also goes to `crops` (may be null), which hands its messages
    // out with the run's warnings. Before the first frame.
    void WriteCropsTo(CropWriter* crops) { m_crops = crops; }
    // The run's plot data, once, after Finish: the gallery's crops move into it.
    PlotData TakePlotData(const std::string& title);

    // True once a frame has passed the duration; later frames are ignored.
    bool Done() const { return m_done.load(std::memory_order_acquire); }
    // True once the events or intervals file could not be written, or the recording failed: the
    // run ends at once, keeping what was written. FailureText names the file and the reason.
    bool Failed() const { return m_failed.load(std::memory_order_acquire); }
    std::string FailureText() const;
    // `wake` (may be null) is woken when the run becomes done or failed. Before the first frame,
    // and null again once frames have stopped coming.
    void WakeOnEnd(const StopWait* wake) { m_wake = wake; }
    // Main thread, while frames come: writes the rows gathered for a second (the frame thread
    // writes them too, but a stalled source sends no frame).
    void Tick();
    RunProgress Progress() const;

    // Drains, and ends the last interval.
    void Finish();

    std::int64_t Frames() const { return m_frames; }
    std::int64_t FramesOnWorkers() const { return m_framesOnWorkers; }  // analysed there
    std::int64_t Rejected() const { return m_rejected; }
    std::int64_t TooBright() const { return m_tooBright; }  // light leaks, not counted
    // Frames analysed × the frame period; none when the source tells no frame rate.
    std::optional<double> ObservedTime() const;
    // Pixel indices noticed as persistent (with watchHotPixels).
    const std::vector<std::int32_t>& HotPixels() const { return m_hotPixels.Found(); }
    // The dark calibration gathered so far (with calibrate).
    std::optional<DarkCalibration> Calibration() const;
    // Warnings for standard error not yet handed out, each handed out once.
    std::vector<std::string> TakeWarnings();
    // A line for standard error from beside the run (its station), shown with its warnings. Any
    // thread.
    void Report(std::string line);
    std::int32_t Impacts() const { return m_impacts; }
    // Records of artefacts (the faint analysis's): in the events, not among the impacts.
    std::int64_t Artefacts() const { return m_artefacts; }
    float Elapsed() const { return m_elapsed; }
    std::optional<std::int64_t> Dropped() const;
    const CountMap& Map() const { return m_map; }

private:
    const float m_duration;
    const double m_framePeriod;
    EventsCsv* const m_events;
    IntervalsCsv* const m_intervalsCsv;
    std::optional<IntervalCounter> m_intervals;
    IntervalReceiver* m_receiver = nullptr;
    void HandInterval(const IntervalRow& row);
    void Warn(std::string text);

    // The events, the merging of near areas and the plots' sizes read the records; without
    // them the centres and the number of bright pixels are all a frame gives.
    bool NeedsRecords() const {
        return m_events != nullptr || m_config.mergeDistance > 0 || m_plots.has_value() ||
               m_config.growth.has_value() || m_crops != nullptr;
    }

    // `frame` null: it doesn't fit the run's size (`length` bytes came).
    bool Add(std::int64_t index, double sampleTime, const FrameView* frame, std::size_t length,
             FrameHold hold);
    AnalyserSettings Settings() const;
    bool StartWorkers();  // under the commit guard; false when there are none
    // Under the commit guard: the frames the workers have finished, in order, `most` of them at
    // most; with `wait`, waiting for each.
    void CommitFinished(bool wait, std::size_t most = SIZE_MAX);
    // Commits what the workers have finished, unless another thread holds the commit guard: it
    // does so once it lets go (each holder calls this after letting go), since it must never be
    // waited for (a holder may be waiting for the very worker that calls this). Not holding it.
    void CommitWhatIsReady();
    // Under the commit guard: one frame's result, in frame order.
    void Commit(std::int64_t index, double sampleTime, const FrameView* frame, std::size_t length,
                const FrameResult& result);
    // Commit's stages, in its order, each under the commit guard.
    // Slow frames go to the workers, quick ones stay where they come.
    void ChooseWhereToAnalyse(std::size_t length, double analysisSeconds);
    struct FrameClock {
        double sampleTime = 0.0;  // to the microsecond, with the recording's offset
        std::int64_t micros = 0;
        float elapsed = 0.0f;  // the readout's time
    };
    FrameClock ClockOf(double sampleTime) const;
    double AddToPace(double sampleTime);  // the frame period its frames observe
    // A frame that came but could not be analysed; one of another length is said once.
    void CountRejected(std::int64_t index, std::size_t length);
    void WarnOfPace(double period);  // once, where the camera keeps a slower pace
    // Counts the frame as too bright, said once a run of them, where it is a light leak.
    bool IsLightLeak(std::int64_t index, std::int64_t brightPixels);
    // The dark calibration being made, and the watch for pixels bright frame after frame.
    void WatchFaultyPixels(std::int64_t index, const FrameView& frame, const FrameResult& result);
    // The centres into the map, the events, the plots' data and crops, the intervals and the
    // totals.
    void AddImpacts(std::int64_t index, const FrameView& frame, const FrameClock& clock,
                    double period, const FrameResult& result);
    // Under the commit guard: the time of a frame that came but is not counted passes, in the
    // elapsed time and the intervals, and ends the run at the duration like any other.
    void PassUncounted(float elapsed);
    void EndIfDue(float elapsed, bool failed);

    // A frame is slow when its analysis takes longer than kSlowCopies copies of it, at about
    // kCopySecondsPerByte (a copy from memory that is not in the cache).
    static constexpr double kCopySecondsPerByte = 0.1e-9;
    static constexpr double kSlowCopies = 3.0;
    static constexpr std::size_t kMostWorkers = 8;
    static constexpr std::size_t kWorkerBytes = std::size_t{256} << 20;  // their frame copies

    AnalysisConfig m_config;
    FrameAnalyser m_analyser;  // the AddFrame thread's
    bool m_analyserReady = false;
    FrameResult m_result;
    bool m_allowWorkers = false;

    std::mutex m_commitMutex;  // the commit guard: everything a commit changes, and these
    struct Pending {
        std::int64_t index;
        double sampleTime;
        int worker;
    };
    std::deque<Pending> m_pending;            // frames on the workers, in frame order
    std::atomic<bool> m_commitWanted{false};  // a commit found the guard held
    std::unique_ptr<AnalysisWorkers> m_workers;
    bool m_workersFailed = false;
    std::int64_t m_framesOnWorkers = 0;
    std::atomic<bool> m_slow{false};  // the last frame committed was slow
    HotPixelWatch m_hotPixels;
    std::optional<DarkCalibrator> m_calibrator;
    bool m_inLightLeak = false;
    bool m_published = false;  // the CSV files have taken the place of earlier ones
    CountMap m_map;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_failed{false};
    const StopWait* m_wake = nullptr;
    std::optional<double> m_lastSampleTime;
    std::optional<FramePace> m_pace;  // with a frame period told; under m_mutex
    bool m_paceWarned = false;
    bool m_sizeWarned = false;  // a frame of another length than the frame size's was told
    std::optional<UtcTime> m_start;
    std::int64_t m_offsetMicros = 0;
    std::optional<PlotGatherer> m_plots;
    CropGallery m_gallery;  // with m_plots
    CropWriter* m_crops = nullptr;
    std::int64_t m_artefacts = 0;  // under the commit guard
    FrameRecorder* m_recorder = nullptr;
    bool m_recording = false;  // the recorder has had its first frame
    bool m_recordFailed = false;

    mutable std::mutex m_mutex;  // guards what Progress reads while frames come
    std::int64_t m_frames = 0;
    std::int64_t m_rejected = 0;
    std::int64_t m_tooBright = 0;
    std::vector<std::string> m_warnings;
    std::int32_t m_impacts = 0;
    float m_elapsed = 0.0f;
};
