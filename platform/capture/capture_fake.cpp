/*
 * Simulates a DirectShow-style capture system in memory: it registers class factories for fake COM
 * objects, and calls on those objects log themselves and can be made to fail. The objects share
 * one State, whose mutex also guards the public fields of graphs and grabbers. A caller enumerates
 * devices or loads a URI, adds the filters to a graph, connects them with RenderStream, sets a
 * callback and runs the graph. DeliverFrame then finds the first grabber that meets those
 * conditions and hands it a frame on the calling thread. SetCallback waits for frames in progress
 * on other threads, and DeliverFrameDuringStop uses that wait to deliver a frame in the middle of
 * it.
 */
#include "platform/capture/capture_fake.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/capture/com_object.h"
#include "platform/capture/com_ptr.h"
#include "platform/capture/frame_view.h"
#include "platform/capture/owned_media_sample.h"

namespace {

// Upper bound on how long DeliverFrameDuringStop waits for a SetCallback to start waiting; after
// it the frame is dropped and the future yields false.
constexpr auto kStopWaitLimit = std::chrono::seconds(5);

// The grabber whose BufferCB runs on this thread, so that a SetCallback from inside BufferCB does
// not wait for itself.
thread_local const void* t_deliveringGrabber = nullptr;

// Tells which concrete class stands behind an IFakeFilter. The static_casts in AddFilter and
// RenderStream rely on it, so two filter classes must not share a kind.
enum class FilterKind { Source, Grabber, Renderer };

// {4B8E2C71-93A0-4F5D-8E21-6C0D5A7B3E19}: lets the fake graph recognise its own filters.
constexpr IID IID_IFakeFilter = {
    0x4b8e2c71, 0x93a0, 0x4f5d, {0x8e, 0x21, 0x6c, 0x0d, 0x5a, 0x7b, 0x3e, 0x19}};

// The common face of the fake filters. A filter from elsewhere does not answer IID_IFakeFilter, so
// QueryAs gives null for it and the graph can refuse it.
struct IFakeFilter : IBaseFilter {
    virtual FilterKind Kind() const = 0;
    virtual std::string Label() const = 0;

protected:
    ~IFakeFilter() = default;
};

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    return out;
}

// Gives the log a readable name for a GUID by searching a short table. An identifier missing from
// the table is logged as "other", so add it here when a log entry has to tell it apart.
std::string NameOf(REFGUID guid) {
    static const std::pair<const GUID*, const char*> kNames[] = {
        {&MEDIATYPE_Video, "MEDIATYPE_Video"},
        {&MEDIASUBTYPE_RGB24, "MEDIASUBTYPE_RGB24"},
        {&PIN_CATEGORY_CAPTURE, "PIN_CATEGORY_CAPTURE"},
        {&FORMAT_VideoInfo, "FORMAT_VideoInfo"},
        {&GUID_NULL, "GUID_NULL"},
        {&CLSID_VideoInputDeviceCategory, "CLSID_VideoInputDeviceCategory"},
        {&IID_IPropertyBag, "IID_IPropertyBag"},
        {&IID_IBaseFilter, "IID_IBaseFilter"},
        {&IID_ISampleGrabber, "IID_ISampleGrabber"},
        {&IID_IMediaControl, "IID_IMediaControl"},
    };
    for (const auto& [id, name] : kNames)
        if (IsEqualGUID(*id, guid)) return name;
    return "other";
}

}  // namespace

// Lets a query for plain IBaseFilter succeed too, since IFakeFilter derives from it; without this,
// binding a moniker to IID_IBaseFilter would find no match.
template <>
struct InterfaceTraits<IFakeFilter> {
    static bool Matches(REFIID riid) {
        return IsEqualGUID(riid, IID_IFakeFilter) || IsEqualGUID(riid, IID_IBaseFilter);
    }
};

// Declared early because State lists grabbers by pointer, and the graph and the grabber refer to
// each other.
class FakeSampleGrabber;
class FakeFilterGraph;

// Held through shared_ptr by the system, its class factories and the objects that log, so such an
// object may outlive the system and still use its log. Anything touched after construction needs
// the mutex, which is not recursive.
struct FakeCaptureSystem::State {
    mutable std::mutex mutex;
    // Signalled when a SetCallback begins to wait and when a delivery ends; both sides recheck
    // their own condition, so one variable serves for both.
    std::condition_variable changed;
    std::vector<FakeDevice> devices;
    std::map<std::wstring, FakeDevice> recordings;
    // Results forced by FailWith. They stay in force for repeated calls until Restore removes
    // them.
    std::map<FakeCall, HRESULT> failures;
    // Keyed by the zero-based position in an enumerator's device list, unlike `failures`, which
    // hits a call wherever it happens.
    std::map<ULONG, HRESULT> nextFailures;
    std::vector<std::string> calls;
    std::optional<RecordedMediaType> lastMediaType;
    int setCallbackWaits = 0;
    // Raw pointers without a reference: the grabber's constructor adds itself and its destructor
    // removes itself. Creation order decides which grabber gets a frame when several could.
    std::vector<FakeSampleGrabber*> grabbers;  // alive ones; guarded by mutex

