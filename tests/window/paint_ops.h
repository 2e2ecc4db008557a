// Sequences of drawing calls for the paint tests, drawn through a paint context or applied one by
// one to a plain array (the reference: each call takes effect at once, as the calls read).
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "platform/window/window.h"

struct PaintOp {
    enum Kind { Rectangle, Pixel, Picture } kind;
    RECT area;  // Pixel: the point at left, top; Picture: where it lies
    COLORREF colour;
    std::vector<std::uint32_t> picture = {};  // 0x00RRGGBB words, rows packed

    static COLORREF ColourOf(std::uint32_t rgb) {
        return RGB(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
    }
};

inline void Draw(CDC& dc, const std::vector<PaintOp>& ops) {
    for (const PaintOp& op : ops) {
        if (op.kind == PaintOp::Pixel) {
            dc.SetPixel(op.area.left, op.area.top, op.colour);
            continue;
        }
        if (op.kind == PaintOp::Picture) {
            dc.SetDIBitsToDevice(op.area.left, op.area.top, op.area.right - op.area.left,
                                 op.area.bottom - op.area.top, op.picture.data());
            continue;
        }
        CBrush brush(op.colour);
        dc.SelectObject(&brush);
        dc.Rectangle(op.area.left, op.area.top, op.area.right, op.area.bottom);
        dc.SelectObject(nullptr);
    }
}

// Colours as COLORREF; pixels no call touched keep `background`.
inline std::vector<COLORREF> ReferencePixels(const std::vector<PaintOp>& ops, int width, int height,
                                             COLORREF background) {
    std::vector<COLORREF> pixels(static_cast<std::size_t>(width) * height, background);
    const auto set = [&](int x, int y, COLORREF value) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[static_cast<std::size_t>(y) * width + x] = value;
    };
    for (const PaintOp& op : ops) {
        const RECT& a = op.area;
        if (op.kind == PaintOp::Pixel) {
            set(a.left, a.top, op.colour);
            continue;
        }
        if (op.kind == PaintOp::Picture) {
            const int w = a.right - a.left;
            for (int y = a.top; y < a.bottom; ++y)
                for (int x = a.left; x < a.right; ++x)
                    set(x, y,
                        PaintOp::ColourOf(
                            op.picture[static_cast<std::size_t>(y - a.top) * w + x - a.left]));
            continue;
        }
        for (int y = a.top; y < a.bottom; ++y)
            for (int x = a.left; x < a.right; ++x) {
                const bool edge =
                    x == a.left || y == a.top || x == a.right - 1 || y == a.bottom - 1;
                set(x, y, edge ? 0u : op.colour);
            }
    }
    return pixels;
}

// A mix that reaches every path of a paint: pixels before any rectangle and under one, partial
// and oversized rectangles, runs of one colour longer than any buffer, colour changes, rows in
// any order, points outside the area.
inline std::vector<PaintOp> RandomPaintOps(std::mt19937& rng, int width, int height, int count) {
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> x(-3, width + 2);
    std::uniform_int_distribution<int> y(-3, height + 2);
    std::uniform_int_distribution<int> colour(0, 3);
    const COLORREF colours[] = {0x00FFFFFF, 0x000000FF, 0x0000FF00, 0x00123456};
    std::vector<PaintOp> ops;
    for (int i = 0; i < count; ++i) {
        if (kind(rng) == 1) {
            // A picture of any size, partly outside or covering all, of varied pixels.
            int l = x(rng), t = y(rng);
            int w = 1 + kind(rng) * 3, h = 1 + kind(rng) * 2;
            if (kind(rng) < 3) l = t = -1, w = width + 2, h = height + 2;
            PaintOp op{PaintOp::Picture, RECT{l, t, l + w, t + h}, 0};
            for (int k = 0; k < w * h; ++k)
                op.picture.push_back(static_cast<std::uint32_t>(rng()) & 0x00FFFFFFu);
            ops.push_back(std::move(op));
            continue;
        }
        if (kind(rng) == 0) {
            int l = x(rng), r = x(rng), t = y(rng), b = y(rng);
            if (kind(rng) < 3) l = t = -1, r = width + 1, b = height + 1;
            ops.push_back({PaintOp::Rectangle, RECT{l, t, r, b}, colours[colour(rng)]});
            continue;
        }
        const COLORREF c = colours[colour(rng)];
        const int run = 1 + kind(rng) * kind(rng) * 20;  // up to 1621, past a context's buffer
        for (int k = 0; k < run; ++k) {
            const int px = x(rng), py = y(rng);
            ops.push_back({PaintOp::Pixel, RECT{px, py, px + 1, py + 1}, c});
        }
    }
    return ops;
}
