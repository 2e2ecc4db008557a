// The capture graph calls the program and the counter make (capture/video_devices.h,
// capture/capture_graph.h, the URI source and the stream's end), held to one contract: every test
// runs on the capture double and on the GStreamer backend with the simulated sensor's devices.
// Where the two disagreed, the double was changed to what GStreamer does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture_graph.h"
#include "capture/video_devices.h"
#include "platform/capture/capture_fake.h"
#include "platform/capture/capture_gst.h"
#include "platform/capture/capture_log.h"
#include "platform/capture/com_object.h"
#include "platform/capture/com_ptr.h"
#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"
#include "tests/capture/recording_callback.h"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Both backends must list devices under exactly these names: the double is given them in its
// constructor, the GStreamer side has to report them itself. A name that differs leaves BindDevice
// with an empty filter.
const wchar_t* const kSensor = L"Quorvel simulated sensor 640x480";
const wchar_t* const kLargeSensor = L"Quorvel simulated sensor 1280x720";
// The pipeline that writes the file and the double's script both take these three values, so a
// change reaches both backends. At 30 frames per second, 5 frames last 5/30 = 0.167 s.
constexpr int kRecordedFrames = 5;
constexpr int kRecordedWidth = 64;
constexpr int kRecordedHeight = 48;

// A lossless recording of the simulated sensor, made once per run; the double scripts the same.
fs::path RecordingPath() {
    // The process id keeps test processes that run at the same time from writing or removing each
    // other's file, while every call within one process gives the same path.
    return fs::temp_directory_path() / ("quorvel-contract-" + std::to_string(::getpid()) + ".mkv");
}
std::wstring FileUri(const fs::path& path) { return L"file://" + path.wstring(); }

// The capture double with the simulated sensor's devices and the recording scripted.
class DoubleBackend {
public:
    DoubleBackend() {
        for (auto [name, width, height] :
             {std::tuple{kSensor, 640, 480}, std::tuple{kLargeSensor, 1280, 720}}) {
            FakeDevice device;
            device.name = name;
            device.width = width;
            device.height = height;
            m_system.AddDevice(device);
        }
        FakeDevice recording;
        recording.width = kRecordedWidth;
        recording.height = kRecordedHeight;
        // The double has no file to measure, so the length is worked out here: 5/30 = 0.167 s,
        // which the test expects of both backends.
        recording.declaredSeconds = kRecordedFrames / 30.0;
        m_system.AddRecording(FileUri(RecordingPath()), recording);
    }
    // Lets `count` frames of width × height reach the running grabber: the double delivers them.
    bool Stream(RecordingCallback&, std::size_t count, int width, int height) {
        // Frame i is stamped i/30 s and filled with the byte i + 1, so three frames come at 0,
        // 0.033 and 0.067 s holding 1, 2 and 3. The different fills make a held sample whose
        // buffer was reused show up. The first frame the double doesn't deliver ends the loop with
        // false.
        for (std::size_t i = 0; i < count; ++i)
            if (!m_system.DeliverFrame(
                    static_cast<double>(i) / 30.0,
                    std::vector<BYTE>(std::size_t(width) * height * 3, static_cast<BYTE>(i + 1))))
                return false;
        return true;
    }
    // Plays the whole recording to its end.
    void PlayToEnd(RecordingCallback& callback, IGraphStreamEnd*) {
        // The result is dropped here because the test's own frame count shows a missing frame. The
        // end has to follow the last frame.
        Stream(callback, kRecordedFrames, kRecordedWidth, kRecordedHeight);
        m_system.EndStream();
    }

private:
    FakeCaptureSystem m_system;
};

// GStreamer with the simulated sensor's device provider (from this build's plugin folder).
class GstBackend {
public:
    GstBackend() { RegisterGstCaptureClasses(); }
    // The running pipeline delivers by itself, so this only waits, for up to 10 s. More than
    // `count` frames may have come by then, which is why the tests of live devices check for at
    // least that many. The size comes from the device, so the last two arguments go unused.
    bool Stream(RecordingCallback& callback, std::size_t count, int, int) {
        return callback.WaitForFrames(count, 10s);
    }
    // Polls until the stream leaves the running state or 10 s pass. A stream that fails ends the
    // loop too, so the caller still has to check that the state is EndOfStream.
    void PlayToEnd(RecordingCallback&, IGraphStreamEnd* end) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (end->StreamState(nullptr) == GraphStreamState::Running &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
    }
};

