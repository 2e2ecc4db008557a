// The frame recorder on GStreamer: appsrc ! videoconvert ! BGRx ! avenc_ffv1 ! matroskamux !
// filesink. BGR to BGRx and FFV1 are both lossless, and the muxer keeps time stamps to the
// microsecond (timecodescale 1000 ns), so a recording decodes to the very frames and sample
// times that were analysed.
#include <fcntl.h>
#include <gst/app/gstappsrc.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/capture/capture_log.h"
#include "platform/capture/frame_recorder.h"
#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"

namespace {

// The file's comment tag carries the first frame's sample time, after this text, and where the
// frames go in parts, how many after the second.
constexpr std::string_view kFirstFrameText = "quorvel-count recording, first frame at sample time ";
constexpr std::string_view kPartsText = ", each frame in parts: ";

// How far the encoder may fall behind before Record waits: 16 frames, but no more than 128 MiB
// of them (5 at 4K, where 16 would hold 400 MB) and at least 2. A longer queue takes up a burst;
// it does not let a slower encoder keep up.
constexpr guint64 kQueuedFrames = 16;
constexpr guint64 kQueuedBytes = guint64{128} << 20;
constexpr guint64 kLeastQueuedFrames = 2;
// FFV1 encodes a frame on one thread unless it is cut into slices (a 4 x 4 grid here, which
// needs at least 4 pixels each way): 1080p frames of dark noise at about 19 a second on one
// thread, 36 sliced, which decode to the same bytes from 0.04 % more of them.
constexpr gint kSlices = 16;
constexpr std::int32_t kSlicedFrom = 64;  // pixels each way; smaller frames encode fast anyway
constexpr GstClockTime kFinishTimeout = 120 * GST_SECOND;
// GStreamer's Matroska reader gives up on a file at its first block of 15 MiB or more (a block
// being the packed frame and a few bytes): a frame that packs to more (a 4K frame of noise, a
// light leak) is left out of the recording, so that the rest can be read.
constexpr gsize kLargestFrame = (gsize{15} << 20) - 64;

struct GDateTimeUnref {
    void operator()(GDateTime* time) const { g_date_time_unref(time); }
};
using GDateTimePtr = std::unique_ptr<GDateTime, GDateTimeUnref>;
// The discoverer and its answers are plain GObjects.
struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

class GstFrameRecorder final : public FrameRecorder {
public:
    ~GstFrameRecorder() override {
        if (m_pipeline) gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    }

