// An owned reference of a capture-layer interface: Release when it goes.
#pragma once

#include <utility>

#include "platform/com/unknown.h"

template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    // Takes over a reference the caller already holds.
    static ComPtr Adopt(Interface* raw) {
        ComPtr p;
        p.m_raw = raw;
        return p;
    }
    // Takes a reference of its own.
    static ComPtr Share(Interface* raw) {
        if (raw != nullptr) raw->AddRef();
        return Adopt(raw);
    }
    ComPtr(const ComPtr& other) : m_raw(other.m_raw) {
        if (m_raw != nullptr) m_raw->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : m_raw(std::exchange(other.m_raw, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(m_raw, other.m_raw);
        return *this;
    }
    ~ComPtr() { Reset(); }

    void Reset() {
        if (Interface* raw = std::exchange(m_raw, nullptr)) raw->Release();
    }
    Interface* Get() const { return m_raw; }
    Interface* operator->() const { return m_raw; }
    explicit operator bool() const { return m_raw != nullptr; }
    // For out parameters: drops the old reference first.
    Interface** Put() {
        Reset();
        return &m_raw;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    Interface* Detach() { return std::exchange(m_raw, nullptr); }

private:
    Interface* m_raw = nullptr;
};

// QueryInterface into an owned reference; null when the object doesn't answer.
template <typename Target>
ComPtr<Target> QueryAs(IUnknown* object, REFIID iid) {
    ComPtr<Target> result;
    if (object != nullptr) object->QueryInterface(iid, result.PutVoid());
    return result;
}