    // Locks the mutex itself, so it must not be called with the mutex held. Methods call it before
    // their checks, which puts refused calls in the log as well.
    void Record(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    // Returns a copy of the forced result, or nothing when the call should proceed. It takes the
    // mutex too, so callers ask before they lock.
    std::optional<HRESULT> Failure(FakeCall call) const {
        std::lock_guard lock(mutex);
        auto it = failures.find(call);
        if (it == failures.end()) return std::nullopt;
        return it->second;
    }
};

using State = FakeCaptureSystem::State;

namespace {

// Answers the one property the fakes know, FriendlyName, from its own copy of the device; changes
// to the system's device list do not reach it.
class FakePropertyBag final : public ComObject<IPropertyBag> {
public:
    FakePropertyBag(std::shared_ptr<State> state, FakeDevice device)
        : m_state(std::move(state)), m_device(std::move(device)) {}

    HRESULT Read(LPCOLESTR name, VARIANT* var, IErrorLog*) override {
        const std::string property = name != nullptr ? Narrow(name) : "null";
        m_state->Record("Read(" + Narrow(m_device.name) + "," + property + ")");
        if (auto failure = m_state->Failure(FakeCall::Read)) return *failure;
        if (var == nullptr) return E_POINTER;
        // An unknown property is told apart from an unreadable name: E_INVALIDARG here, E_FAIL
        // below for a device whose name can't be read.
        if (name == nullptr || std::wcscmp(name, L"FriendlyName") != 0) return E_INVALIDARG;
        if (!m_device.nameReadable) return E_FAIL;
        var->bstrVal = SysAllocString(m_device.name.c_str());
        if (var->bstrVal == nullptr) return E_OUTOFMEMORY;
        // Set after the allocation has succeeded, so a failed read does not leave a variant marked
        // as holding a string. The caller owns the string and has to free it.
        var->vt = VT_BSTR;
        return S_OK;
    }

private:
    std::shared_ptr<State> m_state;
    FakeDevice m_device;
};

// A device's source (bound from its moniker) or the URI source, which has no device until Load.
class FakeSourceFilter final : public ComObject<IFakeFilter, IFileSourceFilter> {
public:
    // Makes the URI source. Having a state is what marks it as one: Load refuses to work on a
    // filter without it.
    explicit FakeSourceFilter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    // Makes a device's source, which is complete from the start and keeps no state.
    explicit FakeSourceFilter(FakeDevice device) : m_device(std::move(device)) {}
    FilterKind Kind() const override { return FilterKind::Source; }
    std::string Label() const override {
        return "source:" + (m_device ? Narrow(m_device->name) : std::string("none"));
    }
    const std::optional<FakeDevice>& Device() const { return m_device; }

    HRESULT Load(LPCOLESTR name, const AM_MEDIA_TYPE*) override {
        if (!m_state) return E_UNEXPECTED;  // a device's source reads no file
        m_state->Record(std::string("Load(") + (name ? Narrow(name) : "null") + ")");
        if (auto failure = m_state->Failure(FakeCall::Load)) return *failure;
        if (name == nullptr) return E_POINTER;
        if (m_device) return E_UNEXPECTED;
        const std::wstring uri = name;
        FakeDevice device;
        {
            std::lock_guard lock(m_state->mutex);
            auto it = m_state->recordings.find(uri);
            if (it != m_state->recordings.end()) {
                device = it->second;
            } else {
                const auto scheme = uri.find(L"://");
                if (uri.empty() || (scheme != std::wstring::npos && uri.rfind(L"file://", 0) != 0))
                    return E_INVALIDARG;
                // An unregistered file still loads, but RenderStream will answer
                // VFW_E_CANNOT_CONNECT for it. This gives the late failure that a file which can't
                // be read has.
                device.deliversRgb24 = false;
            }
        }
        // Replaces the recording's own name, so the log labels this source by the URI it was
        // loaded with.
        device.name = uri;
        m_device = std::move(device);
        return S_OK;
    }

private:
    std::shared_ptr<State> m_state;  // the URI source's, for its log
    std::optional<FakeDevice> m_device;
};

class FakeNullRenderer final : public ComObject<IFakeFilter> {
public:
    FilterKind Kind() const override { return FilterKind::Renderer; }
    std::string Label() const override { return "renderer"; }
};

// Stands for one enumerated device. Binding makes a new object with a copy of the device: a source
// filter through BindToObject, a property bag through BindToStorage. The device's flags can make
// either fail separately, so a device may have a readable name and no usable filter, or the
// reverse.
class FakeMoniker final : public ComObject<IMoniker> {
public:
    FakeMoniker(std::shared_ptr<State> state, FakeDevice device)
        : m_state(std::move(state)), m_device(std::move(device)) {}

    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
        m_state->Record("BindToObject(" + Narrow(m_device.name) + "," + NameOf(riid) + ")");
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (auto failure = m_state->Failure(FakeCall::BindToObject)) return *failure;
        if (!m_device.filterBindable) return E_FAIL;
        return CreateAndQuery<FakeSourceFilter>(riid, ppv, m_device);
    }
    HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
        m_state->Record("BindToStorage(" + Narrow(m_device.name) + "," + NameOf(riid) + ")");
        if (ppv == nullptr) return E_POINTER;
        *ppv = nullptr;
        if (auto failure = m_state->Failure(FakeCall::BindToStorage)) return *failure;
        if (!m_device.storageBindable) return E_FAIL;
        return CreateAndQuery<FakePropertyBag>(riid, ppv, m_state, m_device);
    }

private:
    std::shared_ptr<State> m_state;
    FakeDevice m_device;
};

