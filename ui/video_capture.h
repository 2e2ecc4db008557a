// The measurement object: frame size, impact maps, count, elapsed time, duration, display mode,
// running flag, the capture graph of a running measurement, and the callback through which the
// capture graph hands it every frame.
//
// The class spreads over several folders; each file holds one share of it:
//   measure/video_capture.cpp          construction, destruction, callback surface, readout
//   measure/video_capture_analysis.cpp BufferCB: the analysis and publication of one frame
//   capture/video_capture_devices.cpp  the device list and the choice of device
//   capture/video_capture_graph.cpp    start and stop of a measurement
//   ui/video_capture_fit.cpp           fitting the window to the frame size
//   ui/video_capture_paint.cpp         painting the display, readout texts, automatic stop
//
// Threads: everything runs on the user-interface thread except BufferCB, which runs on the capture
// graph's streaming thread, and the three IUnknown methods, which may come on any thread.
//
// Sharing rule: BufferCB publishes a frame's results (last-frame map, added counts, elapsed time)
// under m_resultsGuard, and the paint reads maps, count and elapsed time under the same guard. The
// analysis itself runs outside the guard. Nothing holds the guard while calling StopMeasurement,
// since stopping the graph waits for a BufferCB in progress, which may be waiting for the guard.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "measure/display_image.h"
#include "measure/display_mode.h"
#include "measure/frame_analysis.h"
#include "measure/readout.h"
#include "platform/capture/capture_interfaces.h"
#include "platform/graphics/gdiplus.h"
#include "platform/window/window_types.h"

struct CaptureGraphParts;
class CQuorvelDlg;
class CImpactDisplay;

// What the streaming thread posts to the dialog during a run; wParam is the run's number
// (m_run), so that a notice that arrives after its run has ended is told apart.
inline constexpr UINT WM_FRAME_ANALYSED = WM_APP + 1;
// The stream of the run has ended, by an error or at its end.
inline constexpr UINT WM_STREAM_ENDED = WM_APP + 2;

class VideoCapture final : public ISampleGrabberCB {
public:
    explicit VideoCapture(CQuorvelDlg* dialog);
    ~VideoCapture();
    VideoCapture(const VideoCapture&) = delete;
    VideoCapture& operator=(const VideoCapture&) = delete;

    // Callback surface. The object counts no references; its owner deletes it.
    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT SampleCB(double SampleTime, IMediaSample* pSample) override;
    // Streaming thread.
    HRESULT BufferCB(double SampleTime, BYTE* pBuffer, LONG BufferLen) override;

    // Read m_impactCount, m_elapsedSeconds (and m_running, m_durationSeconds); while a measurement
    // runs, call them with the results guard held (LockResults).
    Readout MakeReadout() const;
    bool IsAutoStopDue() const;

    void FillDeviceList();
    static HRESULT EnumerateVideoDevices(IEnumMoniker** ppEnum);
    HRESULT BindSelectedDevice(IBaseFilter** ppFilter);
    void FitWindowToVideo();
    void StartMeasurement();
    void StopMeasurement();
    void PaintDisplay();
    // User-interface thread, for each WM_FRAME_ANALYSED: stops the run once it has passed its
    // duration, whether or not the display is painted (a minimised window is not).
    void OnFrameAnalysed(WPARAM run);
    // User-interface thread, for WM_STREAM_ENDED: ends the run, its results kept; a failed stream
    // says so in an error box.
    void OnStreamEnded(WPARAM run);

    // The current results (of the running or the last measurement) in the headless counter's
    // files: the summary JSON at `summaryPath`, the map of every impact and the 16-bit count map
    // as PNG beside it (SavedMapPaths). Each file is written whole or not at all. False with
    // `error` saying which file failed and why; false with nothing to save before a first start.
    // User-interface thread.
    bool SaveResults(const std::string& summaryPath, std::string& error);
    bool HasResults() const { return m_totalMap != nullptr; }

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
    // A start whose stream doesn't run: the earlier results back, and the window fitted to them.
    void RestoreLastMeasurement();

    Gdiplus::GdiplusStartupInput m_gdiplusInput;
    ULONG_PTR m_gdiplusToken = 0;
    ICaptureGraphBuilder2* m_captureBuilder;
    IGraphBuilder* m_graph;
    ISampleGrabber* m_grabber;
    IBaseFilter* m_grabberFilter;
    IMediaControl* m_mediaControl;
    CQuorvelDlg* m_dialog;
    CImpactDisplay* m_display;
    bool m_running;
    std::int32_t m_impactCount;
    float m_elapsedSeconds;
    float m_durationSeconds;
    DisplayMode m_displayMode;
    std::int32_t m_width;
    std::int32_t m_height;
    std::int32_t* m_totalMap;
    std::int32_t* m_frameMap;
    // Counts the starts; set, with the window the notices go to, before the callback is
    // registered, and read by BufferCB.
    WPARAM m_run = 0;
    HWND m_notifyWindow = nullptr;
    // What the saved results say besides the maps and counters: set by the start (UI thread),
    // the frame counters by BufferCB under the results guard, the end by the stop.
    std::string m_sourceName;
    double m_frameRate = 0.0;
    std::optional<double> m_clockAtZero;  // seconds since the epoch at sample time 0
    std::int64_t m_framesAnalysed = 0;
    std::int64_t m_framesRejected = 0;
    std::string m_endReason;  // empty while running
    // The names of the device list's entries in its order (FillDeviceList), and the name of the
    // device BindSelectedDevice bound last. User-interface thread.
    std::vector<std::wstring> m_listedDevices;
    std::wstring m_boundDevice;

private:
    // A start whose stream doesn't run, found out at the start or when the stream ends before
    // its first frame.
    static constexpr const wchar_t* kNotStarted =
        L"The video stream of the device couldn't be started!";

    struct EarlierResults {
        std::unique_ptr<std::int32_t[]> totalMap, frameMap;
        std::int32_t width = 0, height = 0;
        std::int32_t impactCount = 0;
        float elapsedSeconds = 0.0f;
        std::int64_t framesAnalysed = 0, framesRejected = 0;
        std::optional<double> clockAtZero;
        std::string endReason, sourceName;
        double frameRate = 0.0;
    };
    std::optional<EarlierResults> m_earlier;
    // Releases both maps and clears what the display took from them.
    void ReleaseMaps();

    // Gives back every graph object held (unregistering the callback first) and nulls the fields.
    void ReleaseGraph();
    // The graph fields, for the capture recipe (capture/capture_graph.h).
    CaptureGraphParts GraphParts();

    mutable std::mutex m_resultsGuard;
    // Streaming-thread work area; the start clears it with the maps.
    FrameAnalysis m_analysis;
    std::vector<std::int32_t> m_newCentres;    // centres of the frame being analysed
    std::vector<std::int32_t> m_shownCentres;  // centres set in m_frameMap by the last frame
    std::vector<std::int32_t> m_spareCentres;  // streaming thread: the next m_displayFrame

    // What the display has not shown yet, under m_resultsGuard: the centres added since the
    // paint last took them (dropped, with m_displayOverflow set, once they would pass the number
    // of pixels: the paint then makes its picture from the map), and the last frame's centres.
    std::vector<std::int32_t> m_displayAdded;
    std::vector<std::int32_t> m_displayFrame;
    bool m_displayFrameNew = false;
    bool m_displayOverflow = false;
    // User-interface thread: the picture and the lists the paint took.
    DisplayImage m_image;
    std::vector<std::int32_t> m_paintAdded;
    std::vector<std::int32_t> m_paintFrame;
};
