// The filter graph over a GstPipeline, with its media control (Run → PLAYING, StopWhenReady →
// NULL). User-interface thread; the bus handler runs on whichever thread posts.

#include <vector>

#include "platform/capture/com_ptr.h"
#include "platform/capture/gst_filter.h"
#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"

namespace {

// No main loop drains this bus, so every message is dropped as it is posted. An error (a device
// gone or failing) needs no answer: its frames just stop, and the stop still works. A sync
// handler that drops a message owns it and must give it back.
GstBusSyncReply DropBusMessage(GstBus*, GstMessage* message, gpointer) {
    gst_message_unref(message);
    return GST_BUS_DROP;
}

class GstFilterGraph final : public ComObject<IGraphBuilder, IMediaControl, IGstGraph> {
public:
    GstFilterGraph() : m_pipeline(SinkGst(gst_pipeline_new(nullptr))) {
        GstPtr<GstBus> bus = AdoptGst(gst_element_get_bus(m_pipeline.get()));
        gst_bus_set_sync_handler(bus.get(), &DropBusMessage, nullptr, nullptr);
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

private:
    GstPtr<GstElement> m_pipeline;
    std::vector<ComPtr<IGstFilter>> m_filters;
};

}  // namespace

HRESULT CreateGstFilterGraph(REFIID riid, void** ppv) {
    return CreateAndQuery<GstFilterGraph>(riid, ppv);
}