// Walks a fixed copy of the device list, so devices added or removed later do not shift positions
// under a running enumeration.
class FakeEnumMoniker final : public ComObject<IEnumMoniker> {
public:
    FakeEnumMoniker(std::shared_ptr<State> state, std::vector<FakeDevice> devices)
        : m_state(std::move(state)), m_devices(std::move(devices)) {}

    // Follows the COM enumerator contract: S_OK when all `count` monikers were delivered, S_FALSE
    // when the list ran out first, with the number in `fetched`. With three devices, Next(2) gives
    // S_OK and 2, and the following Next(2) gives S_FALSE and 1. The caller owns the returned
    // references.
    HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) override {
        m_state->Record("Next(" + std::to_string(count) + ")");
        if (fetched != nullptr) *fetched = 0;
        if (monikers == nullptr) return E_POINTER;
        // With a count other than one the caller could not tell how many slots were filled, so
        // `fetched` is then required.
        if (count != 1 && fetched == nullptr) return E_INVALIDARG;
        for (ULONG i = 0; i < count; ++i) monikers[i] = nullptr;
        if (auto failure = m_state->Failure(FakeCall::Next)) return *failure;
        ULONG got = 0;
        while (got < count && m_position < m_devices.size()) {
            // The position moves on before the failure check, so the call after a failure
            // continues with the following device instead of failing on the same one again.
            const ULONG position = static_cast<ULONG>(m_position++);
            std::optional<HRESULT> failure;
            {
                std::lock_guard lock(m_state->mutex);
                auto it = m_state->nextFailures.find(position);
                if (it != m_state->nextFailures.end()) failure = it->second;
            }
            if (failure) {
                // A failed call hands out nothing. With a failure set at position 1, Next(2) makes
                // the first moniker, fails on the second, releases the first and clears its slot;
                // `fetched` stays 0.
                for (ULONG i = 0; i < got; ++i) std::exchange(monikers[i], nullptr)->Release();
                return *failure;
            }
            monikers[got++] = new FakeMoniker(m_state, m_devices[position]);
        }
        if (fetched != nullptr) *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }

private:
    std::shared_ptr<State> m_state;
    std::vector<FakeDevice> m_devices;
    std::size_t m_position = 0;
};

class FakeDevEnum final : public ComObject<ICreateDevEnum> {
public:
    explicit FakeDevEnum(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    // Gives S_FALSE and a null enumerator both for another category and for an empty device list,
    // as the DirectShow device enumerator does. S_FALSE passes SUCCEEDED, so a caller must compare
    // with S_OK before it uses the pointer.
    HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** ppEnum, DWORD flags) override {
        m_state->Record("CreateClassEnumerator(" + NameOf(category) + "," + std::to_string(flags) +
                        ")");
        if (ppEnum == nullptr) return E_POINTER;
        *ppEnum = nullptr;
        if (auto failure = m_state->Failure(FakeCall::CreateClassEnumerator)) return *failure;
        if (!IsEqualGUID(category, CLSID_VideoInputDeviceCategory)) return S_FALSE;
        std::vector<FakeDevice> snapshot;
        {
            std::lock_guard lock(m_state->mutex);
            // Copied under the lock, because AddDevice and RemoveDevice may change the list from
            // another thread.
            snapshot = m_state->devices;
        }
        if (snapshot.empty()) return S_FALSE;
        *ppEnum = new FakeEnumMoniker(m_state, std::move(snapshot));
        return S_OK;
    }

private:
    std::shared_ptr<State> m_state;
};

}  // namespace

// Stands for the filter graph. It moves no data: `running` gates deliveries, the stream state is
// set from outside by EndStream and FailStream, and the filters are held so that they live as long
// as the graph.
class FakeFilterGraph final : public ComObject<IGraphBuilder, IMediaControl, IGraphStreamEnd> {
public:
    explicit FakeFilterGraph(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    ~FakeFilterGraph() override;

    // Logs and can refuse the query for IMediaControl, a step at which setting up a graph may
    // fail. On a refusal the output is cleared, as COM requires of a failed query.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualGUID(riid, IID_IMediaControl)) {
            m_state->Record("QueryInterface(IID_IMediaControl)");
            if (auto failure = m_state->Failure(FakeCall::QueryInterfaceMediaControl)) {
                if (ppv != nullptr) *ppv = nullptr;
                return *failure;
            }
        }
        return ComObject::QueryInterface(riid, ppv);
    }

    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT Run() override;
    HRESULT StopWhenReady() override;

    // Reads state and error text under one lock, so the text belongs to the state returned.
    // Outside Error the caller's string is emptied rather than left as it was.
    GraphStreamState StreamState(std::string* error) const override {
        std::lock_guard lock(m_state->mutex);
        if (error != nullptr) *error = streamState == GraphStreamState::Error ? streamError : "";
        return streamState;
    }
    // Replaces the listener under the same mutex under which EndStream and FailStream call it;
    // that is why an old listener can't run any more once this returns. It also means that a
    // listener runs with the mutex held, so it must not call back into the graph, the grabber or
    // the system.
    void SetStateListener(std::function<void()> listener) override {
        std::lock_guard lock(m_state->mutex);
        stateListener = std::move(listener);
        if (streamState != GraphStreamState::Running && stateListener) stateListener();
    }
    double DeclaredSeconds() const override {
        std::lock_guard lock(m_state->mutex);
        return declaredSeconds;
    }

    // Guarded by the state's mutex.
    bool running = false;
    // Leaves Running through EndStream or FailStream and does not return to it; Run and
    // StopWhenReady leave it alone.
    GraphStreamState streamState = GraphStreamState::Running;
    std::string streamError;
    std::function<void()> stateListener;
    double declaredSeconds = 0.0;  // of the source rendered into it

