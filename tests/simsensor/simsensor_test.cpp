// The simulated sensor plugin as applications see it: through pipelines and the device monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/capture/gst_include.h"
#include "platform/capture/gst_ptr.h"
#include "tests/support/literal_analysis.h"

namespace {

// Drops one reference on every element and then frees the list cells, matching a list handed over
// together with its elements. An empty GList is a null pointer, for which unique_ptr does not call
// the deleter.
struct ObjectListFree {
    void operator()(GList* l) const { g_list_free_full(l, gst_object_unref); }
};
using ElementPtr = GstPtr<GstElement>;
using MessagePtr = GstMessagePtr;

// A copy that owns its bytes, so it stays valid after the sample is gone. `stride` is the byte
// step between rows of the first plane and can exceed the picture bytes of a row, so rows are
// addressed through it and not through the width.
struct Frame {
    int width = 0, height = 0, stride = 0;
    std::string format;
    GstClockTime pts = GST_CLOCK_TIME_NONE, duration = GST_CLOCK_TIME_NONE;
    std::vector<std::uint8_t> bytes;  // the whole buffer, padding included
};

// What one truth message says. `centres`, `shapes` and `pixels` run in parallel: index i is the
// same counted area in each. Several entries may share one `designed` point when a drawn impact is
// counted in pieces.
struct Truth {
    guint64 frame = 0;
    GstClockTime pts = 0;
    std::vector<std::pair<int, int>> centres;
    std::vector<std::pair<int, int>> designed;  // where each was drawn
    std::vector<std::string> shapes;
    std::vector<int> pixels;
};

// A missing field, or one that holds no array, gives an empty vector and no failure here.
// collectTruth() notices it by comparing the sizes with the message's own count.
std::vector<int> intArray(const GstStructure* s, const char* field) {
    std::vector<int> out;
    const GValue* array = gst_structure_get_value(s, field);
    if (!array || !GST_VALUE_HOLDS_ARRAY(array)) return out;
    for (guint i = 0; i < gst_value_array_get_size(array); ++i) {
        out.push_back(g_value_get_int(gst_value_array_get_value(array, i)));
    }
    return out;
}

std::vector<std::string> stringArray(const GstStructure* s, const char* field) {
    std::vector<std::string> out;
    const GValue* array = gst_structure_get_value(s, field);
    if (!array || !GST_VALUE_HOLDS_ARRAY(array)) return out;
    for (guint i = 0; i < gst_value_array_get_size(array); ++i) {
        out.emplace_back(g_value_get_string(gst_value_array_get_value(array, i)));
    }
    return out;
}

// A pipeline ending in an appsink named "sink"; frames are pulled on the test's thread.
class Pipeline {
public:
    // Calling gst_init again is harmless, so each test may build its pipelines without a shared
    // setup.
    explicit Pipeline(const std::string& description) {
        gst_init(nullptr, nullptr);
        GError* parseError = nullptr;
        pipeline_.reset(gst_parse_launch(description.c_str(), &parseError));
        // gst_parse_launch can return an element and still set an error. Such a half-built
        // pipeline is dropped, which leaves `pipeline_` null and makes play() return false.
        if (const GErrorPtr error(parseError); error) {
            ADD_FAILURE() << description << ": " << error->message;
            pipeline_.reset();
        }
        if (pipeline_) init();
    }
    // Takes over a pipeline built by hand. It must not be null, since init() uses it unchecked,
    // and it needs an appsink named "sink", or play() returns false.
    explicit Pipeline(GstElement* pipeline) : pipeline_(pipeline) { init(); }
    // GStreamer wants elements in the NULL state before their last reference goes. The change also
    // stops the streaming thread, so it has to come before the members release the sink and the
    // bus.
    ~Pipeline() {
        if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    }

    // Only an outright failure gives false. An asynchronous state change counts as success, so a
    // stream that fails a little later shows up as an empty pull() and through sawError().
    bool play() {
        return pipeline_ && sink_ &&
               gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) !=
                   GST_STATE_CHANGE_FAILURE;
    }

