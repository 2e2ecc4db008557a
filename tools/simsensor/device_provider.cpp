#include "device_provider.h"

#include <string>

namespace {

struct SensorModel {
    int width, height;
    double activity;
    int fps;                 // 0: whatever downstream negotiates (30 where it leaves the choice)
    bool rateName;           // the frame rate is part of the display name
    bool realistic = false;  // what a real covered phone or webcam sensor shows
};

// The sensors with a fixed rate serve programs that ask for no frame rate, such as a soak run at
// a known load; the large ones show whether a program keeps up with 1080p60 and 4K.
constexpr SensorModel kSensors[] = {{640, 480, 5.0, 0, false},     {1280, 720, 10.0, 0, false},
                                    {640, 480, 5.0, 60, true},     {1920, 1080, 20.0, 60, true},
                                    {3840, 2160, 40.0, 30, false}, {640, 480, 5.0, 0, false, true}};

}  // namespace

// One simulated sensor as the device list shows it.
struct QuorvelSimDevice {
    GstDevice parent;
    int width, height;
    double activity;
    int fps;
    bool realistic;
};

struct QuorvelSimDeviceClass {
    GstDeviceClass parent_class;
};

G_DEFINE_TYPE(QuorvelSimDevice, quorvel_sim_device, GST_TYPE_DEVICE)

namespace {

// A sensor with a fixed frame rate is the element behind a caps filter, in a bin with its pad.
GstElement* createElement(GstDevice* device, const gchar* name) {
    auto* d = reinterpret_cast<QuorvelSimDevice*>(device);
    GstElement* src = gst_element_factory_make("quorvelsimsrc", d->fps > 0 ? nullptr : name);
    if (!src) return nullptr;
    g_object_set(src, "width", d->width, "height", d->height, "activity", d->activity, nullptr);
    if (d->realistic) g_object_set(src, "realistic", TRUE, nullptr);
    if (d->fps <= 0) return src;
    GstElement* bin = gst_bin_new(name);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    g_autoptr(GstCaps) caps =
        gst_caps_new_simple("video/x-raw", "framerate", GST_TYPE_FRACTION, d->fps, 1, nullptr);
    g_object_set(filter, "caps", caps, nullptr);
    gst_bin_add_many(GST_BIN(bin), src, filter, nullptr);
    gst_element_link(src, filter);
    g_autoptr(GstPad) pad = gst_element_get_static_pad(filter, "src");
    gst_element_add_pad(bin, gst_ghost_pad_new("src", pad));
    return bin;
}

gboolean reconfigureElement(GstDevice* device, GstElement* element) {
    auto* d = reinterpret_cast<QuorvelSimDevice*>(device);
    if (g_strcmp0(GST_OBJECT_NAME(gst_element_get_factory(element)), "quorvelsimsrc") != 0) {
        return FALSE;
    }
    g_object_set(element, "width", d->width, "height", d->height, "activity", d->activity, nullptr);
    if (d->realistic) g_object_set(element, "realistic", TRUE, nullptr);
    return TRUE;
}

GstDevice* newDevice(const SensorModel& m) {
    const std::string size = std::to_string(m.width) + "x" + std::to_string(m.height);
    const std::string rate = m.rateName ? " " + std::to_string(m.fps) + " fps" : "";
    // "faint" before the size, so that the names of the others stay no part of it and the list,
    // sorted by name, keeps their places.
    const std::string name =
        std::string("Quorvel simulated sensor ") + (m.realistic ? "faint " : "") + size + rate;
    g_autoptr(GstCaps) caps = gst_caps_from_string(
        "video/x-raw, format = (string) { BGR, RGB, BGRx, RGBx, xRGB, xBGR, GRAY8, I420, YUY2 }, "
        "framerate = (fraction) [ 1/1, 1000/1 ]");
    gst_caps_set_simple(caps, "width", G_TYPE_INT, m.width, "height", G_TYPE_INT, m.height,
                        nullptr);
    if (m.fps > 0) gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, m.fps, 1, nullptr);
    const std::string path = "quorvelsim:" + size + (m.fps > 0 ? "@" + std::to_string(m.fps) : "") +
                             (m.realistic ? ":faint" : "");
    g_autoptr(GstStructure) props = gst_structure_new(
        "quorvelsim-device", "device.api", G_TYPE_STRING, "quorvelsim", "device.path",
        G_TYPE_STRING, path.c_str(), "activity", G_TYPE_DOUBLE, m.activity, nullptr);
    auto* d = static_cast<QuorvelSimDevice*>(
        g_object_new(quorvel_sim_device_get_type(), "display-name", name.c_str(), "device-class",
                     "Video/Source", "caps", caps, "properties", props, nullptr));
    d->width = m.width;
    d->height = m.height;
    d->activity = m.activity;
    d->fps = m.fps;
    d->realistic = m.realistic;
    return GST_DEVICE(d);
}

}  // namespace

static void quorvel_sim_device_class_init(QuorvelSimDeviceClass* klass) {
    GST_DEVICE_CLASS(klass)->create_element = createElement;
    GST_DEVICE_CLASS(klass)->reconfigure_element = reconfigureElement;
}

static void quorvel_sim_device_init(QuorvelSimDevice*) {}

struct QuorvelSimDeviceProvider {
    GstDeviceProvider parent;
};

struct QuorvelSimDeviceProviderClass {
    GstDeviceProviderClass parent_class;
};

G_DEFINE_TYPE(QuorvelSimDeviceProvider, quorvel_sim_device_provider, GST_TYPE_DEVICE_PROVIDER)

namespace {

// The sensors never come or go, so probing is all there is; without a start function the
// monitor lists what probe returns.
GList* probe(GstDeviceProvider*) {
    GList* devices = nullptr;
    for (const SensorModel& m : kSensors) {
        devices = g_list_append(devices, gst_object_ref_sink(newDevice(m)));
    }
    return devices;
}

}  // namespace

static void quorvel_sim_device_provider_class_init(QuorvelSimDeviceProviderClass* klass) {
    GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->probe = probe;
    gst_device_provider_class_set_static_metadata(provider, "Quorvel simulated sensors",
                                                  "Source/Video",
                                                  "Lists simulated radiation sensors", "Quorvel");
}

static void quorvel_sim_device_provider_init(QuorvelSimDeviceProvider*) {}
