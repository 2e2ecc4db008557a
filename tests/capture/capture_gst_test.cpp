// The GStreamer capture services end to end, on scripted cameras registered by the test.
#include "platform/capture/capture_gst.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>

#include "platform/capture/capture_interfaces.h"
#include "platform/capture/capture_log.h"
#include "platform/capture/com_object.h"
#include "platform/capture/com_ptr.h"
#include "platform/capture/frame_view.h"
#include "platform/capture/gst_filter.h"
#include "platform/capture/gst_include.h"
#include "tests/capture/recording_callback.h"
#include "tests/capture/refused_allocation.h"
#include "tests/capture/test_camera_provider.h"

using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

// Nanoseconds in a millisecond: a frame time of 40 * kMs is 40,000,000 ns, or 0.04 s.
constexpr std::uint64_t kMs = 1'000'000;

// The HRESULT is dropped, so a caller can tell a failure only by the pointer.
template <typename Interface>
ComPtr<Interface> Create(REFCLSID clsid, REFIID iid) {
    ComPtr<Interface> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object.PutVoid());
    return object;
}

// Hands the HRESULT back beside the enumerator, because S_FALSE, the answer when there is no
// camera, counts as success for SUCCEEDED and yet brings no enumerator.
ComPtr<IEnumMoniker> EnumerateCameras(HRESULT* result) {
    auto devEnum = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
    ComPtr<IEnumMoniker> monikers;
    *result = devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, monikers.Put(), 0);
    return monikers;
}

// May also list cameras that the machine has of its own, so compare only names the test
// registered. Without an enumerator the list is empty.
std::vector<std::wstring> CameraNames() {
    std::vector<std::wstring> names;
    HRESULT hr = S_OK;
    auto monikers = EnumerateCameras(&hr);
    ComPtr<IMoniker> moniker;
    while (monikers && monikers->Next(1, moniker.Put(), nullptr) == S_OK) {
        ComPtr<IPropertyBag> bag;
        VARIANT name;
        VariantInit(&name);
        EXPECT_EQ(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()), S_OK);
        EXPECT_EQ(bag->Read(L"FriendlyName", &name, nullptr), S_OK);
        // The vector takes a copy of the text, since VariantClear then frees the string.
        names.push_back(name.bstrVal);
        VariantClear(&name);
    }
    return names;
}

// The graph as the program's start builds it, from the camera at `position`.
struct Graph {
    ComPtr<ICaptureGraphBuilder2> builder;
    ComPtr<IGraphBuilder> graph;
    ComPtr<IBaseFilter> grabberFilter;
    ComPtr<ISampleGrabber> grabber;
    ComPtr<IMediaControl> control;
    // What RenderStream returned. It stays E_FAIL if Build ends early, so a check for S_OK can't
    // pass by accident.
    HRESULT rendered = E_FAIL;