// One graph held the way the program holds it.
struct Graph {
    // Parts() gives the recipe access to these members themselves, not to copies: after
    // ReleaseCaptureGraph(g.Parts()) the test finds `graph` null.
    ICaptureGraphBuilder2* builder = nullptr;
    IGraphBuilder* graph = nullptr;
    IBaseFilter* grabberFilter = nullptr;
    ISampleGrabber* grabber = nullptr;
    IMediaControl* control = nullptr;
    CaptureGraphParts Parts() { return {builder, graph, grabberFilter, grabber, control}; }
    // Runs when an ASSERT leaves a test early as well, so a failed test still releases its graph.
    // After an explicit release it meets members that are already null.
    ~Graph() { ReleaseCaptureGraph(Parts()); }
};

// Gives an empty pointer both when no device has the name and when binding fails, so callers
// assert on the result before they use it. `device` points into `devices`, which therefore has to
// live until the bind is done; the filter returned holds its own reference and outlives both.
ComPtr<IBaseFilter> BindDevice(const wchar_t* name) {
    const VideoDeviceCategory category = OpenVideoDeviceCategory();
    const std::vector<VideoDevice> devices = ListVideoDevices(category.list.Get());
    const VideoDevice* device = FindVideoDevice(devices, name).device;
    ComPtr<IBaseFilter> filter;
    if (device != nullptr)
        device->moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid());
    return filter;
}

// Makes a new source on each call. A source takes one successful Load, so a test needs a fresh one
// for each recording it opens.
ComPtr<IFileSourceFilter> UriSource() {
    ComPtr<IFileSourceFilter> source;
    CoCreateInstance(CLSID_UriSource, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSourceFilter,
                     source.PutVoid());
    return source;
}

