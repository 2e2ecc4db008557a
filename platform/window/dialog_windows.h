// The windows of the running modal dialog, as the layer made them from its template: what the
// decoding of the window messages needs to know of each. User-interface thread.
#pragma once

#include "platform/window/dialog_template.h"

struct DialogWindow {
    HWND handle = nullptr;
    bool isDialog = false;
    int id = 0;
    ControlClass windowClass = ControlClass::Static;
    DWORD style = 0;
    // The dialog's icons as WM_SETICON set them.
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;

    bool IsComboBox() const { return !isDialog && windowClass == ControlClass::ComboBox; }
    bool IsEdit() const { return !isDialog && windowClass == ControlClass::Edit; }
    bool IsPushButton() const {
        return !isDialog && windowClass == ControlClass::Button &&
               (style & BS_TYPEMASK) == BS_PUSHBUTTON;
    }
    bool IsAutoRadioButton() const {
        return !isDialog && windowClass == ControlClass::Button &&
               (style & BS_TYPEMASK) == BS_AUTORADIOBUTTON;
    }
    // A static that paints through the window procedure.
    bool IsPicture() const {
        return !isDialog && windowClass == ControlClass::Static &&
               (style & SS_TYPEMASK) == SS_BLACKRECT;
    }
};

// Null unless the window is the running dialog or one of its controls.
DialogWindow* FindDialogWindow(HWND window);
// The running dialog's window, or null.
HWND RunningDialogWindow();
