// The program's resources: the main dialog's template and the application icon.
#pragma once

#include "platform/window/dialog_template.h"

const DialogTemplate& MainDialogTemplate();
// Nine images: 48, 32 and 16 pixels at 4 bits per pixel, then at 8, then at 24.
const IconResource& MainFrameIcon();
