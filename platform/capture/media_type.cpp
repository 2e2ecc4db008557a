// The media types the layer hands out: their format blocks come from CoTaskMemAlloc.
#include <cstring>

#include "platform/capture/capture_interfaces.h"

// Releases and builds media types as a pair: the block that FillRgb24MediaType allocates belongs
// to the caller, who gives it back here. Clearing the pointers makes a second call harmless; the
// struct itself is not freed.
void FreeMediaType(AM_MEDIA_TYPE& mt) {
    if (mt.pbFormat != nullptr) CoTaskMemFree(mt.pbFormat);
    mt.pbFormat = nullptr;
    mt.cbFormat = 0;
    if (mt.pUnk != nullptr) mt.pUnk->Release();
    mt.pUnk = nullptr;
}

// Overwrites `*type` without releasing what it held, so pass one that owns nothing; if the
// allocation fails, it is left untouched.
HRESULT FillRgb24MediaType(LONG width, LONG height, REFERENCE_TIME avgTimePerFrame,
                           AM_MEDIA_TYPE* type) {
    auto* format = static_cast<VIDEOINFOHEADER*>(CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (format == nullptr) return E_OUTOFMEMORY;
    std::memset(format, 0, sizeof(VIDEOINFOHEADER));
    // Rows are counted without padding, as the grabber packs them: 5x2 gives 5 * 2 * 3 = 30 bytes,
    // not 32.
    const ULONG bytes = static_cast<ULONG>(width) * static_cast<ULONG>(height) * 3u;
    format->AvgTimePerFrame = avgTimePerFrame;
    format->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format->bmiHeader.biWidth = width;
    format->bmiHeader.biHeight = height;
    format->bmiHeader.biPlanes = 1;
    format->bmiHeader.biBitCount = 24;
    format->bmiHeader.biSizeImage = bytes;
    *type = AM_MEDIA_TYPE{MEDIATYPE_Video,
                          MEDIASUBTYPE_RGB24,
                          TRUE,
                          FALSE,
                          bytes,
                          FORMAT_VideoInfo,
                          nullptr,
                          sizeof(VIDEOINFOHEADER),
                          reinterpret_cast<BYTE*>(format)};
    return S_OK;
}