    // Empty once the stream has ended or failed, or after ten seconds without a frame.
    std::optional<Frame> pull() {
        GstSamplePtr sample(
            gst_app_sink_try_pull_sample(GST_APP_SINK(sink_.get()), 10 * GST_SECOND));
        // Read the bus after the pull: with the frame in hand, its truth has already been posted.
        // It also comes before the null check, so that an error which ended the stream is noted.
        collectTruth();
        if (!sample) return std::nullopt;
        GstVideoInfo info;
        if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())))
            return std::nullopt;
        GstBuffer* buffer = gst_sample_get_buffer(sample.get());
        Frame f;
        f.width = GST_VIDEO_INFO_WIDTH(&info);
        f.height = GST_VIDEO_INFO_HEIGHT(&info);
        f.stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        f.format = GST_VIDEO_INFO_NAME(&info);
        f.pts = GST_BUFFER_PTS(buffer);
        f.duration = GST_BUFFER_DURATION(buffer);
        // The whole buffer is copied, with all planes and padding, because the sample gives up its
        // reference to the buffer on return.
        f.bytes.resize(gst_buffer_get_size(buffer));
        gst_buffer_extract(buffer, 0, f.bytes.data(), f.bytes.size());
        return f;
    }

    // Returns fewer frames than asked if the stream ends early, so callers check the size before
    // they index.
    std::vector<Frame> pull(int count) {
        std::vector<Frame> frames;
        for (int i = 0; i < count; ++i) {
            auto f = pull();
            // Stop at the first gap; after a timeout, going on could cost another ten seconds for
            // each frame still wanted.
            if (!f) break;
            frames.push_back(std::move(*f));
        }
        return frames;
    }

    // Keyed by frame number and filled by pull(). The source runs ahead of the test, so the map
    // can hold frames that have not been pulled yet.
    const std::map<guint64, Truth>& truth() const { return truth_; }

    // Looks at the noted flag first, since collectTruth() may have taken the error off the bus
    // already. Otherwise it waits up to five seconds, and that wait discards messages of other
    // types, truth included, so call it after the last use of pull().
    bool sawError() {
        if (!error_) {
            MessagePtr m(gst_bus_timed_pop_filtered(bus_.get(), 5 * GST_SECOND, GST_MESSAGE_ERROR));
            error_ = m != nullptr;
        }
        return error_;
    }

private:
    // Both getters return a new reference, which the members own. Without an element named "sink"
    // the first gives null, and play() checks for that.
    void init() {
        sink_.reset(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "sink"));
        bus_.reset(gst_element_get_bus(pipeline_.get()));
    }

    // The source posts a frame's truth before it pushes the frame. Popping drops the messages
    // of other types, so errors are noted on the way.
    void collectTruth() {
        // Both types go into one filter because popping for one alone would throw the other away.
        // The pop does not wait: the loop ends when no such message is left.
        const auto types = static_cast<GstMessageType>(GST_MESSAGE_ELEMENT | GST_MESSAGE_ERROR);
        while (MessagePtr m{gst_bus_pop_filtered(bus_.get(), types)}) {
            if (GST_MESSAGE_TYPE(m.get()) == GST_MESSAGE_ERROR) {
                error_ = true;
                continue;
            }
            const GstStructure* s = gst_message_get_structure(m.get());
            // Other elements may post element messages too; the structure's name tells the
            // sensor's truth from those.
            if (!gst_structure_has_name(s, "quorvelsim-truth")) continue;
            Truth t;
            gst_structure_get_uint64(s, "frame", &t.frame);
            gst_structure_get_uint64(s, "pts", &t.pts);
            const auto xs = intArray(s, "x"), ys = intArray(s, "y");
            // Starts at 0, so a message that has centres but no "count" field fails the size
            // checks below.
            guint count = 0;
            gst_structure_get_uint(s, "count", &count);
            EXPECT_EQ(xs.size(), count);
            EXPECT_EQ(ys.size(), count);
            // The shorter length bounds the loop: a mismatch has been reported above and must not
            // become a read past the end.
            for (std::size_t i = 0; i < std::min(xs.size(), ys.size()); ++i) {
                t.centres.emplace_back(xs[i], ys[i]);
            }
            // These lengths are not compared with the count here; the test of the shape shares,
            // which pairs them with `shapes`, asserts that itself.
            const auto dxs = intArray(s, "designed-x"), dys = intArray(s, "designed-y");
            for (std::size_t i = 0; i < std::min(dxs.size(), dys.size()); ++i)
                t.designed.emplace_back(dxs[i], dys[i]);
            t.shapes = stringArray(s, "shape");
            t.pixels = intArray(s, "pixels");
            EXPECT_EQ(t.shapes.size(), count);
            EXPECT_EQ(t.pixels.size(), count);
            // std::move is only a cast, so `t.frame` is still intact when it serves as the key. A
            // second message for the same frame would replace the first.
            truth_[t.frame] = std::move(t);
        }
    }

    ElementPtr pipeline_;
    ElementPtr sink_;
    GstPtr<GstBus> bus_;
    std::map<guint64, Truth> truth_;
    // Once set it stays set, because the message that set it is gone from the bus.
    bool error_ = false;
};

