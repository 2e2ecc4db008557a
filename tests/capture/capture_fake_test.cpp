// The behaviours of the capture double that the program's tests build on.
#include "platform/capture/capture_fake.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/capture/com_ptr.h"
#include "tests/capture/recording_callback.h"

using ::testing::ElementsAre;

namespace {

// Drives the scripted capture double through the COM calls of a capture graph and checks return
// codes, recorded calls and live object counts. Each test constructs a FakeCaptureSystem before it
// creates any object, because devices, failures and the call record are set and read through it.
// Create and EnumerateNames wrap creation and listing, while Graph connects source, grabber and
// renderer for the streaming tests. In those, DeliverFrame stands in for the camera: a frame
// reaches the callback set on the grabber only while the graph runs with a connected grabber and a
// callback in place.
template <typename Interface>
ComPtr<Interface> Create(REFCLSID clsid, REFIID iid, HRESULT* result = nullptr) {
    ComPtr<Interface> object;
    // The code is kept apart from the pointer because callers compare both: a scripted failure
    // must give its own HRESULT and an empty pointer.
    const HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object.PutVoid());
    if (result != nullptr) *result = hr;
    return object;
}

// The names a fresh enumeration reads, in order; unreadable ones as "-".
std::vector<std::wstring> EnumerateNames() {
    std::vector<std::wstring> names;
    auto devEnum = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
    // A failed creation and an empty device list look the same to the caller: both give an empty
    // vector.
    if (!devEnum) return names;
    ComPtr<IEnumMoniker> monikers;
    // Compared with S_OK rather than tested with SUCCEEDED, because S_FALSE is a success code too
    // but comes without an enumerator to call Next on.
    if (devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0) != S_OK)
        return names;
    ComPtr<IMoniker> moniker;
    // The end of the list (S_FALSE) and an error both end the loop, so names read before an error
    // are still returned.
    while (monikers->Next(1, moniker.Put(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        VARIANT name;
        // Makes the VariantClear below valid even when BindToStorage fails and Read never runs.
        VariantInit(&name);
        // Read runs only on a bag that was bound. Either failure still adds an entry, so positions
        // in the result match positions in the device list.
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid())) &&
            SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)))
            names.push_back(name.bstrVal);
        else
            names.push_back(L"-");
        // Frees the string Read put in the variant; push_back has already copied its characters.
        VariantClear(&name);
    }
    return names;
}

// The graph as the program's start builds it, from the first device.
struct Graph {
    // The five pointers cover three objects: grabberFilter and grabber are two interfaces of one
    // filter, and graph and control two interfaces of one graph.
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> grabberFilter;
    ComPtr<ISampleGrabber> grabber;
    ComPtr<IMediaControl> control;

    // Needs at least one scripted device, since the first moniker is bound without a check. Return
    // codes are ignored, so the build runs to its end even when the streams can't be connected.
    void Build() {
        builder =
            Create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
        graph = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
        // The builder must know the graph before RenderStream, which connects filters inside it.
        builder->SetFiltergraph(graph.Get());
        grabberFilter = Create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter);
        graph->AddFilter(grabberFilter.Get(), L"Sample Grabber");
        grabber = QueryAs<ISampleGrabber>(grabberFilter.Get(), IID_ISampleGrabber);
        // Fixes the format by major type and subtype only. With no format block the frame size is
        // left to the device, and a test reads it back from the connected type.
        AM_MEDIA_TYPE type{
            MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FALSE, FALSE, 0, GUID_NULL, nullptr, 0, nullptr};
        grabber->SetMediaType(&type);
        auto devEnum = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
        ComPtr<IEnumMoniker> monikers;
        devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0);
        ComPtr<IMoniker> moniker;
        monikers->Next(1, moniker.Put(), nullptr);
        // Source and renderer are local: after Build the graph's own references keep them alive.
        ComPtr<IBaseFilter> source;
        moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, source.PutVoid());
        graph->AddFilter(source.Get(), L"Video Capture");
        auto renderer = Create<IBaseFilter>(CLSID_NullRenderer, IID_IBaseFilter);
        graph->AddFilter(renderer.Get(), L"Null Renderer");
        // Connects source to grabber to renderer in one call, so all three must already be in the
        // graph and the grabber's media type must be set.
        builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.Get(),
                              grabberFilter.Get(), renderer.Get());
        control = QueryAs<IMediaControl>(graph.Get(), IID_IMediaControl);
    }
    // Assigning an empty Graph drops all references at once, so a test can look at counts while
    // the fake is still alive.
    void Release() { *this = Graph{}; }
};

