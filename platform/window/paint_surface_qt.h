// The pixels one paint of the Qt backend draws on: 32-bit words (0xFFRRGGBB when opaque), either
// an image kept by the window or the window's own area in its backing store. GUI thread.
#pragma once

#include <QImage>
#include <cstddef>
#include <cstdint>

#include "platform/window/window_types.h"

class PaintSurface {
public:
    PaintSurface() = default;
    // `stride` in pixels. The pixels start out undefined: they become `background` unless the
    // first thing drawn is a rectangle over all of them.
    PaintSurface(std::uint32_t* bits, int stride, int width, int height, std::uint32_t background,
                 QImage::Format format);

    bool Empty() const { return m_bits == nullptr; }

    // Filled with `fill`, edged with a one-pixel `pen` line; its rows are written as later
    // calls reach them, so that the pixels set into a large rectangle find their row in cache.
    void Rectangle(RECT area, std::uint32_t fill, std::uint32_t pen);

    // Sets each pixel in order; those outside the surface are skipped.
    void SetPixels(const POINT* pixels, std::size_t count, std::uint32_t colour);

    // Copies a picture of 0x00RRGGBB words (rows packed) made opaque, its corner at (x, y);
    // what falls outside the surface is skipped.
    void DrawPixels(int x, int y, int width, int height, const std::uint32_t* pixels);

    // Writes out everything drawn so far; returns an image over the same pixels, for a painter.
    QImage Flush();

private:
    struct PendingRectangle {
        int next = 0;  // the first row not yet written
        int end = 0;
        int left = 0;
        int right = 0;
        bool leftEdge = false;
        bool rightEdge = false;
        int topEdgeRow = -1;
        int bottomEdgeRow = -1;
        std::uint32_t fill = 0;
        std::uint32_t pen = 0;
    };

    void Clear();
    void FillPendingThrough(int row);

    std::uint32_t* m_bits = nullptr;
    int m_stride = 0;
    int m_width = 0;
    int m_height = 0;
    std::uint32_t m_background = 0;
    QImage::Format m_format = QImage::Format_Invalid;
    bool m_cleared = true;
    PendingRectangle m_pending;
};