// With is-live=false and sync=false no clock paces the stream, so frames come as fast as they are
// pulled. max-buffers=8 makes the source wait once eight frames are queued, which bounds the
// memory. The properties go in front of the caps because they belong to the source element.
std::string simPipeline(const std::string& srcProperties, const std::string& caps) {
    return "quorvelsimsrc name=src is-live=false " + srcProperties + " ! " + caps +
           " ! appsink name=sink sync=false max-buffers=8";
}

// The centres the counting rule finds, by the tests' plain reading of the analysis; the frame's
// padded rows are packed first.
std::vector<std::pair<int, int>> countedCentres(const Frame& f) {
    const int W = f.width, H = f.height;
    std::vector<std::uint8_t> packed;
    packed.reserve(static_cast<std::size_t>(3) * W * H);
    for (int y = 0; y < H; ++y) {
        const auto row = f.bytes.begin() + static_cast<std::ptrdiff_t>(y) * f.stride;
        // Leaves out the padding at the row's end: at width 641 a BGR row has 1923 picture bytes
        // in a stride of 1924. The frame must be BGR, three bytes a pixel.
        packed.insert(packed.end(), row, row + 3 * W);
    }
    LiteralMeasurement literal(W, H);
    literal.BufferCB(0.0, packed.data(), static_cast<long>(packed.size()));
    std::vector<std::pair<int, int>> centres;
    // The map is row-major, so at W = 640 index 1283 is x = 3, y = 2. The centres come out row by
    // row, while pairs sort by x first, so a comparison needs both sides sorted.
    for (int j = 0; j < W * H; ++j)
        if (literal.frameMap[j] != 0) centres.emplace_back(j % W, j / W);
    return centres;
}

// Bright pixels (grey above 200) of a frame, row by row.
std::vector<std::uint8_t> brightMask(const Frame& f) {
    // One byte per pixel without row padding, 1 or 0, so that masks can be added up over frames.
    // Needs BGR input.
    std::vector<std::uint8_t> bright(static_cast<std::size_t>(f.width) * f.height);
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            const std::uint8_t* p = &f.bytes[static_cast<std::size_t>(y) * f.stride + 3 * x];
            // The bytes lie as blue, green, red and LiteralGrey takes red first. A grey of exactly
            // 200 is not bright.
            bright[static_cast<std::size_t>(y) * f.width + x] = LiteralGrey(p[2], p[1], p[0]) > 200;
        }
    }
    return bright;
}

// Sizes of the 4-connected areas of bright pixels, ascending.
std::vector<int> areaSizes(const Frame& f) {
    // The mask doubles as the list of pixels still to visit. Each is cleared when it is pushed,
    // not when it is popped, so two neighbours cannot both push it and it is counted once.
    std::vector<std::uint8_t> bright = brightMask(f);
    const int W = f.width, H = f.height;
    std::vector<int> sizes, stack;
    for (int i = 0; i < W * H; ++i) {
        if (!bright[i]) continue;
        int size = 0;
        bright[i] = 0;
        stack.assign(1, i);
        while (!stack.empty()) {
            const int v = stack.back();
            stack.pop_back();
            ++size;
            const int x = v % W, y = v / W;
            // Sides only, no diagonals: two bright pixels that touch at a corner are two areas of
            // size 1.
            for (const auto& [nx, ny] : {std::pair{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}}) {
                // The bounds are tested before the index is formed. Without the test on nx, the
                // right neighbour of a row's last pixel would be the first pixel of the next row.
                if (nx < 0 || ny < 0 || nx >= W || ny >= H || !bright[ny * W + nx]) continue;
                bright[ny * W + nx] = 0;
                stack.push_back(ny * W + nx);
            }
        }
        sizes.push_back(size);
    }
    std::sort(sizes.begin(), sizes.end());
    return sizes;
}

// The activity is in impacts per second and the frame rate is fpsN/1, so a frame holds activity /
// fpsN impacts on average.
struct RateCase {
    double activity;
    int fpsN;
    int frames;
};

