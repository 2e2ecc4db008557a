// One measurement of the headless counter: every frame goes through the program's FrameAnalysis,
// its centres add to the count, the count map, the events file and the intervals, and its sample
// time becomes the elapsed time, as in the program's BufferCB. The duration rule is the program's
// automatic stop: the frame whose sample time passes the duration is the last one counted.
//
// Threads: AddFrame runs on one thread at a time (the capture streaming thread, or the main
// thread for raw frames); Progress, Done, Failed and Tick on any thread; everything else only
// once no AddFrame can run any more.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "count/csv_writers.h"
#include "count/dark_calibration.h"
#include "count/hot_pixel_watch.h"
#include "count/intervals.h"
#include "count/plot_data.h"
#include "count/png_writer.h"
#include "count/stop_signals.h"
#include "count/utc_time.h"
#include "measure/bright_pixels.h"
#include "measure/frame_analysis.h"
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
    std::vector<std::uint8_t> darkMask;  // one byte per pixel, non-zero: never bright; or empty
    bool watchHotPixels = false;         // notice persistent pixels (HotPixelWatch)
    bool calibrate = false;              // gather a dark calibration (DarkCalibrator)
};

class CountRun {
public:
    // `durationSeconds` 0: no limit. `framePeriod` > 0 when the source tells its frame rate: gaps
    // in the sample times then count as dropped frames. Throws std::bad_alloc when the count map
    // of width × height does not fit in memory.
    CountRun(std::int32_t width, std::int32_t height, float durationSeconds, double framePeriod,
             EventsCsv* events, IntervalsCsv* intervals, double intervalLength);

    // Before the first frame. Throws std::bad_alloc when the calibration's counters do not fit.
    void Configure(AnalysisConfig config);

    // One delivered frame; `index` is its position among the delivered ones. Returns false when
    // the frame could not be analysed (too short, or no memory): it is counted as rejected.
    bool AddFrame(std::int64_t index, double sampleTime, const std::uint8_t* frame,
                  std::size_t length);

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

    // Keeps every analysed frame's time and impacts for the plots. Before the first frame.
    void KeepPlotData() { m_keepPlot = true; }
    // The run's plot data, in intervals of `intervalLength` seconds (0: NiceIntervalLength).
    PlotData MakePlotData(const std::string& title, double intervalLength) const;

    // True once a frame has passed the duration; later frames are ignored.
    bool Done() const { return m_done.load(std::memory_order_acquire); }
    // True once the events or intervals file could not be written, or the recording failed: the
    // run ends at once, keeping what was written. FailureText names the file and the reason.
    bool Failed() const { return m_failed.load(std::memory_order_acquire); }
    std::string FailureText() const;
    // `wake` (may be null) is woken when the run becomes done or failed. Before the first frame.
    void WakeOnEnd(const StopWait* wake) { m_wake = wake; }
    // Main thread, while frames come: writes the rows gathered for a second (the frame thread
    // writes them too, but a stalled source sends no frame).
    void Tick();
    RunProgress Progress() const;

    // Ends the last interval.
    void Finish();

    std::int64_t Frames() const { return m_frames; }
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
    std::int32_t Impacts() const { return m_impacts; }
    float Elapsed() const { return m_elapsed; }
    std::optional<std::int64_t> Dropped() const;
    const CountMap& Map() const { return m_map; }

private:
    const float m_duration;
    const double m_framePeriod;
    EventsCsv* const m_events;
    IntervalsCsv* const m_intervalsCsv;
    std::optional<IntervalCounter> m_intervals;
    void Warn(std::string text);

    // The events, the merging of near areas and the plots' sizes read the records; without
    // them the centres and the number of bright pixels are all a frame gives.
    bool NeedsRecords() const {
        return m_events != nullptr || m_config.mergeDistance > 0 || m_keepPlot;
    }

    FrameAnalysis m_analysis;
    ImpactRecorder m_impactRecords;
    BrightPixelCounter m_brightCount;
    AnalysisConfig m_config;
    std::vector<ImpactRecord> m_records;  // with NeedsRecords
    std::vector<std::int32_t> m_centres;  // the counted centres of the frame
    HotPixelWatch m_hotPixels;
    std::optional<DarkCalibrator> m_calibrator;
    bool m_inLightLeak = false;
    CountMap m_map;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_failed{false};
    const StopWait* m_wake = nullptr;
    std::optional<double> m_lastSampleTime;
    std::optional<UtcTime> m_start;
    std::int64_t m_offsetMicros = 0;
    bool m_keepPlot = false;
    std::vector<float> m_frameTimes;  // with m_keepPlot: each analysed frame's elapsed time
    std::vector<std::int32_t> m_frameImpacts;
    std::vector<ImpactSize> m_sizes;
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
    std::int64_t m_dropped = 0;
};
