// The Sample Grabber over an appsink that takes BGR video: every frame of the connected size goes
// to BufferCB, or to SampleCB as a sample that holds the GStreamer sample, as tightly packed
// B,G,R rows, top row first, with its running time in seconds; a buffer callback that takes frame
// views (FrameViewSink), or a sample callback that keeps them (HeldFrameViewSink), gets each frame
// where it lies instead, padded rows and all. A buffer that
// doesn't fit that size goes as it is, with its own length, to BufferCB or SampleCB. Threads: the
// appsink callback and the callbacks run on the streaming thread; a held sample goes on any;
// everything else on the user-interface thread.

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/capture_log.h"
#include "platform/capture/com_object.h"
#include "platform/capture/frame_layout_gst.h"
#include "platform/capture/frame_view.h"
#include "platform/capture/gst_filter.h"
#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"
#include "platform/capture/owned_media_sample.h"

namespace {

// How long GetConnectedMediaType waits for the format to be fixed after RenderStream (a live
// source fixes it within a few ms of PAUSED; a camera may take a moment to open).
constexpr auto kNegotiationLimit = std::chrono::seconds(3);
constexpr auto kNegotiationPoll = std::chrono::milliseconds(2);

// A buffer's frame mapped for reading, unmapped when it goes.
class MappedFrame {
public:
    MappedFrame() = default;
    MappedFrame(const MappedFrame&) = delete;
    MappedFrame& operator=(const MappedFrame&) = delete;
    ~MappedFrame() {
        if (m_mapped) gst_video_frame_unmap(&m_frame);
    }
    bool Map(GstVideoInfo& info, GstBuffer* buffer) {
        m_mapped = gst_video_frame_map(&m_frame, &info, buffer, GST_MAP_READ);
        return m_mapped;
    }
    const GstVideoFrame& Frame() const { return m_frame; }

private:
    GstVideoFrame m_frame{};
    bool m_mapped = false;
};

// The frame of one sample for SampleCB, in the sample's own mapped buffer (its rows tight).
// Holds the sample, and so the buffer, until the last reference goes.
class GstMediaSample final : public ComObject<IMediaSample> {
public:
    GstMediaSample(GstSample* sample, std::unique_ptr<MappedFrame> frame, BYTE* data,
                   std::size_t length)
        : m_sample(gst_sample_ref(sample)),
          m_frame(std::move(frame)),
          m_data(data),
          m_length(length) {}