TEST(SimSensor, ImpactsArriveAsPoissonProcessAtTheSetActivity) {
    // A busy and a sparse case: 300 / 30 gives 10 impacts a frame, 3000 in all; 4 / 10 gives 0.4 a
    // frame, 240 in all, with about two frames in three empty.
    for (const RateCase c : {RateCase{300.0, 30, 300}, RateCase{4.0, 10, 600}}) {
        SCOPED_TRACE(c.activity);
        // Named after the frame rate, so the two cases write different files. Another case with
        // the same rate would need another name.
        const std::string csv = "truth-" + std::to_string(c.fpsN) + ".csv";
        Pipeline p(simPipeline(
            "seed=11 report-truth=true num-buffers=" + std::to_string(c.frames) +
                " activity=" + std::to_string(c.activity) + " truth-location=" + csv,
            "video/x-raw,format=BGR,width=160,height=120,framerate=" + std::to_string(c.fpsN) +
                "/1"));
        ASSERT_TRUE(p.play());
        const auto frames = p.pull(c.frames);
        ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.frames));
        // One pull beyond the set count has to come back empty.
        ASSERT_FALSE(p.pull()) << "the stream goes on after num-buffers";

        double sum = 0, sumSquares = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Each start is scaled from the frame's index, so rounding does not add up. At 30 fps
            // the frames start at 0, 33333333, 66666666 and 100000000 ns, hence the third lasts
            // 33333334 ns and the duration is taken as a difference of starts.
            const GstClockTime pts = gst_util_uint64_scale(i, GST_SECOND, c.fpsN);
            EXPECT_EQ(frames[i].pts, pts);
            EXPECT_EQ(frames[i].duration, gst_util_uint64_scale(i + 1, GST_SECOND, c.fpsN) - pts);
            const auto t = p.truth().find(i);
            ASSERT_NE(t, p.truth().end()) << "no truth for frame " << i;
            EXPECT_EQ(t->second.pts, pts);
            const double n = static_cast<double>(t->second.centres.size());
            sum += n;
            sumSquares += n * n;
        }
        const double mean = c.activity / c.fpsN, frameCount = c.frames;
        const double expected = mean * frameCount;
        // A Poisson total has a variance equal to its mean, so this allows five standard
        // deviations: about 274 around 3000, and 77 around 240.
        EXPECT_NEAR(sum, expected, 5 * std::sqrt(expected));
        // Poisson, not merely the right mean: the spread of the counts equals their mean.
        const double variance = (sumSquares - sum * sum / frameCount) / (frameCount - 1);
        // The sample variance of N Poisson counts has itself a variance near (mean + 2 mean²) / N.
        // For a mean of 10 over 300 frames that is 0.7, which allows about 4.2 around 10; a fixed
        // number of impacts per frame would give 0 and fail.
        EXPECT_NEAR(variance, mean, 5 * std::sqrt((mean + 2 * mean * mean) / frameCount));

        std::ifstream in(csv);
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        EXPECT_EQ(line, "frame,time,x,y,shape,pixels");
        // The message's fields, row by row.
        using Row = std::tuple<guint64, int, int, std::string, int>;
        // Multisets, so that the order of the rows does not matter but a row written twice still
        // counts twice.
        std::multiset<Row> rows, posted;
        while (std::getline(in, line)) {
            unsigned long frame = 0;
            int x = 0, y = 0, pixels = 0;
            // Seven letters and the terminator. "artefact" has eight and would not parse, so
            // giving this run artefacts means widening both the array and the format.
            char shape[8] = {};
            // The time is read and dropped by %*f, which sscanf does not count, so a full row
            // yields 5 and not 6.
            ASSERT_EQ(std::sscanf(line.c_str(), "%lu,%*f,%d,%d,%7[a-z],%d", &frame, &x, &y, shape,
                                  &pixels),
                      5)
                << line;
            rows.emplace(frame, x, y, shape, pixels);
        }
        for (const auto& [frame, t] : p.truth()) {
            for (std::size_t i = 0; i < t.centres.size(); ++i)
                posted.emplace(frame, t.centres[i].first, t.centres[i].second, t.shapes.at(i),
                               t.pixels.at(i));
        }
        EXPECT_EQ(rows.size(), static_cast<std::size_t>(sum));
        EXPECT_TRUE(rows == posted);
    }
}

