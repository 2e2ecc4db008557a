/*
 * Feeds a GStreamer pipeline with frames drawn by simsensor::Scene and, on request, reports the
 * impacts in each of them. Property calls write Settings under the object lock, and the streaming
 * side works on whole copies taken by snapshot. The start method clears the Stream state, setCaps
 * then builds the scene and any converter for the negotiated format, and fill uses both for each
 * buffer. BGR output is drawn straight into the buffer, while other formats are drawn into an
 * intermediate buffer and converted. Timestamps come from a frame index, which a live source moves
 * forward when it was read late. The same index labels the truth message and the CSV rows.
 */
#include "simsrc.h"

#include <gst/base/gstpushsrc.h>
#include <gst/video/video.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "scene.h"

namespace {

// These constants initialise Settings and also serve as the defaults in the property specs of
// class_init, so the default that GObject advertises is the one a new element really uses. Change
// them here rather than at either place.
constexpr double kDefaultActivity = 5.0;
constexpr unsigned kDefaultNoiseLevel = 32;
constexpr double kDefaultTrackFraction = 0.2;
constexpr double kDefaultWarmDuty = 0.25;

#define SIM_FORMATS                                                                               \
    "{ BGR, RGB, BGRx, RGBx, xRGB, xBGR, BGRA, RGBA, ARGB, ABGR, GRAY8, I420, YV12, NV12, YUY2, " \
    "UYVY }"
// The lower bound of 1/1 on the frame rate keeps out 0/1, the variable rate of GStreamer.
// frameTime divides by the numerator, so setCaps refuses a zero there as well.
#define SIM_CAPS                                  \
    "video/x-raw, format = (string) " SIM_FORMATS \
    ", width = (int) [ 1, 8192 ], "               \
    "height = (int) [ 1, 8192 ], framerate = (fraction) [ 1/1, 1000/1 ]"

GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(SIM_CAPS));

GST_DEBUG_CATEGORY_STATIC(simsrc_debug);
#define GST_CAT_DEFAULT simsrc_debug

// Values take effect at different moments. The seed and the hot and warm pixel counts are read
// when setCaps builds a Scene, truthLocation when start opens the file, width and height when
// getCaps answers, and the drawing values, failAfter and reportTruth by fill for each frame.
struct Settings {
    double activity = kDefaultActivity;
    unsigned noiseLevel = kDefaultNoiseLevel;
    unsigned hotPixels = 0;
    unsigned warmPixels = 0;
    double warmDuty = kDefaultWarmDuty;
    double trackFraction = kDefaultTrackFraction;
    double wormFraction = 0;
    unsigned minSeparation = 0;
    bool faint = false;
    unsigned gaps = 0;
    double speckle = 0;
    double artefactFraction = 0;
    unsigned darkLevel = 0;
    double vignetting = 0;
    unsigned glow = 0;
    bool realistic = false;  // the last preset asked for; the settings above say what is drawn
    guint64 seed = 0;
    guint64 failAfter = 0;
    bool reportTruth = false;
    // Empty means that no file is written; getProperty hands it out as a null string, which
    // matches the default in the property spec.
    std::string truthLocation;
    int width = 0, height = 0;  // 0: whatever downstream negotiates
};

// Starts from default SceneParams, so a field that MakeRealistic leaves alone returns to its
// SceneParams default instead of keeping what the user had set. Activity, minSeparation and
// warmDuty are not copied and stay as they were. The caller holds the object lock.
void applyRealistic(Settings& s) {
    simsensor::SceneParams p;
    simsensor::MakeRealistic(p);
    s.faint = p.faint;
    s.gaps = p.gaps;
    s.speckle = p.speckle;
    s.artefactFraction = p.artefactFraction;
    s.trackFraction = p.trackFraction;
    s.wormFraction = p.wormFraction;
    s.darkLevel = p.darkLevel;
    s.vignetting = p.vignetting;
    s.glow = p.glow;
    s.noiseLevel = p.noiseLevel;
}

// The three deleters below need no null check, because unique_ptr does not call its deleter on a
// null pointer.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct BufferUnref {
    void operator()(GstBuffer* b) const { gst_buffer_unref(b); }
};

struct ConverterFree {
    void operator()(GstVideoConverter* c) const { gst_video_converter_free(c); }
};

// Streaming state; touched by the streaming thread and by start/stop only.
struct Stream {
    // The negotiated output: its size, format and frame rate. Timestamps are computed from this
    // one, and bgrInfo is filled in only when a converter is needed.
    GstVideoInfo info;
    GstVideoInfo bgrInfo;
    // Carries the state of the random generators from frame to frame, so replacing it restarts the
    // picture sequence from the seed.
    std::unique_ptr<simsensor::Scene> scene;
    std::unique_ptr<GstVideoConverter, ConverterFree> converter;  // null when BGR goes out
    std::unique_ptr<GstBuffer, BufferUnref> bgr;                  // what the converter reads
    std::unique_ptr<std::FILE, FileCloser> truthFile;
    // Index on the time line of the next frame, which becomes its timestamp and buffer offset. It
    // runs ahead of produced when a live source skips: after frames 0, 1 and 5 it is 6, while
    // produced is 3.
    guint64 nextFrame = 0;
    guint64 produced = 0;
};

}  // namespace