// Each test body is compiled once per backend. The base class depends on the type parameter, so
// the tests reach its members through `this->`.
template <typename Backend>
class CaptureContract : public ::testing::Test {
protected:
    // googletest calls this before the first test of each backend's suite, and TearDownTestSuite
    // removes the file again. The double's suite passes through here too, although its tests play
    // the scripted recording.
    static void SetUpTestSuite() {
        // This runs before any GstBackend exists, so the library may not be initialised yet, and
        // gst_parse_launch needs it to be.
        if (!gst_is_initialized()) gst_init(nullptr, nullptr);
        if (fs::exists(RecordingPath())) return;
        // num-buffers ends the stream after 5 frames, and that end lets the muxer finish the file.
        // The caps fix the size and rate to the values the double's recording is scripted with.
        const std::string description =
            "quorvelsimsrc is-live=false num-buffers=" + std::to_string(kRecordedFrames) +
            " ! video/x-raw,format=BGR,width=" + std::to_string(kRecordedWidth) +
            ",height=" + std::to_string(kRecordedHeight) +
            ",framerate=30/1 ! matroskamux ! filesink location=" + RecordingPath().string();
        GError* error = nullptr;
        // gst_parse_launch may set an error and still return a pipeline, so the error is freed in
        // either case and the pipeline alone decides.
        const GstPtr<GstElement> pipeline = SinkGst(gst_parse_launch(description.c_str(), &error));
        g_clear_error(&error);
        ASSERT_TRUE(pipeline) << description;
        gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
        const GstPtr<GstBus> bus = AdoptGst(gst_element_get_bus(pipeline.get()));
        // Waits for the end or an error, at most 30 s, and gives null on a timeout, which the last
        // assertion tests before it reads the type. The end reaches the bus only once the sink has
        // taken all the data.
        const GstMessagePtr done(gst_bus_timed_pop_filtered(
            bus.get(), 30 * GST_SECOND,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        // Comes before the assertion, so that the pipeline is stopped on every outcome: GStreamer
        // wants an element in the NULL state before its last reference goes.
        gst_element_set_state(pipeline.get(), GST_STATE_NULL);
        ASSERT_TRUE(done && GST_MESSAGE_TYPE(done.get()) == GST_MESSAGE_EOS) << description;
    }
    static void TearDownTestSuite() { fs::remove(RecordingPath()); }

    // The backend member is built before SetUp and destroyed after TearDown, so capture objects it
    // holds throughout count on both sides. A difference is something the test left alive; the
    // test's own locals are gone by TearDown.
    void SetUp() override { m_liveBefore = LiveCaptureObjects(); }
    void TearDown() override { EXPECT_EQ(LiveCaptureObjects(), m_liveBefore); }

    // Builds the recipe's graph over `source` up to the connected format.
    void Connect(Graph& g, IBaseFilter* source, HRESULT& rendered) {
        // An ASSERT can only stand in a function returning void, so the render result goes out
        // through `rendered`. It also leaves only this function, hence the ASSERT_NO_FATAL_FAILURE
        // around the calls. Done doesn't mean that rendering worked: a missing file gives Done
        // with VFW_E_CANNOT_CONNECT in `rendered`.
        ASSERT_EQ(CreateCaptureGraph(g.Parts()), GraphStep::Done);
        ASSERT_EQ(ConnectCaptureSource(g.Parts(), source, rendered), GraphStep::Done);
    }

    Backend backend;

private:
    long m_liveBefore = 0;
};

using Backends = ::testing::Types<DoubleBackend, GstBackend>;
// Puts the backend into the suite's name, as in CaptureContract/Double, where googletest would
// otherwise print the type's index.
class BackendNames {
public:
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, DoubleBackend> ? "Double" : "GStreamer";
    }
};
TYPED_TEST_SUITE(CaptureContract, Backends, BackendNames);

TYPED_TEST(CaptureContract, ListsTheDevicesByNameInAStableOrder) {
    std::vector<std::wstring> first, second;
    // The category is opened anew for each pass, so the order has to hold between enumerations and
    // not just within one.
    for (auto* names : {&first, &second}) {
        const VideoDeviceCategory category = OpenVideoDeviceCategory();
        ASSERT_TRUE(category.enumerator);
        EXPECT_EQ(category.hr, S_OK);
        for (const VideoDevice& device : ListVideoDevices(category.list.Get()))
            names->push_back(device.name);
    }
    EXPECT_EQ(first, second);
    // A missing name gives the list's size, so "less than the size" means found: in a list of two,
    // a missing name gives 2 and fails. Further devices in the list do no harm.
    const auto at = [&](const wchar_t* name) {
        return std::find(first.begin(), first.end(), name) - first.begin();
    };
    ASSERT_LT(at(kSensor), static_cast<long>(first.size()));
    ASSERT_LT(at(kLargeSensor), static_cast<long>(first.size()));

    // The program's walk to an entry finds the same device as the list.
    HRESULT last = S_OK;
    const VideoDeviceCategory category = OpenVideoDeviceCategory();
    ComPtr<IMoniker> moniker = VideoDeviceNamed(category.list.Get(), kLargeSensor, 0, last);
    std::wstring name;
    ASSERT_TRUE(moniker);
    ASSERT_TRUE(ReadFriendlyName(moniker.Get(), name));
    EXPECT_EQ(name, kLargeSensor);

    // Another category has nothing in it.
    ComPtr<ICreateDevEnum> devEnum;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICreateDevEnum, devEnum.PutVoid()),
              S_OK);
    ComPtr<IEnumMoniker> other;
    // S_FALSE is a success code, so SUCCEEDED would let it through with a null enumerator. Callers
    // have to compare with S_OK or test the pointer.
    EXPECT_EQ(devEnum->CreateClassEnumerator(CLSID_SampleGrabber, other.Put(), 0), S_FALSE);
    EXPECT_FALSE(other);
}

