/*
 * The main window of the measuring program. Buttons, Ctrl+S and the display's context menu are
 * turned into calls on one VideoCapture, which the dialog creates in OnInitDialog and deletes in
 * its destructor; until then m_capture is null. Results come back as window messages carrying a
 * run number: OnFrameAnalysed hands each to the capture, then reads count and time under its lock
 * and feeds the rate history, the click sound and the chart. The shortcut, the menu and the
 * question on closing all save through SaveResultsAs.
 */
#include "ui/quorvel_dlg.h"

#include <string>

#include "measure/program_dark_mask.h"
#include "platform/com/wide_text.h"
#include "platform/sound/sound.h"
#include "platform/window/window_backend.h"
#include "ui/video_capture.h"

// Live view, sound and history have no entry here, because OnContextMenu acts itself on the id the
// popup returns. ID_SAVE_RESULTS needs one, since Ctrl+S arrives as a command.
BEGIN_MESSAGE_MAP(CQuorvelDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_START, &CQuorvelDlg::OnBnClickedStart)
ON_BN_CLICKED(IDC_REFRESH, &CQuorvelDlg::OnBnClickedRefresh)
ON_BN_CLICKED(IDC_MODE_FRAME, &CQuorvelDlg::OnBnClickedModeFrame)
ON_BN_CLICKED(IDC_MODE_ALL, &CQuorvelDlg::OnBnClickedModeAll)
ON_MESSAGE(WM_FRAME_ANALYSED, &CQuorvelDlg::OnFrameAnalysed)
ON_MESSAGE(WM_STREAM_ENDED, &CQuorvelDlg::OnStreamEnded)
ON_MESSAGE(WM_DISPLAYCHANGE, &CQuorvelDlg::OnDisplayChange)
ON_COMMAND(ID_SAVE_RESULTS, &CQuorvelDlg::OnSaveResults)
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

CQuorvelDlg::CQuorvelDlg() : CDialog(IDD_MAIN_DIALOG, nullptr), m_capture(nullptr) {
    // Without an application object the icon is loaded straight from the resource module.
    m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME)
                          : ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

// If the dialog was never initialised the pointer is still null, and delete does nothing.
CQuorvelDlg::~CQuorvelDlg() { delete m_capture; }

// Binds the members to the template's controls; a member can't be used before this has run.
// IDC_MODE_ALL has no member, so ShowMode looks it up by id.
void CQuorvelDlg::DoDataExchange(CDataExchange* exchange) {
    DDX_Control(exchange, IDC_REFRESH_INTERVAL, m_refreshIntervalEdit);
    DDX_Control(exchange, IDC_DISPLAY, m_impactDisplay);
    DDX_Control(exchange, IDC_IMPACTS_LABEL, m_impactsLabel);
    DDX_Control(exchange, IDC_IMPACTS, m_impactsText);
    DDX_Control(exchange, IDC_TIME_LABEL, m_timeLabel);
    DDX_Control(exchange, IDC_TIME, m_timeText);
    DDX_Control(exchange, IDC_TIME_UNIT, m_timeUnit);
    DDX_Control(exchange, IDC_ACTIVITY_LABEL, m_activityLabel);
    DDX_Control(exchange, IDC_ACTIVITY, m_activityText);
    DDX_Control(exchange, IDC_ACTIVITY_UNIT, m_activityUnit);
    DDX_Control(exchange, IDC_DURATION, m_durationEdit);
    DDX_Control(exchange, IDC_START, m_startButton);
    DDX_Control(exchange, IDC_MODE_FRAME, m_modeFrameButton);
    DDX_Control(exchange, IDC_DEVICE, m_deviceCombo);
    DDX_Control(exchange, IDC_MEASUREMENT_GROUP, m_measurementGroup);
    DDX_Control(exchange, IDC_REFRESH, m_refreshButton);
}

