// The crops of the counted impacts: quorvel-count --crops writes each impact's pixels as the frame
// had them, named by frame and position, whole or not at all and no more than its cap; the
// plots page shows the largest and a sample of each class.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "count/files/impact_crops.h"
#include "tests/count/tool_runner.h"
#include "tests/support/frame_builder.h"
#include "tests/support/test_folder.h"

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

Picture ReadPng(const fs::path& path) {
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    image.format = PNG_FORMAT_RGB;
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr)) p = {};
    return p;
}

// The frame's pixels in the box, as red, green, blue.
std::vector<std::uint8_t> Cut(const TestFrame& f, int left, int top, int w, int h) {
    std::vector<std::uint8_t> rgb;
    for (int y = top; y < top + h; ++y)
        for (int x = left; x < left + w; ++x) {
            const std::uint8_t* p = &f.bytes[3 * (static_cast<std::size_t>(y) * f.width + x)];
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    return rgb;
}

// Dim coloured noise (never bright), so that a crop's every pixel tells where it came from.
TestFrame NoisyFrame(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dim(0, 150);
    TestFrame f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f.Set(x, y, dim(rng), dim(rng), dim(rng));
    return f;
}

class Crops : public TestFolder {
protected:
    Crops() : TestFolder("quorvel-crops-test-") {}

    void Write(const std::string& name, const std::vector<TestFrame>& frames) {
        std::ofstream out(Path(name), std::ios::binary);
        for (const TestFrame& f : frames)
            out.write(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
    }
    Result Run(const std::string& args) { return RunTool(args, Path("err.txt")); }
};

// The runs whose crops go through the writer's thread (ThreadSanitizer runs these; the plots
// page's run draws with Qt, whose own threads it cannot see into).
using CropWriterThreads = Crops;

std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// One crop per impact, named by its frame and centre, holding the frame's own pixels: around
// the impact, and moved inside the frame where the impact is near an edge.
TEST_F(CropWriterThreads, EachImpactGetsTheFramesPixelsAroundIt) {
    TestFrame first = NoisyFrame(100, 80, 1), second = NoisyFrame(100, 80, 2);
    first.SetWhite(50, 40);
    first.SetWhite(2, 77);  // near the bottom left corner
    second.SetWhite(97, 3);
    Write("in.raw", {first, second});
    const Result r =
        Run("--quiet --raw 100x80 --crops " + Path("crops") + " " + Path("in.raw") + " >/dev/null");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Names(Path("crops")), (std::vector<std::string>{"frame00000000-x0002-y0077.png",
                                                              "frame00000000-x0050-y0040.png",
                                                              "frame00000001-x0097-y0003.png"}));
    const struct {
        const char* name;
        const TestFrame& frame;
        int left, top;
    } expected[] = {{"frame00000000-x0050-y0040.png", first, 20, 10},
                    {"frame00000000-x0002-y0077.png", first, 0, 20},
                    {"frame00000001-x0097-y0003.png", second, 40, 0}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        const Picture p = ReadPng(dir_ / "crops" / e.name);
        EXPECT_EQ(p.width, kCropSide);
        EXPECT_EQ(p.height, kCropSide);
        EXPECT_TRUE(p.rgb == Cut(e.frame, e.left, e.top, kCropSide, kCropSide));
    }

    // A frame smaller than a crop is the crop.
    TestFrame small = NoisyFrame(20, 10, 3);
    small.SetWhite(4, 4);
    Write("small.raw", {small});
    ASSERT_EQ(Run("--quiet --raw 20x10 --crops " + Path("small") + " " + Path("small.raw") +
                  " >/dev/null")
                  .exitCode,
              0);
    const Picture p = ReadPng(dir_ / "small" / "frame00000000-x0004-y0004.png");
    EXPECT_EQ(p.width, 20);
    EXPECT_EQ(p.height, 10);
    EXPECT_TRUE(p.rgb == Cut(small, 0, 0, 20, 10));
}

// A crops folder that can't be made refuses the run before anything is written; a crop that
// can't be written says why, writes no more and fails the run, whose counts are all there.
TEST_F(CropWriterThreads, AFolderThatCantBeUsedIsRefusedAndAFailedWriteSaysSo) {
    TestFrame frame = NoisyFrame(100, 80, 4);
    frame.SetWhite(50, 40);
    Write("in.raw", {frame, frame});
    std::ofstream(Path("file")) << "kept";
    const Result refused = Run("--quiet --raw 100x80 --events " + Path("events.csv") + " --crops " +
                               Path("file") + " " + Path("in.raw"));
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("--crops"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(Path("events.csv")));
    EXPECT_EQ(ReadText(Path("file")), "kept");

    // A noisy crop is some 10 KB: more than a file may have under a limit of 4 KiB.
    const Result full = RunScript("trap '' XFSZ; ulimit -f 4; " + std::string(QUORVEL_COUNT_PATH) +
                                      " --quiet --raw 100x80 --events " + Path("events.csv") +
                                      " --crops " + Path("crops") + " " + Path("in.raw"),
                                  Path("err.txt"));
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_NE(full.err.find("--crops: cannot write " + Path("crops") +
                            "/frame00000000-x0050-y0040.png: File too large; no more crops are "
                            "written"),
              std::string::npos)
        << full.err;
    EXPECT_TRUE(Names(Path("crops")).empty());  // no half file, no temporary one
    EXPECT_EQ(ReadEvents(Path("events.csv")).size(), 2u);
}

// The writer stops at its most and says so once; a writer never opened takes nothing.
TEST_F(CropWriterThreads, TheWriterStopsAtItsMostAndSaysSo) {
    TestFrame frame(8, 8);
    ImpactRecord record;
    CropWriter unopened;
    EXPECT_FALSE(unopened.Wants());
    unopened.Add(CutCrop(frame.bytes.data(), 8, 8, 0, record));
    unopened.Finish();
    EXPECT_EQ(unopened.Written(), 0);

    CropWriter writer(3);
    std::string error;
    ASSERT_TRUE(writer.Open(Path("crops"), error)) << error;
    writer.WaitForDisk();
    for (int i = 0; i < 5; ++i) {
        record.x = i;
        writer.Add(CutCrop(frame.bytes.data(), 8, 8, i, record));
    }
    EXPECT_FALSE(writer.Wants());
    writer.Finish();
    EXPECT_EQ(writer.Written(), 3);
    EXPECT_EQ(Names(Path("crops")).size(), 3u);
    const auto messages = writer.TakeMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("the impacts after frame 2 get none"), std::string::npos)
        << messages[0];
    EXPECT_FALSE(writer.Failed());
}

