// Paint contexts and brushes. User-interface thread, inside the paint of the window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/window/object.h"
#include "platform/window/window_api.h"

class CWnd;

// What stands behind an HDC: the window being painted, the backend's paint and the brush
// selected (its colour is kept, so a brush deleted while selected leaves nothing dangling).
struct HDC__ {
    HWND window;
    std::uintptr_t paint;
    HBRUSH brush;
    COLORREF brushColour;
    // Pixels set but not yet handed to the backend. A paint may set a pixel for every counter of
    // a camera-sized map; one backend call per run instead of per pixel keeps that cheap. The
    // run goes out before anything else is drawn and at the end of the paint.
    static constexpr std::size_t kRunCapacity = 512;
    COLORREF runColour;
    std::size_t runLength;
    POINT run[kRunCapacity];
};

namespace dc_detail {
void FlushPixels(HDC dc);

inline COLORREF AddPixel(HDC dc, int x, int y, COLORREF colour) {
    if (!dc) return static_cast<COLORREF>(-1);
    colour &= 0x00FFFFFF;
    if (dc->runLength == HDC__::kRunCapacity || (dc->runLength > 0 && dc->runColour != colour))
        FlushPixels(dc);
    dc->runColour = colour;
    dc->run[dc->runLength++] = POINT{x, y};
    return colour;
}
}  // namespace dc_detail

class CBrush {
public:
    explicit CBrush(COLORREF colour) : m_hObject(::CreateSolidBrush(colour)) {}
    ~CBrush() { ::DeleteObject(m_hObject); }
    CBrush(const CBrush&) = delete;
    CBrush& operator=(const CBrush&) = delete;
    operator HBRUSH() const { return m_hObject; }

    HBRUSH m_hObject;
};

class CDC {
public:
    HDC m_hDC = nullptr;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    // Returns the brush that was selected before (null for the context's stock brush).
    HBRUSH SelectObject(CBrush* brush);
    BOOL Rectangle(int left, int top, int right, int bottom);
    COLORREF SetPixel(int x, int y, COLORREF colour) {
        return dc_detail::AddPixel(m_hDC, x, y, colour);
    }
    BOOL DrawIcon(int x, int y, HICON icon);
    BOOL SetDIBitsToDevice(int x, int y, int width, int height, const std::uint32_t* pixels);
};

// The paint of the window's current WM_PAINT; it ends when the context is destroyed.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

private:
    HDC__ m_context{};
};