// GObject allocates this struct as zeroed memory and runs no C++ constructors or destructors on
// it. That is why the settings and the stream are held by pointer and created in
// quorvel_sim_src_init, and why the atomics are constructed in place there. The parent must remain
// the first member, since the GObject casts and self rely on both having the same address.
struct QuorvelSimSrc {
    GstPushSrc parent;
    Settings* settings;  // under the object lock
    // Set by caps on the streaming thread, read by latency queries on any thread. An atomic
    // rather than the object lock: GLib's futex locks are invisible to ThreadSanitizer.
    std::atomic<GstClockTime> frameDuration;
    Stream* stream;
    // Released by start and stop, acquired by finalize: the last reference may go on another
    // thread (a pool's), handed over by GLib's reference count, which ThreadSanitizer cannot see.
    std::atomic<unsigned> streamHandOver;
};

struct QuorvelSimSrcClass {
    GstPushSrcClass parent_class;
};

// Generates the type registration and the quorvel_sim_src_parent_class pointer, through which
// finalize, fixate and query chain up. It expects quorvel_sim_src_init and
// quorvel_sim_src_class_init, which are defined at the end.
G_DEFINE_TYPE(QuorvelSimSrc, quorvel_sim_src, GST_TYPE_PUSH_SRC)

namespace {

// GObject reserves property id 0, so PROP_0 only takes up that number and the real ids start at 1.
enum {
    PROP_0,
    PROP_ACTIVITY,
    PROP_NOISE_LEVEL,
    PROP_HOT_PIXELS,
    PROP_WARM_PIXELS,
    PROP_WARM_DUTY,
    PROP_TRACK_FRACTION,
    PROP_WORM_FRACTION,
    PROP_MIN_SEPARATION,
    PROP_FAINT,
    PROP_GAPS,
    PROP_SPECKLE,
    PROP_ARTEFACT_FRACTION,
    PROP_DARK_LEVEL,
    PROP_VIGNETTING,
    PROP_GLOW,
    PROP_REALISTIC,
    PROP_SEED,
    PROP_FAIL_AFTER,
    PROP_REPORT_TRUTH,
    PROP_TRUTH_LOCATION,
    PROP_IS_LIVE,
    PROP_WIDTH,
    PROP_HEIGHT,
};

QuorvelSimSrc* self(gpointer p) { return reinterpret_cast<QuorvelSimSrc*>(p); }

// Copies everything in one locked step, so that a frame never mixes values from before and after a
// change such as the realistic preset, which writes many fields at once. The lock is released
// before the caller goes on, because posting messages and fetching the clock take the same
// non-recursive lock.
Settings snapshot(QuorvelSimSrc* src) {
    GST_OBJECT_LOCK(src);
    Settings s = *src->settings;
    GST_OBJECT_UNLOCK(src);
    return s;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    QuorvelSimSrc* src = self(object);
    // The live flag belongs to the base class, whose setter takes the object lock itself. Handling
    // it after the lock below was taken would deadlock.
    if (id == PROP_IS_LIVE) {
        gst_base_src_set_live(GST_BASE_SRC(src), g_value_get_boolean(value));
        return;
    }
    GST_OBJECT_LOCK(src);
    Settings& s = *src->settings;
    switch (id) {
        case PROP_ACTIVITY:
            s.activity = g_value_get_double(value);
            break;
        case PROP_NOISE_LEVEL:
            s.noiseLevel = g_value_get_uint(value);
            break;
        case PROP_HOT_PIXELS:
            s.hotPixels = g_value_get_uint(value);
            break;
        case PROP_WARM_PIXELS:
            s.warmPixels = g_value_get_uint(value);
            break;
        case PROP_WARM_DUTY:
            s.warmDuty = g_value_get_double(value);
            break;
        case PROP_TRACK_FRACTION:
            s.trackFraction = g_value_get_double(value);
            break;
        case PROP_WORM_FRACTION:
            s.wormFraction = g_value_get_double(value);
            break;
        case PROP_MIN_SEPARATION:
            s.minSeparation = g_value_get_uint(value);
            break;
        case PROP_FAINT:
            s.faint = g_value_get_boolean(value);
            break;
        case PROP_GAPS:
            s.gaps = g_value_get_uint(value);
            break;
        case PROP_SPECKLE:
            s.speckle = g_value_get_double(value);
            break;
        case PROP_ARTEFACT_FRACTION:
            s.artefactFraction = g_value_get_double(value);
            break;
        case PROP_DARK_LEVEL:
            s.darkLevel = g_value_get_uint(value);
            break;
        case PROP_VIGNETTING:
            s.vignetting = g_value_get_double(value);
            break;
        case PROP_GLOW:
            s.glow = g_value_get_uint(value);
            break;
        case PROP_REALISTIC:
            s.realistic = g_value_get_boolean(value);
            // Switching the preset on overwrites the fields at once, so the order of property
            // calls matters: a noise-level set before it is lost, one set after it stays.
            // Switching it off only clears the flag and restores nothing.
            if (s.realistic) applyRealistic(s);
            break;
        case PROP_SEED:
            s.seed = g_value_get_uint64(value);
            break;
        case PROP_FAIL_AFTER:
            s.failAfter = g_value_get_uint64(value);
            break;
        case PROP_REPORT_TRUTH:
            s.reportTruth = g_value_get_boolean(value);
            break;
        case PROP_TRUTH_LOCATION: {
            // The string of a GValue may be null, and a std::string must not be built from a null
            // pointer.
            const gchar* path = g_value_get_string(value);
            s.truthLocation = path ? path : "";
            break;
        }
        case PROP_WIDTH:
            s.width = g_value_get_int(value);
            break;
        case PROP_HEIGHT:
            s.height = g_value_get_int(value);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
    GST_OBJECT_UNLOCK(src);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    QuorvelSimSrc* src = self(object);
    // Read outside the lock for the same reason as in setProperty.
    if (id == PROP_IS_LIVE) {
        g_value_set_boolean(value, gst_base_src_is_live(GST_BASE_SRC(src)));
        return;
    }
    GST_OBJECT_LOCK(src);
    const Settings& s = *src->settings;
    switch (id) {
        case PROP_ACTIVITY:
            g_value_set_double(value, s.activity);
            break;
        case PROP_NOISE_LEVEL:
            g_value_set_uint(value, s.noiseLevel);
            break;
        case PROP_HOT_PIXELS:
            g_value_set_uint(value, s.hotPixels);
            break;
        case PROP_WARM_PIXELS:
            g_value_set_uint(value, s.warmPixels);
            break;
        case PROP_WARM_DUTY:
            g_value_set_double(value, s.warmDuty);
            break;
        case PROP_TRACK_FRACTION:
            g_value_set_double(value, s.trackFraction);
            break;
        case PROP_WORM_FRACTION:
            g_value_set_double(value, s.wormFraction);
            break;
        case PROP_MIN_SEPARATION:
            g_value_set_uint(value, s.minSeparation);
            break;
        case PROP_FAINT:
            g_value_set_boolean(value, s.faint);
            break;
        case PROP_GAPS:
            g_value_set_uint(value, s.gaps);
            break;
        case PROP_SPECKLE:
            g_value_set_double(value, s.speckle);
            break;
        case PROP_ARTEFACT_FRACTION:
            g_value_set_double(value, s.artefactFraction);
            break;
        case PROP_DARK_LEVEL:
            g_value_set_uint(value, s.darkLevel);
            break;
        case PROP_VIGNETTING:
            g_value_set_double(value, s.vignetting);
            break;
        case PROP_GLOW:
            g_value_set_uint(value, s.glow);
            break;
        case PROP_REALISTIC:
            g_value_set_boolean(value, s.realistic);
            break;
        case PROP_SEED:
            g_value_set_uint64(value, s.seed);
            break;
        case PROP_FAIL_AFTER:
            g_value_set_uint64(value, s.failAfter);
            break;
        case PROP_REPORT_TRUTH:
            g_value_set_boolean(value, s.reportTruth);
            break;
        case PROP_TRUTH_LOCATION:
            // g_value_set_string makes its own copy, so the pointer into truthLocation is not
            // needed once the lock is released.
            g_value_set_string(value, s.truthLocation.empty() ? nullptr : s.truthLocation.c_str());
            break;
        case PROP_WIDTH:
            g_value_set_int(value, s.width);
            break;
        case PROP_HEIGHT:
            g_value_set_int(value, s.height);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
    GST_OBJECT_UNLOCK(src);
}

// Runs when the last reference goes, possibly on another thread than the one that streamed. The
// acquire load pairs with the release increments in start and stop, so their writes to the stream
// are visible here before it is deleted.
void finalize(GObject* object) {
    QuorvelSimSrc* src = self(object);
    (void)src->streamHandOver.load(std::memory_order_acquire);
    // Deleting the stream also frees the scene, the converter and the intermediate buffer, and
    // closes the truth file if one is still open.
    delete src->stream;
    delete src->settings;
    // Chaining up comes last, because the parent's finalize leads to the instance memory being
    // freed and src must not be used afterwards.
    G_OBJECT_CLASS(quorvel_sim_src_parent_class)->finalize(object);
}

// A fixed sensor size narrows the caps to it, like a camera with one mode.
GstCaps* getCaps(GstBaseSrc* base, GstCaps* filter) {
    const Settings s = snapshot(self(base));
    g_autoptr(GstCaps) caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
    // Each dimension is pinned independently. With width 1280 and height 0, the caps offer width
    // 1280 and leave the height at 1 to 8192. The template caps are shared, hence the writable
    // copy before they are narrowed.
    if (s.width > 0 || s.height > 0) {
        caps = gst_caps_make_writable(g_steal_pointer(&caps));
        if (s.width > 0) gst_caps_set_simple(caps, "width", G_TYPE_INT, s.width, nullptr);
        if (s.height > 0) gst_caps_set_simple(caps, "height", G_TYPE_INT, s.height, nullptr);
    }
    // The filter goes first so that the result keeps downstream's order of preference. The
    // intersection is a new caps object, and our own reference is dropped on return; without a
    // filter that reference passes to the caller instead.
    if (filter) return gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    return static_cast<GstCaps*>(g_steal_pointer(&caps));
}

// Turns the remaining choices into one format, taking ownership of the caps passed in. Only the
// first structure is kept, and open ranges settle at 640x480 and 30/1, while a value already fixed
// is not altered. BGR is preferred because it needs no converter. The parent class fixates
// whatever fields are left.
GstCaps* fixate(GstBaseSrc* base, GstCaps* caps) {
    caps = gst_caps_make_writable(caps);
    caps = gst_caps_truncate(caps);
    GstStructure* st = gst_caps_get_structure(caps, 0);
    gst_structure_fixate_field_string(st, "format", "BGR");
    gst_structure_fixate_field_nearest_int(st, "width", 640);
    gst_structure_fixate_field_nearest_int(st, "height", 480);
    gst_structure_fixate_field_nearest_fraction(st, "framerate", 30, 1);
    return GST_BASE_SRC_CLASS(quorvel_sim_src_parent_class)->fixate(base, caps);
}

// Start time of a frame in nanoseconds, rounded down. It is computed from the index rather than by
// adding durations, so rounding errors do not pile up: at 30/1, frames 1, 2 and 3 start at
// 33333333, 66666666 and 100000000. The scaling helper uses a wider intermediate, so large indices
// do not overflow in the product. The rate's numerator must be above zero.
GstClockTime frameTime(const GstVideoInfo& info, guint64 frame) {
    return gst_util_uint64_scale(frame, GST_SECOND * GST_VIDEO_INFO_FPS_D(&info),
                                 GST_VIDEO_INFO_FPS_N(&info));
}

// Called by the base class once the caps are settled, and again if they change while streaming.
// Caps that cannot be parsed or that have no frame rate are refused before any of the stream state
// is touched.
gboolean setCaps(GstBaseSrc* base, GstCaps* caps) {
    QuorvelSimSrc* src = self(base);
    Stream& st = *src->stream;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps) || GST_VIDEO_INFO_FPS_N(&info) <= 0) {
        GST_ERROR_OBJECT(src, "unusable caps %" GST_PTR_FORMAT, caps);
        return FALSE;
    }
    const int w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
    // Both belong to the previous format. A null converter is also how fill recognises that it can
    // draw straight into the output buffer, so it must stay null for BGR.
    st.converter.reset();
    st.bgr.reset();
    if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGR) {
        gst_video_info_set_format(&st.bgrInfo, GST_VIDEO_FORMAT_BGR, w, h);
        // Setting the format resets the rate in bgrInfo. The converter changes no frame rates and
        // requires both sides to agree, so the negotiated rate is copied over.
        st.bgrInfo.fps_n = info.fps_n;
        st.bgrInfo.fps_d = info.fps_d;
        st.converter.reset(gst_video_converter_new(&st.bgrInfo, &info, nullptr));
        st.bgr.reset(gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&st.bgrInfo), nullptr));
        if (!st.converter || !st.bgr) {
            GST_ERROR_OBJECT(src, "cannot convert BGR to %s", GST_VIDEO_INFO_NAME(&info));
            return FALSE;
        }
    }
    // The scene is kept while the size stays the same, so a change of only the format or rate goes
    // on with the same random sequence and the same faulty pixels. It also means that a new seed
    // or pixel count has no effect until the size changes or the element is started again, as
    // start drops the scene.
    if (!st.scene || st.scene->width() != w || st.scene->height() != h) {
        const Settings s = snapshot(src);
        st.scene = std::make_unique<simsensor::Scene>(
            simsensor::SceneSize{w, h, s.seed, s.hotPixels, s.warmPixels});
    }
    st.info = info;
    src->frameDuration.store(frameTime(info, 1));
    // The base class allocates buffers of this size when there is no pool to take them from, and
    // fill has to map a whole frame in them. A 640x480 I420 frame, for example, takes 460800
    // bytes, against 921600 for BGR.
    gst_base_src_set_blocksize(base, static_cast<guint>(GST_VIDEO_INFO_SIZE(&info)));
    return TRUE;
}

