// The filter graph over a GstPipeline, with its media control (Run → PLAYING, StopWhenReady →
// NULL) and its stream state (end of stream, first error). User-interface thread; the bus handler
// runs on whichever thread posts.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/capture_log.h"
#include "platform/capture/com_ptr.h"
#include "platform/capture/gst_filter.h"
#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"

namespace {

// What the bus handler saw: the pipeline's end of stream and the first error. Shared with the
// handler, which may outlive the graph for a moment on a streaming thread.
class StreamEndRecord {
public:
    void Note(GstMessage* message, GstElement* pipeline) {
        std::lock_guard lock(m_mutex);
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS &&
            GST_MESSAGE_SRC(message) == reinterpret_cast<GstObject*>(pipeline)) {
            if (m_state == GraphStreamState::Running) m_state = GraphStreamState::EndOfStream;
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR &&
                   m_state != GraphStreamState::Error) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            m_error = error != nullptr && error->message != nullptr ? error->message : "error";
            g_clear_error(&error);
            m_state = GraphStreamState::Error;
        } else {
            return;
        }
        if (m_state != GraphStreamState::Running && m_listener) m_listener();
    }
    void SetListener(std::function<void()> listener) {
        std::lock_guard lock(m_mutex);
        m_listener = std::move(listener);
        if (m_state != GraphStreamState::Running && m_listener) m_listener();
    }
    GraphStreamState State(std::string* error) const {
        std::lock_guard lock(m_mutex);
        if (error != nullptr) *error = m_state == GraphStreamState::Error ? m_error : "";
        return m_state;
    }

private:
    mutable std::mutex m_mutex;
    GraphStreamState m_state = GraphStreamState::Running;
    std::string m_error;
    std::function<void()> m_listener;
};

// The handler's data. The bus hands it to the streaming threads under GLib's own lock, which
// ThreadSanitizer cannot see; the release store and the handler's acquire load say the same to it.
struct BusWatch {
    BusWatch(std::shared_ptr<StreamEndRecord> owned, GstElement* element)
        : owner(std::move(owned)), pipeline(element) {
        record.store(owner.get(), std::memory_order_release);
    }
    ~BusWatch() {
        if (GstElement* q = queue.load(std::memory_order_acquire)) gst_object_unref(q);
    }
    std::shared_ptr<StreamEndRecord> owner;
    GstElement* pipeline;  // compared with, never dereferenced
    std::atomic<StreamEndRecord*> record{nullptr};
    std::atomic<GstElement*> queue{nullptr};  // owns a reference
};

// The idle probe's side of LetQueuedFramesThrough; lives until the probe is gone.
struct IdleWait {
    std::mutex mutex;
    std::condition_variable idle;
    bool reached = false;
};

// The probe's data. It reaches the streaming thread under GLib's own lock, which ThreadSanitizer
// cannot see; the release store and NoteIdle's acquire load say the same to it.
struct IdleProbe {
    explicit IdleProbe(std::shared_ptr<IdleWait> owned) : owner(std::move(owned)) {
        wait.store(owner.get(), std::memory_order_release);
    }
    std::shared_ptr<IdleWait> owner;
    std::atomic<IdleWait*> wait{nullptr};
};

GstPadProbeReturn NoteIdle(GstPad*, GstPadProbeInfo*, gpointer data) {
    auto& wait = *static_cast<IdleProbe*>(data)->wait.load(std::memory_order_acquire);
    std::lock_guard lock(wait.mutex);
    wait.reached = true;
    wait.idle.notify_all();
    return GST_PAD_PROBE_REMOVE;
}

void DeleteIdleWait(gpointer data) { delete static_cast<IdleProbe*>(data); }

// On the thread of the element that failed, upstream of the queue: waits, for 2 s at most,
// until the queue is empty and its last frame has left the grabber (the queue's output pad is
// idle), so that the frames made before the failure are analysed before it is told.
void LetQueuedFramesThrough(GstElement* queue) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        guint level = 0;
        g_object_get(queue, "current-level-buffers", &level, nullptr);
        if (level == 0) break;
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    GstPtr<GstPad> pad = AdoptGst(gst_element_get_static_pad(queue, "src"));
    if (!pad) return;
    auto wait = std::make_shared<IdleWait>();
    const gulong probe = gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_IDLE, &NoteIdle,
                                           new IdleProbe(wait), &DeleteIdleWait);
    std::unique_lock lock(wait->mutex);
    if (!wait->idle.wait_until(lock, deadline, [&] { return wait->reached; }) && probe != 0) {
        lock.unlock();
        gst_pad_remove_probe(pad.get(), probe);
    }
}

// Whether `element` lies upstream of the queue: neither the queue nor what follows it (the
// grabber), nor the pipeline.
bool UpstreamOf(GstElement* queue, GstObject* element, GstElement* pipeline) {
    if (element == GST_OBJECT(queue) || element == GST_OBJECT(pipeline) || !GST_IS_ELEMENT(element))
        return false;
    GstPtr<GstPad> out = AdoptGst(gst_element_get_static_pad(queue, "src"));
    GstPtr<GstPad> peer = out ? AdoptGst(gst_pad_get_peer(out.get())) : GstPtr<GstPad>();
    GstPtr<GstObject> next = peer ? AdoptGst(gst_pad_get_parent(GST_OBJECT(peer.get()))) : nullptr;
    return element != next.get();
}

