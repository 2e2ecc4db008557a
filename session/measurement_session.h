// The measurement session: start and stop of a measurement over the capture graph, the device
// list and the choice of device, the notices a run posts to the dialog, the automatic stop on
// them, and the saving of the results. It works on the dialog's controls through the window
// layer's own types (SessionControls), never on the dialog itself; the window fitting is the
// dialog's (FitWindowToVideo).
//
//   session/measurement_session.cpp  construction, destruction, the frame notice
//   session/session_devices.cpp      the device list and the choice of device
//   session/session_start_stop.cpp   start and stop of a measurement
//   session/session_notices.cpp      the notices of a run: frame analysed, stream ended
//   session/session_save.cpp         the results in the headless counter's files
//
// Threads: the user-interface thread, but FramePublished (the capture graph's streaming thread).
#pragma once

#include <string>
#include <vector>

#include "measure/measurement_results.h"
#include "platform/capture/capture_interfaces.h"
#include "platform/graphics/gdiplus.h"
#include "platform/window/window.h"

struct CaptureGraphParts;

// What the streaming thread posts to the dialog during a run; wParam is the run's number
// (m_run), so that a notice that arrives after its run has ended is told apart.
inline constexpr UINT WM_FRAME_ANALYSED = WM_APP + 1;
// The stream of the run has ended, by an error or at its end.
inline constexpr UINT WM_STREAM_ENDED = WM_APP + 2;

// The controls of the main dialog the session reads and sets. Not owned; they outlive the
// session.
struct SessionControls {
    CWnd* dialog;            // receives the notices of a run
    CWnd* display;           // repainted after every analysed frame
    CEdit* duration;         // "Dauer:"
    CEdit* refreshInterval;  // hidden, made read-only with "Dauer:"
    CButton* start;          // "Start" / "Stop"
    CComboBox* devices;      // the device list
};

class MeasurementSession : public MeasurementResults {
public:
    void FillDeviceList();
    static HRESULT EnumerateVideoDevices(IEnumMoniker** ppEnum);
    HRESULT BindSelectedDevice(IBaseFilter** ppFilter);
    void StartMeasurement();
    void StopMeasurement();
    // For each WM_FRAME_ANALYSED: stops the run once it has passed its duration, whether or not
    // the display is painted (a minimised window is not).
    void OnFrameAnalysed(WPARAM run);
    // For WM_STREAM_ENDED: ends the run, its results kept; a failed stream says so in an error box.
    void OnStreamEnded(WPARAM run);

    // The current results (of the running or the last measurement) in the headless counter's
    // files: the summary JSON at `summaryPath`, the map of every impact and the 16-bit count map
    // as PNG beside it (SavedMapPaths). Each file is written whole or not at all. False with
    // `error` saying which file failed and why; false with nothing to save before a first start.
    bool SaveResults(const std::string& summaryPath, std::string& error);

    // Whether any of the running graph's objects is held.
    bool HoldsGraph() const {
        return m_captureBuilder != nullptr || m_graph != nullptr || m_grabber != nullptr ||
               m_grabberFilter != nullptr || m_mediaControl != nullptr;
    }
    const std::wstring& BoundDevice() const { return m_boundDevice; }

    // Lays the window out for m_width × m_height; the start calls it once the size is known.
    virtual void FitWindowToVideo() = 0;

    Gdiplus::GdiplusStartupInput m_gdiplusInput;
    ULONG_PTR m_gdiplusToken = 0;
    ICaptureGraphBuilder2* m_captureBuilder = nullptr;
    IGraphBuilder* m_graph = nullptr;
    ISampleGrabber* m_grabber = nullptr;
    IBaseFilter* m_grabberFilter = nullptr;
    IMediaControl* m_mediaControl = nullptr;
    // Counts the starts; set, with the window the notices go to, before the callback is
    // registered, and read by the streaming thread.
    WPARAM m_run = 0;
    HWND m_notifyWindow = nullptr;
    // The names of the device list's entries in its order (FillDeviceList), and the name of the
    // device BindSelectedDevice bound last.
    std::vector<std::wstring> m_listedDevices;
    std::wstring m_boundDevice;

protected:
    // Starts the platform's services (COM on this thread, GDI+); the owner fills the device list
    // once the rest of it is set up.
    explicit MeasurementSession(const SessionControls& controls);
    // The dialog may close while a measurement runs: the owner stops it first (StopMeasurement),
    // since the graph must not call an object being destroyed.
    ~MeasurementSession();

    // Streaming thread: the display repainted and the dialog told, with the run's number.
    void FramePublished() override;

    // A start whose stream doesn't run: the earlier results back, and the window fitted to them.
    void RestoreLastMeasurement();

    // A start whose stream doesn't run, found out at the start or when the stream ends before
    // its first frame.
    static constexpr const wchar_t* kNotStarted =
        L"The video stream of the device couldn't be started!";

private:
    // Gives back every graph object held (unregistering the callback first) and nulls the fields.
    void ReleaseGraph();
    // The graph fields, for the capture recipe (capture/capture_graph.h).
    CaptureGraphParts GraphParts();

    SessionControls m_controls;
};