    // Builds source, grabber and renderer into one graph without running it. The ASSERT macros
    // leave only this function, so tests wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
    // `position` counts from 0 in the order of enumeration.
    void Build(int position = 0) {
        builder =
            Create<ICaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2, IID_ICaptureGraphBuilder2);
        graph = Create<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
        ASSERT_EQ(builder->SetFiltergraph(graph.Get()), S_OK);
        grabberFilter = Create<IBaseFilter>(CLSID_SampleGrabber, IID_IBaseFilter);
        ASSERT_EQ(graph->AddFilter(grabberFilter.Get(), L"Sample Grabber"), S_OK);
        grabber = QueryAs<ISampleGrabber>(grabberFilter.Get(), IID_ISampleGrabber);
        // Fixes RGB24 video but gives no format block, so the frame size is left open here.
        AM_MEDIA_TYPE type{
            MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FALSE, FALSE, 0, GUID_NULL, nullptr, 0, nullptr};
        ASSERT_EQ(grabber->SetMediaType(&type), S_OK);
        ASSERT_EQ(grabber->SetOneShot(FALSE), S_OK);
        ASSERT_EQ(grabber->SetBufferSamples(FALSE), S_OK);
        HRESULT hr = S_OK;
        auto monikers = EnumerateCameras(&hr);
        ASSERT_TRUE(monikers);
        ComPtr<IMoniker> moniker;
        // Walks to the wanted camera: position 0 calls Next once, position 2 calls it three times
        // and keeps the third moniker.
        for (int i = 0; i <= position; ++i)
            ASSERT_EQ(monikers->Next(1, moniker.Put(), nullptr), S_OK);
        ComPtr<IBaseFilter> source;
        ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, source.PutVoid()), S_OK);
        ASSERT_EQ(graph->AddFilter(source.Get(), L"Video Capture"), S_OK);
        auto renderer = Create<IBaseFilter>(CLSID_NullRenderer, IID_IBaseFilter);
        ASSERT_EQ(graph->AddFilter(renderer.Get(), L"Null Renderer"), S_OK);
        // Kept and not asserted, so that the tests can check the result themselves.
        rendered = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, source.Get(),
                                         grabberFilter.Get(), renderer.Get());
        control = QueryAs<IMediaControl>(graph.Get(), IID_IMediaControl);
        ASSERT_TRUE(control);
    }

    // Width and height of the connected type; -1 × -1 when it doesn't answer.
    std::pair<LONG, LONG> ConnectedSize() {
        AM_MEDIA_TYPE type{};
        if (grabber->GetConnectedMediaType(&type) != S_OK) return {-1, -1};
        EXPECT_EQ(type.formattype, FORMAT_VideoInfo);
        EXPECT_EQ(type.cbFormat, sizeof(VIDEOINFOHEADER));
        const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
        EXPECT_EQ(info->bmiHeader.biBitCount, 24);
        const std::pair<LONG, LONG> size{info->bmiHeader.biWidth, info->bmiHeader.biHeight};
        // The format block belongs to the caller and is freed here; `size` was copied out of it
        // before.
        FreeMediaType(type);
        return size;
    }

    // The program's stop: callback off, graph stopped, every reference given back.
    void Stop() {
        // The callback goes first, so that the graph no longer calls into an object on the test's
        // stack while it stops. The null checks let this run after a Build that ended early, and
        // assigning an empty Graph drops the references.
        if (grabber) grabber->SetCallback(nullptr, 1);
        if (control) control->StopWhenReady();
        *this = Graph{};
    }
};

// The bytes a packed frame must have: row 0 first, three bytes a pixel and nothing between rows,
// so a 3 × 2 frame gives 18 bytes.
std::vector<BYTE> ExpectedFrame(int index, int width, int height) {
    std::vector<BYTE> bytes;
    bytes.reserve(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) bytes.push_back(TestPixel(index, x, y, c));
    return bytes;
}

// Compares the number of live capture objects before and after a test, so a leaked reference fails
// the very test that leaked it.
class GstCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterGstCaptureClasses();
        RegisterTestCameraProvider();
        // Counted after the registrations, so that objects they may keep alive aren't taken for
        // leaks.
        m_liveBefore = LiveCaptureObjects();
    }
    void TearDown() override {
        // The scripted cameras go before the count, so that they can't add to it.
        SetTestCameras({});
        EXPECT_EQ(LiveCaptureObjects(), m_liveBefore);
    }

private:
    long m_liveBefore = 0;
};

using GstCapture = GstCaptureTest;
using GstCaptureThreads = GstCaptureTest;

TEST_F(GstCapture, NoCameraGivesSFalseAndNoEnumerator) {
    SetTestCameras({});
    HRESULT hr = E_FAIL;
    auto monikers = EnumerateCameras(&hr);
    // Clearing the scripted cameras doesn't remove a real one, and with a real one the empty case
    // can't be tried.
    if (monikers) GTEST_SKIP() << "this machine has a camera of its own";
    EXPECT_EQ(hr, S_FALSE);

    // With a camera registered, the S_FALSE below must come from the category, which is not one of
    // devices, and not from an empty list.
    SetTestCameras({{.name = "Cam"}});
    auto devEnum = Create<ICreateDevEnum>(CLSID_SystemDeviceEnum, IID_ICreateDevEnum);
    ComPtr<IEnumMoniker> other;
    EXPECT_EQ(devEnum->CreateClassEnumerator(CLSID_SampleGrabber, other.Put(), 0), S_FALSE);
    EXPECT_FALSE(other);
}