    bool Open(const std::string& path, std::int32_t width, std::int32_t height, double framePeriod,
              std::string& error) {
        m_path = path;
        m_width = width;
        m_height = height;
        m_parts = RecordingParts(width, height);
        m_pipeline = SinkGst(gst_pipeline_new("recorder"));
        GstElement* source = gst_element_factory_make("appsrc", nullptr);
        GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
        GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
        GstElement* encoder = gst_element_factory_make("avenc_ffv1", nullptr);
        m_mux = gst_element_factory_make("matroskamux", nullptr);
        GstElement* sink = gst_element_factory_make("filesink", nullptr);
        if (!m_pipeline || !source || !convert || !filter || !encoder || !m_mux || !sink) {
            for (GstElement* e : {source, convert, filter, encoder, m_mux, sink})
                if (e != nullptr) gst_object_unref(gst_object_ref_sink(e));
            m_mux = nullptr;
            error = encoder == nullptr
                        ? "the FFV1 encoder avenc_ffv1 is missing (Debian's gstreamer1.0-libav)"
                        : "the recording pipeline couldn't be made";
            return false;
        }
        gst_bin_add_many(GST_BIN(m_pipeline.get()), source, convert, filter, encoder, m_mux, sink,
                         nullptr);
        // A part is what the recording holds as a frame.
        gst_video_info_set_format(&m_info, GST_VIDEO_FORMAT_BGR, static_cast<guint>(width),
                                  static_cast<guint>(height / m_parts));
        if (framePeriod > 0.0) {
            gst_util_double_to_fraction(1.0 / framePeriod, &m_info.fps_n, &m_info.fps_d);
            m_frameDuration = static_cast<GstClockTime>(framePeriod * GST_SECOND);
        } else {
            m_info.fps_n = 0;
            m_info.fps_d = 1;
        }
        const GstCapsPtr caps(gst_video_info_to_caps(&m_info));
        const GstCapsPtr bgrx(
            gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr));
        g_object_set(source, "caps", caps.get(), "format", GST_FORMAT_TIME, "is-live", FALSE,
                     "block", FALSE, "emit-signals", FALSE, nullptr);
        g_object_set(filter, "caps", bgrx.get(), nullptr);
        g_object_set(encoder, "threads", 0, nullptr);  // as many as the machine has
        if (width >= kSlicedFrom && height / m_parts >= kSlicedFrom)
            g_object_set(encoder, "slices", kSlices, nullptr);
        g_object_set(m_mux, "timecodescale", static_cast<gint64>(1000), "writing-app",
                     "quorvel-count", nullptr);
        // Written where it is asked for as it goes, like the events: a run that is killed or a
        // disk that fills leaves the frames recorded until then readable there (a link is
        // followed, a device or FIFO written as it is).
        g_object_set(sink, "location", path.c_str(), nullptr);
        m_source = GST_APP_SRC(source);
        const GstPtr<GstPad> packed = AdoptGst(gst_element_get_static_pad(encoder, "src"));
        gst_pad_add_probe(packed.get(), GST_PAD_PROBE_TYPE_BUFFER, &LeaveOutLargeFrames, this,
                          nullptr);
        if (!gst_element_link_many(source, convert, filter, encoder, m_mux, sink, nullptr) ||
            gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) ==
                GST_STATE_CHANGE_FAILURE) {
            error = "the recording to " + path + " couldn't be started" + BusError();
            return false;
        }
        return true;
    }

    void SetClockStart(RecordingClock start) override {
        const auto micros = start.time_since_epoch().count();
        const gint64 seconds = micros >= 0 ? micros / 1000000 : (micros - 999999) / 1000000;
        const GDateTimePtr whole(g_date_time_new_from_unix_utc(seconds));
        if (!whole) return;
        const GDateTimePtr exact(g_date_time_add(whole.get(), micros - seconds * 1000000));
        if (exact) g_object_set(m_mux, "creation-time", exact.get(), nullptr);
    }

    void KeepUpWithALiveSource() override { m_keepUp = true; }
    std::int64_t FramesNotRecorded() const override { return m_notRecorded; }

    // Streaming thread.
    bool Record(const FrameView& frame, std::int64_t sampleMicros) override {
        if (m_failed) return false;
        const std::size_t rowBytes = 3 * static_cast<std::size_t>(m_width);
        if (frame.Width() != m_width || frame.Height() != m_height) {
            Fail("a frame of " + std::to_string(frame.Width()) + "x" +
                 std::to_string(frame.Height()) + " is not " + std::to_string(m_width) + "x" +
                 std::to_string(m_height));
            return false;
        }
        // Wait for the encoder rather than lose a frame; a failed pipeline ends the wait.
        const guint64 frameBytes = m_info.size * static_cast<guint64>(m_parts);
        const guint64 queued = std::max(kLeastQueuedFrames * frameBytes,
                                        std::min(kQueuedFrames * frameBytes, kQueuedBytes));
        while (gst_app_src_get_current_level_bytes(m_source) > queued) {
            if (CheckBus()) return false;
            // A live source's frame is counted all the same; the recording leaves it out.
            if (m_keepUp && m_tagged) {
                ++m_notRecorded;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (CheckBus()) return false;
        if (!m_tagged) {
            std::string comment =
                std::string(kFirstFrameText) + std::to_string(sampleMicros) + " us";
            if (m_parts > 1) comment += std::string(kPartsText) + std::to_string(m_parts);
            gst_tag_setter_add_tags(GST_TAG_SETTER(m_mux), GST_TAG_MERGE_REPLACE, GST_TAG_COMMENT,
                                    comment.c_str(), nullptr);
            m_tagged = true;
        }
        const std::int32_t partRows = m_height / m_parts;
        for (int part = 0; part < m_parts; ++part) {
            GstBuffer* buffer = gst_buffer_new_allocate(nullptr, m_info.size, nullptr);
            GstMapInfo map;
            if (buffer == nullptr || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
                if (buffer != nullptr) gst_buffer_unref(buffer);
                Fail("no memory for a frame");
                return false;
            }
            // Each row to GStreamer's stride, from the analysed frame's own.
            const std::size_t stride =
                static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&m_info, 0));
            for (std::int32_t y = 0; y < partRows; ++y) {
                std::uint8_t* row = map.data + static_cast<std::size_t>(y) * stride;
                std::memcpy(row, frame.Row(part * partRows + y), rowBytes);
                std::memset(row + rowBytes, 0, stride - rowBytes);
            }
            gst_buffer_unmap(buffer, &map);
            GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(sampleMicros + part) * GST_USECOND;
            GST_BUFFER_DURATION(buffer) = part + 1 < m_parts ? GST_USECOND : m_frameDuration;
            if (gst_app_src_push_buffer(m_source, buffer) != GST_FLOW_OK) {
                Fail("the recording stopped taking frames" + BusError());
                return false;
            }
        }
        return true;
    }

    bool Finish(std::string& error) override {
        if (!m_failed) {
            gst_app_src_end_of_stream(m_source);
            const GstPtr<GstBus> bus = AdoptGst(gst_element_get_bus(m_pipeline.get()));
            const GstMessagePtr message(gst_bus_timed_pop_filtered(
                bus.get(), kFinishTimeout,
                static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
            if (!message)
                Fail("the recording did not end in time");
            else if (GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_ERROR)
                Fail(ErrorText(message.get()));
        }
        // At the end of stream every frame has passed the probe.
        if (const std::uint64_t left = m_leftOut.load(); left > 0)
            LogCaptureError("recording " + m_path + ": " + std::to_string(left) +
                            (left == 1 ? " frame was" : " frames were") +
                            " left out, each packed to 15 MiB or more");
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
        if (!m_failed && !SyncToDisk()) Fail(std::strerror(errno));
        if (m_failed) {
            error = "the recording " + m_path + " failed: " + m_error;
            return false;
        }
        return true;
    }

private:
    // The encoder's streaming thread.
    static GstPadProbeReturn LeaveOutLargeFrames(GstPad*, GstPadProbeInfo* info, gpointer self) {
        const gsize bytes = gst_buffer_get_size(GST_PAD_PROBE_INFO_BUFFER(info));
        if (bytes <= kLargestFrame) return GST_PAD_PROBE_OK;
        auto& recorder = *static_cast<GstFrameRecorder*>(self);
        if (recorder.m_leftOut.fetch_add(1) == 0) {
            char size[32];
            std::snprintf(size, sizeof size, "%.1f", static_cast<double>(bytes) / (1 << 20));
            LogCaptureError("recording " + recorder.m_path + ": a frame packed to " + size +
                            " MiB, and GStreamer's Matroska reader refuses a file at its first "
                            "frame of 15 MiB or more: such frames are left out of the recording");
        }
        return GST_PAD_PROBE_DROP;
    }

    // A regular file is synced; a device or FIFO has nothing to sync (and a FIFO is not opened
    // for reading, which would wait for a writer).
    bool SyncToDisk() const {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        struct stat s {};
        const bool synced = ::fstat(fd, &s) == 0 && (!S_ISREG(s.st_mode) || ::fsync(fd) == 0);
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return synced;
    }

    static std::string ErrorText(GstMessage* message) {
        GError* raw = nullptr;
        gst_message_parse_error(message, &raw, nullptr);
        const GErrorPtr error(raw);
        return error ? error->message : "unknown error";
    }

    // ": reason" of an error waiting on the bus, or nothing.
    std::string BusError() {
        if (!m_pipeline) return {};
        const GstPtr<GstBus> bus = AdoptGst(gst_element_get_bus(m_pipeline.get()));
        const GstMessagePtr message(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
        return message ? ": " + ErrorText(message.get()) : std::string();
    }

    // True (and failed) when the pipeline has posted an error.
    bool CheckBus() {
        const std::string error = BusError();
        if (!error.empty()) Fail(error.substr(2));
        return m_failed;
    }

    void Fail(const std::string& why) {
        if (m_failed) return;
        m_failed = true;
        m_error = why;
        LogCaptureError("recording " + m_path + ": " + why);
    }

    std::string m_path;
    std::int32_t m_width = 0;
    std::int32_t m_height = 0;
    int m_parts = 1;        // each frame in parts of m_height / m_parts rows
    GstVideoInfo m_info{};  // of a part
    GstClockTime m_frameDuration = GST_CLOCK_TIME_NONE;
    GstPtr<GstElement> m_pipeline;
    GstElement* m_mux = nullptr;  // owned by the pipeline
    GstAppSrc* m_source = nullptr;
    bool m_tagged = false;
    bool m_keepUp = false;
    std::int64_t m_notRecorded = 0;  // Record's thread; read once no Record runs
    bool m_failed = false;
    std::string m_error;
    std::atomic<std::uint64_t> m_leftOut{0};  // frames too large to be read back
};

}  // namespace

int RecordingParts(std::int32_t width, std::int32_t height) {
    const std::size_t row = 3 * static_cast<std::size_t>(std::max(width, 1));
    const std::size_t rows = static_cast<std::size_t>(std::max(height, 1));
    const std::size_t least = (row * rows + kLargestPartBytes - 1) / kLargestPartBytes;
    for (std::size_t parts = std::max<std::size_t>(least, 1); parts < rows; ++parts)
        if (rows % parts == 0) return static_cast<int>(parts);
    return static_cast<int>(rows);
}

std::unique_ptr<FrameRecorder> OpenFrameRecorder(const std::string& path, std::int32_t width,
                                                 std::int32_t height, double framePeriod,
                                                 std::string& error) {
    gst_init(nullptr, nullptr);
    auto recorder = std::make_unique<GstFrameRecorder>();
    if (!recorder->Open(path, width, height, framePeriod, error)) return nullptr;
    return recorder;
}

RecordingOrigin ReadRecordingOrigin(const std::string& uriOrPath) {
    gst_init(nullptr, nullptr);
    RecordingOrigin origin;
    GCharPtr uri(uriOrPath.find("://") != std::string::npos
                     ? g_strdup(uriOrPath.c_str())
                     : gst_filename_to_uri(uriOrPath.c_str(), nullptr));
    if (!uri) return origin;
    GError* raw = nullptr;
    const GObjectPtr<GstDiscoverer> discoverer(gst_discoverer_new(10 * GST_SECOND, &raw));
    const GErrorPtr failure(raw);
    if (!discoverer) return origin;
    GError* discoveryError = nullptr;
    const GObjectPtr<GstDiscovererInfo> info(
        gst_discoverer_discover_uri(discoverer.get(), uri.get(), &discoveryError));
    const GErrorPtr discoveryFailure(discoveryError);
    const GstTagList* tags = info ? gst_discoverer_info_get_tags(info.get()) : nullptr;
    if (tags == nullptr) return origin;
    GstDateTime* date = nullptr;
    if (gst_tag_list_get_date_time(tags, GST_TAG_DATE_TIME, &date) && date != nullptr) {
        if (gst_date_time_has_second(date)) {
            const GDateTimePtr time(gst_date_time_to_g_date_time(date));
            if (time)
                origin.start = RecordingClock(
                    std::chrono::microseconds(g_date_time_to_unix(time.get()) * 1000000 +
                                              g_date_time_get_microsecond(time.get())));
        }
        gst_date_time_unref(date);
    }
    gchar* comment = nullptr;
    if (gst_tag_list_get_string(tags, GST_TAG_COMMENT, &comment) && comment != nullptr) {
        const std::string_view text(comment);
        if (text.substr(0, kFirstFrameText.size()) == kFirstFrameText) {
            const std::string_view number = text.substr(kFirstFrameText.size());
            std::int64_t micros = 0;
            const auto [end, ec] =
                std::from_chars(number.data(), number.data() + number.size(), micros);
            std::string_view rest(end, number.data() + number.size() - end);
            if (ec == std::errc() && rest.substr(0, 3) == " us") {
                origin.firstSampleMicros = micros;
                rest.remove_prefix(3);
                int parts = 1;
                if (rest.substr(0, kPartsText.size()) == kPartsText) {
                    rest.remove_prefix(kPartsText.size());
                    const auto [last, got] =
                        std::from_chars(rest.data(), rest.data() + rest.size(), parts);
                    if (got != std::errc() || last != rest.data() + rest.size() || parts < 1)
                        parts = 1;
                }
                origin.parts = parts;
            }
        }
        g_free(comment);
    }
    return origin;
}
