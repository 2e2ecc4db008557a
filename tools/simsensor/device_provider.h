// Lists the simulated sensors wherever GStreamer applications look for cameras.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define QUORVEL_TYPE_SIM_DEVICE_PROVIDER (quorvel_sim_device_provider_get_type())
GType quorvel_sim_device_provider_get_type(void);

G_END_DECLS
