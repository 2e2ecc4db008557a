// A buffer callback for the capture tests: keeps a copy of every frame it is given, and can be made
// to linger inside BufferCB so that a stop meets a callback in progress. Given samples (SampleCB),
// it also holds each one until ReleaseSamples.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/capture/sample_grabber_cb.h"

struct ReceivedFrame {
    double sampleTime;
    std::vector<BYTE> bytes;
    LONG length;
    std::thread::id thread;  // the one BufferCB ran on
};

class RecordingCallback final : public ISampleGrabberCB {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_ISampleGrabberCB))
            return E_NOINTERFACE;
        *ppv = static_cast<ISampleGrabberCB*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // Streaming thread.
    HRESULT SampleCB(double sampleTime, IMediaSample* sample) override {
        BYTE* buffer = nullptr;
        if (sample == nullptr || sample->GetPointer(&buffer) != S_OK) return E_POINTER;
        sample->AddRef();
        {
            std::lock_guard lock(mutex);
            held.push_back(sample);
        }
        return BufferCB(sampleTime, buffer, sample->GetActualDataLength());
    }

    // Streaming thread.
    HRESULT BufferCB(double sampleTime, BYTE* buffer, LONG length) override {
        inside.store(true);
        std::unique_lock lock(mutex);
        const std::size_t stored = buffer != nullptr && length > 0 ? std::size_t(length) : 0;
        frames.push_back({sampleTime, std::vector<BYTE>(buffer, buffer + stored), length,
                          std::this_thread::get_id()});
        changed.notify_all();
        const auto linger = lingerFor;
        lock.unlock();
        if (linger.count() > 0) std::this_thread::sleep_for(linger);
        inside.store(false);
        return S_OK;
    }

    // Waits until `count` frames arrived; false on timeout.
    bool WaitForFrames(std::size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return frames.size() >= count; });
    }
    std::vector<ReceivedFrame> Frames() {
        std::lock_guard lock(mutex);
        return frames;
    }
    std::size_t FrameCount() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    // The held samples' bytes as they are now, in the order they came.
    std::vector<std::vector<BYTE>> HeldBytes() {
        std::lock_guard lock(mutex);
        std::vector<std::vector<BYTE>> bytes;
        for (IMediaSample* sample : held) {
            BYTE* buffer = nullptr;
            sample->GetPointer(&buffer);
            bytes.emplace_back(buffer, buffer + sample->GetActualDataLength());
        }
        return bytes;
    }
    // Any thread.
    void ReleaseSamples() {
        std::lock_guard lock(mutex);
        for (IMediaSample* sample : held) sample->Release();
        held.clear();
    }
    ~RecordingCallback() { ReleaseSamples(); }

    void Linger(std::chrono::milliseconds duration) {
        std::lock_guard lock(mutex);
        lingerFor = duration;
    }

    std::atomic<long> refs{0};
    std::atomic<bool> inside{false};

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ReceivedFrame> frames;
    std::vector<IMediaSample*> held;
    std::chrono::milliseconds lingerFor{0};
};
