// The window layer in one include.
#pragma once

#include "platform/window/cstring.h"
#include "platform/window/dc.h"
#include "platform/window/dialog.h"
#include "platform/window/win_app.h"
#include "platform/window/window_api.h"
#include "platform/window/wnd.h"
