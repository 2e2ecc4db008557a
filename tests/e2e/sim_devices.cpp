/*
 * Turns SimDevice descriptions into GStreamer elements and reads back the list of impacts a sensor
 * wrote. SetSimDevices hands the scripted provider one entry per device, each with a factory that
 * runs CreateSimElement when an element is asked for. That builds a bin of source and caps filter,
 * and the buffer probes on the filter's output pad count frames or make the stream fail. The
 * probes run on the streaming thread, so what they share with the test is atomic or locked.
 */
#include "tests/e2e/sim_devices.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"
#include "tests/support/scripted_device_provider.h"

namespace {

GstPadProbeReturn SeeFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* probe = static_cast<FrameProbe*>(data);
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
        probe->lastPtsNs.store(GST_BUFFER_PTS(buffer));
        probe->lastFrame.store(GST_BUFFER_OFFSET(buffer));
        // Counted after the two stores above, so a reader who sees the new count finds this
        // frame's time and index or later ones. The list below grows last and may briefly be one
        // entry short of the count.
        probe->frames.fetch_add(1);
        std::lock_guard lock(probe->guard);
        probe->ptsNs.push_back(GST_BUFFER_PTS(buffer));
    }
    return GST_PAD_PROBE_OK;
}

// A camera busy in another program opens and tells its formats, but its stream fails as it
// starts: the first frame never comes, an error does.
GstPadProbeReturn FailFirstFrame(GstPad* pad, GstPadProbeInfo*, gpointer) {
    static std::mutex guard;
    std::lock_guard lock(guard);
    if (GstPtr<GstElement> element = AdoptGst(gst_pad_get_parent_element(pad))) {
        // The mark sits on the pad's parent, the caps filter, so the error is posted once per
        // created element, and a newly created one fails again. Only its being non-null matters.
        if (!g_object_get_data(G_OBJECT(element.get()), "quorvel-failed")) {
            g_object_set_data(G_OBJECT(element.get()), "quorvel-failed", element.get());
            GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_BUSY,
                                                "the device is busy");
            gst_element_post_message(element.get(),
                                     gst_message_new_error(GST_OBJECT(element.get()), error,
                                                           "failing as the stream starts"));
            g_error_free(error);
        }
    }
    // Every buffer is dropped, not just the first, so nothing gets downstream even if the source
    // keeps pushing after the error.
    return GST_PAD_PROBE_DROP;
}

GstElement* CreateSimElement(const SimDevice& d, const gchar* name) {
    GstElement* source = nullptr;
    GstCapsPtr caps;
    if (d.unopenable) {
        // A video device node that isn't there fails as the camera opens (NULL to READY).
        GstElement* camera = gst_element_factory_make("v4l2src", name);
        if (camera != nullptr)
            g_object_set(camera, "device", "/nonexistent/quorvel-test-camera", nullptr);
        // Returned bare, without the bin, so the probe and failsAsItStarts have no effect on such
        // a device.
        return camera;
    }
    if (d.bayerOnly) {
        source = gst_element_factory_make("videotestsrc", nullptr);
        g_object_set(source, "is-live", TRUE, nullptr);
        caps.reset(gst_caps_new_simple("video/x-bayer", "format", G_TYPE_STRING, "bggr", "width",
                                       G_TYPE_INT, d.width, "height", G_TYPE_INT, d.height,
                                       "framerate", GST_TYPE_FRACTION, d.fps, 1, nullptr));
    } else {
        source = gst_element_factory_make("quorvelsimsrc", nullptr);
        if (source == nullptr) return nullptr;
        g_object_set(source, "activity", d.activity, "min-separation", d.minSeparation, "seed",
                     static_cast<guint64>(d.seed), "hot-pixels", d.hotPixels, "fail-after",
                     static_cast<guint64>(d.failAfter), "is-live", d.live ? TRUE : FALSE, "width",
                     d.width, "height", d.height, nullptr);
        if (!d.truthLocation.empty())
            g_object_set(source, "truth-location", d.truthLocation.c_str(), nullptr);
        // No pixel format is named, so it stays open to negotiation; only size and rate are fixed.
        caps.reset(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, d.width, "height",
                                       G_TYPE_INT, d.height, "framerate", GST_TYPE_FRACTION, d.fps,
                                       1, nullptr));
    }
    GstElement* bin = gst_bin_new(name);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    g_object_set(filter, "caps", caps.get(), nullptr);
    gst_bin_add_many(GST_BIN(bin), source, filter, nullptr);
    gst_element_link(source, filter);
    GstPtr<GstPad> src = AdoptGst(gst_element_get_static_pad(filter, "src"));
    if (d.probe != nullptr)
        gst_pad_add_probe(src.get(), GST_PAD_PROBE_TYPE_BUFFER, &SeeFrame, d.probe, nullptr);
    if (d.failsAsItStarts)
        gst_pad_add_probe(src.get(), GST_PAD_PROBE_TYPE_BUFFER, &FailFirstFrame, nullptr, nullptr);
    // A bin has no pads of its own; the ghost pad exposes the filter's output so that the bin
    // links like a single source.
    gst_element_add_pad(bin, gst_ghost_pad_new("src", src.get()));
    return bin;
}

}  // namespace

void RegisterSimDeviceProvider() { RegisterScriptedDeviceProvider(); }

void SetSimDevices(std::vector<SimDevice> devices) {
    std::vector<ScriptedDevice> scripted;
    // The lambda keeps its own copy of d, because the vector is gone when the factory runs. The
    // probe pointer is copied too, but not the FrameProbe behind it.
    for (SimDevice& d : devices)
        scripted.push_back({d.name, d.bayerOnly ? "video/x-bayer" : "video/x-raw",
                            [d](const char* name) { return CreateSimElement(d, name); }});
    SetScriptedDevices(std::move(scripted));
}

std::vector<TruthImpact> ReadTruth(const std::string& path) {
    std::vector<TruthImpact> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TruthImpact row{};
        char comma = 0;
        // A row cut off within its first four fields is skipped. A file that can't be opened gives
        // an empty result.
        if (!(fields >> row.frame >> comma >> row.time >> comma >> row.x >> comma >> row.y))
            continue;
        std::string rest;
        if (std::getline(fields, rest)) {
            // ",shape,pixels"
            const std::size_t last = rest.rfind(',');
            // For ",spot,5" the last comma is at 5, so the shape is the 4 characters from 1,
            // "spot", and pixels is 5. With only the leading comma, last is 0 and both keep their
            // defaults.
            if (last != std::string::npos && last > 0) {
                row.shape = rest.substr(1, last - 1);
                row.pixels = std::atoi(rest.c_str() + last + 1);
            }
        }
        rows.push_back(row);
    }
    return rows;
}