    HRESULT GetPointer(BYTE** buffer) override {
        if (buffer == nullptr) return E_POINTER;
        *buffer = m_data;
        return S_OK;
    }
    LONG GetActualDataLength() override { return static_cast<LONG>(m_length); }

private:
    ~GstMediaSample() override {
        m_frame.reset();  // unmapped before the sample lets the buffer go
        m_sample.reset();
    }
    GstSamplePtr m_sample;
    std::unique_ptr<MappedFrame> m_frame;
    BYTE* m_data;
    std::size_t m_length;
};

// A frame handed on as a view that its taker may keep: the sample, and so the buffer, stay mapped
// until the last copy of the hold goes.
struct HeldGstFrame {
    HeldGstFrame(GstSample* held, std::unique_ptr<MappedFrame> mapped)
        : sample(gst_sample_ref(held)), frame(std::move(mapped)) {}
    GstSamplePtr sample;
    std::unique_ptr<MappedFrame> frame;  // unmapped before the sample lets the buffer go
};

// A buffer that doesn't fit the frame size its caps declare, for SampleCB as it is: its bytes
// and their count, which is not that of a frame, so that the analysis rejects it and counts it.
// Holds the sample, and so the buffer, until the last reference goes.
class UnfitSample final : public ComObject<IMediaSample> {
public:
    UnfitSample(GstSample* sample, GstBuffer* buffer)
        : m_sample(gst_sample_ref(sample)), m_buffer(buffer) {
        m_mapped = gst_buffer_map(m_buffer, &m_map, GST_MAP_READ);
    }
    HRESULT GetPointer(BYTE** buffer) override {
        if (buffer == nullptr) return E_POINTER;
        *buffer = m_mapped ? static_cast<BYTE*>(m_map.data) : nullptr;
        return m_mapped ? S_OK : E_FAIL;
    }
    LONG GetActualDataLength() override {
        return m_mapped ? static_cast<LONG>(std::min<gsize>(m_map.size, LONG_MAX)) : 0;
    }

private:
    ~UnfitSample() override {
        if (m_mapped) gst_buffer_unmap(m_buffer, &m_map);
        m_sample.reset();
    }
    GstSamplePtr m_sample;
    GstBuffer* m_buffer;  // the sample's
    GstMapInfo m_map{};
    bool m_mapped = false;
};

// What the streaming thread and the grabber share. The appsink's callbacks own one reference, so
// it outlives a grabber that goes while its pipeline still exists.
class FrameGate {
public:
    // Streaming thread: the frame of one sample, to the callback if one is registered.
    void Deliver(GstElement* appsink, GstSample* sample) {
        std::lock_guard stream(m_streamMutex);  // one frame at a time, and the scratch buffer
        ISampleGrabberCB* callback = nullptr;
        FrameViewSink* views = nullptr;
        HeldFrameViewSink* heldViews = nullptr;
        bool samples = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_callback == nullptr) return;
            callback = m_callback;
            views = m_views;
            heldViews = m_heldViews;
            samples = m_samples;
            ++m_inProgress;
            m_deliveringThread = std::this_thread::get_id();
        }
        try {
            DeliverTo(callback, views, heldViews, samples, appsink, sample);
        } catch (const std::bad_alloc&) {
            // No exception may cross GStreamer's frames: the frame is dropped.
            if (!m_dropReported)
                LogCaptureError("frames were dropped: no memory to hand them to the analysis");
            m_dropReported = true;
        }
        std::lock_guard lock(m_mutex);
        --m_inProgress;
        m_deliveringThread = {};
        m_idle.notify_all();
    }

    // The frame size the grabber said it is connected with.
    void SetConnectedSize(int width, int height) {
        std::lock_guard lock(m_mutex);
        m_width = width;
        m_height = height;
    }

    // Returns once no call of the old callback runs (unless called from inside one); hands back
    // the old callback's reference. `samples`: SampleCB, else BufferCB.
    ISampleGrabberCB* Replace(ISampleGrabberCB* callback, bool samples) {
        std::unique_lock lock(m_mutex);
        ISampleGrabberCB* old = std::exchange(m_callback, callback);
        m_samples = samples;
        m_views = samples ? nullptr : dynamic_cast<FrameViewSink*>(callback);
        m_heldViews = samples ? dynamic_cast<HeldFrameViewSink*>(callback) : nullptr;
        if (m_deliveringThread != std::this_thread::get_id())
            m_idle.wait(lock, [&] { return m_inProgress == 0; });
        return old;
    }

