// Resource and control identifiers of the main dialog.
#pragma once

#define IDD_MAIN_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_DISPLAY 1001
#define IDC_DEVICE 1003
#define IDC_START 1004
#define IDC_REFRESH 1005
#define IDC_IMPACTS 1006
#define IDC_TIME 1007
#define IDC_DURATION 1008
#define IDC_MODE_FRAME 1009
#define IDC_REFRESH_INTERVAL 1010
#define IDC_MODE_ALL 1011
#define IDC_ACTIVITY 1012
#define IDC_TIME_UNIT 1013
#define IDC_ACTIVITY_UNIT 1014
#define IDC_TIME_LABEL 1015
#define IDC_ACTIVITY_LABEL 1016
#define IDC_IMPACTS_LABEL 1017
#define IDC_MEASUREMENT_GROUP 1018
#define IDC_STATIC (-1)

// Commands.
#define ID_SAVE_RESULTS 32771  // Ctrl+S and the display's context menu: "Ergebnis speichern …"
#define ID_LIVE_VIEW 32772     // the display's context menu: "Live-Ansicht" (DisplayMode::Live)
#define ID_IMPACT_SOUND 32773  // the display's context menu: "Ton bei Einschlag"
#define ID_RATE_HISTORY 32774  // the display's context menu: "Verlauf …"