TEST_F(GstCapture, ListsCamerasByNameInAStableOrder) {
    // Registered as B, A so that the expected A, B can't simply be the order of registration.
    SetTestCameras({{.name = "Quorvel Test B"}, {.name = "Quorvel Test A"}});
    std::vector<std::wstring> ours;
    for (const auto& name : CameraNames())
        if (name.starts_with(L"Quorvel Test")) ours.push_back(name);
    EXPECT_THAT(ours, ElementsAre(L"Quorvel Test A", L"Quorvel Test B"));
    // Two enumerations in a row must agree, with the machine's own cameras included.
    EXPECT_EQ(CameraNames(), CameraNames());
}

TEST_F(GstCapture, GrabberTakesOnlyRgb24AndIsUnconnectedAtFirst) {
    auto grabber = Create<ISampleGrabber>(CLSID_SampleGrabber, IID_ISampleGrabber);
    ASSERT_TRUE(grabber);
    // Video without a subtype first, then RGB24 without a major type: one half of the pair must
    // not be enough.
    AM_MEDIA_TYPE other{MEDIATYPE_Video, GUID_NULL, FALSE, FALSE,  0,
                        GUID_NULL,       nullptr,   0,     nullptr};
    EXPECT_TRUE(FAILED(grabber->SetMediaType(&other)));
    other.majortype = GUID_NULL;
    other.subtype = MEDIASUBTYPE_RGB24;
    EXPECT_TRUE(FAILED(grabber->SetMediaType(&other)));
    AM_MEDIA_TYPE connected{};
    EXPECT_EQ(grabber->GetConnectedMediaType(&connected), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(grabber->SetBufferSamples(FALSE), S_OK);
    EXPECT_EQ(grabber->SetOneShot(FALSE), S_OK);
}

// Frames reach BufferCB, or SampleCB, tightly packed (also where GStreamer pads the rows of an
// odd width), with their running time, and the size is known before Run. A held sample keeps
// its frame as it came after the stop, until it is let go on another thread.
TEST_F(GstCaptureThreads, DeliversPackedFramesWithTheirTimes) {
    // Width, height and the callback kind, 1 for BufferCB and 0 for SampleCB. Rows of 641 pixels
    // take 1923 bytes and are padded to 1924, rows of 3 take 9 and are padded to 12, while 640
    // gives 1920 and needs no padding.
    const std::tuple<int, int, LONG> sizes[] = {
        {640, 480, 1}, {641, 481, 1}, {3, 2, 1}, {640, 480, 0}, {641, 481, 0}};
    for (auto [width, height, which] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) +
                     (which == 0 ? " samples" : " buffers"));
        SetTestCameras({{.name = "Quorvel Test",
                         .width = width,
                         .height = height,
                         .frameTimesNs = {0, 40 * kMs, 80 * kMs}}});
        RecordingCallback callback;
        Graph g;
        ASSERT_NO_FATAL_FAILURE(g.Build());
        EXPECT_EQ(g.rendered, S_OK);
        EXPECT_EQ(g.ConnectedSize(), std::make_pair(LONG(width), LONG(height)));
        ASSERT_EQ(g.grabber->SetCallback(&callback, which), S_OK);
        ASSERT_EQ(g.control->Run(), S_OK);
        EXPECT_TRUE(callback.WaitForFrames(3, 10s));
        g.Stop();
        const auto frames = callback.Frames();
        ASSERT_EQ(frames.size(), 3u);
        // The scripted 0, 40 and 80 ms, as the seconds the callback is given.
        const double times[] = {0.0, 0.04, 0.08};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(frames[i].length, width * height * 3);
            EXPECT_NEAR(frames[i].sampleTime, times[i], 1e-9);
            EXPECT_TRUE(frames[i].bytes == ExpectedFrame(i, width, height)) << "frame " << i;
        }
        const auto held = callback.HeldBytes();
        // Only SampleCB hands over samples that can be kept, so the runs with buffers must have
        // none.
        ASSERT_EQ(held.size(), which == 0 ? 3u : 0u);
        for (std::size_t i = 0; i < held.size(); ++i)
            EXPECT_TRUE(held[i] == ExpectedFrame(static_cast<int>(i), width, height)) << i;
        // Joined at once, so the samples are released before the count of references is checked.
        std::thread([&] { callback.ReleaseSamples(); }).join();
        // The callback lives on the stack and goes at the end of this round, so no reference to it
        // may be left.
        EXPECT_EQ(callback.refs, 0);
    }
}