TYPED_TEST(CaptureContract, ADeviceGraphTellsItsFormatDeliversFramesAndStops) {
    for (auto [name, width, height] :
         {std::tuple{kSensor, 640, 480}, std::tuple{kLargeSensor, 1280, 720}}) {
        SCOPED_TRACE(width);
        // Declared outside the inner block so that it outlives the graph and its references can be
        // counted once everything else is gone.
        RecordingCallback callback;
        {
            Graph g;
            ComPtr<IBaseFilter> source = BindDevice(name);
            ASSERT_TRUE(source);
            // Starts as a failure, so the S_OK expected below must have been written by the call.
            HRESULT rendered = E_FAIL;
            ASSERT_NO_FATAL_FAILURE(this->Connect(g, source.Get(), rendered));
            EXPECT_EQ(rendered, S_OK);
            VideoFormat format;
            ASSERT_TRUE(ReadConnectedFormat(g.grabber, format));
            EXPECT_EQ(format.width, width);
            EXPECT_EQ(format.height, height);
            // The period is in seconds. The tolerance leaves room for a period kept in whole 100
            // ns units: 333333 of them are 0.0333333 s, about 3e-8 s short.
            EXPECT_NEAR(format.framePeriod, 1.0 / 30.0, 1e-6);

            HRESULT ran = E_FAIL;
            ASSERT_EQ(RunCaptureGraph(g.Parts(), &callback, ran), GraphStep::Done);
            EXPECT_EQ(ran, S_OK);
            ASSERT_TRUE(this->backend.Stream(callback, 3, width, height));
            auto end = QueryAs<IGraphStreamEnd>(g.graph, IID_IGraphStreamEnd);
            ASSERT_TRUE(end);
            // The text set here must come back empty, which shows that a running stream clears the
            // reason and doesn't leave the caller's old one.
            std::string why = "unset";
            EXPECT_EQ(end->StreamState(&why), GraphStreamState::Running);
            EXPECT_EQ(why, "");
            EXPECT_EQ(end->DeclaredSeconds(), 0.0);  // a camera declares no length
            // `source` and `end` still hold references at this point, so the release has to stop
            // the frames even though parts of the graph live on until the block ends.
            ReleaseCaptureGraph(g.Parts());
            EXPECT_EQ(g.graph, nullptr);
        }
        const auto frames = callback.Frames();
        ASSERT_GE(frames.size(), 3u);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Three bytes per pixel with no padding between rows: 640 × 480 × 3 = 921600, and
            // 2764800 for the large sensor.
            EXPECT_EQ(frames[i].length, width * height * 3) << i;
            if (i > 0) {
                // Equal times are allowed; only a step backwards fails.
                EXPECT_GE(frames[i].sampleTime, frames[i - 1].sampleTime) << i;
            }
        }
        // Nothing comes after the release, and the graph held no reference of the callback.
        EXPECT_EQ(callback.FrameCount(), frames.size());
        EXPECT_EQ(callback.refs, 0);
    }
}

// Through the sample callback, each frame comes as a sample the callback may keep: it stays as it
// came (the source goes on with other buffers) after the graph is gone, until it is let go on
// another thread, and then nothing of the capture layer is left.
TYPED_TEST(CaptureContract, HeldSamplesKeepTheirFramesPastTheGraph) {
    RecordingCallback callback;
    {
        Graph g;
        ComPtr<IBaseFilter> source = BindDevice(kSensor);
        ASSERT_TRUE(source);
        HRESULT rendered = E_FAIL;
        ASSERT_NO_FATAL_FAILURE(this->Connect(g, source.Get(), rendered));
        HRESULT ran = E_FAIL;
        // The last argument chooses delivery as samples; the other tests leave it out and get the
        // default kind.
        ASSERT_EQ(RunCaptureGraph(g.Parts(), &callback, ran, FrameCallbackKind::Sample),
                  GraphStep::Done);
        EXPECT_EQ(ran, S_OK);
        ASSERT_TRUE(this->backend.Stream(callback, 4, 640, 480));
        ReleaseCaptureGraph(g.Parts());
    }
    const auto frames = callback.Frames();
    const auto held = callback.HeldBytes();
    ASSERT_GE(frames.size(), 4u);
    // One held sample per recorded frame, so that the loop can compare them by index.
    ASSERT_EQ(held.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].length, 640 * 480 * 3) << i;
        EXPECT_TRUE(held[i] == frames[i].bytes) << i;
    }
    // The join makes sure the release is finished before the references are read here and the live
    // objects are counted in TearDown.
    std::thread([&] { callback.ReleaseSamples(); }).join();
    EXPECT_EQ(callback.refs, 0);
}

