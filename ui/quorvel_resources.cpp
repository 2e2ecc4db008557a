// The look-ups through which the window layer finds the program's resources.
#include "ui/quorvel_resources.h"

#include "ui/resource.h"

const DialogTemplate* FindDialogResource(UINT id) {
    return id == IDD_MAIN_DIALOG ? &MainDialogTemplate() : nullptr;
}

const IconResource* FindIconResource(UINT id) {
    return id == IDR_MAINFRAME ? &MainFrameIcon() : nullptr;
}