// Prepares a run before caps are known: frame numbers start at 0 again and the scene is gone until
// setCaps makes a new one. An unwritable truth file makes the state change fail here instead of
// during streaming.
gboolean start(GstBaseSrc* base) {
    QuorvelSimSrc* src = self(base);
    Stream& st = *src->stream;
    st = Stream{};
    gst_video_info_init(&st.info);
    const Settings s = snapshot(src);
    if (!s.truthLocation.empty()) {
        // Mode "w" empties an existing file, so each start begins a new list.
        st.truthFile.reset(std::fopen(s.truthLocation.c_str(), "w"));
        if (!st.truthFile) {
            GST_ELEMENT_ERROR(src, RESOURCE, OPEN_WRITE, ("Cannot write the truth file."),
                              ("%s: %s", s.truthLocation.c_str(), g_strerror(errno)));
            return FALSE;
        }
        // The column order has to match the fprintf in fill.
        std::fputs("frame,time,x,y,shape,pixels\n", st.truthFile.get());
    }
    src->streamHandOver.fetch_add(1, std::memory_order_release);
    return TRUE;
}

// Replacing the stream by an empty one closes the truth file and frees the scene and the buffers.
// Clearing the frame duration sends later latency queries to the parent class again.
gboolean stop(GstBaseSrc* base) {
    QuorvelSimSrc* src = self(base);
    *src->stream = Stream{};
    src->frameDuration.store(GST_CLOCK_TIME_NONE);
    src->streamHandOver.fetch_add(1, std::memory_order_release);
    return TRUE;
}

