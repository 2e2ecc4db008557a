// quorvelsimsrc: a live video source that looks like a covered camera sensor facing a
// radioactive source.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define QUORVEL_TYPE_SIM_SRC (quorvel_sim_src_get_type())
GType quorvel_sim_src_get_type(void);

G_END_DECLS
