#include "tests/e2e/sim_devices.h"

#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"

namespace {

std::mutex g_mutex;
std::vector<SimDevice> g_devices;  // guarded by g_mutex

struct SimTestDevice {
    GstDevice parent;
    SimDevice* config;
};
struct SimTestDeviceClass {
    GstDeviceClass parent_class;
};
struct SimTestProvider {
    GstDeviceProvider parent;
};
struct SimTestProviderClass {
    GstDeviceProviderClass parent_class;
};

G_DEFINE_TYPE(SimTestDevice, sim_test_device, GST_TYPE_DEVICE)
G_DEFINE_TYPE(SimTestProvider, sim_test_provider, GST_TYPE_DEVICE_PROVIDER)

GstPadProbeReturn SeeFrame(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* probe = static_cast<FrameProbe*>(data);
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) {
        probe->lastPtsNs.store(GST_BUFFER_PTS(buffer));
        probe->lastFrame.store(GST_BUFFER_OFFSET(buffer));
        probe->frames.fetch_add(1);
    }
    return GST_PAD_PROBE_OK;
}

GstElement* CreateSimElement(GstDevice* device, const gchar* name) {
    const SimDevice& d = *reinterpret_cast<SimTestDevice*>(device)->config;
    GstElement* bin = gst_bin_new(name);
    GstElement* source = nullptr;
    GstCapsPtr caps;
    if (d.bayerOnly) {
        source = gst_element_factory_make("videotestsrc", nullptr);
        g_object_set(source, "is-live", TRUE, nullptr);
        caps.reset(gst_caps_new_simple("video/x-bayer", "format", G_TYPE_STRING, "bggr", "width",
                                       G_TYPE_INT, d.width, "height", G_TYPE_INT, d.height,
                                       "framerate", GST_TYPE_FRACTION, d.fps, 1, nullptr));
    } else {
        source = gst_element_factory_make("quorvelsimsrc", nullptr);
        if (source == nullptr) {
            gst_object_unref(bin);
            return nullptr;
        }
        g_object_set(source, "activity", d.activity, "min-separation", d.minSeparation, "seed",
                     static_cast<guint64>(d.seed), "hot-pixels", d.hotPixels, "fail-after",
                     static_cast<guint64>(d.failAfter), "is-live", d.live ? TRUE : FALSE, "width",
                     d.width, "height", d.height, nullptr);
        if (!d.truthLocation.empty())
            g_object_set(source, "truth-location", d.truthLocation.c_str(), nullptr);
        caps.reset(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, d.width, "height",
                                       G_TYPE_INT, d.height, "framerate", GST_TYPE_FRACTION, d.fps,
                                       1, nullptr));
    }
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    g_object_set(filter, "caps", caps.get(), nullptr);
    gst_bin_add_many(GST_BIN(bin), source, filter, nullptr);
    gst_element_link(source, filter);
    GstPtr<GstPad> src = AdoptGst(gst_element_get_static_pad(filter, "src"));
    if (d.probe != nullptr)
        gst_pad_add_probe(src.get(), GST_PAD_PROBE_TYPE_BUFFER, &SeeFrame, d.probe, nullptr);
    gst_element_add_pad(bin, gst_ghost_pad_new("src", src.get()));
    return bin;
}

void FinalizeSimDevice(GObject* object) {
    delete reinterpret_cast<SimTestDevice*>(object)->config;
    G_OBJECT_CLASS(sim_test_device_parent_class)->finalize(object);
}

void sim_test_device_class_init(SimTestDeviceClass* klass) {
    GST_DEVICE_CLASS(klass)->create_element = &CreateSimElement;
    G_OBJECT_CLASS(klass)->finalize = &FinalizeSimDevice;
}
void sim_test_device_init(SimTestDevice* device) { device->config = nullptr; }

GList* ProbeSimDevices(GstDeviceProvider*) {
    std::lock_guard lock(g_mutex);
    GList* devices = nullptr;
    for (const SimDevice& d : g_devices) {
        GstCapsPtr caps(gst_caps_from_string(d.bayerOnly ? "video/x-bayer" : "video/x-raw"));
        auto* device = static_cast<SimTestDevice*>(
            g_object_new(sim_test_device_get_type(), "display-name", d.name.c_str(), "device-class",
                         "Video/Source", "caps", caps.get(), nullptr));
        device->config = new SimDevice(d);
        devices = g_list_append(devices, gst_object_ref_sink(device));
    }
    return devices;
}

void sim_test_provider_class_init(SimTestProviderClass* klass) {
    GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->probe = &ProbeSimDevices;
    gst_device_provider_class_set_static_metadata(provider, "Quorvel test sensors", "Video/Source",
                                                  "Simulated sensors set up by the test",
                                                  "Quorvel");
}
void sim_test_provider_init(SimTestProvider*) {}

gboolean InitPlugin(GstPlugin* plugin) {
    return gst_device_provider_register(plugin, "quorveltestsensors", GST_RANK_PRIMARY,
                                        sim_test_provider_get_type());
}

}  // namespace

void RegisterSimDeviceProvider() {
    static const bool registered = gst_plugin_register_static(
        GST_VERSION_MAJOR, GST_VERSION_MINOR, "quorveltestsensors", "Simulated test sensors",
        &InitPlugin, "1.0", "LGPL", "quorvel", "quorvel", "quorvel");
    (void)registered;
}

void SetSimDevices(std::vector<SimDevice> devices) {
    std::lock_guard lock(g_mutex);
    g_devices = std::move(devices);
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
        if (fields >> row.frame >> comma >> row.time >> comma >> row.x >> comma >> row.y)
            rows.push_back(row);
    }
    return rows;
}