gboolean query(GstBaseSrc* base, GstQuery* q) {
    QuorvelSimSrc* src = self(base);
    if (GST_QUERY_TYPE(q) == GST_QUERY_LATENCY) {
        // Loaded once, so that the value tested is also the value reported even if stop or setCaps
        // stores another one meanwhile. Before caps are set it is invalid and the parent class
        // answers. The latency is one frame, 33333333 ns at 30/1, with no upper limit.
        const GstClockTime frame = src->frameDuration.load();
        if (GST_CLOCK_TIME_IS_VALID(frame)) {
            // A frame is exposed for one frame time before it comes out.
            gst_query_set_latency(q, gst_base_src_is_live(base), frame, GST_CLOCK_TIME_NONE);
            return TRUE;
        }
    }
    return GST_BASE_SRC_CLASS(quorvel_sim_src_parent_class)->query(base, q);
}

// Tells the base class when a buffer is due. In live mode it waits on the pipeline clock for the
// start time; two invalid times mean no waiting, which lets a non-live source run as fast as
// downstream takes the frames.
void getTimes(GstBaseSrc* base, GstBuffer* buffer, GstClockTime* startTime, GstClockTime* endTime) {
    *startTime = *endTime = GST_CLOCK_TIME_NONE;
    if (gst_base_src_is_live(base) && GST_BUFFER_PTS_IS_VALID(buffer)) {
        *startTime = GST_BUFFER_PTS(buffer);
        if (GST_BUFFER_DURATION_IS_VALID(buffer))
            *endTime = *startTime + GST_BUFFER_DURATION(buffer);
    }
}

