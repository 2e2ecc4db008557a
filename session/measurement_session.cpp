// Construction and destruction of the session, and the notice of every analysed frame.
#include "session/measurement_session.h"

MeasurementSession::MeasurementSession(const SessionControls& controls) : m_controls(controls) {
    // Neither result changes what the program can do: the capture layer needs no apartment and
    // nothing is drawn through the graphics service.
    CoInitialize(nullptr);
    Gdiplus::GdiplusStartup(&m_gdiplusToken, &m_gdiplusInput, nullptr);
}

MeasurementSession::~MeasurementSession() {
    if (m_running) StopMeasurement();
    Gdiplus::GdiplusShutdown(m_gdiplusToken);
}

void MeasurementSession::FramePublished() {
    m_controls.display->InvalidateRect(nullptr, TRUE);
    PostMessageW(m_notifyWindow, WM_FRAME_ANALYSED, m_run, 0);
}