// Errors and warnings of any element, with the element's name, the text and GStreamer's detail.
void LogProblem(GstMessage* message) {
    const bool error = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
    if (!error && GST_MESSAGE_TYPE(message) != GST_MESSAGE_WARNING) return;
    GError* problem = nullptr;
    gchar* detail = nullptr;
    if (error)
        gst_message_parse_error(message, &problem, &detail);
    else
        gst_message_parse_warning(message, &problem, &detail);
    const GCharPtr owned(detail);
    std::string line =
        GST_MESSAGE_SRC_NAME(message) != nullptr ? GST_MESSAGE_SRC_NAME(message) : "?";
    line += ": ";
    line +=
        problem != nullptr && problem->message != nullptr ? problem->message : "no reason given";
    if (detail != nullptr) line += std::string(" (") + detail + ")";
    std::replace(line.begin(), line.end(), '\n', ' ');  // one line, whatever GStreamer wrote
    g_clear_error(&problem);
    if (error)
        LogCaptureError(line);
    else
        LogCaptureWarning(line);
}

// No main loop drains this bus, so every message is dropped as it is posted, after logging errors
// and warnings and noting the end of stream and errors. An error (a device gone or failing) stops
// the frames; the stop still works. A handler that drops a message owns it and gives it back.
GstBusSyncReply NoteAndDrop(GstBus*, GstMessage* message, gpointer data) {
    auto* watch = static_cast<BusWatch*>(data);
    LogProblem(message);
    // First the record: its acquire makes the watch's construction visible.
    StreamEndRecord* record = watch->record.load(std::memory_order_acquire);
    GstElement* queue = watch->queue.load(std::memory_order_acquire);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR && queue != nullptr &&
        UpstreamOf(queue, GST_MESSAGE_SRC(message), watch->pipeline))
        LetQueuedFramesThrough(queue);
    if (record != nullptr) record->Note(message, watch->pipeline);
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void DeleteWatch(gpointer data) { delete static_cast<BusWatch*>(data); }

class GstFilterGraph final
    : public ComObject<IGraphBuilder, IMediaControl, IGstGraph, IGraphStreamEnd> {
public:
    GstFilterGraph() : m_pipeline(SinkGst(gst_pipeline_new(nullptr))) {
        GstPtr<GstBus> bus = AdoptGst(gst_element_get_bus(m_pipeline.get()));
        m_watch = new BusWatch(m_record, m_pipeline.get());
        gst_bus_set_sync_handler(bus.get(), &NoteAndDrop, m_watch, &DeleteWatch);
    }
    ~GstFilterGraph() override {
        // Waits for a frame in progress; the filters go after the pipeline has let go of them.
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
        m_pipeline.reset();
        m_filters.clear();
    }

    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR) override {
        if (filter == nullptr) return E_POINTER;
        auto own = QueryAs<IGstFilter>(filter, IID_IGstFilter);
        if (!own) return E_INVALIDARG;
        for (const auto& added : m_filters)
            if (added.Get() == own.Get()) return E_INVALIDARG;
        // A URI source joins a graph once Load has made its element.
        if (own->Role() == GstFilterRole::Source && own->Element() == nullptr) return E_UNEXPECTED;
        if (GstElement* element = own->Element()) {
            if (AdoptGst(gst_object_get_parent(GST_OBJECT(element)))) return E_FAIL;  // elsewhere
            if (!gst_bin_add(GST_BIN(m_pipeline.get()), element)) return E_FAIL;
        }
        m_filters.push_back(std::move(own));
        return S_OK;
    }

    HRESULT Run() override {
        return gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) ==
                       GST_STATE_CHANGE_FAILURE
                   ? E_FAIL
                   : S_OK;
    }

    // Blocks until a BufferCB in progress has returned; no frame is delivered afterwards.
    HRESULT StopWhenReady() override {
        return gst_element_set_state(m_pipeline.get(), GST_STATE_NULL) == GST_STATE_CHANGE_FAILURE
                   ? E_FAIL
                   : S_OK;
    }

    GstElement* Pipeline() const override { return m_pipeline.get(); }
    void SetGrabberQueue(GstElement* queue) override {
        if (queue == nullptr) return;
        gst_object_ref(queue);
        if (GstElement* old = m_watch->queue.exchange(queue, std::memory_order_acq_rel))
            gst_object_unref(old);
    }

    GraphStreamState StreamState(std::string* error) const override {
        return m_record->State(error);
    }
    void SetStateListener(std::function<void()> listener) override {
        m_record->SetListener(std::move(listener));
    }
    double DeclaredSeconds() const override {
        gint64 duration = -1;
        if (!gst_element_query_duration(m_pipeline.get(), GST_FORMAT_TIME, &duration) ||
            duration <= 0)
            return 0.0;
        return static_cast<double>(duration) / GST_SECOND;
    }

private:
    std::shared_ptr<StreamEndRecord> m_record = std::make_shared<StreamEndRecord>();
    GstPtr<GstElement> m_pipeline;
    BusWatch* m_watch = nullptr;  // owned by the bus, which outlives the graph's use of it
    std::vector<ComPtr<IGstFilter>> m_filters;
};

}  // namespace

HRESULT CreateGstFilterGraph(REFIID riid, void** ppv) {
    return CreateAndQuery<GstFilterGraph>(riid, ppv);
}