TEST(CaptureFake, EnumeratesScriptedDevicesAndFollowsRemoval) {
    FakeCaptureSystem fake;
    // The baseline is whatever is alive at this point, so the last check doesn't depend on the
    // count being zero.
    const long before = FakeCaptureSystem::LiveObjects();
    EXPECT_TRUE(EnumerateNames().empty());
    fake.AddDevice({.name = L"Cam A"});
    fake.AddDevice({.name = L"Cam B", .nameReadable = false});
    fake.AddDevice({.name = L"Cam C", .storageBindable = false});
    fake.AddDevice({.name = L"Cam D"});
    EXPECT_THAT(EnumerateNames(), ElementsAre(L"Cam A", L"-", L"-", L"Cam D"));
    // Later devices move up: A, -, -, D becomes -, -, D. EnumerateNames makes a new enumerator on
    // each call, so it sees the change.
    fake.RemoveDevice(0);
    EXPECT_THAT(EnumerateNames(), ElementsAre(L"-", L"-", L"Cam D"));
    // The index counts from zero and the failure uses up its position. With three devices left,
    // four calls to Next give S_OK, E_FAIL, S_OK and S_FALSE; if the position were retried, the
    // fourth would still be S_OK.
    fake.FailNextAt(1);
    // Drops the calls of the two enumerations above, so the list checked below starts with the
    // next creation.
    fake.ClearCalls();
    auto devEnum = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
    ComPtr<IEnumMoniker> monikers;
    ASSERT_EQ(devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0),
              S_OK);
    ComPtr<IMoniker> moniker;
    EXPECT_EQ(monikers->Next(1, moniker.Put(), nullptr), S_OK);
    EXPECT_EQ(monikers->Next(1, moniker.Put(), nullptr), E_FAIL);
    // The variable held the first moniker before the failed call, so this also shows that no stale
    // pointer is left behind.
    EXPECT_FALSE(moniker);
    EXPECT_EQ(monikers->Next(1, moniker.Put(), nullptr), S_OK);
    EXPECT_EQ(monikers->Next(1, moniker.Put(), nullptr), S_FALSE);
    EXPECT_THAT(fake.Calls(), ElementsAre("CoCreateInstance(CLSID_SystemDeviceEnum)",
                                          "CreateClassEnumerator(CLSID_VideoInputDeviceCategory,0)",
                                          "Next(1)", "Next(1)", "Next(1)", "Next(1)"));
    // These would otherwise live until the end of the test, past the count check.
    moniker.Reset();
    monikers.Reset();
    devEnum.Reset();
    EXPECT_EQ(FakeCaptureSystem::LiveObjects(), before);
}

TEST(CaptureFake, EveryScriptedFailureAnswersItsCode) {
    struct Case {
        FakeCall call;
        HRESULT result;
    };
    const Case cases[] = {
        {FakeCall::CoCreateSystemDeviceEnum, E_FAIL},
        {FakeCall::CoCreateCaptureGraphBuilder, E_OUTOFMEMORY},
        {FakeCall::CoCreateFilterGraph, E_FAIL},
        {FakeCall::CoCreateSampleGrabber, REGDB_E_CLASSNOTREG},
        {FakeCall::CoCreateNullRenderer, E_FAIL},
    };
    // Must keep the order of cases: entry j names the class that cases[j] makes fail, and the loop
    // relies on i == j to pick the one expected failure out of 5 × 5 pairs.
    const std::pair<const CLSID*, const IID*> classes[] = {
        {&CLSID_SystemDeviceEnum, &IID_ICreateDevEnum},
        {&CLSID_CaptureGraphBuilder2, &IID_ICaptureGraphBuilder2},
        {&CLSID_FilterGraph, &IID_IGraphBuilder},
        {&CLSID_SampleGrabber, &IID_IBaseFilter},
        {&CLSID_NullRenderer, &IID_IBaseFilter},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A new fake for each round, so the failure scripted in one round isn't still set in the
        // next.
        FakeCaptureSystem fake;
        fake.FailWith(cases[i].call, cases[i].result);
        for (std::size_t j = 0; j < std::size(classes); ++j) {
            HRESULT hr = S_OK;
            // IUnknown is enough as the static type, because the object is only tested for
            // presence and released, and every COM interface begins with those methods.
            auto object = Create<IUnknown>(*classes[j].first, *classes[j].second, &hr);
            EXPECT_EQ(hr, i == j ? cases[i].result : S_OK) << i << "," << j;
            EXPECT_EQ(bool(object), i != j);
        }
    }

    FakeCaptureSystem fake;
    // With a device present, the S_FALSE below can only come from the script and not from an empty
    // list.
    fake.AddDevice({});
    fake.FailWith(FakeCall::CreateClassEnumerator, S_FALSE);
    auto devEnum = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
    ComPtr<IEnumMoniker> monikers;
    EXPECT_EQ(devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0),
              S_FALSE);
    EXPECT_FALSE(monikers);

    fake.FailWith(FakeCall::QueryInterfaceSampleGrabber, E_NOINTERFACE);
    fake.FailWith(FakeCall::QueryInterfaceMediaControl, E_NOINTERFACE);
    fake.FailWith(FakeCall::GetConnectedMediaType, VFW_E_NOT_CONNECTED);
    auto grabberFilter = Create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter);
    EXPECT_FALSE(QueryAs<ISampleGrabber>(grabberFilter.Get(), IID_ISampleGrabber));
    auto graph = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
    EXPECT_FALSE(QueryAs<IMediaControl>(graph.Get(), IID_IMediaControl));
    // Lifts this one failure, and for a filter that already exists: the same grabberFilter that
    // refused the interface above now gives it.
    fake.Restore(FakeCall::QueryInterfaceSampleGrabber);
    auto grabber = QueryAs<ISampleGrabber>(grabberFilter.Get(), IID_ISampleGrabber);
    ASSERT_TRUE(grabber);
    AM_MEDIA_TYPE type{};
    EXPECT_EQ(grabber->GetConnectedMediaType(&type), VFW_E_NOT_CONNECTED);
}