// A callback that takes frame views: every frame once, as a view, never through BufferCB or
// SampleCB. Registered for samples, it keeps each view with its hold and reads it only when asked.
class ViewCallback final : public ISampleGrabberCB, public FrameViewSink, public HeldFrameViewSink {
public:
    struct Frame {
        double sampleTime;
        std::size_t stride;
        bool packed;
        std::vector<BYTE> pixels;  // the view's rows, packed here
    };
    // Offers no interface through COM, so the two view sinks can't be reached by this call.
    HRESULT QueryInterface(REFIID, void** ppv) override {
        if (ppv != nullptr) *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // A fixed count, as the object belongs to the test's stack and Release must not delete it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // This and BufferCB only count their calls; the test then demands a count of zero.
    HRESULT SampleCB(double, IMediaSample*) override {
        ++buffers;
        return S_OK;
    }
    HRESULT BufferCB(double, BYTE*, LONG) override {
        ++buffers;
        return S_OK;
    }
    // The pixels are copied during the call, because this view comes without a hold that would
    // keep its memory.
    void FrameArrived(double sampleTime, const FrameView& view) override {
        std::lock_guard lock(mutex);
        frames.push_back(Read(sampleTime, view));
    }
    // Stores the view and its hold without touching the pixels. They are read in Frames, so a call
    // after the stop shows that the hold alone keeps the memory valid.
    void FrameHeld(double sampleTime, const FrameView& view,
                   std::shared_ptr<const void> hold) override {
        std::lock_guard lock(mutex);
        held.push_back({sampleTime, view, std::move(hold)});
    }
    // Returns copies of the frames that came as plain views, then the held ones, which are read
    // afresh on each call. A test uses one kind at a time, so the order of arrival is kept.
    std::vector<Frame> Frames() {
        std::lock_guard lock(mutex);
        std::vector<Frame> all = frames;
        for (const Held& h : held) all.push_back(Read(h.sampleTime, h.view));
        return all;
    }
    std::atomic<int> buffers{0};  // BufferCB and SampleCB

private:
    struct Held {
        double sampleTime;
        FrameView view;
        std::shared_ptr<const void> hold;
    };
    // Takes Width × 3 bytes from each row and leaves the padding out, so the result can be
    // compared with ExpectedFrame whatever the stride.
    static Frame Read(double sampleTime, const FrameView& view) {
        Frame f{sampleTime, view.Stride(), view.IsPacked(), {}};
        const std::size_t rowBytes = std::size_t(view.Width()) * 3;
        for (int y = 0; y < view.Height(); ++y)
            f.pixels.insert(f.pixels.end(), view.Row(y), view.Row(y) + rowBytes);
        return f;
    }
    // Guards both lists: the graph's thread adds to them while the test polls Frames.
    std::mutex mutex;
    std::vector<Frame> frames;
    std::vector<Held> held;
};

// Such a callback is handed each frame where GStreamer holds it: rows padded to four bytes (an
// odd width) come with their stride, unpacked, and hold the same pixels as the packed frames; a
// held view still holds them once the graph has stopped.
TEST_F(GstCaptureThreads, AFrameViewCallbackGetsPaddedRowsInPlace) {
    for (auto [width, height, which] : {std::tuple{641, 481, 1}, std::tuple{640, 480, 1},
                                        std::tuple{641, 481, 0}, std::tuple{640, 480, 0}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) +
                     (which == 0 ? " held" : ""));
        SetTestCameras({{.name = "Quorvel Test",
                         .width = width,
                         .height = height,
                         .frameTimesNs = {0, 40 * kMs}}});
        ViewCallback callback;
        Graph g;
        ASSERT_NO_FATAL_FAILURE(g.Build());
        ASSERT_EQ(g.grabber->SetCallback(&callback, which), S_OK);
        ASSERT_EQ(g.control->Run(), S_OK);
        // This callback has no wait of its own, hence the polling. The limit turns a missing frame
        // into a failed size check and not an endless loop.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (callback.Frames().size() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        g.Stop();
        const auto frames = callback.Frames();
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(callback.buffers, 0);
        // Rounds up to a multiple of four: 641 × 3 = 1923 gives (1923 + 3) / 4 = 481, times 4 =
        // 1924. For 640 the 1920 bytes stay as they are, so that frame counts as packed.
        const std::size_t paddedStride = (std::size_t(width) * 3 + 3) / 4 * 4;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(frames[i].stride, paddedStride) << "frame " << i;
            EXPECT_EQ(frames[i].packed, paddedStride == std::size_t(width) * 3) << "frame " << i;
            EXPECT_NEAR(frames[i].sampleTime, i * 0.04, 1e-9);
            EXPECT_TRUE(frames[i].pixels == ExpectedFrame(i, width, height)) << "frame " << i;
        }
    }
}