TEST(SimSensor, SameSeedGivesSameFramesAndAnotherSeedOthers) {
    // An odd width gives padded rows (963 picture bytes in 964), and the comparison below takes in
    // the padding as well.
    const std::string caps = "video/x-raw,format=BGR,width=321,height=200";
    Pipeline a(simPipeline("seed=7 activity=120 hot-pixels=20", caps));
    Pipeline b(simPipeline("seed=7 activity=120 hot-pixels=20", caps));
    Pipeline c(simPipeline("seed=8 activity=120 hot-pixels=20", caps));
    ASSERT_TRUE(a.play() && b.play() && c.play());
    const auto fa = a.pull(10), fb = b.pull(10), fc = c.pull(10);
    ASSERT_EQ(fa.size(), 10u);
    ASSERT_EQ(fb.size(), 10u);
    ASSERT_EQ(fc.size(), 10u);
    for (std::size_t i = 0; i < fa.size(); ++i) {
        EXPECT_TRUE(fa[i].bytes == fb[i].bytes) << "frame " << i;
        // Every frame has to differ, not just the run as a whole. The seed also places the stuck
        // pixels, so even a frame without impacts can tell two seeds apart.
        EXPECT_FALSE(fa[i].bytes == fc[i].bytes) << "frame " << i;
    }
}

// The fractions are text because they are pasted into the pipeline description as they stand. The
// test also compares `artefactFraction` with the exact string "0", so "0.0" would skip the check
// of the area sizes.
struct LayoutCase {
    int width, height;
    const char* trackFraction;
    const char* wormFraction;
    const char* artefactFraction = "0";
};

// Separated, every impact is one area (worms too, in whatever direction they curve) and is
// counted once: the centres are the truth's, and the areas' sizes are its `pixels`. An
// artefact's ragged edge may leave pieces that the rule counts apart: the truth lists each.
TEST(SimSensor, SeparatedImpactsAreCountedWhereTheTruthSays) {
    // The sizes cover rows with and without padding, a small picture and a very narrow one. In the
    // cases where the track and worm fractions add up to 1 there is no share left for spots.
    for (const LayoutCase c : {LayoutCase{640, 480, "0.2", "0"}, LayoutCase{641, 479, "0.3", "0.4"},
                               LayoutCase{97, 61, "0.5", "0.5"}, LayoutCase{33, 640, "1.0", "0"},
                               LayoutCase{640, 480, "0.2", "0.2", "0.4"}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " artefacts " +
                     c.artefactFraction);
        Pipeline p(
            simPipeline(std::string("seed=5 report-truth=true activity=900 min-separation=2 "
                                    "track-fraction=") +
                            c.trackFraction + " worm-fraction=" + c.wormFraction +
                            " artefact-fraction=" + c.artefactFraction,
                        "video/x-raw,format=BGR,framerate=30/1,width=" + std::to_string(c.width) +
                            ",height=" + std::to_string(c.height)));
        ASSERT_TRUE(p.play());
        const auto frames = p.pull(20);
        ASSERT_EQ(frames.size(), 20u);
        std::size_t impacts = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            ASSERT_EQ(frames[i].width, c.width);
            const auto t = p.truth().find(i);
            ASSERT_NE(t, p.truth().end());
            auto expected = t->second.centres;
            auto found = countedCentres(frames[i]);
            // The truth's order and the row-by-row order of the found centres need not agree, so
            // both are sorted before they are compared.
            std::sort(expected.begin(), expected.end());
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, expected) << "frame " << i;
            auto pixels = t->second.pixels;
            std::sort(pixels.begin(), pixels.end());
            if (std::string(c.artefactFraction) == "0") {
                // Sorted lists show that the same sizes occur equally often, not which impact has
                // which. This relies on impacts drawn without `faint` being brighter than 200
                // throughout.
                EXPECT_EQ(areaSizes(frames[i]), pixels) << "frame " << i;
            }
            impacts += expected.size();
        }
        // A frame without impacts passes the comparison trivially, so ask for at least one impact
        // a frame on average.
        EXPECT_GE(impacts, frames.size());
    }
}

TEST(SimSensor, ShapesComeInTheSetShares) {
    Pipeline p(
        simPipeline("seed=9 report-truth=true activity=1200 min-separation=2 "
                    "track-fraction=0.3 worm-fraction=0.25 artefact-fraction=0.15",
                    "video/x-raw,format=BGR,framerate=30/1,width=640,height=480"));
    ASSERT_TRUE(p.play());
    ASSERT_EQ(p.pull(30).size(), 30u);
    // Per impact drawn: an artefact's ragged edge may leave pieces counted apart.
    std::map<std::string, double> shares;
    double total = 0;
    for (const auto& [frame, t] : p.truth()) {
        ASSERT_EQ(t.designed.size(), t.shapes.size());
        // The pieces of one artefact share the point where it was drawn. If it is listed three
        // times, only the first insert succeeds and it counts once. The set is made anew for each
        // frame, as a later impact may fall on the same point.
        std::set<std::pair<int, int>> drawn;
        for (std::size_t i = 0; i < t.shapes.size(); ++i)
            if (drawn.insert(t.designed[i]).second) ++shares[t.shapes[i]];
        total += static_cast<double>(drawn.size());
    }
    // Keeps the tolerance below meaningful: with 500 impacts a share of 0.3 is allowed to be off
    // by about 0.10, and by less with more impacts.
    ASSERT_GT(total, 500);
    // Spots have no property of their own here; they get what the others leave, 1 - 0.3 - 0.25 -
    // 0.15 = 0.3.
    for (const auto& [shape, share] :
         {std::pair{"spot", 0.3}, {"track", 0.3}, {"worm", 0.25}, {"artefact", 0.15}}) {
        SCOPED_TRACE(shape);
        EXPECT_NEAR(shares[shape] / total, share, 5 * std::sqrt(share * (1 - share) / total));
    }
    // Looking up a share above adds a missing shape with 0, so this size cannot show that all four
    // occurred. It shows that no fifth name did.
    EXPECT_EQ(shares.size(), 4u);
}

