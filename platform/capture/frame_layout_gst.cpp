// Threads: the probe runs on the streaming thread of its pad.
#include "platform/capture/frame_layout_gst.h"

#include <mutex>

#include "platform/capture/gst_ptr.h"

namespace {

// A single plane of 3-byte pixels.
bool IsPacked24(const GstVideoInfo& info) {
    return GST_VIDEO_INFO_N_PLANES(&info) == 1 && GST_VIDEO_INFO_COMP_PSTRIDE(&info, 0) == 3;
}

gsize TightSize(const GstVideoInfo& info) {
    return static_cast<gsize>(GST_VIDEO_INFO_WIDTH(&info)) * 3u *
           static_cast<gsize>(GST_VIDEO_INFO_HEIGHT(&info));
}

// Whether `buffer` holds tight rows where the caps say padded ones.
bool HoldsTightRows(GstBuffer* buffer, const GstVideoInfo& info) {
    if (gst_buffer_get_video_meta(buffer) != nullptr || !IsPacked24(info)) return false;
    const auto tightStride = static_cast<gint>(GST_VIDEO_INFO_WIDTH(&info)) * 3;
    return GST_VIDEO_INFO_PLANE_STRIDE(&info, 0) != tightStride &&
           gst_buffer_get_size(buffer) == TightSize(info);
}

// The caps last seen on the pad, parsed once per change of caps.
struct ProbeState {
    std::mutex mutex;  // a pad has one streaming thread, but a flush may come from another
    GstCapsPtr caps;
    GstVideoInfo info;
    bool valid = false;
};

GstPadProbeReturn MarkTightRows(GstPad* pad, GstPadProbeInfo* probe, gpointer data) {
    auto* state = static_cast<ProbeState*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(probe);
    if (buffer == nullptr) return GST_PAD_PROBE_OK;
    GstVideoInfo info;
    {
        std::lock_guard lock(state->mutex);
        GstCapsPtr caps(gst_pad_get_current_caps(pad));
        if (!caps) return GST_PAD_PROBE_OK;
        if (!state->caps || !gst_caps_is_equal(state->caps.get(), caps.get())) {
            state->valid = gst_video_info_from_caps(&state->info, caps.get());
            state->caps = std::move(caps);
        }
        if (!state->valid) return GST_PAD_PROBE_OK;
        info = state->info;
    }
    if (!HoldsTightRows(buffer, info)) return GST_PAD_PROBE_OK;
    buffer = gst_buffer_make_writable(buffer);
    gsize offset[GST_VIDEO_MAX_PLANES] = {0};
    gint stride[GST_VIDEO_MAX_PLANES] = {GST_VIDEO_INFO_WIDTH(&info) * 3};
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_INFO_FORMAT(&info),
                                   GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), 1,
                                   offset, stride);
    GST_PAD_PROBE_INFO_DATA(probe) = buffer;
    return GST_PAD_PROBE_OK;
}

// GStreamer frees the probe once no call of it is running, under GLib's own locks, which
// ThreadSanitizer cannot see; taking the state's mutex once more orders the last call's use of it
// before the delete for it as well.
void DeleteState(gpointer data) {
    auto* state = static_cast<ProbeState*>(data);
    { std::lock_guard lock(state->mutex); }
    delete state;
}

}  // namespace

bool LayoutOfBuffer(GstBuffer* buffer, GstVideoInfo& info) {
    // gst_video_frame_map reads a meta itself and checks the buffer against it.
    if (gst_buffer_get_video_meta(buffer) != nullptr) return true;
    if (HoldsTightRows(buffer, info)) {
        GST_VIDEO_INFO_PLANE_STRIDE(&info, 0) = GST_VIDEO_INFO_WIDTH(&info) * 3;
        GST_VIDEO_INFO_SIZE(&info) = TightSize(info);
        return true;
    }
    // More bytes than the caps' frame are no frame of that size either: read at it, the rows of
    // a larger frame would be taken apart.
    return gst_buffer_get_size(buffer) == GST_VIDEO_INFO_SIZE(&info);
}

void AddTightRowsProbe(GstPad* pad) {
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &MarkTightRows, new ProbeState, &DeleteState);
}