TEST(CaptureFake, RunningGraphReportsSizeRecordsCallsAndFreesEverything) {
    // The inner block ends the lives of the fake, the callback and the graph before the count is
    // compared again.
    const long before = FakeCaptureSystem::LiveObjects();
    {
        FakeCaptureSystem fake;
        fake.AddDevice({.name = L"Cam", .width = 64, .height = 48});
        RecordingCallback callback;
        Graph g;
        g.Build();
        AM_MEDIA_TYPE connected{};
        ASSERT_EQ(g.grabber->GetConnectedMediaType(&connected), S_OK);
        ASSERT_EQ(connected.cbFormat, sizeof(VIDEOINFOHEADER));
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(connected.pbFormat);
        EXPECT_EQ(info->bmiHeader.biWidth, 64);
        EXPECT_EQ(info->bmiHeader.biHeight, 48);
        // The format block belongs to the caller once GetConnectedMediaType succeeds; info must
        // not be used after this.
        FreeMediaType(connected);

        EXPECT_FALSE(fake.DeliverFrame(0.0, std::vector<BYTE>(9)));  // not running yet
        // The 1 selects BufferCB; 0 would select SampleCB.
        g.grabber->SetCallback(&callback, 1);
        g.control->Run();
        EXPECT_TRUE(fake.IsStreaming());
        EXPECT_TRUE(fake.DeliverFrame(0.5, std::vector<BYTE>(64 * 48 * 3, 7)));
        // The last argument sets the length told to the callback apart from the buffer: 10 bytes
        // are passed, 5 are announced, and 5 is what must be recorded.
        EXPECT_TRUE(fake.DeliverFrame(0.75, std::vector<BYTE>(10, 1), 5));
        // The callback comes off before the graph stops, the order the recorded calls must show.
        g.grabber->SetCallback(nullptr, 1);
        g.control->StopWhenReady();
        EXPECT_FALSE(fake.DeliverFrame(1.0, std::vector<BYTE>(9)));
        // Comes before the look at callback.refs, so that references held through the graph are
        // gone by then.
        g.Release();

        const auto frames = callback.Frames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].sampleTime, 0.5);
        EXPECT_EQ(frames[0].length, 64 * 48 * 3);
        EXPECT_EQ(frames[1].length, 5);
        EXPECT_EQ(callback.refs, 0);
        const auto media = fake.LastMediaTypeSet();
        ASSERT_TRUE(media);
        EXPECT_EQ(media->type.subtype, MEDIASUBTYPE_RGB24);
        // ElementsAre also fails on an extra entry, so this pins that neither DeliverFrame nor
        // dropping the references adds a call to the record.
        EXPECT_THAT(
            fake.Calls(),
            ElementsAre("CoCreateInstance(CLSID_CaptureGraphBuilder2)",
                        "CoCreateInstance(CLSID_FilterGraph)", "SetFiltergraph(graph)",
                        "CoCreateInstance(CLSID_SampleGrabber)",
                        "AddFilter(grabber,Sample Grabber)", "QueryInterface(IID_ISampleGrabber)",
                        "SetMediaType(MEDIATYPE_Video,MEDIASUBTYPE_RGB24)",
                        "CoCreateInstance(CLSID_SystemDeviceEnum)",
                        "CreateClassEnumerator(CLSID_VideoInputDeviceCategory,0)", "Next(1)",
                        "BindToObject(Cam,IID_IBaseFilter)", "AddFilter(source:Cam,Video Capture)",
                        "CoCreateInstance(CLSID_NullRenderer)", "AddFilter(renderer,Null Renderer)",
                        "RenderStream(PIN_CATEGORY_CAPTURE,MEDIATYPE_Video,source:Cam,"
                        "grabber,renderer)",
                        "QueryInterface(IID_IMediaControl)", "GetConnectedMediaType",
                        "SetCallback(object,1)", "Run", "SetCallback(null,1)", "StopWhenReady"));
    }
    EXPECT_EQ(FakeCaptureSystem::LiveObjects(), before);
}