// The preset sets what a real sensor shows; a property given after it still applies.
TEST(SimSensor, RealisticSetsTheRealSensorsPictureAndLaterPropertiesStillApply) {
    gst_init(nullptr, nullptr);
    ElementPtr src(
        GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("quorvelsimsrc", nullptr))));
    ASSERT_TRUE(src);
    // Both start at the opposite of the expected default, so a get that leaves them untouched
    // fails the checks.
    gboolean faint = TRUE;
    double artefacts = 1;
    g_object_get(src.get(), "faint", &faint, "artefact-fraction", &artefacts, nullptr);
    EXPECT_FALSE(faint);
    EXPECT_EQ(artefacts, 0.0);
    // g_object_set applies its pairs from left to right, so "gaps" comes after the preset within
    // this one call. Each value's C type has to match its property because the arguments are
    // variadic, hence 5u.
    g_object_set(src.get(), "realistic", TRUE, "gaps", 5u, nullptr);
    guint gaps = 0, darkLevel = 0;
    double speckle = 0;
    g_object_get(src.get(), "faint", &faint, "artefact-fraction", &artefacts, "gaps", &gaps,
                 "dark-level", &darkLevel, "speckle", &speckle, nullptr);
    EXPECT_TRUE(faint);
    EXPECT_GT(artefacts, 0.0);
    EXPECT_GT(darkLevel, 0u);
    EXPECT_GT(speckle, 0.0);
    EXPECT_EQ(gaps, 5u);
}

// Stuck and flickering pixels sit where the seed puts them whatever the activity, and flicker
// in the same frames: impacts only add bright pixels. A warm pixel is bright in its share of the
// frames; a hot one in all of them or none.
TEST(SimSensor, FaultyPixelsStayPutAndWarmOnesFlickerAtTheirDuty) {
    constexpr int kFrames = 300, kWarm = 30;
    constexpr double kDuty = 0.3;
    const std::string faults = "seed=4 hot-pixels=20 warm-pixels=" + std::to_string(kWarm) +
                               " warm-duty=" + std::to_string(kDuty);
    const std::string caps = "video/x-raw,format=BGR,width=320,height=240";
    Pipeline dark(simPipeline(faults + " activity=0", caps));
    Pipeline busy(simPipeline(faults + " activity=3000", caps));
    ASSERT_TRUE(dark.play() && busy.play());
    const auto d = dark.pull(kFrames), b = busy.pull(kFrames);
    ASSERT_EQ(d.size(), static_cast<std::size_t>(kFrames));
    ASSERT_EQ(b.size(), static_cast<std::size_t>(kFrames));

    // One counter per pixel over all frames; its size has to follow the width and height in the
    // caps above.
    std::vector<int> brightFrames(320 * 240, 0);
    int lost = 0;
    for (int f = 0; f < kFrames; ++f) {
        const auto maskDark = brightMask(d[f]), maskBusy = brightMask(b[f]);
        for (std::size_t k = 0; k < maskDark.size(); ++k) {
            brightFrames[k] += maskDark[k];
            // Counts one direction only: pixels bright in the dark run but not in the busy one.
            // The reverse is expected, since impacts light further pixels.
            lost += maskDark[k] && !maskBusy[k];
        }
    }
    EXPECT_EQ(lost, 0) << "faulty pixels moved or flickered otherwise under impacts";

    int hot = 0, warm = 0;
    double warmFrames = 0;
    for (int n : brightFrames) {
        // Sorted by behaviour: lit in all frames means stuck. A warm pixel lit with probability
        // 0.3 has practically no chance of being lit in all 300.
        if (n == kFrames) {
            ++hot;
        } else if (n > 0) {
            ++warm;
            warmFrames += n;
            // With 300 frames at 0.3 the mean is 90 and the standard deviation about 7.9, so a
            // single pixel may be lit in roughly 50 to 130 frames.
            EXPECT_NEAR(n, kDuty * kFrames, 5 * std::sqrt(kFrames * kDuty * (1 - kDuty)));
        }
    }
    // Exact, so it also fails if a warm pixel shares its place with a bright stuck one, which
    // would be counted as hot.
    EXPECT_EQ(warm, kWarm);
    EXPECT_GT(hot, 0);  // about half the stuck pixels are above the threshold
    EXPECT_LT(hot, 20);
    // Pooled over 30 × 300 = 9000 draws the bound is much tighter than for one pixel: about 0.024
    // either side of 0.3.
    EXPECT_NEAR(warmFrames / (kWarm * kFrames), kDuty,
                5 * std::sqrt(kDuty * (1 - kDuty) / (kWarm * kFrames)));
}