// Memory running out as a frame of padded rows is packed for the callback: that frame is
// dropped with one line on standard error, the next ones come as they are, and the stop returns.
std::vector<std::string> g_logLines;
// The sink is passed as a plain function, which can capture nothing, so the lines go into a
// global.
void CollectLine(CaptureLogLevel, std::string_view text) { g_logLines.emplace_back(text); }

TEST_F(GstCaptureThreads, AFrameWithoutMemoryToPackIsDroppedAndTheNextOnesCome) {
    // The width must give padded rows: 641 × 3 = 1923 is no multiple of four, so the frame has to
    // be packed into memory of its own.
    constexpr int kWidth = 641, kHeight = 481;
    for (LONG which : {1, 0}) {
        SCOPED_TRACE(which == 0 ? "samples" : "buffers");
        SetTestCameras({{.name = "Quorvel Test",
                         .width = kWidth,
                         .height = kHeight,
                         .frameTimesNs = {0, 40 * kMs, 80 * kMs}}});
        RecordingCallback callback;
        Graph g;
        ASSERT_NO_FATAL_FAILURE(g.Build());
        // The refusal below goes by the exact number of bytes, so the size must be right before it
        // is set.
        ASSERT_EQ(g.ConnectedSize(), std::make_pair(LONG(kWidth), LONG(kHeight)));
        g_logLines.clear();
        SetCaptureLogSink(&CollectLine);
        ASSERT_EQ(g.grabber->SetCallback(&callback, which), S_OK);
        // 641 × 481 × 3 = 924,963 bytes, one packed frame. It is set after Build and just before
        // Run, so that nothing earlier can use the refusal up.
        RefuseNextAllocationOf(std::size_t{kWidth} * kHeight * 3);
        ASSERT_EQ(g.control->Run(), S_OK);
        EXPECT_TRUE(callback.WaitForFrames(2, 10s));
        std::this_thread::sleep_for(100ms);  // a third frame would come meanwhile
        g.Stop();
        // Taken off once the graph has stopped, so the lines can be read and later tests don't
        // write into them.
        SetCaptureLogSink(nullptr);
        // Shows that the refusal was met; without it the test would not have tried the case at
        // all.
        EXPECT_TRUE(AllocationWasRefused());
        const auto frames = callback.Frames();
        ASSERT_EQ(frames.size(), 2u);
        for (int i = 0; i < 2; ++i) {
            // Frame 0 is the one dropped, so the first to arrive is frame 1 at 0.04 s and the
            // second is frame 2 at 0.08 s.
            EXPECT_NEAR(frames[i].sampleTime, 0.04 * (i + 1), 1e-9);
            EXPECT_TRUE(frames[i].bytes == ExpectedFrame(i + 1, kWidth, kHeight)) << i;
        }
        ASSERT_EQ(g_logLines.size(), 1u);
        EXPECT_NE(g_logLines[0].find("no memory"), std::string::npos) << g_logLines[0];
        // Lets go of the samples kept in the round for SampleCB before the callback itself goes.
        callback.ReleaseSamples();
    }
}

