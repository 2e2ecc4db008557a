// Reference counting and QueryInterface for the capture layer's own objects.
// AddRef and Release may come on any thread; the object is deleted when the last reference goes.
#pragma once

#include <atomic>
#include <utility>

#include "platform/capture/capture_interfaces.h"

// Which identifiers an interface answers to in QueryInterface. Internal interfaces that extend a
// public one answer to both identifiers.
template <typename Interface>
struct InterfaceTraits;

#define QUORVEL_INTERFACE_TRAITS(Interface, iid)                            \
    template <>                                                             \
    struct InterfaceTraits<Interface> {                                     \
        static bool Matches(REFIID riid) { return IsEqualGUID(riid, iid); } \
    }

QUORVEL_INTERFACE_TRAITS(ICreateDevEnum, IID_ICreateDevEnum);
QUORVEL_INTERFACE_TRAITS(IEnumMoniker, IID_IEnumMoniker);
QUORVEL_INTERFACE_TRAITS(IMoniker, IID_IMoniker);
QUORVEL_INTERFACE_TRAITS(IPropertyBag, IID_IPropertyBag);
QUORVEL_INTERFACE_TRAITS(IBaseFilter, IID_IBaseFilter);
QUORVEL_INTERFACE_TRAITS(IGraphBuilder, IID_IGraphBuilder);
QUORVEL_INTERFACE_TRAITS(ICaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
QUORVEL_INTERFACE_TRAITS(ISampleGrabber, IID_ISampleGrabber);
QUORVEL_INTERFACE_TRAITS(IMediaControl, IID_IMediaControl);
QUORVEL_INTERFACE_TRAITS(IGraphStreamEnd, IID_IGraphStreamEnd);
QUORVEL_INTERFACE_TRAITS(IFileSourceFilter, IID_IFileSourceFilter);
QUORVEL_INTERFACE_TRAITS(IMediaSample, IID_IMediaSample);

#undef QUORVEL_INTERFACE_TRAITS

// Objects of this layer (both backends and the double) alive in the process right now; a test
// compares it before and after to see that every reference was given back.
long LiveCaptureObjects();

namespace capture_detail {
std::atomic<long>& LiveObjectCounter();
}

template <typename First, typename... Rest>
class ComObject : public First, public Rest... {
public:
    ComObject() { capture_detail::LiveObjectCounter().fetch_add(1, std::memory_order_relaxed); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (IsEqualGUID(riid, IID_IUnknown)) {
            *ppv = static_cast<IUnknown*>(static_cast<First*>(this));
        } else {
            (Answer<First>(riid, ppv) || ... || Answer<Rest>(riid, ppv));
        }
        if (*ppv == nullptr) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~ComObject() {
        capture_detail::LiveObjectCounter().fetch_sub(1, std::memory_order_relaxed);
    }

private:
    template <typename Interface>
    bool Answer(REFIID riid, void** ppv) {
        if (!InterfaceTraits<Interface>::Matches(riid)) return false;
        *ppv = static_cast<Interface*>(this);
        return true;
    }

    std::atomic<ULONG> m_refs{1};
};

// Makes a new object and answers the asked interface: the factory body of every class.
template <typename Object, typename... Args>
HRESULT CreateAndQuery(REFIID riid, void** ppv, Args&&... args) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    Object* object = new Object(std::forward<Args>(args)...);
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}
