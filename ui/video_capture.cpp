// Construction of the measurement object with the dialog's controls, and the paint's share of
// releasing the maps. User-interface thread.
#include "ui/video_capture.h"

#include "ui/quorvel_dlg.h"

namespace {

SessionControls ControlsOf(CQuorvelDlg& dialog) {
    return {&dialog,
            &dialog.m_impactDisplay,
            &dialog.m_durationEdit,
            &dialog.m_refreshIntervalEdit,
            &dialog.m_startButton,
            &dialog.m_deviceCombo};
}

}  // namespace

VideoCapture::VideoCapture(CQuorvelDlg* dialog)
    : MeasurementSession(ControlsOf(*dialog)), m_dialog(dialog) {
    m_dialog->m_durationEdit.SetWindowTextW(L"0");
    m_dialog->m_refreshIntervalEdit.SetWindowTextW(L"1");
    m_dialog->m_impactDisplay.m_capture = this;
    m_display = &m_dialog->m_impactDisplay;
    FillDeviceList();
}

VideoCapture::~VideoCapture() {
    // The dialog may close while a measurement runs; the graph must not call a deleted object.
    if (m_running) StopMeasurement();
}

void VideoCapture::MapsReleased() {
    // The backlog of the last run may have grown large; a new run starts from none.
    std::vector<std::int32_t>().swap(m_paintAdded);
    m_image.Invalidate();
    m_live.Reset(0, 0, 0, 0);
}