TYPED_TEST(CaptureContract, ARecordingPlaysToItsEnd) {
    RecordingCallback callback;
    Graph g;
    ComPtr<IFileSourceFilter> file = UriSource();
    ASSERT_TRUE(file);
    ASSERT_EQ(file->Load(FileUri(RecordingPath()).c_str(), nullptr), S_OK);
    // A second Load is refused even for the same URI.
    EXPECT_EQ(file->Load(FileUri(RecordingPath()).c_str(), nullptr), E_UNEXPECTED);
    auto source = QueryAs<IBaseFilter>(file.Get(), IID_IBaseFilter);
    HRESULT rendered = E_FAIL;
    ASSERT_NO_FATAL_FAILURE(this->Connect(g, source.Get(), rendered));
    EXPECT_EQ(rendered, S_OK);
    VideoFormat format;
    ASSERT_TRUE(ReadConnectedFormat(g.grabber, format));
    EXPECT_EQ(format.width, kRecordedWidth);
    EXPECT_EQ(format.height, kRecordedHeight);

    auto end = QueryAs<IGraphStreamEnd>(g.graph, IID_IGraphStreamEnd);
    ASSERT_TRUE(end);
    // The length is known once the graph is connected, before it runs. The tolerance of 1 ms
    // allows for a container that keeps times in milliseconds: 0.167 against 0.16667 passes.
    EXPECT_NEAR(end->DeclaredSeconds(), kRecordedFrames / 30.0, 1e-3);

    // The listener hears the end once, on whichever thread ends the stream; one set after the
    // end hears it at once.
    std::atomic<int> heard{0}, heardLate{0};
    // Set before the run, so that so short a recording can't end before anyone listens. The
    // counter is atomic because the call may come from a streaming thread.
    end->SetStateListener([&] { ++heard; });
    HRESULT ran = E_FAIL;
    ASSERT_EQ(RunCaptureGraph(g.Parts(), &callback, ran), GraphStep::Done);
    this->backend.PlayToEnd(callback, end.Get());
    EXPECT_EQ(end->StreamState(nullptr), GraphStreamState::EndOfStream);
    // An exact count, unlike for the live devices: a recording must lose no frame and repeat none.
    EXPECT_EQ(callback.FrameCount(), std::size_t(kRecordedFrames));
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (heard.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);  // the state may change just before the call
    EXPECT_EQ(heard.load(), 1);
    end->SetStateListener([&] { ++heardLate; });
    // Checked without waiting, so a listener set after the end must have been called by the time
    // SetStateListener returns.
    EXPECT_EQ(heardLate.load(), 1);
    // The listeners refer to counters on this stack that are destroyed before `g`, so the last one
    // is taken off while they still exist.
    end->SetStateListener({});
    ReleaseCaptureGraph(g.Parts());
}

TYPED_TEST(CaptureContract, WhatTheUriSourceRefuses) {
    // Both refusals come from Load itself, each on a fresh source. A well-formed location with
    // nothing behind it is refused only when rendered, as the last part of this test shows.
    EXPECT_EQ(UriSource()->Load(L"nosuchscheme://host/r.mkv", nullptr), E_INVALIDARG);
    EXPECT_EQ(UriSource()->Load(nullptr, nullptr), E_POINTER);

    // A source joins a graph once loaded.
    Graph g;
    ASSERT_EQ(CreateCaptureGraph(g.Parts()), GraphStep::Done);
    ComPtr<IFileSourceFilter> unloaded = UriSource();
    auto filter = QueryAs<IBaseFilter>(unloaded.Get(), IID_IBaseFilter);
    EXPECT_EQ(g.graph->AddFilter(filter.Get(), L"Video Capture"), E_UNEXPECTED);

    // A file that isn't there loads, and fails to render; the grabber stays unconnected.
    ComPtr<IFileSourceFilter> missing = UriSource();
    const fs::path nowhere = fs::temp_directory_path() / "quorvel-contract-missing.mkv";
    ASSERT_EQ(missing->Load(nowhere.wstring().c_str(), nullptr), S_OK);
    auto source = QueryAs<IBaseFilter>(missing.Get(), IID_IBaseFilter);
    HRESULT rendered = S_OK;
    // The graph that refused the unloaded source is used again here, so a refused AddFilter must
    // leave it fit for another source.
    ASSERT_EQ(ConnectCaptureSource(g.Parts(), source.Get(), rendered), GraphStep::Done);
    EXPECT_EQ(rendered, VFW_E_CANNOT_CONNECT);
    AM_MEDIA_TYPE type{};
    EXPECT_EQ(g.grabber->GetConnectedMediaType(&type), VFW_E_NOT_CONNECTED);
}