private:
    std::shared_ptr<State> m_state;
    // Counted references to the added filters. They are released after the destructor's body, when
    // its lock is gone, which matters because a grabber's destructor takes the same mutex.
    std::vector<ComPtr<IFakeFilter>> m_filters;
};

// Stands for the sample grabber, the point where frames leave the graph. It gets a frame when
// AddFilter has given it a graph, RenderStream has connected it, SetCallback has set a callback
// and the graph is running; BeginDelivery checks all four.
class FakeSampleGrabber final : public ComObject<IFakeFilter, ISampleGrabber> {
public:
    explicit FakeSampleGrabber(std::shared_ptr<State> state) : m_state(std::move(state)) {
        std::lock_guard lock(m_state->mutex);
        m_state->grabbers.push_back(this);
    }
    ~FakeSampleGrabber() override {
        // The callback is taken out under the lock but released after it, since its last Release
        // runs foreign code that may call into this state.
        ISampleGrabberCB* callback = nullptr;
        {
            std::unique_lock lock(m_state->mutex);
            std::erase(m_state->grabbers, this);
            callback = std::exchange(this->callback, nullptr);
            // A delivery holds a reference of this grabber, so none can be in progress here.
        }
        if (callback != nullptr) callback->Release();
    }

    FilterKind Kind() const override { return FilterKind::Grabber; }
    std::string Label() const override { return "grabber"; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualGUID(riid, IID_ISampleGrabber)) {
            m_state->Record("QueryInterface(IID_ISampleGrabber)");
            if (auto failure = m_state->Failure(FakeCall::QueryInterfaceSampleGrabber)) {
                if (ppv != nullptr) *ppv = nullptr;
                return *failure;
            }
        }
        return ComObject::QueryInterface(riid, ppv);
    }

    // Accepts just the setting that means continuous delivery; asking for one-shot mode gets
    // E_NOTIMPL.
    HRESULT SetOneShot(BOOL oneShot) override {
        m_state->Record("SetOneShot(" + std::to_string(oneShot) + ")");
        if (auto failure = m_state->Failure(FakeCall::SetOneShot)) return *failure;
        return oneShot ? E_NOTIMPL : S_OK;
    }
    // Buffering inside the grabber is likewise not simulated: FALSE succeeds and TRUE gets
    // E_NOTIMPL.
    HRESULT SetBufferSamples(BOOL bufferThem) override {
        m_state->Record("SetBufferSamples(" + std::to_string(bufferThem) + ")");
        if (auto failure = m_state->Failure(FakeCall::SetBufferSamples)) return *failure;
        return bufferThem ? E_NOTIMPL : S_OK;
    }

    // Keeps a copy of the requested type for LastMediaTypeSet and accepts RGB24 video. The copy is
    // stored before the type is judged, so a refused type can be inspected too; a forced failure
    // leaves the earlier copy in place.
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override {
        if (type == nullptr) {
            m_state->Record("SetMediaType(null)");
            return E_POINTER;
        }
        m_state->Record("SetMediaType(" + NameOf(type->majortype) + "," + NameOf(type->subtype) +
                        ")");
        if (auto failure = m_state->Failure(FakeCall::SetMediaType)) return *failure;
        RecordedMediaType copy;
        copy.type = *type;
        // These pointers belong to the caller and may dangle after the call, so the copy drops
        // them and the format bytes are kept in a vector of their own.
        copy.type.pbFormat = nullptr;
        copy.type.pUnk = nullptr;
        if (type->pbFormat != nullptr && type->cbFormat > 0)
            copy.format.assign(type->pbFormat, type->pbFormat + type->cbFormat);
        {
            std::lock_guard lock(m_state->mutex);
            m_state->lastMediaType = std::move(copy);
        }
        if (!IsEqualGUID(type->majortype, MEDIATYPE_Video) ||
            !IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB24))
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    // Builds the type from the size and rate that RenderStream stored, not from what SetMediaType
    // asked for. Before a connection it gives VFW_E_NOT_CONNECTED.
    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override {
        m_state->Record("GetConnectedMediaType");
        if (type == nullptr) return E_POINTER;
        if (auto failure = m_state->Failure(FakeCall::GetConnectedMediaType)) return *failure;
        LONG width = 0;
        LONG height = 0;
        LONG fps = 0;
        {
            std::lock_guard lock(m_state->mutex);
            if (!connected) return VFW_E_NOT_CONNECTED;
            width = connectedWidth;
            height = connectedHeight;
            fps = connectedFps;
        }
        // The frame duration is in units of 100 ns, rounded down: 30 frames per second give
        // 333333, 25 give 400000. A rate of 0 passes 0 and avoids a division by zero.
        return FillRgb24MediaType(width, height, fps > 0 ? 10'000'000 / fps : 0, type);
    }

    // Swaps the callback, then waits until deliveries on other threads have finished, so that on
    // return none of them still uses the old one. A null callback stops delivery, and `which`
    // selects SampleCB (0) or BufferCB (1). An injected failure or a bad `which` returns before
    // anything changes.
    HRESULT SetCallback(ISampleGrabberCB* newCallback, LONG which) override {
        m_state->Record(std::string("SetCallback(") + (newCallback ? "object," : "null,") +
                        std::to_string(which) + ")");
        if (auto failure = m_state->Failure(FakeCall::SetCallback)) return *failure;
        if (newCallback != nullptr && which != 0 && which != 1) return E_INVALIDARG;
        // Referenced before the swap, so that setting the same callback again can't drop its last
        // reference when the old one is released.
        if (newCallback != nullptr) newCallback->AddRef();
        ISampleGrabberCB* old = nullptr;
        {
            std::unique_lock lock(m_state->mutex);
            // New deliveries read the callback under this mutex, so from here on they see the new
            // one, or none.
            old = std::exchange(callback, newCallback);
            samples = which == 0;
            // A call made from inside this grabber's own callback is itself part of a delivery and
            // must not be waited for. With one frame in progress, such a call has own = 1 and goes
            // on at once; a call from another thread has own = 0 and waits for the count to fall
            // to 0.
            const int own = t_deliveringGrabber == this ? 1 : 0;
            if (inProgress > own) {
                ++m_state->setCallbackWaits;
                // Tells DeliverFrameDuringStop that the wait has begun. It stays set until the
                // count has fallen, so the delivering thread can't miss it.
                stopWaiting = true;
                m_state->changed.notify_all();
                m_state->changed.wait(lock, [&] { return inProgress == own; });
                stopWaiting = false;
            }
        }
        // Released after the wait, because a delivery on another thread may have been using it
        // until then, and outside the lock, because the Release may run foreign code.
        if (old != nullptr) old->Release();
        return S_OK;
    }

    // Guarded by the state's mutex.
    ISampleGrabberCB* callback = nullptr;
    bool samples = false;  // SampleCB, else BufferCB
    // Not counted: the graph holds the grabber, so a reference back would keep both alive for
    // good. The graph's destructor clears it.
    FakeFilterGraph* graph = nullptr;
    // Set by RenderStream together with the size and rate below, which mean nothing while this is
    // false.
    bool connected = false;
    LONG connectedWidth = 0;
    LONG connectedHeight = 0;
    LONG connectedFps = 0;
    // Frames between BeginDelivery and EndDelivery. SetCallback waits on this count.
    int inProgress = 0;
    bool stopWaiting = false;