// The gallery holds the largest impacts of the whole run and a sample of each class drawn from
// all of it, however long the run.
TEST_F(Crops, TheGalleryKeepsTheLargestAndASampleOfEachClassFromTheWholeRun) {
    CropGallery gallery;
    int cuts = 0;
    constexpr int kImpacts = 3000;
    for (int i = 0; i < kImpacts; ++i) {
        ImpactRecord r;
        r.pixels = (i * 7919) % 1000;  // each size three times, in a scrambled order
        r.shape = static_cast<ImpactShape>(i % 3);
        gallery.Offer(r, [&] {
            ++cuts;
            ImpactCrop c;
            c.frame = i;
            c.pixels = r.pixels;
            c.shape = r.shape;
            return c;
        });
    }
    EXPECT_LT(cuts, kImpacts / 5);  // a crop is cut only when it is kept
    const auto largest = gallery.TakeLargest();
    ASSERT_EQ(largest.size(), CropGallery::kLargest);
    for (std::size_t i = 0; i < largest.size(); ++i)
        EXPECT_EQ(largest[i].pixels, 999 - static_cast<std::int64_t>(i) / 3) << i;
    const auto sample = gallery.TakeSample();
    ASSERT_EQ(sample.size(), 3 * CropGallery::kPerClass);
    int late = 0;
    for (const ImpactCrop& c : sample) late += c.frame >= kImpacts / 2;
    EXPECT_GE(late, 4);  // not just the first impacts of the run
    for (int shape = 0; shape < 3; ++shape)
        EXPECT_EQ(
            std::count_if(sample.begin(), sample.end(),
                          [&](const ImpactCrop& c) { return static_cast<int>(c.shape) == shape; }),
            static_cast<long>(CropGallery::kPerClass));
}

// The plots page shows the gallery, its crops written beside it.
TEST_F(Crops, ThePlotsPageShowsTheLargestAndEachClass) {
    TestFrame frame = NoisyFrame(100, 80, 5);
    frame.SetWhite({{10, 10}, {11, 10}, {12, 10}, {13, 10}, {14, 10}});  // a track
    frame.SetWhite(60, 50);                                              // a spot
    Write("in.raw", {frame});
    const Result r =
        Run("--quiet --raw 100x80 --plots " + Path("plots") + " " + Path("in.raw") + " >/dev/null");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string html = ReadText(Path("plots/index.html"));
    for (const char* part :
         {"<h3>The largest</h3>", "<h3>spot</h3>", "<h3>track</h3>",
          "gallery/frame00000000-x0012-y0010.png", "gallery/frame00000000-x0060-y0050.png"})
        EXPECT_NE(html.find(part), std::string::npos) << part;
    const Picture p = ReadPng(Path("plots/gallery/frame00000000-x0012-y0010.png"));
    EXPECT_TRUE(p.rgb == Cut(frame, 0, 0, kCropSide, kCropSide));
}

}  // namespace
