// The measurement's state and its frame path: frame size, impact maps, count, elapsed time,
// duration, display mode, running flag, and the callback through which the capture graph hands it
// every frame to be analysed and published. No window, dialog or capture graph of its own: the
// session (session/measurement_session.h) starts and stops it, and the dialog's measurement
// object (ui/video_capture.h) shows it.
//
// Threads: BufferCB runs on the capture graph's streaming thread; everything else on the
// user-interface thread, but the three IUnknown methods, which may come on any thread.
//
// Sharing rule: BufferCB publishes a frame's results (last-frame map, added counts, elapsed time,
// the display's backlog) under the results guard (LockResults), and the paint and the session
// read them under the same guard. The analysis itself runs outside the guard. Nothing holds the
// guard while stopping the graph, since that waits for a BufferCB in progress, which may be
// waiting for the guard.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "measure/display_mode.h"
#include "measure/frame_analysis.h"
#include "measure/growth_analysis.h"
#include "measure/impact_pixels.h"
#include "measure/readout.h"
#include "platform/capture/frame_view.h"
#include "platform/capture/sample_grabber_cb.h"

class MeasurementResults : public ISampleGrabberCB, public FrameViewSink {
public:
    MeasurementResults(const MeasurementResults&) = delete;
    MeasurementResults& operator=(const MeasurementResults&) = delete;

    // Callback surface. The object counts no references; its owner deletes it.
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SampleCB(double SampleTime, IMediaSample* pSample) override;
    // Streaming thread. BufferCB takes packed rows; the grabber hands its frames to FrameArrived,
    // padded rows and all (see FrameViewSink): either way the frame goes through one check of
    // its size and one analysis.
    HRESULT BufferCB(double SampleTime, BYTE* pBuffer, LONG BufferLen) override;
    void FrameArrived(double sampleTime, const FrameView& frame) override;

    // Read m_impactCount, m_elapsedSeconds (and m_running, m_durationSeconds); while a measurement
    // runs, call them with the results guard held (LockResults).
    Readout MakeReadout() const;
    bool IsAutoStopDue() const;

    bool HasResults() const { return m_totalMap != nullptr; }

    // The state, for the session's users and the tests. While a run goes on, what the streaming
    // thread publishes is read with the results guard held (LockResults).
    bool IsRunning() const { return m_running; }
    std::int32_t ImpactCount() const { return m_impactCount; }
    float ElapsedSeconds() const { return m_elapsedSeconds; }
    float DurationSeconds() const { return m_durationSeconds; }
    DisplayMode Mode() const { return m_displayMode; }
    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    const std::int32_t* TotalMap() const { return m_totalMap; }
    const std::int32_t* FrameMap() const { return m_frameMap; }
    std::int64_t FramesAnalysed() const { return m_framesAnalysed; }
    const std::string& SourceName() const { return m_sourceName; }
    const std::string& EndReason() const { return m_endReason; }

    // Results put in place by hand, as a measurement would leave them, so that what shows them
    // (the paint, the readout, the automatic stop) can be driven without a camera: the display's
    // tests and the paint's benchmark. User-interface thread, while no callback is registered.
    void SetFrameSize(std::int32_t width, std::int32_t height) {
        m_width = width;
        m_height = height;
    }
    std::int32_t* TotalMap() { return m_totalMap; }  // after ReplaceMaps
    std::int32_t* FrameMap() { return m_frameMap; }
    void SetImpactCount(std::int32_t impactCount) { m_impactCount = impactCount; }
    void SetElapsedSeconds(float seconds) { m_elapsedSeconds = seconds; }
    void SetMode(DisplayMode mode) { m_displayMode = mode; }
    // A measurement marked as running without a graph (the stop then finds none), with the
    // duration a start would have read.
    void SetRunning(bool running) { m_running = running; }
    void SetDuration(float seconds) { m_durationSeconds = seconds; }

    // Results that closing the window would lose: those of a running measurement, or of an ended
    // one not saved since it ended.
    bool HasUnsavedResults() const { return HasResults() && (m_running || !m_resultsSaved); }

    // The guard of the sharing rule (see the top of this file).
    [[nodiscard]] std::unique_lock<std::mutex> LockResults() const;

    // Start's map step: releases the maps of an earlier measurement and makes two zeroed maps of
    // m_width × m_height counters. Returns false, with both maps null, when memory runs out or the
    // size is beyond what a frame buffer can hold; the start then ends. Only while no callback is
    // registered.
    bool ReplaceMaps();