private:
    std::shared_ptr<State> m_state;
};

// Clears the grabbers' raw pointers to this graph, since a grabber may be held by others and
// outlive it. BeginDelivery and IsStreaming would otherwise read a destroyed graph.
FakeFilterGraph::~FakeFilterGraph() {
    std::lock_guard lock(m_state->mutex);
    for (FakeSampleGrabber* grabber : m_state->grabbers)
        if (grabber->graph == this) grabber->graph = nullptr;
}

// Takes a reference to one of the fake filters and, for a grabber, links it to this graph, without
// which it gets no frames. A null filter gives E_POINTER, a foreign one E_INVALIDARG. The filter
// is kept after all checks have passed, so a refused one leaves no trace but its log entry.
HRESULT FakeFilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
    auto fake = QueryAs<IFakeFilter>(filter, IID_IFakeFilter);
    m_state->Record("AddFilter(" + (fake ? fake->Label() : std::string(filter ? "other" : "null")) +
                    "," + (name ? Narrow(name) : std::string("null")) + ")");
    if (auto failure = m_state->Failure(FakeCall::AddFilter)) return *failure;
    if (!fake) return filter == nullptr ? E_POINTER : E_INVALIDARG;
    if (fake->Kind() == FilterKind::Source && !static_cast<FakeSourceFilter*>(fake.Get())->Device())
        return E_UNEXPECTED;  // a URI source joins a graph once loaded
    if (fake->Kind() == FilterKind::Grabber) {
        std::lock_guard lock(m_state->mutex);
        static_cast<FakeSampleGrabber*>(fake.Get())->graph = this;
    }
    m_filters.push_back(fake);
    return S_OK;
}

// Opens the gate for deliveries. No thread starts and no frame flows by itself; frames come from
// DeliverFrame.
HRESULT FakeFilterGraph::Run() {
    m_state->Record("Run");
    if (auto failure = m_state->Failure(FakeCall::Run)) return *failure;
    std::lock_guard lock(m_state->mutex);
    running = true;
    return S_OK;
}

// Closes the gate for new frames but does not wait for one in progress; that wait belongs to
// SetCallback.
HRESULT FakeFilterGraph::StopWhenReady() {
    m_state->Record("StopWhenReady");
    if (auto failure = m_state->Failure(FakeCall::StopWhenReady)) return *failure;
    std::lock_guard lock(m_state->mutex);
    running = false;
    return S_OK;
}

