// Owned GStreamer and GLib references: each one is given back exactly once when it goes.
#pragma once

#include "platform/capture/gst_include.h"

#include <memory>

struct GstObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
struct GstCapsUnref {
    void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};
struct GstSampleUnref {
    void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
struct GstMessageUnref {
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};
struct GstStructureFree {
    void operator()(GstStructure* structure) const { gst_structure_free(structure); }
};
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GFreeDeleter {
    void operator()(gpointer block) const { g_free(block); }
};

template <typename T>
using GstPtr = std::unique_ptr<T, GstObjectUnref>;
using GstCapsPtr = std::unique_ptr<GstCaps, GstCapsUnref>;
using GstSamplePtr = std::unique_ptr<GstSample, GstSampleUnref>;
using GstMessagePtr = std::unique_ptr<GstMessage, GstMessageUnref>;
using GstStructurePtr = std::unique_ptr<GstStructure, GstStructureFree>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// Owns an object handed out with a full reference ("transfer full").
template <typename T>
GstPtr<T> AdoptGst(T* object) {
    return GstPtr<T>(object);
}
// Owns a newly made object whose reference is floating: sinks it first.
template <typename T>
GstPtr<T> SinkGst(T* object) {
    return GstPtr<T>(object != nullptr ? static_cast<T*>(gst_object_ref_sink(object)) : nullptr);
}
// Takes a reference of its own of an object somebody else owns.
template <typename T>
GstPtr<T> RefGst(T* object) {
    return GstPtr<T>(object != nullptr ? static_cast<T*>(gst_object_ref(object)) : nullptr);
}