// A camera that only sends JPEG goes through a decoder; the pixels are lossy, the rest is exact.
TEST_F(GstCaptureThreads, CompressedCameraIsDecoded) {
    SetTestCameras({{.name = "Quorvel Test",
                     .width = 321,
                     .height = 240,
                     .frameTimesNs = {0, 40 * kMs},
                     .jpeg = true}});
    RecordingCallback callback;
    Graph g;
    ASSERT_NO_FATAL_FAILURE(g.Build());
    EXPECT_EQ(g.rendered, S_OK);
    EXPECT_EQ(g.ConnectedSize(), std::make_pair(LONG(321), LONG(240)));
    g.grabber->SetCallback(&callback, 1);
    g.control->Run();
    EXPECT_TRUE(callback.WaitForFrames(2, 10s));
    g.Stop();
    const auto frames = callback.Frames();
    ASSERT_EQ(frames.size(), 2u);
    // 231,120 bytes: the rows of 963 bytes are no multiple of four and must come packed after
    // decoding too.
    EXPECT_EQ(frames[1].length, 321 * 240 * 3);
    EXPECT_NEAR(frames[1].sampleTime, 0.04, 1e-9);
}

// The callback (the analysis) runs on a thread of its own, not on the one that makes or decodes
// the frames, for raw and for compressed cameras alike.
TEST_F(GstCaptureThreads, FramesReachTheCallbackOnAThreadOfTheirOwn) {
    for (bool jpeg : {false, true}) {
        SCOPED_TRACE(jpeg ? "jpeg" : "raw");
        SetTestCameras({{.name = "Quorvel Test",
                         .width = 64,
                         .height = 48,
                         .frameTimesNs = {0, 40 * kMs, 80 * kMs},
                         .jpeg = jpeg}});
        RecordingCallback callback;
        Graph g;
        ASSERT_NO_FATAL_FAILURE(g.Build());
        ASSERT_EQ(g.rendered, S_OK);
        // Gives access to the GStreamer pipeline behind the graph, where the source's thread can
        // be watched.
        auto own = QueryAs<IGstGraph>(g.graph.Get(), IID_IGstGraph);
        ASSERT_TRUE(own);
        // The threads on which buffers left the source. The probe writes here by pointer, so this
        // must outlive the run; Stop below comes before it goes.
        struct Seen {
            std::mutex mutex;
            std::vector<std::thread::id> threads;
        } source;
        // Made before the probe runs on the source's thread; the lock says so to the sanitizer.
        { std::lock_guard made(source.mutex); }
        GstIterator* sources = gst_bin_iterate_sources(GST_BIN(own->Pipeline()));
        GValue item = G_VALUE_INIT;
        ASSERT_EQ(gst_iterator_next(sources, &item), GST_ITERATOR_OK);
        GstPad* pad = gst_element_get_static_pad(GST_ELEMENT(g_value_get_object(&item)), "src");
        ASSERT_NE(pad, nullptr);
        // A buffer probe runs on the thread that pushes the buffer, which is how the source's
        // thread gets known. The lambda captures nothing, as GStreamer takes a C function, and
        // gets `source` as its data. GST_PAD_PROBE_OK lets the buffer pass on.
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer data) {
                auto* seen = static_cast<Seen*>(data);
                std::lock_guard lock(seen->mutex);
                seen->threads.push_back(std::this_thread::get_id());
                return GST_PAD_PROBE_OK;
            },
            &source, nullptr);
        // gst_element_get_static_pad returned a reference of the test's own, given back here; the
        // probe stays on the pad.
        gst_object_unref(pad);
        g_value_unset(&item);
        gst_iterator_free(sources);
        ASSERT_EQ(g.grabber->SetCallback(&callback, 1), S_OK);
        ASSERT_EQ(g.control->Run(), S_OK);
        EXPECT_TRUE(callback.WaitForFrames(3, 10s));
        g.Stop();
        std::lock_guard lock(source.mutex);
        // With no thread recorded, the loop below would pass without having compared anything.
        ASSERT_FALSE(source.threads.empty());
        for (const ReceivedFrame& frame : callback.Frames())
            EXPECT_EQ(std::count(source.threads.begin(), source.threads.end(), frame.thread), 0);
    }
}