TEST(SimSensor, FailAfterEndsTheStreamWithAnErrorAfterExactlyThatManyFrames) {
    for (int n : {1, 5}) {
        Pipeline p(
            simPipeline("fail-after=" + std::to_string(n), "video/x-raw,width=64,height=48"));
        ASSERT_TRUE(p.play());
        // Asks for five more than n, so a source that ran on past the limit would return too many
        // frames and fail.
        EXPECT_EQ(p.pull(n + 5).size(), static_cast<std::size_t>(n));
        EXPECT_TRUE(p.sawError());
    }
}

TEST(SimSensor, UnwritableTruthFileFailsTheStartWithAnError) {
    Pipeline p(simPipeline("truth-location=/nonexistent-dir/truth.csv", "video/x-raw"));
    // The failure may show in the state change itself or, if that is asynchronous, in the first
    // pull, so either one will do.
    EXPECT_FALSE(p.play() && p.pull());
    EXPECT_TRUE(p.sawError());
}

TEST(SimSensor, BgrRowsFollowTheStrideAndOtherFormatsCarryTheSamePicture) {
    // Every pipeline in this test gets the same seed and properties, which is what makes the BGR
    // frame a reference for the other formats.
    const std::string props = "seed=3 activity=3000 noise-level=200";
    Pipeline bgr(simPipeline(props, "video/x-raw,format=BGR,width=641,height=37"));
    ASSERT_TRUE(bgr.play());
    const auto ref = bgr.pull();
    ASSERT_TRUE(ref);
    // 3 × 641 = 1923 bytes, rounded up to a multiple of four.
    EXPECT_EQ(ref->stride, 1924);
    EXPECT_EQ(ref->bytes.size(), 1924u * 37u);

    // The byte offsets of blue, green and red within a pixel. xRGB, for instance, has its unused
    // byte at 0, then red at 1, green at 2 and blue at 3. The unused byte is not compared.
    struct Packed {
        const char* format;
        int pixelBytes, b, g, r;
    };
    for (const Packed c :
         {Packed{"RGB", 3, 2, 1, 0}, Packed{"BGRx", 4, 0, 1, 2}, Packed{"RGBx", 4, 2, 1, 0},
          Packed{"xRGB", 4, 3, 2, 1}, Packed{"xBGR", 4, 1, 2, 3}}) {
        SCOPED_TRACE(c.format);
        Pipeline p(simPipeline(
            props, std::string("video/x-raw,format=") + c.format + ",width=641,height=37"));
        ASSERT_TRUE(p.play());
        const auto f = p.pull();
        ASSERT_TRUE(f);
        int mismatches = 0;
        for (int y = 0; y < f->height; ++y) {
            for (int x = 0; x < f->width; ++x) {
                const std::uint8_t* want = &ref->bytes[y * ref->stride + 3 * x];
                const std::uint8_t* got = &f->bytes[y * f->stride + c.pixelBytes * x];
                // Counted rather than expected pixel by pixel, so a wrong byte order gives one
                // failure instead of up to 23717.
                mismatches += want[0] != got[c.b] || want[1] != got[c.g] || want[2] != got[c.r];
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
    // For these formats only the buffer size is checked, not the picture. The odd width and height
    // bring in the rounding of rows and chroma planes: I420 takes 644 × 38 bytes of luma and two
    // planes of 324 × 19, 36784 in all.
    for (const char* format : {"GRAY8", "I420", "YUY2", "NV12"}) {
        SCOPED_TRACE(format);
        Pipeline p(simPipeline(
            props, std::string("video/x-raw,format=") + format + ",width=641,height=37"));
        ASSERT_TRUE(p.play());
        const auto f = p.pull();
        ASSERT_TRUE(f);
        GstVideoInfo info;
        gst_video_info_set_format(&info, gst_video_format_from_string(format), 641, 37);
        EXPECT_EQ(f->bytes.size(), GST_VIDEO_INFO_SIZE(&info));
    }
}

TEST(SimSensor, DeviceMonitorListsTheSensorsAndTheirElementsDeliverFrames) {
    gst_init(nullptr, nullptr);
    GstPtr<GstDeviceMonitor> monitor(gst_device_monitor_new());
    // Limits the list to video sources, with no condition on caps. Cameras attached to the machine
    // may be listed too, so the sensors are looked up by name below.
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    ASSERT_TRUE(gst_device_monitor_start(monitor.get()));
    // Taken while the monitor runs. The list holds its own references, so the devices stay usable
    // after the stop.
    std::unique_ptr<GList, ObjectListFree> devices(gst_device_monitor_get_devices(monitor.get()));
    gst_device_monitor_stop(monitor.get());

    struct Expected {
        const char* name;
        int width, height;
        int fps;  // 0: negotiated, 30 here
    };
    for (const Expected e : {Expected{"Quorvel simulated sensor 640x480", 640, 480, 0},
                             Expected{"Quorvel simulated sensor 1280x720", 1280, 720, 0},
                             Expected{"Quorvel simulated sensor 640x480 60 fps", 640, 480, 60},
                             Expected{"Quorvel simulated sensor 1920x1080 60 fps", 1920, 1080, 60},
                             Expected{"Quorvel simulated sensor 3840x2160", 3840, 2160, 30},
                             Expected{"Quorvel simulated sensor faint 640x480", 640, 480, 0}}) {
        SCOPED_TRACE(e.name);
        // Borrowed from `devices`, which outlives this loop; it must not be released here.
        GstDevice* device = nullptr;
        for (GList* l = devices.get(); l; l = l->next) {
            const GCharPtr name(gst_device_get_display_name(GST_DEVICE(l->data)));
            if (g_strcmp0(name.get(), e.name) == 0) device = GST_DEVICE(l->data);
        }
        ASSERT_NE(device, nullptr);
        EXPECT_TRUE(gst_device_has_classes(device, "Video/Source"));
        GstCapsPtr caps(gst_device_get_caps(device));
        ASSERT_TRUE(caps);
        int width = 0;
        // Reads a fixed width from the first structure. If the width were a range or absent, the
        // call would leave 0 and the check would fail.
        gst_structure_get_int(gst_caps_get_structure(caps.get(), 0), "width", &width);
        EXPECT_EQ(width, e.width);

        // Built the way an application builds a pipeline around a camera.
        GstElement* pipeline = gst_pipeline_new(nullptr);
        GstElement* src = gst_device_create_element(device, nullptr);
        ASSERT_NE(src, nullptr);
        GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
        GstElement* sink = gst_element_factory_make("appsink", "sink");
        GstCapsPtr bgr(gst_caps_from_string("video/x-raw,format=BGR"));
        g_object_set(filter, "caps", bgr.get(), nullptr);
        g_object_set(sink, "sync", FALSE, nullptr);
        // The bin takes ownership of the three elements, so releasing the pipeline releases them
        // as well. They have to be in the bin before they are linked.
        gst_bin_add_many(GST_BIN(pipeline), src, filter, sink, nullptr);
        ASSERT_TRUE(gst_element_link_many(src, filter, sink, nullptr));
        // From here on `p` owns the pipeline, and its destructor stops the stream before the next
        // sensor is tried.
        Pipeline p(pipeline);
        ASSERT_TRUE(p.play());
        const auto frames = p.pull(2);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].width, e.width);
        EXPECT_EQ(frames[0].height, e.height);
        EXPECT_EQ(frames[0].format, "BGR");
        // A frame lasts from its start to the next one's, each rounded to the nanosecond; a slow
        // machine may hand over a later frame first, whose share of the rounding differs.
        EXPECT_NEAR(static_cast<double>(frames[0].duration),
                    static_cast<double>(GST_SECOND) / (e.fps > 0 ? e.fps : 30), 1.0);
        EXPECT_TRUE(GST_CLOCK_TIME_IS_VALID(frames[1].pts));
        // Asks only for rising times, not for an exact distance, since frames may be skipped
        // between the two.
        EXPECT_GT(frames[1].pts, frames[0].pts);
    }
}

}  // namespace