// A live sensor that was not read in time has lost those frames, as a camera does.
void skipMissedFrames(QuorvelSimSrc* src, Stream& st) {
    // Without a clock there is no notion of being late, and numbering simply continues.
    g_autoptr(GstClock) clock = gst_element_get_clock(GST_ELEMENT(src));
    if (!clock) return;
    const GstClockTime now = gst_clock_get_time(clock);
    const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(src));
    // The times are unsigned, so subtracting a base time that still lies ahead would wrap to a
    // huge frame number.
    if (now < base) return;
    // Index of the frame that running time has reached, rounded down. At 30/1, half a second after
    // the base time gives 15.
    const guint64 current = gst_util_uint64_scale(now - base, GST_VIDEO_INFO_FPS_N(&st.info),
                                                  GST_SECOND * GST_VIDEO_INFO_FPS_D(&st.info));
    // Only ever moves forward, so timestamps never repeat or go back. If nextFrame was 10 and
    // current is 15, frames 10 to 14 are not produced; if nextFrame is already 16, it stays. The
    // scene draws nothing for skipped frames, so its random sequence does not advance.
    if (current > st.nextFrame) st.nextFrame = current;
}

// Posts one element message per frame made of parallel arrays: entry i of each array describes the
// same impact. A frame without impacts still gets a message, with count 0 and empty arrays.
void postTruth(QuorvelSimSrc* src, const Stream& st, guint64 frame, GstClockTime pts,
               GstClockTime duration, const std::vector<simsensor::Impact>& impacts) {
    GValue xs = G_VALUE_INIT, ys = G_VALUE_INIT, dxs = G_VALUE_INIT, dys = G_VALUE_INIT;
    GValue pixels = G_VALUE_INIT, shapes = G_VALUE_INIT;
    GValue lefts = G_VALUE_INIT, tops = G_VALUE_INIT, rights = G_VALUE_INIT, bottoms = G_VALUE_INIT;
    for (GValue* a : {&xs, &ys, &dxs, &dys, &pixels, &shapes, &lefts, &tops, &rights, &bottoms})
        g_value_init(a, GST_TYPE_ARRAY);
    for (const simsensor::Impact& im : impacts) {
        // Must list the values in the same order as the arrays below, and the loop bound of 9 must
        // match both. Shapes are strings and so are appended separately.
        const int fields[] = {im.x,    im.y,   im.designedX, im.designedY, im.pixels,
                              im.left, im.top, im.right,     im.bottom};
        GValue* arrays[] = {&xs, &ys, &dxs, &dys, &pixels, &lefts, &tops, &rights, &bottoms};
        for (int i = 0; i < 9; ++i) {
            GValue v = G_VALUE_INIT;
            g_value_init(&v, G_TYPE_INT);
            g_value_set_int(&v, fields[i]);
            // Takes over the contents of the value, so v must not be unset here.
            gst_value_array_append_and_take_value(arrays[i], &v);
        }
        GValue shape = G_VALUE_INIT;
        g_value_init(&shape, G_TYPE_STRING);
        // Stores the pointer without copying the text, so ShapeName has to return strings that
        // live as long as the program, because the message is read later on other threads.
        g_value_set_static_string(&shape, simsensor::ShapeName(im.shape));
        gst_value_array_append_and_take_value(&shapes, &shape);
    }
    // These are variadic arguments, so each value must have exactly the width its type tag
    // promises; that is why the impact count, a size_t, is cast to guint.
    GstStructure* s = gst_structure_new(
        "quorvelsim-truth", "frame", G_TYPE_UINT64, frame, "pts", G_TYPE_UINT64, pts, "duration",
        G_TYPE_UINT64, duration, "count", G_TYPE_UINT, static_cast<guint>(impacts.size()), "width",
        G_TYPE_INT, GST_VIDEO_INFO_WIDTH(&st.info), "height", G_TYPE_INT,
        GST_VIDEO_INFO_HEIGHT(&st.info), nullptr);
    // Each take_value call moves an array into the structure, which then belongs to the message,
    // so none of the arrays is freed here.
    gst_structure_take_value(s, "x", &xs);
    gst_structure_take_value(s, "y", &ys);
    gst_structure_take_value(s, "designed-x", &dxs);
    gst_structure_take_value(s, "designed-y", &dys);
    gst_structure_take_value(s, "shape", &shapes);
    gst_structure_take_value(s, "pixels", &pixels);
    gst_structure_take_value(s, "left", &lefts);
    gst_structure_take_value(s, "top", &tops);
    gst_structure_take_value(s, "right", &rights);
    gst_structure_take_value(s, "bottom", &bottoms);
    gst_element_post_message(GST_ELEMENT(src), gst_message_new_element(GST_OBJECT(src), s));
}

