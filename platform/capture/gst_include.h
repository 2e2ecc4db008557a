// The GStreamer headers of the capture backends. GLib defines TRUE and FALSE as macros, so the
// layer's own constants of those names must be declared before GLib is seen: include GStreamer
// only through this header.
#pragma once

#include "platform/base_types.h"

// clang-format off
#include <gst/gst.h>
#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
// clang-format on
