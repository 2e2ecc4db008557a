#include "tests/capture/test_camera_provider.h"

#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"

#include <gst/app/gstappsrc.h>

#include <mutex>

namespace {

std::mutex g_mutex;
std::vector<TestCamera> g_cameras;  // guarded by g_mutex

// What one appsrc still has to hand out. need-data runs on its streaming thread.
struct Feed {
    std::mutex mutex;
    TestCamera camera;
    std::size_t next = 0;
    bool gone = false;
};

void OnNeedData(GstElement* appsrc, guint, gpointer data) {
    auto* feed = static_cast<Feed*>(data);
    std::lock_guard lock(feed->mutex);
    const TestCamera& camera = feed->camera;
    if (feed->next >= camera.frameTimesNs.size()) {
        if (camera.vanishAfterFrames && !feed->gone) {
            feed->gone = true;
            GError* error = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ,
                                                "The test camera was unplugged");
            gst_element_post_message(
                appsrc, gst_message_new_error(GST_OBJECT(appsrc), error, "test camera gone"));
            g_error_free(error);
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
    const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    for (int y = 0; y < camera.height; ++y) {
        guint8* row = map.data + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < camera.width; ++x)
            for (int c = 0; c < 3; ++c) row[x * 3 + c] = TestPixel(index, x, y, c);
        for (int pad = camera.width * 3; pad < stride; ++pad) row[pad] = 0xEE;
    }
    gst_buffer_unmap(buffer, &map);
    GST_BUFFER_PTS(buffer) = camera.frameTimesNs[feed->next];
    GST_BUFFER_DURATION(buffer) = GST_SECOND / 30;
    ++feed->next;
    gst_app_src_push_buffer(GST_APP_SRC(appsrc), buffer);
}

void DeleteFeed(gpointer data) { delete static_cast<Feed*>(data); }

struct TestCameraDevice {
    GstDevice parent;
    TestCamera* camera;
};
struct TestCameraDeviceClass {
    GstDeviceClass parent_class;
};

struct TestCameraProvider {
    GstDeviceProvider parent;
};
struct TestCameraProviderClass {
    GstDeviceProviderClass parent_class;
};

G_DEFINE_TYPE(TestCameraDevice, test_camera_device, GST_TYPE_DEVICE)
G_DEFINE_TYPE(TestCameraProvider, test_camera_provider, GST_TYPE_DEVICE_PROVIDER)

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
    GstPtr<GstPad> src = AdoptGst(gst_element_get_static_pad(filter, "src"));
    gst_element_add_pad(bin, gst_ghost_pad_new("src", src.get()));
    return bin;
}

GstElement* CreateCameraElement(GstDevice* device, const gchar* name) {
    const TestCamera& camera = *reinterpret_cast<TestCameraDevice*>(device)->camera;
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

void FinalizeCameraDevice(GObject* object) {
    delete reinterpret_cast<TestCameraDevice*>(object)->camera;
    G_OBJECT_CLASS(test_camera_device_parent_class)->finalize(object);
}

void test_camera_device_class_init(TestCameraDeviceClass* klass) {
    GST_DEVICE_CLASS(klass)->create_element = &CreateCameraElement;
    G_OBJECT_CLASS(klass)->finalize = &FinalizeCameraDevice;
}
void test_camera_device_init(TestCameraDevice* device) { device->camera = nullptr; }

GList* ProbeCameras(GstDeviceProvider*) {
    std::lock_guard lock(g_mutex);
    GList* devices = nullptr;
    for (const TestCamera& camera : g_cameras) {
        GstCapsPtr caps(gst_caps_from_string("video/x-raw,format=BGR"));
        auto* device = static_cast<TestCameraDevice*>(
            g_object_new(test_camera_device_get_type(), "display-name", camera.name.c_str(),
                         "device-class", "Video/Source", "caps", caps.get(), nullptr));
        device->camera = new TestCamera(camera);
        devices = g_list_append(devices, device);
    }
    return devices;
}

void test_camera_provider_class_init(TestCameraProviderClass* klass) {
    GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->probe = &ProbeCameras;
    gst_device_provider_class_set_static_metadata(provider, "Quorvel test cameras", "Video/Source",
                                                  "Scripted cameras for the capture tests",
                                                  "Quorvel");
}
void test_camera_provider_init(TestCameraProvider*) {}

gboolean InitPlugin(GstPlugin* plugin) {
    return gst_device_provider_register(plugin, "quorveltestcameras", GST_RANK_PRIMARY,
                                        test_camera_provider_get_type());
}

}  // namespace

void RegisterTestCameraProvider() {
    static const bool registered = gst_plugin_register_static(
        GST_VERSION_MAJOR, GST_VERSION_MINOR, "quorveltestcameras", "Scripted test cameras",
        &InitPlugin, "1.0", "LGPL", "quorvel", "quorvel", "quorvel");
    (void)registered;
}

void SetTestCameras(std::vector<TestCamera> cameras) {
    std::lock_guard lock(g_mutex);
    g_cameras = std::move(cameras);
}