namespace {

// Connects a source to a grabber by copying the source device's format into the grabber.
// SetFiltergraph has to come before RenderStream, which gives E_UNEXPECTED without a graph.
class FakeCaptureGraphBuilder final : public ComObject<ICaptureGraphBuilder2> {
public:
    explicit FakeCaptureGraphBuilder(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    HRESULT SetFiltergraph(IGraphBuilder* graph) override {
        m_state->Record(std::string("SetFiltergraph(") + (graph ? "graph" : "null") + ")");
        if (auto failure = m_state->Failure(FakeCall::SetFiltergraph)) return *failure;
        if (graph == nullptr) return E_POINTER;
        m_graph = ComPtr<IGraphBuilder>::Share(graph);
        return S_OK;
    }

    // Simulates linking source, grabber and sink. Category and type are logged but do not affect
    // the outcome, and the sink may be null. On success the grabber counts as connected with the
    // device's size and rate, and the graph learns the declared duration.
    HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                         IBaseFilter* intermediate, IBaseFilter* sink) override {
        auto fakeSource = QueryAs<IFakeFilter>(source, IID_IFakeFilter);
        auto fakeGrabber = QueryAs<IFakeFilter>(intermediate, IID_IFakeFilter);
        auto fakeSink = QueryAs<IFakeFilter>(sink, IID_IFakeFilter);
        // Names a filter for the log and tells apart one of the fakes, a foreign object ("other")
        // and a null pointer.
        auto label = [](const ComPtr<IFakeFilter>& f, const void* raw) {
            return f ? f->Label() : std::string(raw ? "other" : "null");
        };
        m_state->Record("RenderStream(" + (category ? NameOf(*category) : "null") + "," +
                        (type ? NameOf(*type) : "null") + "," + label(fakeSource, source) + "," +
                        label(fakeGrabber, intermediate) + "," + label(fakeSink, sink) + ")");
        if (auto failure = m_state->Failure(FakeCall::RenderStream)) return *failure;
        if (!m_graph) return E_UNEXPECTED;
        if (!fakeSource || fakeSource->Kind() != FilterKind::Source || !fakeGrabber ||
            fakeGrabber->Kind() != FilterKind::Grabber ||
            (fakeSink && fakeSink->Kind() != FilterKind::Renderer))
            return E_INVALIDARG;
        const auto& loaded = static_cast<FakeSourceFilter*>(fakeSource.Get())->Device();
        // A URI source has no device before a successful Load, so there is no format to connect
        // with.
        if (!loaded) return E_INVALIDARG;
        const FakeDevice& device = *loaded;
        // Stands for a source whose output can't be converted to what the grabber accepts; the
        // grabber stays as it was.
        if (!device.deliversRgb24) return VFW_E_CANNOT_CONNECT;
        auto* grabber = static_cast<FakeSampleGrabber*>(fakeGrabber.Get());
        std::lock_guard lock(m_state->mutex);
        grabber->connected = true;
        grabber->connectedWidth = device.width;
        grabber->connectedHeight = device.height;
        grabber->connectedFps = device.framesPerSecond;
        // The cast may give null, since SetFiltergraph takes whatever IGraphBuilder it is given;
        // the duration is then not stored.
        if (auto* graph = dynamic_cast<FakeFilterGraph*>(m_graph.Get()))
            graph->declaredSeconds = device.declaredSeconds;
        return S_OK;
    }

private:
    std::shared_ptr<State> m_state;
    ComPtr<IGraphBuilder> m_graph;
};

// A frame in progress on one grabber: holds the grabber and its callback until it is done.
struct Delivery {
    ComPtr<ISampleGrabber> grabber;
    ISampleGrabberCB* callback = nullptr;
    bool samples = false;
    LONG width = 0, height = 0;  // the connected size
};

// Under the state's mutex: the streaming grabber, marked as having a BufferCB in progress.
std::optional<Delivery> BeginDelivery(State& state) {
    for (FakeSampleGrabber* grabber : state.grabbers) {
        if (grabber->callback == nullptr || !grabber->connected || grabber->graph == nullptr ||
            !grabber->graph->running)
            continue;
        ++grabber->inProgress;
        return Delivery{ComPtr<ISampleGrabber>::Share(grabber), grabber->callback, grabber->samples,
                        grabber->connectedWidth, grabber->connectedHeight};
    }
    return std::nullopt;
}

// The frame to the registered callback: BufferCB, or SampleCB with a sample that takes the bytes.
// A buffer callback that takes frame views, or a sample callback that keeps them, gets a frame of
// the connected size as a view, as the GStreamer grabber hands them on; one of another length
// still goes to BufferCB or SampleCB as it is.
void CallCallback(Delivery& delivery, double sampleTime, std::vector<BYTE>& bytes, LONG length) {
    // Cast to the class before it becomes a plain address: the ISampleGrabber part may lie at
    // another address than the object, and SetCallback compares with `this`.
    t_deliveringGrabber = static_cast<FakeSampleGrabber*>(delivery.grabber.Get());
    auto* views = delivery.samples ? nullptr : dynamic_cast<FrameViewSink*>(delivery.callback);
    auto* heldViews =
        delivery.samples ? dynamic_cast<HeldFrameViewSink*>(delivery.callback) : nullptr;
    // A view needs a length of exactly 3 bytes per pixel without row padding, and that many bytes
    // really present. For 4 x 2 pixels this is 24: a reported 24 with 24 bytes gives a view, a
    // reported 20, or 24 with a shorter vector, does not. The product is computed in 64 bits so
    // that a large size can't overflow.
    const std::optional<FrameView> view =
        (views != nullptr || heldViews != nullptr) &&
                length == std::int64_t{3} * delivery.width * delivery.height &&
                std::size_t(length) <= bytes.size()
            ? FrameView::Packed(bytes.data(), std::size_t(length), delivery.width, delivery.height)
            : std::nullopt;
    if (heldViews != nullptr && view) {
        // The view's bytes stay where they are: the vector's buffer moves into the hold.
        heldViews->FrameHeld(sampleTime, *view,
                             std::make_shared<const std::vector<BYTE>>(std::move(bytes)));
    } else if (delivery.samples) {
        auto* sample = new OwnedMediaSample(std::move(bytes), length);
        delivery.callback->SampleCB(sampleTime, sample);
        // Gives back the reference from creation; a callback that wants to keep the sample has to
        // add its own.
        sample->Release();
    } else if (view) {
        // `views` can't be null here: without samples there is no held sink, so a view exists only
        // if this sink was found.
        views->FrameArrived(sampleTime, *view);
    } else {
        delivery.callback->BufferCB(sampleTime, bytes.data(), length);
    }
    t_deliveringGrabber = nullptr;
}

// Ends what BeginDelivery began and wakes a waiting SetCallback.
void EndDelivery(State& state, Delivery& delivery) {
    {
        std::lock_guard lock(state.mutex);
        --static_cast<FakeSampleGrabber*>(delivery.grabber.Get())->inProgress;
        state.changed.notify_all();
    }
    // Done outside the lock: this may be the last reference, and the grabber's destructor locks
    // the same mutex.
    delivery.grabber.Reset();
}

}  // namespace