// A live source negotiates in PAUSED without a frame: the size is known before Run all the same,
// and the times count from Run.
TEST_F(GstCaptureThreads, LiveCameraTellsItsSizeBeforeRun) {
    // No frame times are scripted here, so the checks below use bounds and order, not exact
    // values.
    SetTestCameras({{.name = "Quorvel Test", .width = 161, .height = 120, .live = true}});
    RecordingCallback callback;
    Graph g;
    ASSERT_NO_FATAL_FAILURE(g.Build());
    EXPECT_EQ(g.ConnectedSize(), std::make_pair(LONG(161), LONG(120)));
    g.grabber->SetCallback(&callback, 1);
    g.control->Run();
    EXPECT_TRUE(callback.WaitForFrames(3, 10s));
    g.Stop();
    const auto frames = callback.Frames();
    // At least three: more may arrive between the wait and the stop.
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0].length, 161 * 120 * 3);
    EXPECT_GE(frames[0].sampleTime, 0.0);
    // Under a second shows that the time counts from Run; a raw clock reading would usually be far
    // larger.
    EXPECT_LT(frames[0].sampleTime, 1.0);
    EXPECT_GT(frames[2].sampleTime, frames[0].sampleTime);
}

TEST_F(GstCaptureThreads, StopWhileBufferCBIsBusyWaitsAndThenNoneRuns) {
    std::vector<std::uint64_t> times;
    // 100 frames at 33 ms run for over three seconds, so many are still to come when the callback
    // is taken off.
    for (int i = 0; i < 100; ++i) times.push_back(i * 33 * kMs);
    SetTestCameras({{.name = "Quorvel Test", .width = 64, .height = 48, .frameTimesNs = times}});
    RecordingCallback callback;
    // Stays in the callback for 200 ms, far longer than the 33 ms between frames, so that
    // SetCallback below meets a busy one.
    callback.Linger(200ms);
    Graph g;
    ASSERT_NO_FATAL_FAILURE(g.Build());
    g.grabber->SetCallback(&callback, 1);
    g.control->Run();
    ASSERT_TRUE(callback.WaitForFrames(1, 10s));
    ASSERT_EQ(g.grabber->SetCallback(nullptr, 1), S_OK);
    // SetCallback must not return while BufferCB is running; otherwise a caller could destroy a
    // callback still in use.
    EXPECT_FALSE(callback.inside);
    const std::size_t count = callback.FrameCount();
    g.control->StopWhenReady();
    // Gives a late frame time to show up before the count is compared again.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(callback.FrameCount(), count);
    // The frame that was waited for, and at most one more that began before the callback was taken
    // off.
    EXPECT_LE(count, 2u);
    g.Stop();
}

// Builds, runs and stops the graph over and over, so that a leak too rare for a single run has a
// chance to show.
TEST_F(GstCaptureThreads, FiftyStartStopCyclesGiveEverythingBack) {
    SetTestCameras({{.name = "Quorvel Test",
                     .width = 32,
                     .height = 24,
                     .frameTimesNs = {0, 33 * kMs, 66 * kMs}}});
    const long before = LiveCaptureObjects();
    for (int cycle = 0; cycle < 50; ++cycle) {
        RecordingCallback callback;
        Graph g;
        ASSERT_NO_FATAL_FAILURE(g.Build());
        g.grabber->SetCallback(&callback, 1);
        g.control->Run();
        // Waits for only one of the three frames, so the stop can fall while others are still on
        // their way.
        ASSERT_TRUE(callback.WaitForFrames(1, 10s)) << "cycle " << cycle;
        g.Stop();
        // Compared in every cycle, so the first one to leak is named and ends the test.
        ASSERT_EQ(LiveCaptureObjects(), before) << "cycle " << cycle;
        ASSERT_EQ(callback.refs, 0);
    }
}

TEST_F(GstCaptureThreads, CameraThatVanishesJustStopsDelivering) {
    SetTestCameras({{.name = "Quorvel Test",
                     .width = 32,
                     .height = 24,
                     .frameTimesNs = {0, 33 * kMs},
                     .vanishAfterFrames = true}});
    RecordingCallback callback;
    Graph g;
    ASSERT_NO_FATAL_FAILURE(g.Build());
    g.grabber->SetCallback(&callback, 1);
    g.control->Run();
    EXPECT_TRUE(callback.WaitForFrames(2, 10s));
    // Three times the distance between frames, time enough for one that must not come.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(callback.FrameCount(), 2u);
    // The stop must still return, and the fixture's count still agree, after the camera has gone.
    g.Stop();
}

}  // namespace
