// The main dialog: owns its controls and the measurement object, draws the icon while
// minimised, and turns the buttons into calls on the measurement object. User-interface thread.
#pragma once

#include <cstdint>

#include "measure/display_mode.h"
#include "measure/rate_history.h"
#include "platform/window/window.h"
#include "ui/impact_display.h"
#include "ui/resource.h"

class VideoCapture;

class CQuorvelDlg : public CDialog {
public:
    CQuorvelDlg();
    ~CQuorvelDlg() override;

    enum { IDD = IDD_MAIN_DIALOG };

    // The measurement object reaches the controls through these members.
    HICON m_hIcon;
    CEdit m_refreshIntervalEdit;
    VideoCapture* m_capture;
    CImpactDisplay m_impactDisplay;
    CStatic m_impactsLabel;
    CStatic m_impactsText;
    CStatic m_timeLabel;
    CStatic m_timeText;
    CStatic m_timeUnit;
    CStatic m_activityLabel;
    CStatic m_activityText;
    CStatic m_activityUnit;
    CEdit m_durationEdit;
    CButton m_startButton;
    CButton m_modeFrameButton;
    CComboBox m_deviceCombo;
    CStatic m_measurementGroup;
    CButton m_refreshButton;

    void DoDataExchange(CDataExchange* exchange) override;
    BOOL OnInitDialog() override;
    // Enter outside a push button: nothing. The results of a run live only in the window, so a
    // key pressed after typing a duration must not end the program; Escape and Close still do.
    void OnOK() override;
    // Escape and Close: a running measurement or results not saved since their measurement
    // ended are not given up without asking.
    void OnCancel() override;

    void OnSysCommand(UINT id, LPARAM position);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBnClickedStart();
    void OnBnClickedRefresh();
    void OnBnClickedModeFrame();
    void OnBnClickedModeAll();
    LRESULT OnFrameAnalysed(WPARAM run, LPARAM);
    LRESULT OnStreamEnded(WPARAM run, LPARAM);
    // Another screen, or another work area: the window fits itself again to the frame shown.
    LRESULT OnDisplayChange(WPARAM, LPARAM);
    // Ctrl+S and the display's context menu: the current results into files the user names.
    void OnSaveResults();
    // The save dialog and the save; true once the results are in files.
    bool SaveResultsAs();
    void OnContextMenu(HWND window, POINT screen);
    // The "Verlauf" window: the activity of the run interval by interval, kept from each frame's
    // notice and shown, when the window is open, at most twice a second.
    RateHistory m_rates;
    WPARAM m_ratesRun = 0;
    float m_plotShownAt = 0.0f;
    void ShowRateHistory();
    // "Ton bei Einschlag": a click for each impact (at most a few a frame), off at start.
    bool m_impactSound = false;
    std::int64_t m_soundCount = 0;  // the count the last clicks were for
    // The display shows `mode`: the radio buttons' maps, or the live view, which the radio
    // buttons then both leave unchecked.
    void ShowMode(DisplayMode mode);
    // The caption names the dark calibration of --dark, and says when frames of the size given
    // (0 × 0 before a start) are measured without it.
    void ShowCalibration(int width, int height);

    DECLARE_MESSAGE_MAP()
};
