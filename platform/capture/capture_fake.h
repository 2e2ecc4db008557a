// An in-memory double of the capture services for the program's tests: scripted devices, scripted
// frames, a failure switch per call, a log of the calls made and a count of live objects.
//
// A test makes one FakeCaptureSystem; while it lives, CoCreateInstance of the six capture classes
// makes fake objects. Everything but the frame delivery is called on the test's (user-interface)
// thread; DeliverFrame may come from any thread.
#pragma once

#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/capture_interfaces.h"

struct FakeDevice {
    std::wstring name = L"Fake Camera";
    // The connected frame size, as the grabber's VIDEOINFOHEADER reports it (taken as given, so a
    // negative height can be scripted too).
    LONG width = 640;
    LONG height = 480;
    LONG framesPerSecond = 30;    // as AvgTimePerFrame tells it; 0: not told
    bool storageBindable = true;  // false: BindToStorage fails with E_FAIL
    bool nameReadable = true;     // false: Read of "FriendlyName" fails with E_FAIL
    bool filterBindable = true;   // false: BindToObject fails with E_FAIL
    bool deliversRgb24 = true;    // false: RenderStream fails, GetConnectedMediaType doesn't answer
    double declaredSeconds = 0.0;  // a recording's duration, as its container declares it
};

// The calls a test can make fail. CoCreate* stand for CoCreateInstance of one class.
enum class FakeCall {
    CoCreateSystemDeviceEnum,
    CoCreateCaptureGraphBuilder,
    CoCreateFilterGraph,
    CoCreateSampleGrabber,
    CoCreateNullRenderer,
    CreateClassEnumerator,
    Next,
    BindToStorage,
    Read,
    BindToObject,
    SetFiltergraph,
    AddFilter,
    RenderStream,
    QueryInterfaceSampleGrabber,
    QueryInterfaceMediaControl,
    SetMediaType,
    SetOneShot,
    SetBufferSamples,
    GetConnectedMediaType,
    SetCallback,
    Run,
    StopWhenReady,
    CoCreateUriSource,
    Load,
};

// A copy of what SetMediaType was given.
struct RecordedMediaType {
    AM_MEDIA_TYPE type{};  // pbFormat and pUnk are cleared; the format bytes are in `format`
    std::vector<BYTE> format;
};

class FakeCaptureSystem {
public:
    // Registers the factories of the six classes; the destructor removes them. Objects still
    // alive then go on working on their own.
    FakeCaptureSystem();
    ~FakeCaptureSystem();
    FakeCaptureSystem(const FakeCaptureSystem&) = delete;
    FakeCaptureSystem& operator=(const FakeCaptureSystem&) = delete;

    // Devices in enumeration order. Each CreateClassEnumerator takes a snapshot, so a device
    // removed or added between two enumerations shows in the next one only.
    void AddDevice(FakeDevice device);
    void RemoveDevice(std::size_t position);
    void ClearDevices();
    // A recording the URI source reads when Load is given exactly `uri`; it connects with the
    // format of `format` (its name is not used). Any other file path or file:// URI loads but
    // can't be rendered (VFW_E_CANNOT_CONNECT); another scheme fails Load with E_INVALIDARG.
    void AddRecording(std::wstring uri, FakeDevice format);

    // Every running graph's stream ends (IGraphStreamEnd answers EndOfStream), or fails with
    // `error` (Error); as the pipeline's end of stream and first error do.
    void EndStream();
    void FailStream(const std::string& error);

    // From now on the call answers `result` without doing its work (and hands out nothing).
    // CreateClassEnumerator with S_FALSE is an empty category; QueryInterface* answer with the
    // given code (E_NOINTERFACE is the usual one).
    void FailWith(FakeCall call, HRESULT result = E_FAIL);
    void Restore(FakeCall call);
    // The Next call that asks for the moniker at `position` (counted from 0 in every enumerator)
    // answers `result` and hands out nothing; the enumerator still moves past that position.
    void FailNextAt(ULONG position, HRESULT result = E_FAIL);

    // Hands a frame to the registered BufferCB (or SampleCB, as a sample that owns the bytes; or,
    // for a buffer callback that takes frame views and a frame of the connected size, to its
    // FrameArrived) on the calling thread, if a callback is registered on a connected grabber
    // whose graph runs.
    // BufferLen is `reportedLength` (the buffer holds bytes.size() bytes whatever it says).
    // Returns whether the callback was called. Any thread.
    bool DeliverFrame(double sampleTime, std::vector<BYTE> bytes);
    bool DeliverFrame(double sampleTime, std::vector<BYTE> bytes, LONG reportedLength);
    // Starts a frame now (it counts as a BufferCB in progress), and on a thread of its own waits
    // until a SetCallback on that grabber waits for it, then calls BufferCB while SetCallback is
    // still waiting. The future says whether BufferCB was called; false when no callback was
    // registered, or when no SetCallback waited within a few seconds.
    std::future<bool> DeliverFrameDuringStop(double sampleTime, std::vector<BYTE> bytes);
    // A callback is registered on a connected grabber whose graph runs.
    bool IsStreaming() const;

    // The calls made so far, oldest first, e.g. "AddFilter(grabber,Sample Grabber)".
    std::vector<std::string> Calls() const;
    void ClearCalls();
    // The media type of the last SetMediaType that reached the grabber.
    std::optional<RecordedMediaType> LastMediaTypeSet() const;
    // How often a SetCallback had to wait for a BufferCB in progress.
    int SetCallbackWaits() const;
    // Capture-layer objects alive in the process (fake ones, in a test that uses this double).
    static long LiveObjects();

    struct State;

private:
    std::shared_ptr<State> m_state;
};
