#include "ui/window_fit.h"

#include <algorithm>

WindowFit FitToScreen(std::int32_t frameWidth, std::int32_t frameHeight, std::int32_t edge,
                      std::int32_t minimumWidth, const RECT& dialog, const RECT& work) {
    const std::int64_t w = std::max<std::int32_t>(frameWidth, 0);
    const std::int64_t h = std::max<std::int32_t>(frameHeight, 0);
    const std::int64_t workWidth = std::max<std::int64_t>(std::int64_t{work.right} - work.left, 0);
    const std::int64_t workHeight = std::max<std::int64_t>(std::int64_t{work.bottom} - work.top, 0);
    const std::int64_t roomWidth =
        std::max<std::int64_t>(workWidth - kDialogAroundWidth - 2 * edge, 0);
    const std::int64_t roomHeight =
        std::max<std::int64_t>(workHeight - kDialogAroundHeight - 2 * edge, 0);

    WindowFit fit;
    std::int64_t pw = w, ph = h;
    if (w > roomWidth || h > roomHeight) {
        // The side that meets its limit first takes the whole room, the other its share, rounded
        // down: both fit, and the picture keeps the frame's proportions within a pixel.
        if (w * roomHeight <= h * roomWidth) {
            ph = roomHeight;
            pw = h > 0 ? w * roomHeight / h : 0;
        } else {
            pw = roomWidth;
            ph = w > 0 ? h * roomWidth / w : 0;
        }
        // A picture without a row or column shows nothing: none at all then.
        if (pw == 0 || ph == 0) pw = ph = 0;
    }
    fit.pictureWidth = static_cast<std::int32_t>(pw);
    fit.pictureHeight = static_cast<std::int32_t>(ph);
    fit.displayWidth = fit.pictureWidth + 2 * edge;
    fit.displayHeight = fit.pictureHeight + 2 * edge;

    const std::int64_t width = std::min<std::int64_t>(
        std::max<std::int64_t>(fit.displayWidth + kDialogAroundWidth, minimumWidth), workWidth);
    const std::int64_t height =
        std::min<std::int64_t>(fit.displayHeight + kDialogAroundHeight, workHeight);
    // The group box ends where it did against the window's right edge.
    fit.groupWidth = static_cast<std::int32_t>(width - kDialogAroundWidth + 25);
    fit.groupHeight = fit.displayHeight + 89;
    // Where it was, but within the work area.
    std::int64_t left =
        std::clamp<std::int64_t>(dialog.left, work.left, work.left + workWidth - width);
    std::int64_t top =
        std::clamp<std::int64_t>(dialog.top, work.top, work.top + workHeight - height);
    fit.dialog = RECT{static_cast<LONG>(left), static_cast<LONG>(top),
                      static_cast<LONG>(left + width), static_cast<LONG>(top + height)};
    return fit;
}