private:
    void DeliverTo(ISampleGrabberCB* callback, FrameViewSink* views, HeldFrameViewSink* heldViews,
                   bool samples, GstElement* appsink, GstSample* sample) {
        GstVideoInfo info;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (buffer == nullptr || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) ||
            GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGR)
            return;
        if (!HasConnectedSize(appsink, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info)))
            return;
        const double seconds = SampleSeconds(sample, buffer);
        // A frame larger or smaller than its caps declare is no frame of that size: it goes as
        // it is, and the analysis rejects it as it rejects any buffer of another length.
        if (!LayoutOfBuffer(buffer, info)) {
            IMediaSample* unfit = new UnfitSample(sample, buffer);
            BYTE* bytes = nullptr;
            if (samples)
                callback->SampleCB(seconds, unfit);
            else if (SUCCEEDED(unfit->GetPointer(&bytes)))
                callback->BufferCB(seconds, bytes, unfit->GetActualDataLength());
            unfit->Release();
            return;
        }
        auto mapped = std::make_unique<MappedFrame>();
        if (!mapped->Map(info, buffer)) return;
        const GstVideoFrame& frame = mapped->Frame();
        const std::size_t width = GST_VIDEO_FRAME_WIDTH(&frame);
        const std::size_t height = GST_VIDEO_FRAME_HEIGHT(&frame);
        const std::size_t rowBytes = width * 3;
        const std::size_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        auto* data = static_cast<BYTE*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        const std::size_t total = rowBytes * height;
        if (total > static_cast<std::size_t>(LONG_MAX)) return;
        if (views != nullptr || heldViews != nullptr) {
            // The mapped plane holds every row at its stride, the last one at least to its end.
            const std::optional<FrameView> view =
                FrameView::Of(data, stride * (height - 1) + rowBytes, static_cast<int>(width),
                              static_cast<int>(height), stride);
            if (!view) return;
            if (views != nullptr)
                views->FrameArrived(seconds, *view);
            else
                heldViews->FrameHeld(seconds, *view,
                                     std::make_shared<HeldGstFrame>(sample, std::move(mapped)));
            return;
        }
        // Padded rows, as GStreamer lays them out by default, are packed first.
        const auto pack = [&](BYTE* to) {
            for (std::size_t y = 0; y < height; ++y)
                std::memcpy(to + y * rowBytes, data + y * stride, rowBytes);
        };
        if (!samples) {
            BYTE* packed = data;
            if (stride != rowBytes) {
                m_scratch.resize(total);
                pack(m_scratch.data());
                packed = m_scratch.data();
            }
            callback->BufferCB(seconds, packed, static_cast<LONG>(total));
            return;
        }
        IMediaSample* held = nullptr;
        if (stride == rowBytes) {
            held = new GstMediaSample(sample, std::move(mapped), data, total);
        } else {
            std::vector<BYTE> packed(total);
            pack(packed.data());
            held = new OwnedMediaSample(std::move(packed), static_cast<LONG>(total));
        }
        callback->SampleCB(seconds, held);
        held->Release();
    }

    // A frame of another size than the connected one (a stream that renegotiates, files of mixed
    // sizes) would be analysed at the wrong geometry: it is never delivered, and the first one
    // ends the stream with an error that says so. Without a connected size the first frame's
    // holds.
    bool HasConnectedSize(GstElement* appsink, int width, int height) {
        int connectedWidth = 0, connectedHeight = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_width == 0) {
                m_width = width;
                m_height = height;
            }
            if (width == m_width && height == m_height) return true;
            if (m_sizeChangeReported) return false;
            m_sizeChangeReported = true;
            connectedWidth = m_width;
            connectedHeight = m_height;
        }
        GST_ELEMENT_ERROR(appsink, STREAM, FORMAT,
                          ("frame size changed from %dx%d to %dx%d; frames of another size are "
                           "not analysed",
                           connectedWidth, connectedHeight, width, height),
                          (nullptr));
        return false;
    }

    static double SampleSeconds(GstSample* sample, GstBuffer* buffer) {
        guint64 running = GST_CLOCK_TIME_NONE;
        const GstSegment* segment = gst_sample_get_segment(sample);
        if (segment != nullptr && GST_BUFFER_PTS_IS_VALID(buffer))
            running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
        return GST_CLOCK_TIME_IS_VALID(running) ? static_cast<double>(running) / GST_SECOND : 0.0;
    }

    std::mutex m_streamMutex;
    std::vector<BYTE> m_scratch;  // guarded by m_streamMutex

    std::mutex m_mutex;
    std::condition_variable m_idle;
    ISampleGrabberCB* m_callback = nullptr;
    bool m_samples = false;            // SampleCB, else BufferCB
    FrameViewSink* m_views = nullptr;  // the buffer callback as a taker of views, if it is one
    HeldFrameViewSink* m_heldViews = nullptr;  // the sample callback as one, if it is one
    int m_inProgress = 0;
    std::thread::id m_deliveringThread;
    int m_width = 0;  // the connected frame size; 0 until known
    int m_height = 0;
    bool m_sizeChangeReported = false;
    bool m_dropReported = false;  // streaming thread, under m_streamMutex
};

using SharedGate = std::shared_ptr<FrameGate>;

GstFlowReturn OnNewSample(GstAppSink* appsink, gpointer data) {
    GstSamplePtr sample(gst_app_sink_pull_sample(appsink));
    if (sample) (*static_cast<SharedGate*>(data))->Deliver(GST_ELEMENT(appsink), sample.get());
    return GST_FLOW_OK;
}

void DeleteGate(gpointer data) { delete static_cast<SharedGate*>(data); }

