// The measurement object the main dialog owns: the measurement session (session/) over the
// measurement's state and frame path (measure/), with the dialog's share of it, the window
// fitting and the painting of the display.
//
// Its work lies in one folder per concern:
//   measure/measurement_results.*   state, callback surface, readout, maps, results guard
//   measure/measurement_frame.cpp   BufferCB: the analysis and publication of one frame
//   session/                        start and stop, device list, notices, automatic stop, save
//   ui/video_capture.cpp            construction with the dialog's controls
//   ui/video_capture_fit.cpp        fitting the window to the frame size
//   ui/video_capture_paint.cpp      painting the display, readout texts, automatic stop
//
// Threads: everything runs on the user-interface thread except BufferCB and what it calls, which
// run on the capture graph's streaming thread, and the three IUnknown methods, which may come on
// any thread. The sharing rule is measure/measurement_results.h's.
#pragma once

#include <cstdint>
#include <vector>

#include "measure/display_image.h"
#include "measure/live_image.h"
#include "session/measurement_session.h"

class CQuorvelDlg;
class CImpactDisplay;

class VideoCapture final : public MeasurementSession {
public:
    explicit VideoCapture(CQuorvelDlg* dialog);
    ~VideoCapture();

    void FitWindowToVideo() override;
    void PaintDisplay();

    CQuorvelDlg* m_dialog;
    CImpactDisplay* m_display;
    // The size of the display's client area the last fit gave the frame: the frame's own, or
    // smaller on a small screen (the picture is scaled down to it).
    std::int32_t m_pictureWidth = 0;
    std::int32_t m_pictureHeight = 0;

private:
    void MapsReleased() override;

    // The picture and the lists the paint took.
    DisplayImage m_image;
    std::vector<std::int32_t> m_paintAdded;
    std::vector<std::int32_t> m_paintFrame;
    // The live view's picture and the pixels the paint took for it.
    LiveImage m_live;
    std::vector<ImpactPixel> m_paintPixels;
};
