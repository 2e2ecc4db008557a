/*
 * Draws straight into 32-bit words and puts off work that later drawing may make needless. The
 * background fill waits for SetPixels, Flush or a drawing that leaves part of the surface
 * uncovered. A rectangle's rows wait in m_pending until pixels, another drawing or Flush need
 * them. The memory therefore lags behind the calls and is complete only after Flush.
 */
#include "platform/window/paint_surface_qt.h"

#include <algorithm>
#include <cwchar>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Sets n pixels to one value with the C library's vectorised fill of 32-bit words.
void FillPixels(std::uint32_t* pixels, std::size_t n, std::uint32_t value) {
    // wchar_t has 32 bits on Linux but 16 on Windows, where wmemset would fill the wrong width.
    static_assert(sizeof(wchar_t) == sizeof(std::uint32_t));
    std::wmemset(reinterpret_cast<wchar_t*>(pixels), static_cast<wchar_t>(value), n);
}

// Copies n pixels with their alpha byte set, four at a time where SSE2 is there (every x86-64).
void CopyOpaque(std::uint32_t* to, const std::uint32_t* from, std::size_t n) {
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    // Eight pixels a turn with unaligned access, since a run may start at any pixel. Of 19 pixels,
    // 0 to 15 are copied here and 16 to 18 by the loop below.
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_or_si128(a, alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i + 4), _mm_or_si128(b, alpha));
    }
#endif
    for (; i < n; ++i) to[i] = from[i] | 0xFF000000u;
}

}  // namespace

// An empty size leaves m_bits null, which turns the drawing calls into no-ops, and counts as
// cleared.
PaintSurface::PaintSurface(std::uint32_t* bits, int stride, int width, int height,
                           std::uint32_t background, QImage::Format format)
    : m_bits(width > 0 && height > 0 ? bits : nullptr),
      m_stride(stride),
      m_width(width),
      m_height(height),
      m_background(background),
      m_format(format),
      m_cleared(m_bits == nullptr) {}

// Overwrites the whole surface, so it has to run before anything partial is written. A pending
// rectangle implies that m_cleared is already set.
void PaintSurface::Clear() {
    if (m_cleared) return;
    m_cleared = true;
    for (int y = 0; y < m_height; ++y)
        FillPixels(m_bits + static_cast<std::size_t>(y) * m_stride, m_width, m_background);
}

// Writes the pending rows up to and including `row`. With rows 10 to 49 pending, row 20 writes 10
// to 20 and moves next to 21; a later call for row 5 writes nothing and leaves next at 21.
void PaintSurface::FillPendingThrough(int row) {
    PendingRectangle& p = m_pending;
    const int last = std::min(row + 1, p.end);
    for (int y = p.next; y < last; ++y) {
        std::uint32_t* line = m_bits + static_cast<std::size_t>(y) * m_stride;
        const bool edgeRow = y == p.topEdgeRow || y == p.bottomEdgeRow;
        FillPixels(line + p.left, static_cast<std::size_t>(p.right - p.left),
                   edgeRow ? p.pen : p.fill);
        if (p.leftEdge) line[p.left] = p.pen;
        if (p.rightEdge) line[p.right - 1] = p.pen;
    }
    p.next = std::max(p.next, last);
}

void PaintSurface::Rectangle(RECT a, std::uint32_t fill, std::uint32_t pen) {
    if (!m_bits) return;
    FillPendingThrough(m_height);  // an earlier rectangle lies below this one
    const int left = std::max<int>(a.left, 0);
    const int top = std::max<int>(a.top, 0);
    const int right = std::min<int>(a.right, m_width);
    const int bottom = std::min<int>(a.bottom, m_height);
    if (left >= right || top >= bottom) return;
    if (a.left <= 0 && a.top <= 0 && a.right >= m_width && a.bottom >= m_height)
        m_cleared = true;  // every pixel will be written
    else
        Clear();
    // The edges come from the unclipped area, so a side cut off by the surface gets no pen line:
    // with a.top at -3 the top edge row is -3, which is never filled.
    m_pending = PendingRectangle{top,   bottom,       left, right, a.left == left, a.right == right,
                                 a.top, a.bottom - 1, fill, pen};
}

void PaintSurface::SetPixels(const POINT* pixels, std::size_t count, std::uint32_t colour) {
    if (!m_bits) return;
    Clear();
    // Kept in locals: a pixel store could otherwise alias the members and reload them.
    std::uint32_t* const bits = m_bits;
    const auto width = static_cast<unsigned>(m_width);
    const auto height = static_cast<unsigned>(m_height);
    const std::size_t stride = static_cast<std::size_t>(m_stride);
    std::uint32_t* row = bits;
    unsigned rowY = height;  // no row yet
    for (std::size_t i = 0; i < count; ++i) {
        const auto x = static_cast<unsigned>(pixels[i].x);
        const auto y = static_cast<unsigned>(pixels[i].y);
        // As unsigned, -1 becomes 4294967295 and fails the same test as a value too large.
        if (x >= width || y >= height) continue;  // also negative coordinates
        if (y != rowY) {
            // The pending rows down to this one must be written first, or their later fill would
            // wipe out the pixel.
            if (static_cast<int>(y) >= m_pending.next && static_cast<int>(y) < m_pending.end)
                FillPendingThrough(static_cast<int>(y));
            row = bits + y * stride;
            rowY = y;
        }
        row[x] = colour;
    }
}

void PaintSurface::DrawPixels(int x, int y, int width, int height, const std::uint32_t* pixels) {
    if (!m_bits) return;
    FillPendingThrough(m_height);  // an earlier rectangle lies below the picture
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + width, m_width), bottom = std::min(y + height, m_height);
    if (left >= right || top >= bottom) return;
    if (left == 0 && top == 0 && right == m_width && bottom == m_height)
        m_cleared = true;  // every pixel will be written
    else
        Clear();
    const auto count = static_cast<std::size_t>(right - left);
    for (int row = top; row < bottom; ++row) {
        // Skips the clipped part of the source: a picture 10 wide at x = -3 starts its first row
        // at source pixel 3.
        const std::uint32_t* from = pixels + static_cast<std::size_t>(row - y) * width + (left - x);
        std::uint32_t* to = m_bits + static_cast<std::size_t>(row) * m_stride + left;
        CopyOpaque(to, from, count);
    }
}

// The image does not own the pixels, so they must outlive it. QImage takes its stride in bytes,
// hence the factor 4.
QImage PaintSurface::Flush() {
    if (!m_bits) return QImage();
    Clear();
    FillPendingThrough(m_height);
    return QImage(reinterpret_cast<uchar*>(m_bits), m_width, m_height,
                  static_cast<qsizetype>(m_stride) * 4, m_format);
}
