/*
 * Turns each TestCamera into a scripted device whose factory builds a GStreamer bin on demand.
 * SetTestCameras hands the factories to the scripted device provider; a factory called with an
 * element name makes either a live videotestsrc or an appsrc with a Feed of its own. From then on
 * the appsrc asks for data and OnNeedData answers with one frame per request until the script runs
 * out. Both kinds of bin show a single ghost pad named "src".
 */
#include "tests/capture/test_camera_provider.h"

#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"
#include "tests/support/scripted_device_provider.h"

#include <gst/app/gstappsrc.h>

#include <mutex>

namespace {

// What one appsrc still has to hand out. need-data runs on its streaming thread.
struct Feed {
    std::mutex mutex;
    TestCamera camera;
    // Index into frameTimesNs and also the frame index given to TestPixel, so a frame's time and
    // picture belong together.
    std::size_t next = 0;
    // Set with the first error, so that a further need-data doesn't report the unplugging twice.
    bool gone = false;
};

void OnNeedData(GstElement* appsrc, guint, gpointer data) {
    auto* feed = static_cast<Feed*>(data);
    std::lock_guard lock(feed->mutex);
    const TestCamera& camera = feed->camera;
    // Reached at the first request if there are no frame times. Without vanishAfterFrames the
    // request stays unanswered: neither a buffer nor an end of stream follows.
    if (feed->next >= camera.frameTimesNs.size()) {
        if (camera.vanishAfterFrames && !feed->gone) {
            feed->gone = true;
            const GErrorPtr error(g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ,
                                                      "The test camera was unplugged"));
            // The error is posted before the end of stream, so the bus has it first. The message
            // holds its own copy of the GError.
            gst_element_post_message(
                appsrc, gst_message_new_error(GST_OBJECT(appsrc), error.get(), "test camera gone"));
            gst_app_src_end_of_stream(GST_APP_SRC(appsrc));
        }
        return;
    }
    const int index = static_cast<int>(feed->next);
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGR, camera.width, camera.height);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    // BGR rows are rounded up to 4 bytes: a width of 5 has 15 bytes of pixels and a stride of 16.
    const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    for (int y = 0; y < camera.height; ++y) {
        guint8* row = map.data + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < camera.width; ++x)
            for (int c = 0; c < 3; ++c) row[x * 3 + c] = TestPixel(index, x, y, c);
        // A reader that ignores the stride takes these bytes for pixels and no longer matches
        // TestPixel.
        for (int pad = camera.width * 3; pad < stride; ++pad) row[pad] = 0xEE;
    }
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_PTS(buffer) = camera.frameTimesNs[feed->next];
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 30;
    ++feed->next;
    // The appsrc takes over the buffer's reference, so it isn't released here.
    gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer);
}

void DeleteFeed(gpointer data) { delete static_cast<Feed*>(data); }

GstElement* CreateLiveCamera(const TestCamera& camera, const gchar* name) {
    GstElement* bin = gst_bin_new(name);
    GstElement* source = gst_element_factory_make("videotestsrc", nullptr);
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    GstCapsPtr caps(gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, camera.width, "height",
                                        G_TYPE_INT, camera.height, "framerate", GST_TYPE_FRACTION,
                                        30, 1, nullptr));
    g_object_set(source, "is-live", TRUE, nullptr);
    g_object_set(filter, "caps", caps.get(), nullptr);
    gst_bin_add_many(GST_BIN(bin), source, filter, nullptr);
    gst_element_link(source, filter);
    // A bin has no pads of its own; the ghost pad makes the inner one linkable from outside.
    GstPtr<GstPad> src = AdoptGst(gst_element_get_static_pad(filter, "src"));
    gst_element_add_pad(bin, gst_ghost_pad_new("src", src.get()));
    return bin;
}

GstElement* CreateCameraElement(const TestCamera& camera, const gchar* name) {
    // The live branch uses only the size and the name; frame times, vanishAfterFrames and jpeg
    // have no effect there.
    if (camera.live) return CreateLiveCamera(camera, name);
    GstElement* bin = gst_bin_new(name);
    GstElement* appsrc = gst_element_factory_make("appsrc", nullptr);
    GstCapsPtr caps(gst_caps_new_simple(
        "video/x-raw", "format", G_TYPE_STRING, "BGR", "width", G_TYPE_INT, camera.width, "height",
        G_TYPE_INT, camera.height, "framerate", GST_TYPE_FRACTION, 30, 1, nullptr));
    g_object_set(appsrc, "caps", caps.get(), "format", GST_FORMAT_TIME, "is-live", FALSE, nullptr);
    auto* feed = new Feed;
    {
        std::lock_guard lock(feed->mutex);  // the streaming thread reads it under this lock
        feed->camera = camera;
    }
    // The appsrc owns the feed from here on and deletes it when it is destroyed, so the plain
    // pointer given to the signal handler lasts as long as the element.
    g_object_set_data_full(G_OBJECT(appsrc), "quorvel-feed", feed, &DeleteFeed);
    g_signal_connect(appsrc, "need-data", G_CALLBACK(&OnNeedData), feed);
    gst_bin_add(GST_BIN(bin), appsrc);
    GstElement* last = appsrc;
    if (camera.jpeg) {
        GstElement* encode = gst_element_factory_make("jpegenc", nullptr);
        gst_bin_add(GST_BIN(bin), encode);
        gst_element_link(appsrc, encode);
        last = encode;
    }
    GstPtr<GstPad> src = AdoptGst(gst_element_get_static_pad(last, "src"));
    gst_element_add_pad(bin, gst_ghost_pad_new("src", src.get()));
    return bin;
}

}  // namespace

void RegisterTestCameraProvider() { RegisterScriptedDeviceProvider(); }

void SetTestCameras(std::vector<TestCamera> cameras) {
    std::vector<ScriptedDevice> devices;
    // Each factory captures a copy of its camera, because it can be called after this vector is
    // gone.
    for (TestCamera& camera : cameras)
        devices.push_back({camera.name, "video/x-raw,format=BGR", [camera](const char* name) {
                               return CreateCameraElement(camera, name);
                           }});
    SetScriptedDevices(std::move(devices));
}