// Produces one frame in a buffer the base class has allocated. The frame number is settled first,
// then the picture is drawn, then the buffer is stamped and the truth reported. The counters
// advance only at the very end, so a failed frame is not counted as produced.
GstFlowReturn fill(GstPushSrc* push, GstBuffer* buffer) {
    QuorvelSimSrc* src = self(push);
    Stream& st = *src->stream;
    if (!st.scene || GST_VIDEO_INFO_FPS_N(&st.info) <= 0) return GST_FLOW_NOT_NEGOTIATED;
    const Settings s = snapshot(src);
    // Counts delivered frames, not time line positions, so skipped frames do not bring the failure
    // forward. With failAfter at 3, three frames go out and the fourth call posts the error.
    if (s.failAfter != 0 && st.produced >= s.failAfter) {
        GST_ELEMENT_ERROR(src, RESOURCE, READ, ("The simulated sensor has gone away."),
                          ("failing after %" G_GUINT64_FORMAT " frames as asked", s.failAfter));
        return GST_FLOW_ERROR;
    }
    if (gst_base_src_is_live(GST_BASE_SRC(push))) skipMissedFrames(src, st);

    // The first six members are set by position, so this list must follow their order in
    // SceneParams. The activity is per second and is multiplied by the frame duration: 5 impacts
    // per second at 30/1 give a mean of about 0.167 per frame. As the activity is a double and
    // comes first, no integer division happens.
    simsensor::SceneParams params{
        s.activity * GST_VIDEO_INFO_FPS_D(&st.info) / GST_VIDEO_INFO_FPS_N(&st.info),
        s.noiseLevel,
        s.trackFraction,
        s.wormFraction,
        s.minSeparation,
        s.warmDuty};
    // The other members are set by name; one left out here would silently keep its SceneParams
    // default, whatever the property says.
    params.faint = s.faint;
    params.gaps = s.gaps;
    params.speckle = s.speckle;
    params.artefactFraction = s.artefactFraction;
    params.darkLevel = s.darkLevel;
    params.vignetting = s.vignetting;
    params.glow = s.glow;
    // The converter leaves row padding alone; a pooled buffer may hold an older frame there.
    if (st.converter) gst_buffer_memset(buffer, 0, 0, gst_buffer_get_size(buffer));
    GstVideoFrame out;
    // Mapping through the video frame gives the real plane address and row stride of this buffer,
    // which may include padding; render gets that stride instead of assuming 3 * width.
    if (!gst_video_frame_map(&out, &st.info, buffer, GST_MAP_WRITE)) {
        GST_ELEMENT_ERROR(src, RESOURCE, WRITE, ("Cannot write the frame."), (nullptr));
        return GST_FLOW_ERROR;
    }
    std::vector<simsensor::Impact> impacts;
    if (!st.converter) {
        impacts =
            st.scene->render(params, static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&out, 0)),
                             GST_VIDEO_FRAME_PLANE_STRIDE(&out, 0));
    } else {
        GstVideoFrame in;
        // Mapped for both directions, since render writes the picture and the converter then reads
        // it.
        if (!gst_video_frame_map(&in, &st.bgrInfo, st.bgr.get(), GST_MAP_READWRITE)) {
            // The output frame is already mapped at this point and has to be released on this way
            // out too.
            gst_video_frame_unmap(&out);
            GST_ELEMENT_ERROR(src, RESOURCE, WRITE, ("Cannot write the frame."), (nullptr));
            return GST_FLOW_ERROR;
        }
        impacts = st.scene->render(params, static_cast<guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&in, 0)),
                                   GST_VIDEO_FRAME_PLANE_STRIDE(&in, 0));
        gst_video_converter_frame(st.converter.get(), &in, &out);
        gst_video_frame_unmap(&in);
    }
    // The mapping holds a reference on the buffer, so it is given back before the buffer is
    // stamped and returned.
    gst_video_frame_unmap(&out);

    const guint64 frame = st.nextFrame;
    const GstClockTime pts = frameTime(st.info, frame);
    // Taken as the distance to the next frame's start, so each frame ends exactly where the next
    // begins. At 30/1, frame 1 lasts 33333333 ns and frame 2 lasts 33333334 ns.
    const GstClockTime duration = frameTime(st.info, frame + 1) - pts;
    GST_BUFFER_PTS(buffer) = pts;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = duration;
    // Offsets count frames here, so a jump between one buffer's end offset and the next buffer's
    // offset shows how many frames were skipped.
    GST_BUFFER_OFFSET(buffer) = frame;
    GST_BUFFER_OFFSET_END(buffer) = frame + 1;
    // Tests produced and not the frame number, because a live source that starts late may begin
    // with a number above 0.
    if (st.produced == 0) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);

    // Posted before fill returns, so the message is on the bus before the buffer is pushed
    // downstream.
    if (s.reportTruth) postTruth(src, st, frame, pts, duration, impacts);
    if (st.truthFile) {
        // Writes one row per impact and none for a frame without impacts. The time is in seconds
        // with nine decimals, which keeps whole nanoseconds: 33333333 ns becomes 0.033333333.
        for (const simsensor::Impact& im : impacts) {
            std::fprintf(st.truthFile.get(), "%" G_GUINT64_FORMAT ",%.9f,%d,%d,%s,%d\n", frame,
                         static_cast<double>(pts) / GST_SECOND, im.x, im.y,
                         simsensor::ShapeName(im.shape), im.pixels);
        }
        // Flushed after each frame, so a reader can follow the file during the run and finished
        // frames survive a crash of the process.
        std::fflush(st.truthFile.get());
    }
    st.nextFrame = frame + 1;
    ++st.produced;
    return GST_FLOW_OK;
}

}  // namespace