TYPED_TEST(CaptureContract, WhatTheGrabberRefuses) {
    Graph g;
    ASSERT_EQ(CreateCaptureGraph(g.Parts()), GraphStep::Done);
    // DirectShow commonly reads a null subtype as "any", but this grabber wants a definite one and
    // refuses it.
    AM_MEDIA_TYPE other{};
    other.majortype = MEDIATYPE_Video;
    other.subtype = GUID_NULL;
    EXPECT_EQ(g.grabber->SetMediaType(&other), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(g.grabber->SetMediaType(nullptr), E_POINTER);
    // One-shot and buffered grabbing aren't offered, so frames are to be had through the callback
    // only.
    EXPECT_EQ(g.grabber->SetOneShot(TRUE), E_NOTIMPL);
    EXPECT_EQ(g.grabber->SetBufferSamples(TRUE), E_NOTIMPL);
    AM_MEDIA_TYPE type{};
    EXPECT_EQ(g.grabber->GetConnectedMediaType(&type), VFW_E_NOT_CONNECTED);
    VideoFormat format;
    // ReadConnectedFormat turns the grabber's "not connected" into a plain false.
    EXPECT_FALSE(ReadConnectedFormat(g.grabber, format));
}

// The log: each failed step of the recipe is one line with the reason, on either backend.
std::mutex g_logMutex;
// The log sink is a bare function with no user data, so the lines collect in a global. Lines may
// come from other threads, hence the mutex.
std::vector<std::string> g_logLines;
void CollectLine(CaptureLogLevel, std::string_view text) {
    std::lock_guard lock(g_logMutex);
    g_logLines.emplace_back(text);
}

TYPED_TEST(CaptureContract, AFailedRenderIsLoggedWithItsCode) {
    SetCaptureLogSink(&CollectLine);
    {
        std::lock_guard lock(g_logMutex);
        // Both backends' runs and the GStreamer log test share this list. Without clearing it, a
        // line left by the double's run could pass for one of GStreamer's.
        g_logLines.clear();
    }
    {
        // The graph is gone before the lock below is taken. CollectLine takes the same mutex, so a
        // line logged on this thread under that lock would deadlock.
        Graph g;
        ComPtr<IFileSourceFilter> missing = UriSource();
        ASSERT_EQ(missing->Load(L"file:///nonexistent/quorvel.mkv", nullptr), S_OK);
        auto source = QueryAs<IBaseFilter>(missing.Get(), IID_IBaseFilter);
        HRESULT rendered = S_OK;
        ASSERT_NO_FATAL_FAILURE(this->Connect(g, source.Get(), rendered));
    }
    SetCaptureLogSink(nullptr);
    std::lock_guard lock(g_logMutex);
    // The whole line has to match, not a part of it. 0x80040217 is VFW_E_CANNOT_CONNECT, the code
    // that `rendered` gets for a missing file.
    EXPECT_NE(std::find(g_logLines.begin(), g_logLines.end(),
                        "the capture stream couldn't be rendered (0x80040217)"),
              g_logLines.end());
}

// GStreamer's side of the log: through the category "quorvel-capture", the bus error with the
// element and its reason on one line.
void CollectGstLine(GstDebugCategory* category, GstDebugLevel, const gchar*, const gchar*, gint,
                    GObject*, GstDebugMessage* message, gpointer) {
    // GStreamer hands a log function the messages of every category, so the others are dropped
    // here.
    if (std::strcmp(gst_debug_category_get_name(category), "quorvel-capture") != 0) return;
    CollectLine(CaptureLogLevel::Error, gst_debug_message_get(message));
}

TEST(GstCaptureLog, BusErrorsAndFailedLinksGoThroughTheCaptureCategory) {
    // This test has no backend member to register the classes, so it does so itself before
    // creating a source.
    RegisterGstCaptureClasses();
    {
        std::lock_guard lock(g_logMutex);
        g_logLines.clear();
    }
    gst_debug_add_log_function(&CollectGstLine, nullptr, nullptr);
    {
        Graph g;
        ComPtr<IFileSourceFilter> missing = UriSource();
        ASSERT_EQ(missing->Load(L"file:///nonexistent/quorvel.mkv", nullptr), S_OK);
        auto source = QueryAs<IBaseFilter>(missing.Get(), IID_IBaseFilter);
        HRESULT rendered = S_OK;
        ASSERT_EQ(CreateCaptureGraph(g.Parts()), GraphStep::Done);
        ASSERT_EQ(ConnectCaptureSource(g.Parts(), source.Get(), rendered), GraphStep::Done);
        EXPECT_EQ(rendered, VFW_E_CANNOT_CONNECT);
    }
    // Log functions belong to the whole process, so this one is removed before the lines are read
    // and before other tests run.
    gst_debug_remove_log_function(&CollectGstLine);
    std::lock_guard lock(g_logMutex);
    const auto has = [&](const char* text) {
        return std::any_of(g_logLines.begin(), g_logLines.end(), [&](const std::string& line) {
            // The text and the absence of a line break are asked of the same entry, so a message
            // spread over several lines doesn't count. The three texts looked for may stand in
            // different entries.
            return line.find(text) != std::string::npos && line.find('\n') == std::string::npos;
        });
    };
    EXPECT_TRUE(has("filesrc")) << ::testing::PrintToString(g_logLines);
    EXPECT_TRUE(has("/nonexistent/quorvel.mkv")) << ::testing::PrintToString(g_logLines);
    EXPECT_TRUE(has("couldn't be rendered")) << ::testing::PrintToString(g_logLines);
}

}  // namespace