    // The results of the measurement before a start, kept until the new run has analysed a frame
    // (or is stopped), so that a stream that fails before its first frame leaves them as they
    // were, like any start that fails. User-interface thread, while no callback is registered
    // (Keep, Restore) or at any time (Drop).
    void KeepEarlierResults();
    void RestoreEarlierResults();
    void DropEarlierResults();

    bool m_running = false;
    std::int32_t m_impactCount = 0;
    float m_elapsedSeconds = 0.0f;
    float m_durationSeconds = 0.0f;
    DisplayMode m_displayMode = DisplayMode::Frame;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    std::int32_t* m_totalMap = nullptr;
    std::int32_t* m_frameMap = nullptr;
    // What the saved results say besides the maps and counters: set by the start (UI thread),
    // the frame counters by BufferCB under the results guard, the end by the stop.
    std::string m_sourceName;
    double m_frameRate = 0.0;
    std::optional<double> m_clockAtZero;  // seconds since the epoch at sample time 0
    std::int64_t m_framesAnalysed = 0;
    std::int64_t m_framesRejected = 0;
    std::string m_endReason;  // empty while running
    // Whether the frame path copies each impact's pixels for the live view (DisplayMode::Live):
    // set on the user-interface thread, read by the streaming thread.
    std::atomic<bool> m_copyImpactPixels{false};
    // The results have been saved since their measurement ended. User-interface thread.
    bool m_resultsSaved = false;

protected:
    MeasurementResults();
    ~MeasurementResults();

    // Streaming thread, at the end of every frame BufferCB analysed and published (not for a
    // frame it dropped), outside the results guard.
    virtual void FramePublished() = 0;
    // User-interface thread: the maps the display's picture was made from are gone.
    virtual void MapsReleased() = 0;

    // The earlier results are kept (see KeepEarlierResults); a notice of the run's end takes
    // them out while it stops the run.
    struct EarlierResults {
        std::unique_ptr<std::int32_t[]> totalMap, frameMap;
        std::int32_t width = 0, height = 0;
        std::int32_t impactCount = 0;
        float elapsedSeconds = 0.0f;
        std::int64_t framesAnalysed = 0, framesRejected = 0;
        std::optional<double> clockAtZero;
        std::string endReason, sourceName;
        double frameRate = 0.0;
        bool saved = false;
    };
    std::optional<EarlierResults> m_earlier;

    // What the display has not shown yet, under the results guard: the centres added since the
    // paint last took them (dropped, with m_displayOverflow set, once they would pass the number
    // of pixels: the paint then makes its picture from the map), and the last frame's centres.
    std::vector<std::int32_t> m_displayAdded;
    std::vector<std::int32_t> m_displayFrame;
    // The impacts' pixels for the live view since the paint last took them (the oldest dropped
    // once there are kMostLivePixels).
    std::vector<ImpactPixel> m_displayPixels;
    static constexpr std::size_t kMostLivePixels = std::size_t{1} << 20;
    bool m_displayFrameNew = false;
    bool m_displayOverflow = false;

private:
    // Releases both maps and clears what the display took from them.
    void ReleaseMaps();
    // A frame of the measurement's size analysed and its results published; null, or a frame the
    // analysis drops, counts as rejected.
    void AnalyseAndPublish(double sampleTime, const FrameView* frame);

    mutable std::mutex m_resultsGuard;
    // Streaming-thread work area, with the mask of quorvel --dark when one was given; the start
    // clears it with the maps.
    FrameAnalysis m_analysis;
    // quorvel --faint: the faint analysis in place of m_analysis, its records made into centres.
    bool AnalyseFrame(const FrameView& frame);  // into m_newCentres
    GrowthAnalysis m_growth;
    bool m_faint = false;
    std::vector<ImpactRecord> m_records;
    std::vector<std::int32_t> m_newCentres;    // centres of the frame being analysed
    std::vector<std::int32_t> m_shownCentres;  // centres set in m_frameMap by the last frame
    std::vector<std::int32_t> m_spareCentres;  // streaming thread: the next m_displayFrame
    ImpactPixelCopier m_pixelCopier;           // streaming thread
    std::vector<ImpactPixel> m_newPixels;      // streaming thread: the frame's impacts' pixels
};
