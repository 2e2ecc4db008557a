// The capture graph builder: RenderStream links source → (decodebin) → queue → videoconvert →
// the grabber's appsink, and brings the pipeline to PAUSED so that the format is negotiated before
// Run. User-interface thread.

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture/capture_log.h"
#include "platform/capture/com_ptr.h"
#include "platform/capture/frame_layout_gst.h"
#include "platform/capture/gst_filter.h"
#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"

namespace {

std::string NameOf(GstElement* element) {
    GCharPtr name(gst_object_get_name(GST_OBJECT(element)));
    return std::string("the source ") + (name ? name.get() : "?");
}

bool InPipeline(GstElement* element, GstElement* pipeline) {
    GstPtr<GstObject> parent = AdoptGst(gst_object_get_parent(GST_OBJECT(element)));
    return parent.get() == GST_OBJECT(pipeline);
}

// Whether the source can hand out raw video itself (asked once it is open, so that a camera
// answers with what it really has). A source that offers anything (a file or network source)
// hands out undecoded bytes.
bool OffersRawVideo(GstElement* source) {
    GstPtr<GstPad> pad = AdoptGst(gst_element_get_static_pad(source, "src"));
    if (!pad) return false;
    GstCapsPtr offered(gst_pad_query_caps(pad.get(), nullptr));
    GstCapsPtr raw(gst_caps_from_string("video/x-raw"));
    return offered && !gst_caps_is_any(offered.get()) &&
           gst_caps_can_intersect(offered.get(), raw.get());
}

// decodebin makes its pads once it knows the stream: link the video one to the queue before the
// converter.
void OnDecodedPad(GstElement*, GstPad* pad, gpointer data) {
    auto* queue = static_cast<GstElement*>(data);
    GstPtr<GstPad> sink = AdoptGst(gst_element_get_static_pad(queue, "sink"));
    if (!sink || gst_pad_is_linked(sink.get())) return;
    GstCapsPtr caps(gst_pad_get_current_caps(pad));
    if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
    GstCapsPtr raw(gst_caps_from_string("video/x-raw"));
    if (!caps || !gst_caps_can_intersect(caps.get(), raw.get())) return;  // not the video
    const GstPadLinkReturn linked = gst_pad_link(pad, sink.get());
    if (GST_PAD_LINK_FAILED(linked))
        LogCaptureError(std::string("the decoded video couldn't be linked to the converter: ") +
                        gst_pad_link_get_name(linked));
}

void UnrefQueue(gpointer data, GClosure*) { gst_object_unref(data); }

// The queue hands each frame from the thread that made it to the grabber's thread under GLib's
// own lock, which ThreadSanitizer cannot see; a release as the frame goes in and an acquire as it
// comes out say the same to it. Both probes share the counter.
struct HandOff {
    std::atomic<unsigned> passed{0};
};
using SharedHandOff = std::shared_ptr<HandOff>;

GstPadProbeReturn ReleaseFrame(GstPad*, GstPadProbeInfo*, gpointer data) {
    (*static_cast<SharedHandOff*>(data))->passed.fetch_add(1, std::memory_order_release);
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn AcquireFrame(GstPad*, GstPadProbeInfo*, gpointer data) {
    (void)(*static_cast<SharedHandOff*>(data))->passed.load(std::memory_order_acquire);
    return GST_PAD_PROBE_OK;
}

void DeleteHandOff(gpointer data) { delete static_cast<SharedHandOff*>(data); }

void MarkHandOff(GstElement* queue) {
    const auto handOff = std::make_shared<HandOff>();
    const std::pair<const char*, GstPadProbeCallback> sides[] = {{"sink", &ReleaseFrame},
                                                                 {"src", &AcquireFrame}};
    for (const auto& [name, probe] : sides)
        if (GstPtr<GstPad> pad = AdoptGst(gst_element_get_static_pad(queue, name)))
            gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM, probe,
                              new SharedHandOff(handOff), &DeleteHandOff);
}

// Elements this call put into the pipeline; taken out again when the call fails.
class AddedElements {
public:
    explicit AddedElements(GstElement* pipeline) : m_pipeline(pipeline) {}
    ~AddedElements() {
        for (GstElement* element : m_elements) {
            gst_element_set_state(element, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(m_pipeline), element);
        }
    }
    GstElement* Add(const char* factory) {
        GstElement* element = gst_element_factory_make(factory, nullptr);
        if (element == nullptr) return nullptr;
        gst_bin_add(GST_BIN(m_pipeline), element);  // the pipeline takes the floating reference
        m_elements.push_back(element);
        return element;
    }
    void Keep() { m_elements.clear(); }

private:
    GstElement* m_pipeline;
    std::vector<GstElement*> m_elements;
};

class GstCaptureGraphBuilder final : public ComObject<ICaptureGraphBuilder2> {
public:
    HRESULT SetFiltergraph(IGraphBuilder* graph) override {
        if (graph == nullptr) return E_POINTER;
        if (m_graph) return E_UNEXPECTED;
        auto own = QueryAs<IGstGraph>(graph, IID_IGstGraph);
        if (!own) return E_NOINTERFACE;
        m_graph = std::move(own);
        return S_OK;
    }

    HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                         IBaseFilter* intermediate, IBaseFilter* sink) override {
        if (!m_graph) return E_UNEXPECTED;
        if (category != nullptr && !IsEqualGUID(*category, PIN_CATEGORY_CAPTURE))
            return E_INVALIDARG;
        if (type != nullptr && !IsEqualGUID(*type, MEDIATYPE_Video)) return E_INVALIDARG;
        auto sourceFilter = QueryAs<IGstFilter>(source, IID_IGstFilter);
        auto grabberFilter = QueryAs<IGstFilter>(intermediate, IID_IGstFilter);
        auto sinkFilter = QueryAs<IGstFilter>(sink, IID_IGstFilter);
        if (!sourceFilter || sourceFilter->Role() != GstFilterRole::Source) return E_INVALIDARG;
        // Frames reach the program only through a grabber.
        if (!grabberFilter || grabberFilter->Role() != GstFilterRole::Grabber) return E_NOTIMPL;
        if (sink != nullptr && (!sinkFilter || sinkFilter->Role() != GstFilterRole::Renderer))
            return E_INVALIDARG;

        GstElement* pipeline = m_graph->Pipeline();
        GstElement* sourceElement = sourceFilter->Element();
        GstElement* appsink = grabberFilter->Element();
        if (!InPipeline(sourceElement, pipeline) || !InPipeline(appsink, pipeline))
            return VFW_E_NOT_IN_GRAPH;
        GstPtr<GstPad> grabberPad = AdoptGst(gst_element_get_static_pad(appsink, "sink"));
        if (gst_pad_is_linked(grabberPad.get())) return VFW_E_ALREADY_CONNECTED;

        AddedElements added(pipeline);
        GstElement* convert = added.Add("videoconvert");
        if (convert == nullptr) {
            LogCaptureError("the element videoconvert couldn't be made");
            return E_FAIL;
        }
        // Recordings often hold tight 24-bit rows; the converter maps by the caps' stride.
        if (GstPtr<GstPad> convertSink = AdoptGst(gst_element_get_static_pad(convert, "sink")))
            AddTightRowsProbe(convertSink.get());
        if (gst_element_set_state(sourceElement, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
            gst_element_set_state(sourceElement, GST_STATE_NULL);
            LogCaptureError(NameOf(sourceElement) + " couldn't be opened");
            return VFW_E_CANNOT_CONNECT;
        }
        // The queue gives the converter and the grabber's callback, and so the analysis, a
        // streaming thread of their own: decoding the next frame overlaps the conversion and the
        // analysis of this one, which reads the converted frame while it is still in this core's
        // cache. (Converted on the decoder's thread, a frame was read cold on another core, and
        // the decoder's thread had both jobs.) Two frames at most wait in it, whatever their
        // size; a full queue holds the source back, as the callback itself did before.
        GstElement* queue = added.Add("queue");
        if (queue == nullptr) {
            LogCaptureError("the element queue couldn't be made");
            return E_FAIL;
        }
        g_object_set(queue, "max-size-buffers", 2u, "max-size-bytes", 0u, "max-size-time",
                     guint64{0}, nullptr);
        MarkHandOff(queue);
        bool linked = false;
        if (OffersRawVideo(sourceElement)) {
            linked = gst_element_link(sourceElement, queue);
        } else if (GstElement* decode = added.Add("decodebin")) {
            g_signal_connect_data(decode, "pad-added", G_CALLBACK(&OnDecodedPad),
                                  gst_object_ref(queue), &UnrefQueue, GConnectFlags(0));
            linked = gst_element_link(sourceElement, decode);
        }
        if (!linked)
            LogCaptureError(NameOf(sourceElement) + " couldn't be linked to the converter");
        if (linked && !gst_element_link_many(queue, convert, appsink, nullptr)) {
            LogCaptureError("the converter couldn't be linked to the grabber");
            linked = false;
        }
        if (!linked ||
            gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
            if (linked) LogCaptureError("the capture pipeline couldn't be paused");
            gst_element_set_state(pipeline, GST_STATE_NULL);
            return VFW_E_CANNOT_CONNECT;
        }
        added.Keep();
        m_graph->SetGrabberQueue(queue);
        return S_OK;
    }

private:
    ComPtr<IGstGraph> m_graph;
};

}  // namespace

HRESULT CreateGstCaptureGraphBuilder(REFIID riid, void** ppv) {
    return CreateAndQuery<GstCaptureGraphBuilder>(riid, ppv);
}