// Installs the fakes behind the class identifiers that capture code creates its objects from. The
// factories hold the shared state rather than this object, and log the creation before a forced
// failure can refuse it.
FakeCaptureSystem::FakeCaptureSystem() : m_state(std::make_shared<State>()) {
    // A template lambda that makes a factory for one class. The class can't be deduced from the
    // arguments, hence the explicit operator() calls below; it suits classes whose constructor
    // takes the state.
    auto factory = [state = m_state]<typename Object>(FakeCall call, const char* name) {
        return [state, call, name](REFIID riid, void** ppv) -> HRESULT {
            state->Record(std::string("CoCreateInstance(") + name + ")");
            if (auto failure = state->Failure(call)) return *failure;
            return CreateAndQuery<Object>(riid, ppv, state);
        };
    };
    RegisterClassFactory(CLSID_SystemDeviceEnum,
                         factory.operator()<FakeDevEnum>(FakeCall::CoCreateSystemDeviceEnum,
                                                         "CLSID_SystemDeviceEnum"));
    RegisterClassFactory(CLSID_CaptureGraphBuilder2,
                         factory.operator()<FakeCaptureGraphBuilder>(
                             FakeCall::CoCreateCaptureGraphBuilder, "CLSID_CaptureGraphBuilder2"));
    RegisterClassFactory(
        CLSID_FilterGraph,
        factory.operator()<FakeFilterGraph>(FakeCall::CoCreateFilterGraph, "CLSID_FilterGraph"));
    RegisterClassFactory(CLSID_SampleGrabber,
                         factory.operator()<FakeSampleGrabber>(FakeCall::CoCreateSampleGrabber,
                                                               "CLSID_SampleGrabber"));
    // Written out because the null renderer's constructor takes no state.
    RegisterClassFactory(CLSID_NullRenderer, [state = m_state](REFIID riid, void** ppv) -> HRESULT {
        state->Record("CoCreateInstance(CLSID_NullRenderer)");
        if (auto failure = state->Failure(FakeCall::CoCreateNullRenderer)) return *failure;
        return CreateAndQuery<FakeNullRenderer>(riid, ppv);
    });
    RegisterClassFactory(CLSID_UriSource, [state = m_state](REFIID riid, void** ppv) -> HRESULT {
        state->Record("CoCreateInstance(CLSID_UriSource)");
        if (auto failure = state->Failure(FakeCall::CoCreateUriSource)) return *failure;
        return CreateAndQuery<FakeSourceFilter>(riid, ppv, state);
    });
}

// Replaces the factories with empty ones, which also lets go of the state they captured. The list
// has to name the same identifiers as the constructor.
FakeCaptureSystem::~FakeCaptureSystem() {
    for (const CLSID* clsid :
         {&CLSID_SystemDeviceEnum, &CLSID_CaptureGraphBuilder2, &CLSID_FilterGraph,
          &CLSID_SampleGrabber, &CLSID_NullRenderer, &CLSID_UriSource})
        RegisterClassFactory(*clsid, {});
}

// Appends, so the device's position is the old count. Enumerators that exist already keep their
// earlier copy.
void FakeCaptureSystem::AddDevice(FakeDevice device) {
    std::lock_guard lock(m_state->mutex);
    m_state->devices.push_back(std::move(device));
}

// A position past the end is ignored. Later devices move down by one, which matters for positions
// given to FailNextAt.
void FakeCaptureSystem::RemoveDevice(std::size_t position) {
    std::lock_guard lock(m_state->mutex);
    if (position < m_state->devices.size())
        m_state->devices.erase(m_state->devices.begin() + static_cast<std::ptrdiff_t>(position));
}

void FakeCaptureSystem::ClearDevices() {
    std::lock_guard lock(m_state->mutex);
    m_state->devices.clear();
}

// Makes Load accept this exact URI with the given format; adding the same URI again replaces the
// format.
void FakeCaptureSystem::AddRecording(std::wstring uri, FakeDevice format) {
    std::lock_guard lock(m_state->mutex);
    m_state->recordings[std::move(uri)] = std::move(format);
}

// Ends the streams of running graphs in two passes: first all states change, then the listeners
// are called, so a listener's owner finds the graphs already ended. Graphs are reached through
// their grabbers, so one without a grabber is not affected. A graph in Error keeps that state.
void FakeCaptureSystem::EndStream() {
    std::lock_guard lock(m_state->mutex);
    for (FakeSampleGrabber* grabber : m_state->grabbers)
        if (grabber->graph != nullptr && grabber->graph->running &&
            grabber->graph->streamState == GraphStreamState::Running)
            grabber->graph->streamState = GraphStreamState::EndOfStream;
    for (FakeSampleGrabber* grabber : m_state->grabbers)
        if (grabber->graph != nullptr && grabber->graph->stateListener &&
            grabber->graph->streamState != GraphStreamState::Running)
            grabber->graph->stateListener();
}

