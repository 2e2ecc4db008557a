/*
 * Feeds GStreamer's device enumeration from a list that a test can replace at any time.
 * Registration adds a static plugin whose init function registers the provider type; GStreamer
 * then calls Probe, which builds one device object per list entry. Each device carries its own
 * copy of its entry, and CreateElement later calls the factory in that copy. The mutex guards only
 * the shared list, so factories run without it.
 */
#include "tests/support/scripted_device_provider.h"

#include <mutex>

#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"

namespace {

std::mutex g_mutex;
std::vector<ScriptedDevice> g_devices;  // guarded by g_mutex

struct ScriptedGstDevice {
    GstDevice parent;
    ScriptedDevice* script;  // owned, a copy of the list's entry
};
struct ScriptedGstDeviceClass {
    GstDeviceClass parent_class;
};
struct ScriptedGstProvider {
    GstDeviceProvider parent;
};
struct ScriptedGstProviderClass {
    GstDeviceProviderClass parent_class;
};

// The macros generate the get_type functions and parent class pointers used below, and expect
// class_init and init functions with exactly these name prefixes.
G_DEFINE_TYPE(ScriptedGstDevice, scripted_gst_device, GST_TYPE_DEVICE)
G_DEFINE_TYPE(ScriptedGstProvider, scripted_gst_provider, GST_TYPE_DEVICE_PROVIDER)

GstElement* CreateElement(GstDevice* device, const gchar* name) {
    const ScriptedDevice& script = *reinterpret_cast<ScriptedGstDevice*>(device)->script;
    return script.makeElement ? script.makeElement(name) : nullptr;
}

// Frees the copy, then hands on to the parent class, which must still release what GstDevice
// itself holds.
void FinalizeDevice(GObject* object) {
    delete reinterpret_cast<ScriptedGstDevice*>(object)->script;
    G_OBJECT_CLASS(scripted_gst_device_parent_class)->finalize(object);
}

void scripted_gst_device_class_init(ScriptedGstDeviceClass* klass) {
    GST_DEVICE_CLASS(klass)->create_element = &CreateElement;
    G_OBJECT_CLASS(klass)->finalize = &FinalizeDevice;
}
// Null until Probe attaches a copy, so finalizing a device before that deletes nothing.
void scripted_gst_device_init(ScriptedGstDevice* device) { device->script = nullptr; }

GList* Probe(GstDeviceProvider*) {
    std::lock_guard lock(g_mutex);
    GList* devices = nullptr;
    for (const ScriptedDevice& d : g_devices) {
        GstCapsPtr caps(gst_caps_from_string(d.caps.c_str()));
        auto* device = static_cast<ScriptedGstDevice*>(
            g_object_new(scripted_gst_device_get_type(), "display-name", d.name.c_str(),
                         "device-class", "Video/Source", "caps", caps.get(), nullptr));
        // A copy, so replacing the list later neither changes nor invalidates devices already
        // handed out.
        device->script = new ScriptedDevice(d);
        // New devices start with a floating reference; sinking it gives the returned list a real
        // one.
        devices = g_list_append(devices, gst_object_ref_sink(device));
    }
    return devices;
}

void scripted_gst_provider_class_init(ScriptedGstProviderClass* klass) {
    GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->probe = &Probe;
    gst_device_provider_class_set_static_metadata(provider, "Quorvel test devices", "Video/Source",
                                                  "Devices set up by the test", "Quorvel");
}
void scripted_gst_provider_init(ScriptedGstProvider*) {}

gboolean InitPlugin(GstPlugin* plugin) {
    return gst_device_provider_register(plugin, "quorveltestdevices", GST_RANK_PRIMARY,
                                        scripted_gst_provider_get_type());
}

}  // namespace

void RegisterScriptedDeviceProvider() {
    // The static's initialiser runs once even if threads race here, and a failed registration is
    // not retried.
    static const bool registered = gst_plugin_register_static(
        GST_VERSION_MAJOR, GST_VERSION_MINOR, "quorveltestdevices", "Devices set up by tests",
        &InitPlugin, "1.0", "LGPL", "quorvel", "quorvel", "quorvel");
    (void)registered;
}

void SetScriptedDevices(std::vector<ScriptedDevice> devices) {
    std::lock_guard lock(g_mutex);
    g_devices = std::move(devices);
}
