/*
 * Draws through the window backend on behalf of a paint context. CPaintDC opens the backend's
 * paint and closes it on destruction; the CDC methods forward to the free functions. Single pixels
 * gather in the context as a run of one colour, and the other drawing calls send that run out
 * first so that later drawing lands on top.
 */
#include "platform/window/dc.h"

#include "platform/window/window_backend.h"
#include "platform/window/wnd.h"

struct HBRUSH__ {
    COLORREF colour;
};

namespace {
// A fresh context's brush is the stock white brush.
constexpr COLORREF kStockBrush = 0x00FFFFFF;
}  // namespace

HBRUSH CreateSolidBrush(COLORREF colour) { return new HBRUSH__{colour & 0x00FFFFFF}; }

BOOL DeleteObject(HBRUSH brush) {
    delete brush;
    return brush ? TRUE : FALSE;
}

// Pending pixels need no flush here, since the run carries its own colour. The first selection in
// a paint returns null, because the stock brush has no handle.
HBRUSH SelectObject(HDC dc, HBRUSH brush) {
    if (!dc || !brush) return nullptr;
    HBRUSH previous = dc->brush;
    dc->brush = brush;
    dc->brushColour = brush->colour;
    return previous;
}

// Also called by AddPixel when the colour changes or the run is full: 1000 pixels of one colour go
// out as 512 and then 488.
void dc_detail::FlushPixels(HDC dc) {
    if (dc->runLength == 0) return;
    GetWindowBackend().SetPixels(dc->paint, dc->run, dc->runLength, dc->runColour);
    dc->runLength = 0;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    if (!dc) return FALSE;
    dc_detail::FlushPixels(dc);
    GetWindowBackend().Rectangle(dc->paint, RECT{left, top, right, bottom}, dc->brushColour);
    return TRUE;
}

// Answers the colour with its top byte cleared, or all bits set when there is no context.
COLORREF SetPixel(HDC dc, int x, int y, COLORREF colour) {
    return dc_detail::AddPixel(dc, x, y, colour);
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    if (!dc || !icon) return FALSE;
    dc_detail::FlushPixels(dc);
    GetWindowBackend().DrawIcon(dc->paint, x, y, icon);
    return TRUE;
}

BOOL SetDIBitsToDevice(HDC dc, int x, int y, int width, int height, const std::uint32_t* pixels) {
    if (!dc || !pixels || width <= 0 || height <= 0) return FALSE;
    dc_detail::FlushPixels(dc);
    GetWindowBackend().DrawPixels(dc->paint, x, y, width, height, pixels);
    return TRUE;
}

HBRUSH CDC::SelectObject(CBrush* brush) {
    return brush ? ::SelectObject(m_hDC, brush->m_hObject) : nullptr;
}
BOOL CDC::Rectangle(int left, int top, int right, int bottom) {
    return ::Rectangle(m_hDC, left, top, right, bottom);
}
BOOL CDC::DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
BOOL CDC::SetDIBitsToDevice(int x, int y, int width, int height, const std::uint32_t* pixels) {
    return ::SetDIBitsToDevice(m_hDC, x, y, width, height, pixels);
}

// Without a window handle m_hDC stays null, and the drawing calls then do nothing.
CPaintDC::CPaintDC(CWnd* window) {
    m_context.window = window ? window->m_hWnd : nullptr;
    m_context.brushColour = kStockBrush;
    if (m_context.window) {
        m_context.paint = GetWindowBackend().BeginPaint(m_context.window);
        // The handle points into this very object, which is why the class cannot be copied.
        m_hDC = &m_context;
    }
}

CPaintDC::~CPaintDC() {
    if (!m_hDC) return;
    // The last run must go out while the backend's paint is still open.
    dc_detail::FlushPixels(m_hDC);
    GetWindowBackend().EndPaint(m_context.window, m_context.paint);
}