// Works like EndStream, but also turns a stream that has ended into a failed one. A graph already
// in Error is skipped, which keeps the first error's text.
void FakeCaptureSystem::FailStream(const std::string& error) {
    std::lock_guard lock(m_state->mutex);
    for (FakeSampleGrabber* grabber : m_state->grabbers)
        if (grabber->graph != nullptr && grabber->graph->running &&
            grabber->graph->streamState != GraphStreamState::Error) {
            grabber->graph->streamState = GraphStreamState::Error;
            grabber->graph->streamError = error;
        }
    for (FakeSampleGrabber* grabber : m_state->grabbers)
        if (grabber->graph != nullptr && grabber->graph->stateListener &&
            grabber->graph->streamState == GraphStreamState::Error)
            grabber->graph->stateListener();
}

// The result is returned in place of the call's work, each time, until Restore; a second FailWith
// for the same call replaces it.
void FakeCaptureSystem::FailWith(FakeCall call, HRESULT result) {
    std::lock_guard lock(m_state->mutex);
    m_state->failures[call] = result;
}

void FakeCaptureSystem::Restore(FakeCall call) {
    std::lock_guard lock(m_state->mutex);
    m_state->failures.erase(call);
}

// Restore does not undo this one. The position counts from 0 within an enumerator's own list,
// however many monikers a Next call asks for.
void FakeCaptureSystem::FailNextAt(ULONG position, HRESULT result) {
    std::lock_guard lock(m_state->mutex);
    m_state->nextFailures[position] = result;
}

bool FakeCaptureSystem::DeliverFrame(double sampleTime, std::vector<BYTE> bytes) {
    // Read before the vector is moved from, as the order in which arguments are evaluated is not
    // fixed.
    const LONG length = static_cast<LONG>(bytes.size());
    return DeliverFrame(sampleTime, std::move(bytes), length);
}

// Delivers on the calling thread and returns after the callback has. False means that no grabber
// was ready, and nothing was called. The reported length may differ from the vector's size; a
// BufferCB then gets the pointer with that length unchanged.
bool FakeCaptureSystem::DeliverFrame(double sampleTime, std::vector<BYTE> bytes,
                                     LONG reportedLength) {
    std::optional<Delivery> delivery;
    {
        std::lock_guard lock(m_state->mutex);
        delivery = BeginDelivery(*m_state);
    }
    if (!delivery) return false;
    CallCallback(*delivery, sampleTime, bytes, reportedLength);
    EndDelivery(*m_state, *delivery);
    return true;
}

// Delivers a frame while a SetCallback on another thread is waiting. The delivery is begun before
// this returns, so a SetCallback made afterwards finds a count of 1, waits and sets stopWaiting;
// the async thread then calls the callback and ends the delivery, which releases the waiter. The
// future yields false when no grabber was ready or no wait began in time. Keep the future: one
// from std::async blocks in its destructor until the task is done.
std::future<bool> FakeCaptureSystem::DeliverFrameDuringStop(double sampleTime,
                                                            std::vector<BYTE> bytes) {
    std::optional<Delivery> delivery;
    {
        std::lock_guard lock(m_state->mutex);
        delivery = BeginDelivery(*m_state);
    }
    if (!delivery) {
        std::promise<bool> none;
        none.set_value(false);
        return none.get_future();
    }
    return std::async(std::launch::async, [state = m_state, delivery = std::move(*delivery),
                                           sampleTime, bytes = std::move(bytes)]() mutable {
        auto* grabber = static_cast<FakeSampleGrabber*>(delivery.grabber.Get());
        bool stopWaits = false;
        {
            std::unique_lock lock(state->mutex);
            stopWaits =
                state->changed.wait_for(lock, kStopWaitLimit, [&] { return grabber->stopWaiting; });
        }
        if (stopWaits) CallCallback(delivery, sampleTime, bytes, static_cast<LONG>(bytes.size()));
        // Needed after a timeout as well, or the count would stay raised and a later SetCallback
        // would not return.
        EndDelivery(*state, delivery);
        return stopWaits;
    });
}

// Tests the same four conditions as BeginDelivery; keep the two in step, so that true means
// DeliverFrame would find a grabber.
bool FakeCaptureSystem::IsStreaming() const {
    std::lock_guard lock(m_state->mutex);
    for (FakeSampleGrabber* grabber : m_state->grabbers)
        if (grabber->callback != nullptr && grabber->connected && grabber->graph != nullptr &&
            grabber->graph->running)
            return true;
    return false;
}

// Returns a copy, in call order, so the caller can read it while other threads go on logging.
std::vector<std::string> FakeCaptureSystem::Calls() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->calls;
}

void FakeCaptureSystem::ClearCalls() {
    std::lock_guard lock(m_state->mutex);
    m_state->calls.clear();
}

// Empty until a SetMediaType has got past its null check and any forced failure. ClearCalls does
// not reset it.
std::optional<RecordedMediaType> FakeCaptureSystem::LastMediaTypeSet() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->lastMediaType;
}

// Counts the SetCallback calls that found a delivery in progress on another thread and had to
// wait; one that returned at once is not included.
int FakeCaptureSystem::SetCallbackWaits() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->setCallbackWaits;
}

long FakeCaptureSystem::LiveObjects() { return LiveCaptureObjects(); }
