// The main dialog's template: 22 controls in template order (also Z-order and tab order),
// positions and sizes in dialog units. The three readout values are wide enough for ten digits
// before the point (a run of years, a count near the 32-bit limit); they end where they always
// did, and their labels stand that much further left.
#include "platform/window/dialog_template.h"
#include "ui/quorvel_resources.h"
#include "ui/resource.h"

namespace {

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kHidden = WS_CHILD;
constexpr DWORD kEdit = ES_RIGHT | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kText = WS_GROUP;
constexpr auto S = ControlClass::Static;
constexpr auto B = ControlClass::Button;
constexpr auto E = ControlClass::Edit;
constexpr auto C = ControlClass::ComboBox;

const ControlTemplate kControls[] = {
    {IDC_DISPLAY, S, kChild | SS_BLACKRECT, WS_EX_CLIENTEDGE, nullptr, 16, 54, 320, 240},
    {IDC_DEVICE, C, kChild | CBS_DROPDOWN | WS_VSCROLL, 0, nullptr, 15, 309, 114, 30},
    {IDC_START, B, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, L"Start", 105, 19, 60, 14},
    {IDC_REFRESH, B, kChild | BS_PUSHBUTTON | WS_TABSTOP, 0, L"Aktualisieren", 135, 308, 55, 15},
    {IDC_IMPACTS, S, kChild | SS_RIGHT | kText, 0, L"0", 259, 23, 60, 10},
    {IDC_TIME, S, kChild | SS_RIGHT | kText, 0, L"0.000", 258, 13, 61, 10},
    {IDC_DURATION, E, kChild | kEdit, 0, L"", 52, 20, 33, 12},
    {IDC_STATIC, S, kChild | SS_LEFT | kText, 0, L"sec", 88, 22, 12, 10},
    {IDC_MEASUREMENT_GROUP, B, kChild | BS_GROUPBOX, 0, L"Messung", 7, 7, 338, 295},
    {IDC_STATIC, S, kChild | SS_LEFT | kText, 0, L"Dauer:", 26, 22, 23, 10},
    {IDC_MODE_FRAME, B, kChild | BS_AUTORADIOBUTTON | WS_GROUP, 0, L"Bild", 53, 38, 24, 10},
    {IDC_MODE_ALL, B, kChild | BS_AUTORADIOBUTTON, 0, L"Alles", 84, 38, 30, 10},
    {IDC_STATIC, S, kChild | SS_LEFT | kText, 0, L"Anzeige:", 20, 38, 29, 10},
    {IDC_STATIC, S, kHidden | SS_LEFT | kText, 0, L"Aktualisieren alle", 128, 39, 56, 10},
    {IDC_REFRESH_INTERVAL, E, kHidden | kEdit, 0, L"", 183, 37, 33, 12},
    {IDC_STATIC, S, kHidden | SS_LEFT | kText, 0, L"sec", 220, 39, 12, 10},
    {IDC_ACTIVITY, S, kChild | SS_RIGHT | kText, 0, L"0.000", 259, 33, 60, 10},
    {IDC_TIME_LABEL, S, kChild | SS_LEFT | kText, 0, L"Zeit:", 243, 13, 16, 10},
    {IDC_IMPACTS_LABEL, S, kChild | SS_LEFT | kText, 0, L"Einschläge:", 222, 23, 37, 10},
    {IDC_TIME_UNIT, S, kChild | SS_LEFT | kText, 0, L"sec", 322, 13, 14, 10},
    {IDC_ACTIVITY_LABEL, S, kChild | SS_LEFT | kText, 0, L"Aktivität:", 229, 33, 29, 10},
    {IDC_ACTIVITY_UNIT, S, kChild | SS_LEFT | kText, 0, L"Bq", 322, 33, 10, 10},
};

const DialogTemplate kMainDialog = {
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
        DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
    WS_EX_APPWINDOW,
    0,
    0,
    352,
    330,
    L"Quorvel",
    L"MS Shell Dlg",
    8,
    0,
    0,
    1,
    kControls,
};

}  // namespace

const DialogTemplate& MainDialogTemplate() { return kMainDialog; }