static void quorvel_sim_src_class_init(QuorvelSimSrcClass* klass) {
    GST_DEBUG_CATEGORY_INIT(simsrc_debug, "quorvelsimsrc", 0, "simulated radiation sensor");
    GObjectClass* gobject = G_OBJECT_CLASS(klass);
    gobject->set_property = setProperty;
    gobject->get_property = getProperty;
    gobject->finalize = finalize;

    // Properties with mutableFlags are read for each frame and may change while playing. Those
    // with readyFlags are consumed when the stream is set up. The flags only announce this;
    // setProperty does not check the element's state.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    const auto mutableFlags = static_cast<GParamFlags>(flags | GST_PARAM_MUTABLE_PLAYING);
    const auto readyFlags = static_cast<GParamFlags>(flags | GST_PARAM_MUTABLE_READY);
    // GObject rejects a value outside the range given in a spec before setProperty is called,
    // which is why setProperty has no range checks. A wider range here therefore has to be one the
    // scene can handle.
    g_object_class_install_property(
        gobject, PROP_ACTIVITY,
        g_param_spec_double("activity", "Activity", "Mean number of impacts per second", 0.0,
                            100000.0, kDefaultActivity, mutableFlags));
    g_object_class_install_property(
        gobject, PROP_NOISE_LEVEL,
        g_param_spec_uint("noise-level", "Noise level",
                          "Largest value of a channel's dark noise (never bright)", 0, 200,
                          kDefaultNoiseLevel, mutableFlags));
    g_object_class_install_property(
        gobject, PROP_HOT_PIXELS,
        g_param_spec_uint("hot-pixels", "Hot pixels",
                          "Number of pixels stuck at a high value (not reported as impacts)", 0,
                          1000000, 0, readyFlags));
    g_object_class_install_property(
        gobject, PROP_WARM_PIXELS,
        g_param_spec_uint("warm-pixels", "Warm pixels",
                          "Number of flickering pixels, bright in a share of the frames (not "
                          "reported as impacts)",
                          0, 1000000, 0, readyFlags));
    g_object_class_install_property(
        gobject, PROP_WARM_DUTY,
        g_param_spec_double("warm-duty", "Warm duty",
                            "Share of the frames in which each warm pixel is bright", 0.0, 1.0,
                            kDefaultWarmDuty, mutableFlags));
    g_object_class_install_property(
        gobject, PROP_TRACK_FRACTION,
        g_param_spec_double("track-fraction", "Track fraction",
                            "Share of impacts drawn as short straight tracks", 0.0, 1.0,
                            kDefaultTrackFraction, mutableFlags));
    g_object_class_install_property(
        gobject, PROP_WORM_FRACTION,
        g_param_spec_double("worm-fraction", "Worm fraction",
                            "Share of impacts drawn as curved worm-like tracks (at most what "
                            "track-fraction leaves)",
                            0.0, 1.0, 0.0, mutableFlags));
    g_object_class_install_property(
        gobject, PROP_MIN_SEPARATION,
        g_param_spec_uint("min-separation", "Minimum separation",
                          "Gap in pixels kept between the impacts of a frame, which then lie "
                          "wholly inside it (0: anywhere, may merge)",
                          0, 1000, 0, mutableFlags));
    g_object_class_install_property(
        gobject, PROP_FAINT,
        g_param_spec_boolean("faint", "Faint hits",
                             "Hits peak 80 to 250 over the dark level, tracks touch at corners; "
                             "the truth lists each hit once",
                             FALSE, mutableFlags));
    g_object_class_install_property(
        gobject, PROP_GAPS,
        g_param_spec_uint("gaps", "Gaps",
                          "Faint tracks and worms broken into dashes with gaps of up to this "
                          "many pixels (0: whole)",
                          0, 20, 0, mutableFlags));
    g_object_class_install_property(
        gobject, PROP_SPECKLE,
        g_param_spec_double(
            "speckle", "Colour speckle",
            "Share of a faint hit's pixels shown in one colour by the colour filter", 0.0, 1.0, 0.0,
            mutableFlags));
    g_object_class_install_property(
        gobject, PROP_ARTEFACT_FRACTION,
        g_param_spec_double("artefact-fraction", "Artefact fraction",
                            "Share of impacts that are artefacts: large soft blobs, flashes and "
                            "streaks (at most what the tracks and worms leave)",
                            0.0, 1.0, 0.0, mutableFlags));
    g_object_class_install_property(
        gobject, PROP_DARK_LEVEL,
        g_param_spec_uint("dark-level", "Dark level", "Pedestal added to every channel", 0, 100, 0,
                          mutableFlags));
    g_object_class_install_property(
        gobject, PROP_VIGNETTING,
        g_param_spec_double("vignetting", "Vignetting",
                            "Share of the dark level lost towards the corners", 0.0, 1.0, 0.0,
                            mutableFlags));
    g_object_class_install_property(
        gobject, PROP_GLOW,
        g_param_spec_uint("glow", "Glow",
                          "Extra dark level at the top left corner, fading into the frame", 0, 100,
                          0, mutableFlags));
    g_object_class_install_property(
        gobject, PROP_REALISTIC,
        g_param_spec_boolean("realistic", "Realistic",
                             "Set the faint hits, gaps, speckle, artefacts, dark level and noise "
                             "of a real covered sensor (properties set after it still apply)",
                             FALSE, mutableFlags));
    g_object_class_install_property(
        gobject, PROP_SEED,
        g_param_spec_uint64("seed", "Seed", "Seed of the random picture (same seed, same frames)",
                            0, G_MAXUINT64, 0, readyFlags));
    g_object_class_install_property(
        gobject, PROP_FAIL_AFTER,
        g_param_spec_uint64("fail-after", "Fail after",
                            "Fail like a vanished device after this many frames (0: never)", 0,
                            G_MAXUINT64, 0, mutableFlags));
    g_object_class_install_property(
        gobject, PROP_REPORT_TRUTH,
        g_param_spec_boolean("report-truth", "Report truth",
                             "Post a quorvelsim-truth element message for every frame", FALSE,
                             mutableFlags));
    g_object_class_install_property(
        gobject, PROP_TRUTH_LOCATION,
        g_param_spec_string("truth-location", "Truth location",
                            "CSV file (frame,time,x,y,shape,pixels) to write the impacts to",
                            nullptr, readyFlags));
    // The default given here must agree with the gst_base_src_set_live call in
    // quorvel_sim_src_init, as the value is stored in the base class and not in Settings.
    g_object_class_install_property(
        gobject, PROP_IS_LIVE,
        g_param_spec_boolean("is-live", "Is live",
                             "Deliver frames in real time (off: as fast as they are taken)", TRUE,
                             readyFlags));
    // The upper limit of width and height equals the one in SIM_CAPS; a larger value would give
    // caps outside the pad template.
    g_object_class_install_property(
        gobject, PROP_WIDTH,
        g_param_spec_int("width", "Width", "Fixed sensor width (0: negotiated)", 0, 8192, 0,
                         readyFlags));
    g_object_class_install_property(
        gobject, PROP_HEIGHT,
        g_param_spec_int("height", "Height", "Fixed sensor height (0: negotiated)", 0, 8192, 0,
                         readyFlags));

    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(
        element, "Quorvel simulated sensor", "Source/Video",
        "Covered camera sensor facing a radioactive source: dark noise and particle impacts",
        "Quorvel");
    gst_element_class_add_static_pad_template(element, &srcTemplate);

    // The base class drives these: start comes first, then get_caps, fixate and set_caps during
    // negotiation, then get_times and fill for each buffer, and stop at the end. Queries may
    // arrive from other threads at any point, so query touches only the atomic duration and calls
    // into the base class.
    GstBaseSrcClass* base = GST_BASE_SRC_CLASS(klass);
    base->get_caps = getCaps;
    base->fixate = fixate;
    base->set_caps = setCaps;
    base->start = start;
    base->stop = stop;
    base->query = query;
    base->get_times = getTimes;
    GST_PUSH_SRC_CLASS(klass)->fill = fill;
}

// Runs for each new instance on zeroed memory. The placement news begin the lifetime of the
// atomics, and the duration starts out invalid so that a latency query before negotiation goes to
// the parent class.
static void quorvel_sim_src_init(QuorvelSimSrc* src) {
    src->settings = new Settings;
    src->stream = new Stream;
    new (&src->frameDuration) std::atomic<GstClockTime>(GST_CLOCK_TIME_NONE);
    new (&src->streamHandOver) std::atomic<unsigned>(0);
    gst_video_info_init(&src->stream->info);
    gst_base_src_set_live(GST_BASE_SRC(src), TRUE);
    // Makes the base class work in time rather than its default of bytes, so that buffer
    // timestamps are read as positions in a time segment.
    gst_base_src_set_format(GST_BASE_SRC(src), GST_FORMAT_TIME);
}
