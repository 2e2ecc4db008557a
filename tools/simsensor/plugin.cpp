#include <gst/gst.h>

#define PACKAGE "quorvel"

#include "device_provider.h"
#include "simsrc.h"

namespace {

gboolean pluginInit(GstPlugin* plugin) {
    // Rank none for the element, so that automatic source pickers never prefer it to a camera.
    return gst_element_register(plugin, "quorvelsimsrc", GST_RANK_NONE, QUORVEL_TYPE_SIM_SRC) &&
           gst_device_provider_register(plugin, "quorvelsimdeviceprovider", GST_RANK_SECONDARY,
                                        QUORVEL_TYPE_SIM_DEVICE_PROVIDER);
}

}  // namespace

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quorvelsim,
                  "Simulated camera sensor facing a radioactive source", pluginInit, "1.0",
                  "Proprietary", "quorvel", "quorvel")
