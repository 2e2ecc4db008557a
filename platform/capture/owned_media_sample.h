// A sample that owns a copy of its frame's bytes: the double's frames, and the GStreamer frames
// whose rows had to be packed. Any thread.
#pragma once

#include <utility>
#include <vector>

#include "platform/capture/com_object.h"

class OwnedMediaSample final : public ComObject<IMediaSample> {
public:
    // `length` is what the sample reports, which may differ from the bytes it holds.
    OwnedMediaSample(std::vector<BYTE> bytes, LONG length)
        : m_bytes(std::move(bytes)), m_length(length) {}
    HRESULT GetPointer(BYTE** buffer) override {
        if (buffer == nullptr) return E_POINTER;
        *buffer = m_bytes.data();
        return S_OK;
    }
    LONG GetActualDataLength() override { return m_length; }

private:
    std::vector<BYTE> m_bytes;
    LONG m_length;
};