// The negotiated caps at the appsink, waiting a bounded time while the pipeline heads for
// PAUSED or PLAYING; null when nothing is (or will be) connected.
GstCapsPtr NegotiatedCaps(GstElement* appsink) {
    GstPtr<GstPad> pad = AdoptGst(gst_element_get_static_pad(appsink, "sink"));
    if (!pad || !gst_pad_is_linked(pad.get())) return nullptr;
    const auto deadline = std::chrono::steady_clock::now() + kNegotiationLimit;
    for (;;) {
        if (GstCapsPtr caps{gst_pad_get_current_caps(pad.get())}) return caps;
        GstPtr<GstElement> pipeline =
            AdoptGst(reinterpret_cast<GstElement*>(gst_object_get_parent(GST_OBJECT(appsink))));
        if (!pipeline) return nullptr;
        GstState current = GST_STATE_NULL;
        GstState pending = GST_STATE_VOID_PENDING;
        if (gst_element_get_state(pipeline.get(), &current, &pending, 0) ==
                GST_STATE_CHANGE_FAILURE ||
            (current < GST_STATE_PAUSED && pending < GST_STATE_PAUSED))
            return nullptr;  // the failure itself is on the bus, and logged there
        if (std::chrono::steady_clock::now() >= deadline) {
            LogCaptureError("no video format was negotiated within " +
                            std::to_string(kNegotiationLimit.count()) + " s");
            return nullptr;
        }
        std::this_thread::sleep_for(kNegotiationPoll);
    }
}

class GstSampleGrabber final : public ComObject<IGstFilter, ISampleGrabber> {
public:
    GstSampleGrabber() : m_appsink(SinkGst(gst_element_factory_make("appsink", nullptr))) {
        if (!m_appsink) return;
        GstCapsPtr bgr(gst_caps_from_string("video/x-raw,format=BGR"));
        // No clock sync (frames come at once), no copy of the last frame kept.
        g_object_set(m_appsink.get(), "caps", bgr.get(), "sync", FALSE, "enable-last-sample", FALSE,
                     "emit-signals", FALSE, nullptr);
        GstAppSinkCallbacks callbacks{};
        callbacks.new_sample = &OnNewSample;
        gst_app_sink_set_callbacks(GST_APP_SINK(m_appsink.get()), &callbacks,
                                   new SharedGate(m_gate), &DeleteGate);
    }
    ~GstSampleGrabber() override {
        if (ISampleGrabberCB* old = m_gate->Replace(nullptr, false)) old->Release();
    }
    bool Valid() const { return m_appsink != nullptr; }

    GstFilterRole Role() const override { return GstFilterRole::Grabber; }
    GstElement* Element() const override { return m_appsink.get(); }

    HRESULT SetOneShot(BOOL oneShot) override { return oneShot ? E_NOTIMPL : S_OK; }
    HRESULT SetBufferSamples(BOOL bufferThem) override { return bufferThem ? E_NOTIMPL : S_OK; }

    // The appsink takes BGR only; this says so to the caller.
    HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override {
        if (type == nullptr) return E_POINTER;
        if (!IsEqualGUID(type->majortype, MEDIATYPE_Video) ||
            !IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB24))
            return VFW_E_TYPE_NOT_ACCEPTED;
        return S_OK;
    }

    HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) override {
        if (type == nullptr) return E_POINTER;
        GstCapsPtr caps = NegotiatedCaps(m_appsink.get());
        GstVideoInfo info;
        if (!caps || !gst_video_info_from_caps(&info, caps.get())) return VFW_E_NOT_CONNECTED;
        const LONG width = GST_VIDEO_INFO_WIDTH(&info);
        const LONG height = GST_VIDEO_INFO_HEIGHT(&info);
        m_gate->SetConnectedSize(width, height);
        const REFERENCE_TIME perFrame =
            GST_VIDEO_INFO_FPS_N(&info) > 0
                ? static_cast<REFERENCE_TIME>(gst_util_uint64_scale_int(
                      10'000'000, GST_VIDEO_INFO_FPS_D(&info), GST_VIDEO_INFO_FPS_N(&info)))
                : 0;
        return FillRgb24MediaType(width, height, perFrame, type);
    }

    // The buffer callback (1) or the sample callback (0). Replacing or removing a callback waits
    // until its call in progress has returned.
    HRESULT SetCallback(ISampleGrabberCB* callback, LONG which) override {
        if (callback != nullptr && which != 0 && which != 1) return E_INVALIDARG;
        if (callback != nullptr) callback->AddRef();
        if (ISampleGrabberCB* old = m_gate->Replace(callback, which == 0)) old->Release();
        return S_OK;
    }

private:
    SharedGate m_gate = std::make_shared<FrameGate>();
    GstPtr<GstElement> m_appsink;
};

}  // namespace

HRESULT CreateGstSampleGrabber(REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    auto* grabber = new GstSampleGrabber();
    const HRESULT hr = grabber->Valid() ? grabber->QueryInterface(riid, ppv) : E_FAIL;
    grabber->Release();
    return hr;
}
