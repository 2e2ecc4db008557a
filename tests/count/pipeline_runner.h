// Runs a GStreamer pipeline description to its end in the test's process (which carries the
// sanitizer runtime the build's plugin may need).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"

inline bool RunPipeline(const std::string& description) {
    GError* parseError = nullptr;
    const GstPtr<GstElement> pipeline = SinkGst(gst_parse_launch(description.c_str(), &parseError));
    const GErrorPtr error(parseError);
    if (!pipeline || error) {
        ADD_FAILURE() << description << ": " << (error ? error->message : "?");
        return false;
    }
    gst_element_set_state(pipeline.get(), GST_STATE_PLAYING);
    const GstPtr<GstBus> bus = AdoptGst(gst_element_get_bus(pipeline.get()));
    const GstMessagePtr message(gst_bus_timed_pop_filtered(
        bus.get(), 60 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
    const bool ended = message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
    EXPECT_TRUE(ended) << description;
    return ended;
}
