// The GStreamer headers of the capture backends, in one place. (GLib's TRUE and FALSE and the
// layer's own may come in either order.)
#pragma once

#include "platform/base_types.h"

// clang-format off
#include <gst/gst.h>
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
// clang-format on