BOOL CQuorvelDlg::OnInitDialog() {
    // Must come first: the base class runs DoDataExchange, and the button used below has no window
    // until then.
    CDialog::OnInitDialog();
    SendMessageW(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
    SendMessageW(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    // BM_SETCHECK raises no click, so ShowMode isn't entered while m_capture is still null.
    m_modeFrameButton.SendMessageW(BM_SETCHECK, BST_CHECKED, 0);
    m_capture = new VideoCapture(this);
    // No camera size is known yet; zeros make the caption name the calibration without judging
    // whether it fits.
    ShowCalibration(0, 0);
    static const ACCEL kKeys[] = {{FVIRTKEY | FCONTROL, 'S', ID_SAVE_RESULTS}};
    SetDialogAccelerators(m_hWnd, kKeys, 1);
    return TRUE;  // the focus goes to the first tab stop, "Start"
}

// Enter reaches a dialog as IDOK, and the base class would close the window on it; the empty
// override keeps it open.
void CQuorvelDlg::OnOK() {}

void CQuorvelDlg::OnSysCommand(UINT, LPARAM) { Default(); }

void CQuorvelDlg::OnPaint() {
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessageW(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        const int cx = GetSystemMetrics(SM_CXICON);
        const int cy = GetSystemMetrics(SM_CYICON);
        RECT client;
        // Centres the icon, the added 1 rounding an odd remainder up: a client width of 37 and a
        // 32 pixel icon give 6 / 2 = 3. A client of 20 gives -11 / 2 = -5, so the icon is cut off
        // at both sides.
        GetClientRect(&client);
        // Signed divisions, truncating toward zero.
        const int x = (client.right - client.left - cx + 1) / 2;
        const int y = (client.bottom - client.top - cy + 1) / 2;
        dc.DrawIcon(x, y, m_hIcon);
    } else {
        CDialog::OnPaint();
    }
}

HCURSOR CQuorvelDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

// One button does both; the state at the moment of the click decides, so a run that has just ended
// by itself is started anew.
void CQuorvelDlg::OnBnClickedStart() {
    if (m_capture->m_running)
        m_capture->StopMeasurement();
    else
        m_capture->StartMeasurement();
}

void CQuorvelDlg::OnBnClickedRefresh() { m_capture->FillDeviceList(); }

// The display shows the chosen map at once: a stopped measurement brings no frame whose repaint
// would show it, and the picture must never show the other map than the button says.
void CQuorvelDlg::OnBnClickedModeFrame() { ShowMode(DisplayMode::Frame); }

void CQuorvelDlg::OnBnClickedModeAll() { ShowMode(DisplayMode::All); }

void CQuorvelDlg::ShowMode(DisplayMode mode) {
    m_capture->m_displayMode = mode;
    // Only the live view needs the impacts' pixels out of each frame.
    m_capture->m_copyImpactPixels = mode == DisplayMode::Live;
    // Live view belongs to neither radio button, so both are cleared. For the other modes the
    // clicked button has already checked itself.
    if (mode == DisplayMode::Live) {
        m_modeFrameButton.SendMessageW(BM_SETCHECK, BST_UNCHECKED, 0);
        ::SendMessageW(GetDlgItem(m_hWnd, IDC_MODE_ALL), BM_SETCHECK, BST_UNCHECKED, 0);
    }
    m_impactDisplay.InvalidateRect(nullptr, TRUE);
}

namespace {

// Copies the whole history at each call, so the cost grows with its length.
RatePlot PlotOf(const RateHistory& rates) {
    RatePlot plot{L"Verlauf", L"Zeit (sec)", L"Aktivit\u00e4t (Bq)", {}};
    for (const RatePoint& p : rates.Points())
        plot.points.push_back({p.start, p.end, p.rate, p.low, p.high});
    return plot;
}

}  // namespace

LRESULT CQuorvelDlg::OnFrameAnalysed(WPARAM run, LPARAM) {
    if (!m_capture) return 0;
    m_capture->OnFrameAnalysed(run);
    if (run != m_capture->m_run) return 0;  // an ended run's late notice
    // The first notice of a new run clears what the previous one left: its points, the time of the
    // last chart and the number of impacts already sounded.
    if (run != m_ratesRun) {
        m_rates.Reset();
        m_ratesRun = run;
        m_plotShownAt = 0.0f;
        m_soundCount = 0;
    }
    std::int32_t count = 0;
    float elapsed = 0.0f;
    {
        // Both values are copied under one lock so that they belong together; it is released
        // before the sound and the chart, which may take longer.
        auto lock = m_capture->LockResults();
        count = m_capture->m_impactCount;
        elapsed = m_capture->m_elapsedSeconds;
    }
    m_rates.Add(elapsed, count);
    // Frames come faster than clicks can be told apart: a few a frame at most.
    if (m_impactSound)
        for (int i = 0; i < 3 && m_soundCount < count; ++i, ++m_soundCount) PlayImpactClick();
    // Impacts beyond the three are dropped, not queued: going from 4 to 10 plays three clicks and
    // continues from 10. With the sound off this also keeps pace, so switching it on doesn't
    // replay earlier impacts.
    m_soundCount = count;
    // A chart redrawn at the frame rate would cost more than it shows; the last frame of a run
    // that ended on its duration is shown.
    if (elapsed - m_plotShownAt >= 0.5f || !m_capture->m_running) {
        m_plotShownAt = elapsed;
        UpdatePlotWindow(PlotOf(m_rates));
    }
    return 0;
}

void CQuorvelDlg::ShowRateHistory() { ShowPlotWindow(PlotOf(m_rates)); }

LRESULT CQuorvelDlg::OnStreamEnded(WPARAM run, LPARAM) {
    if (m_capture) m_capture->OnStreamEnded(run);
    return 0;
}

void CQuorvelDlg::OnCancel() {
    if (m_capture && m_capture->HasUnsavedResults()) {
        // Kept from before the question, as it only picks the wording; m_running is read afresh
        // after the answer.
        const bool running = m_capture->m_running;
        // The measurement runs on while the question is open.
        const int answer = MessageBoxW(
            nullptr,
            running ? L"Messung l\u00e4uft. Beenden?" : L"Ergebnis nicht gespeichert. Beenden?",
            L"Quorvel", MB_YESNO | MB_ICONQUESTION | MB_SAVEBUTTON | MB_DEFBUTTON2);
        if (answer == IDNO) return;
        // It may have ended by itself meanwhile; the saved results are those of an ended run.
        if (m_capture->m_running) m_capture->StopMeasurement();
        // A cancelled or failed save leaves the dialog open, so the results aren't lost, but a
        // measurement stopped above stays stopped.
        if (answer == IDSAVE && !SaveResultsAs()) return;
    }
    CDialog::OnCancel();
}

LRESULT CQuorvelDlg::OnDisplayChange(WPARAM, LPARAM) {
    // Before the first start the window keeps the template's layout.
    if (m_capture && m_capture->HasResults()) {
        m_capture->FitWindowToVideo();
        m_impactDisplay.InvalidateRect(nullptr, TRUE);
    }
    return 0;
}

void CQuorvelDlg::OnSaveResults() { SaveResultsAs(); }

// True only once the file is written; false when there is nothing to save, the file dialog is
// cancelled or writing fails. OnCancel relies on this to decide whether to close.
bool CQuorvelDlg::SaveResultsAs() {
    if (!m_capture || !m_capture->HasResults()) return false;  // nothing measured yet
    // Goes in as the proposed name and comes back as the chosen path. nMaxFile counts characters,
    // not bytes.
    wchar_t path[4096] = L"quorvel.json";
    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = m_hWnd;
    // Pairs of label and pattern, each ended by a null; the literal's own terminator supplies the
    // extra null that closes the list.
    request.lpstrFilter = L"Ergebnis (*.json)\0*.json\0";
    request.lpstrFile = path;
    request.nMaxFile = static_cast<DWORD>(std::size(path));
    request.lpstrTitle = L"Ergebnis speichern";
    request.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST;
    // Appended when the user types no extension: "probe" becomes "probe.json".
    request.lpstrDefExt = L"json";
    if (!GetSaveFileNameW(&request)) return false;
    std::string error;
    if (m_capture->SaveResults(Utf8FromWide(path), error)) return true;
    ShowError((L"The results couldn't be saved!\n" + WideFromUtf8(error)).c_str());
    return false;
}

void CQuorvelDlg::OnContextMenu(HWND, POINT screen) {
    RECT display;
    m_impactDisplay.GetWindowRect(&display);
    // The menu key and Shift+F10 report -1, -1 instead of a position; the menu then opens at the
    // display's top left corner.
    const bool fromKeyboard = screen.x == -1 && screen.y == -1;
    if (fromKeyboard) {
        screen = POINT{display.left, display.top};
    } else if (screen.x < display.left || screen.x >= display.right || screen.y < display.top ||
               screen.y >= display.bottom) {
        return;  // only the display has a menu
    }
    const bool live = m_capture->m_displayMode == DisplayMode::Live;
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, ID_SAVE_RESULTS, L"Ergebnis speichern \u2026");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (live ? MF_CHECKED : 0), ID_LIVE_VIEW, L"Live-Ansicht");
    AppendMenuW(menu, MF_STRING | (m_impactSound ? MF_CHECKED : 0), ID_IMPACT_SOUND,
                L"Ton bei Einschlag");
    AppendMenuW(menu, MF_STRING, ID_RATE_HISTORY, L"Verlauf \u2026");
    // TPM_RETURNCMD returns the chosen id instead of sending a command, and 0 if the menu is
    // dismissed, in which case nothing below happens.
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON,
                                                         screen.x, screen.y, 0, m_hWnd, nullptr));
    DestroyMenu(menu);
    if (chosen == ID_SAVE_RESULTS) OnSaveResults();
    if (chosen == ID_RATE_HISTORY) ShowRateHistory();
    if (chosen == ID_IMPACT_SOUND) m_impactSound = !m_impactSound;
    // Leaving the live view returns to the default map, "Bild".
    if (chosen == ID_LIVE_VIEW) {
        // No click checks the button on this path, and ShowMode only ever clears it.
        if (live) m_modeFrameButton.SendMessageW(BM_SETCHECK, BST_CHECKED, 0);
        ShowMode(live ? DisplayMode::Frame : DisplayMode::Live);
    }
}

void CQuorvelDlg::ShowCalibration(int width, int height) {
    const ProgramDarkMask& dark = GetProgramDarkMask();
    if (dark.pixels.empty()) return;  // the caption stays "Quorvel"
    // Keeps what follows the last slash. Without a slash, npos + 1 wraps to 0 and the whole path
    // is kept.
    const std::string file = dark.path.substr(dark.path.find_last_of('/') + 1);
    std::wstring caption = L"Quorvel \u2013 Dunkelkalibrierung " + WideFromUtf8(file);
    // With a known size that the mask doesn't apply to, both sizes are named, as in "für 640x480,
    // die Kamera liefert 1280x720".
    if (width > 0 && height > 0 && !dark.AppliesTo(width, height))
        caption += L" (nicht angewendet: f\u00fcr " + std::to_wstring(dark.width) + L"x" +
                   std::to_wstring(dark.height) + L", die Kamera liefert " +
                   std::to_wstring(width) + L"x" + std::to_wstring(height) + L")";
    SetWindowTextW(caption.c_str());
}
