/*
 * Turns a stored pixel into its colour; coordinates outside the image and indices beyond the
 * stored pixels or palette give 0, black.
 */
#include "platform/window/dialog_template.h"

std::uint32_t IconImage::Rgb(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const std::size_t i = static_cast<std::size_t>(y) * width + x;
    if (i >= pixels.size()) return 0;
    if (bitsPerPixel == 24) return pixels[i] & 0x00FFFFFF;
    const std::uint32_t index = pixels[i];
    if (index >= palette.size()) return 0;
    return palette[index] & 0x00FFFFFF;
}
