// The capture log through GStreamer's debug system, category "quorvel-capture". Unless GST_DEBUG
// is set, the category shows warnings and errors (GStreamer's own default shows nothing), so
// that no failure goes unseen.

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/capture/capture_log.h"
#include "platform/capture/gst_filter.h"
#include "platform/capture/gst_include.h"

GST_DEBUG_CATEGORY_STATIC(quorvel_capture_debug);

namespace {

void LogThroughGst(CaptureLogLevel level, std::string_view text) {
    const std::string line(text);
    if (level == CaptureLogLevel::Error)
        GST_CAT_ERROR(quorvel_capture_debug, "%s", line.c_str());
    else
        GST_CAT_WARNING(quorvel_capture_debug, "%s", line.c_str());
}

}  // namespace

void InstallGstCaptureLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        GST_DEBUG_CATEGORY_INIT(quorvel_capture_debug, "quorvel-capture", 0,
                                "Failures of the capture path");
        if (std::getenv("GST_DEBUG") == nullptr &&
            gst_debug_category_get_threshold(quorvel_capture_debug) < GST_LEVEL_WARNING)
            gst_debug_category_set_threshold(quorvel_capture_debug, GST_LEVEL_WARNING);
    });
    SetCaptureLogSink(&LogThroughGst);
}