TEST(CaptureFake, DeviceWithoutRgb24LeavesTheGrabberUnconnected) {
    FakeCaptureSystem fake;
    fake.AddDevice({.deliversRgb24 = false});
    RecordingCallback callback;
    Graph g;
    g.Build();
    AM_MEDIA_TYPE connected{};
    EXPECT_EQ(g.grabber->GetConnectedMediaType(&connected), VFW_E_NOT_CONNECTED);
    g.grabber->SetCallback(&callback, 1);
    g.control->Run();
    // The graph was told to run and a callback is set, so the missing connection is what makes
    // delivery fail.
    EXPECT_FALSE(fake.DeliverFrame(0.0, std::vector<BYTE>(3)));
    AM_MEDIA_TYPE other{MEDIATYPE_Video, GUID_NULL, FALSE, FALSE,  0,
                        GUID_NULL,       nullptr,   0,     nullptr};
    EXPECT_TRUE(FAILED(g.grabber->SetMediaType(&other)));
}

TEST(CaptureFakeThreads, SetCallbackNullWaitsForTheFrameInProgress) {
    FakeCaptureSystem fake;
    fake.AddDevice({});
    RecordingCallback callback;
    Graph g;
    g.Build();
    g.grabber->SetCallback(&callback, 1);
    g.control->Run();
    // Has to come before SetCallback(nullptr), which is the stop it meets. The frame is 640 × 480
    // × 3 = 921,600 bytes, and the future later tells whether it was delivered.
    auto delivered = fake.DeliverFrameDuringStop(2.0, std::vector<BYTE>(640 * 480 * 3));
    g.grabber->SetCallback(nullptr, 1);
    // The frame ran while SetCallback waited, and had finished when it returned.
    EXPECT_EQ(callback.FrameCount(), 1u);
    EXPECT_FALSE(callback.inside);
    // get also blocks until the delivery has ended, so the graph isn't stopped under it.
    EXPECT_TRUE(delivered.get());
    EXPECT_EQ(fake.SetCallbackWaits(), 1);
    g.control->StopWhenReady();
}

}  // namespace

namespace {

// A BufferCB that takes its own callback off the grabber must not wait for itself.
class SelfRemovingCallback final : public ISampleGrabberCB {
public:
    explicit SelfRemovingCallback(ISampleGrabber* grabber) : m_grabber(grabber) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // Fixed counts, because the object lives on the test's stack and must not be deleted through
    // its references.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
    HRESULT BufferCB(double, BYTE*, LONG) override {
        ++calls;
        // This runs on the thread that is inside BufferCB. A wait here for the callback in
        // progress would never end.
        return m_grabber->SetCallback(nullptr, 1);
    }
    int calls = 0;

private:
    // Borrowed, without a reference: the test declares its Graph before the callback, so the
    // grabber outlives this pointer.
    ISampleGrabber* m_grabber;
};

TEST(CaptureFake, SetCallbackFromInsideBufferCBDoesNotWaitForItself) {
    FakeCaptureSystem fake;
    fake.AddDevice({});
    Graph g;
    g.Build();
    SelfRemovingCallback callback(g.grabber.Get());
    g.grabber->SetCallback(&callback, 1);
    g.control->Run();
    EXPECT_TRUE(fake.DeliverFrame(0.0, std::vector<BYTE>(3)));
    // The graph still runs, but the first frame took the callback off, so nobody receives this one
    // and calls stays at 1.
    EXPECT_FALSE(fake.DeliverFrame(0.1, std::vector<BYTE>(3)));
    EXPECT_EQ(callback.calls, 1);
    EXPECT_EQ(fake.SetCallbackWaits(), 0);
}

}  // namespace
