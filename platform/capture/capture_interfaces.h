// The capture services the program and the counter use: device enumeration, the capture graph,
// the Sample Grabber, the URI source, the stream's end and the media types that pass between
// them. Only the methods they call are declared. All calls come from the user-interface (main)
// thread, except where a method says otherwise; ISampleGrabberCB runs on the streaming thread.
#pragma once

#include <functional>
#include <string>

#include "platform/capture/sample_grabber_cb.h"
#include "platform/com/com_runtime.h"
#include "platform/com/variant.h"

struct IBindCtx;
struct IErrorLog;

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;  // CoTaskMemAlloc'ed; FreeMediaType gives it back
};

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

using REFERENCE_TIME = LONGLONG;  // 100 ns units

struct VIDEOINFOHEADER {
    RECT rcSource;
    RECT rcTarget;
    DWORD dwBitRate;
    DWORD dwBitErrorRate;
    REFERENCE_TIME AvgTimePerFrame;
    BITMAPINFOHEADER bmiHeader;
};

// Frees the format block of a media type filled by the layer (not the record itself).
void FreeMediaType(AM_MEDIA_TYPE& mt);

// Fills `type` as the grabber's connected format: uncompressed 24-bit RGB of width × height,
// its format block (a VIDEOINFOHEADER) allocated for FreeMediaType. E_OUTOFMEMORY leaves `type`
// as it was.
HRESULT FillRgb24MediaType(LONG width, LONG height, REFERENCE_TIME avgTimePerFrame,
                           AM_MEDIA_TYPE* type);

struct IPropertyBag : IUnknown {
    virtual HRESULT Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) = 0;

protected:
    ~IPropertyBag() = default;
};

struct IMoniker : IUnknown {
    virtual HRESULT BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult,
                                 void** ppvResult) = 0;
    virtual HRESULT BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid,
                                  void** ppvObj) = 0;

protected:
    ~IMoniker() = default;
};

struct IEnumMoniker : IUnknown {
    virtual HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;

protected:
    ~IEnumMoniker() = default;
};

struct ICreateDevEnum : IUnknown {
    virtual HRESULT CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker,
                                          DWORD dwFlags) = 0;

protected:
    ~ICreateDevEnum() = default;
};

struct IBaseFilter : IUnknown {
protected:
    ~IBaseFilter() = default;
};

struct IGraphBuilder : IUnknown {
    virtual HRESULT AddFilter(IBaseFilter* pFilter, LPCWSTR pName) = 0;

protected:
    ~IGraphBuilder() = default;
};

struct ICaptureGraphBuilder2 : IUnknown {
    virtual HRESULT SetFiltergraph(IGraphBuilder* pfg) = 0;
    virtual HRESULT RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource,
                                 IBaseFilter* pIntermediate, IBaseFilter* pSink) = 0;

protected:
    ~ICaptureGraphBuilder2() = default;
};

struct ISampleGrabber : IUnknown {
    virtual HRESULT SetOneShot(BOOL OneShot) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* pType) = 0;
    virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* pType) = 0;
    virtual HRESULT SetBufferSamples(BOOL BufferThem) = 0;
    // WhichMethodToCallback 1 selects BufferCB, 0 SampleCB. SetCallback(nullptr, 1) returns only
    // when no callback is running and none can begin (samples still held stay valid).
    virtual HRESULT SetCallback(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) = 0;

protected:
    ~ISampleGrabber() = default;
};

struct IMediaControl : IUnknown {
    virtual HRESULT Run() = 0;
    virtual HRESULT StopWhenReady() = 0;

protected:
    ~IMediaControl() = default;
};

// What a filter graph says about its stream: still running, ended after the last frame (a finite
// source such as a recording), or stopped by an error (a device gone or failing).
enum class GraphStreamState { Running, EndOfStream, Error };

// Answered by the filter graph. Any thread.
struct IGraphStreamEnd : IUnknown {
    // `error` gets the first error's text (empty unless the state is Error).
    virtual GraphStreamState StreamState(std::string* error) const = 0;
    // `listener` (empty: none) is called, on the thread that ends the stream, when the state
    // leaves Running; at once when it has left already. It must not block. Once this returns, a
    // listener set before is not called any more.
    virtual void SetStateListener(std::function<void()> listener) = 0;
    // The stream's duration as its container declares it, in seconds; 0 when it declares none
    // (a camera, a stream of unknown length).
    virtual double DeclaredSeconds() const = 0;

protected:
    ~IGraphStreamEnd() = default;
};

// Answered by the URI source (CLSID_UriSource), a source filter over a recording: Load names what
// it reads, before the filter joins a graph.
struct IFileSourceFilter : IUnknown {
    // A URI (file://, http://, ...) or a file path. E_INVALIDARG when no source reads its scheme;
    // a file that can't be read fails later, in RenderStream. E_UNEXPECTED when already loaded.
    virtual HRESULT Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) = 0;

protected:
    ~IFileSourceFilter() = default;
};

// Classes.
extern const CLSID CLSID_SystemDeviceEnum;
extern const CLSID CLSID_CaptureGraphBuilder2;
extern const CLSID CLSID_FilterGraph;
extern const CLSID CLSID_SampleGrabber;
extern const CLSID CLSID_NullRenderer;
extern const CLSID CLSID_UriSource;
// Device category.
extern const CLSID CLSID_VideoInputDeviceCategory;
// Interfaces.
extern const IID IID_ICreateDevEnum;
extern const IID IID_IEnumMoniker;
extern const IID IID_IMoniker;
extern const IID IID_IPropertyBag;
extern const IID IID_IBaseFilter;
extern const IID IID_IGraphBuilder;
extern const IID IID_ICaptureGraphBuilder2;
extern const IID IID_ISampleGrabber;
extern const IID IID_IMediaControl;
extern const IID IID_IGraphStreamEnd;
extern const IID IID_IFileSourceFilter;
// Media types, pin categories and format types.
extern const GUID MEDIATYPE_Video;
extern const GUID MEDIASUBTYPE_RGB24;
extern const GUID FORMAT_VideoInfo;
extern const GUID PIN_CATEGORY_CAPTURE;
