// Where the main dialog's window and display go for a frame size on a screen. Pixels; no window
// is touched here.
#pragma once

#include <cstdint>

#include "platform/window/window_types.h"

struct WindowFit {
    // The display's client area: the frame's size, or smaller in the frame's proportions when a
    // window around the whole frame would not fit the screen's work area.
    std::int32_t pictureWidth = 0, pictureHeight = 0;
    // The display's window: the picture with the sunken edge around it.
    std::int32_t displayWidth = 0, displayHeight = 0;
    // The group box "Messung" around the display and the first rows of controls.
    std::int32_t groupWidth = 0, groupHeight = 0;
    // The dialog's window on the screen: where it was, moved only as far as needed to lie within
    // the work area, and never larger than it.
    RECT dialog{};
};

// The dialog's window is the display's plus this (the controls above, beside and below it).
inline constexpr std::int32_t kDialogAroundWidth = 52;
inline constexpr std::int32_t kDialogAroundHeight = 186;

// `edge`: the display's sunken edge on each side; `minimumWidth`: the dialog window's width below
// which its controls would overlap (a frame narrower than them leaves black beside the display);
// `dialog`: the dialog's window now; `work`: the work area of its screen.
WindowFit FitToScreen(std::int32_t frameWidth, std::int32_t frameHeight, std::int32_t edge,
                      std::int32_t minimumWidth, const RECT& dialog, const RECT& work);
