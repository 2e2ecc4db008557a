// The Qt backend's pixel surface, whose rectangles are written only as later calls reach their
// rows: any mix of calls leaves exactly the pixels of the calls taken one by one, on a surface
// that is a window inside a larger image (a stride wider than the surface), and nothing outside.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/window/paint_surface_qt.h"
#include "tests/window/paint_ops.h"

namespace {

// The top byte is 0xA5, while every colour from Opaque has 0xFF there, so a stray write of such a
// colour into the margin shows up whatever the colour is.
constexpr std::uint32_t kGuard = 0xA5A5A5A5;  // the image around the surface
constexpr int kMargin = 3;                    // guard pixels on each side
// Equal to Opaque(0), so an untouched pixel matches the reference, which ExpectSurface fills with
// 0.
constexpr std::uint32_t kBackground = 0xFF000000;

// A COLORREF keeps red in its low byte and the image keeps blue there, so the outer bytes swap:
// 0x00123456 becomes 0xFF563412.
std::uint32_t Opaque(COLORREF c) {
    return 0xFF000000u | GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c);
}

// Runs the calls with pixels handed over in runs of `runLength`; `flushEvery` > 0 writes out
// everything after that many calls (as a drawn icon does).
void Apply(PaintSurface& surface, const std::vector<PaintOp>& ops, std::size_t runLength,
           std::size_t flushEvery) {
    std::vector<POINT> run;
    COLORREF runColour = 0;
    // Reads runColour at the moment of the call, so a pending run must be handed over before that
    // variable changes. With no pixels pending it still calls SetPixels, with a count of 0.
    const auto handOver = [&] {
        surface.SetPixels(run.data(), run.size(), Opaque(runColour));
        run.clear();
    };
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const PaintOp& op = ops[i];
        if (op.kind == PaintOp::Pixel) {
            // A run carries a single colour, so it ends when full or when the colour changes. With
            // a runLength of 1, each pixel is handed over once the next one arrives.
            if (!run.empty() && (run.size() == runLength || runColour != op.colour)) handOver();
            runColour = op.colour;
            run.push_back(POINT{op.area.left, op.area.top});
        } else if (op.kind == PaintOp::Picture) {
            // Pixels still waiting were drawn before this picture; handed over later, they would
            // land on top of it.
            handOver();
            surface.DrawPixels(op.area.left, op.area.top, op.area.right - op.area.left,
                               op.area.bottom - op.area.top, op.picture.data());
        } else {
            handOver();
            surface.Rectangle(op.area, Opaque(op.colour), Opaque(0));
        }
        // The test for 0 comes first because it guards the modulo. With flushEvery 2 the flush
        // follows the calls at index 1, 3, 5 and so on.
        if (flushEvery > 0 && i % flushEvery == flushEvery - 1) {
            handOver();
            surface.Flush();
        }
    }
    // The last run has no later call to push it out, and the caller reads the image as soon as
    // this returns.
    handOver();
    surface.Flush();
}

void ExpectSurface(int width, int height, const std::vector<PaintOp>& ops, std::size_t runLength,
                   std::size_t flushEvery) {
    // The extra column makes the right margin wider than the left. A 9 by 7 surface gets a stride
    // of 16 and 13 rows, and its origin is word 3 * 16 + 3 = 51.
    const int stride = width + 2 * kMargin + 1;
    const int rows = height + 2 * kMargin;
    std::vector<std::uint32_t> image(static_cast<std::size_t>(stride) * rows, kGuard);
    std::uint32_t* origin = image.data() + static_cast<std::size_t>(kMargin) * stride + kMargin;
    PaintSurface surface(origin, stride, width, height, kBackground, QImage::Format_RGB32);
    Apply(surface, ops, runLength, flushEvery);
    const std::vector<COLORREF> expected = ReferencePixels(ops, width, height, 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < stride; ++x) {
            // Surface coordinates, negative in the left and top margins; the failure message
            // prints these, not the image's.
            const int sx = x - kMargin, sy = y - kMargin;
            const bool inside = sx >= 0 && sy >= 0 && sx < width && sy < height;
            const std::uint32_t want =
                inside ? Opaque(expected[static_cast<std::size_t>(sy) * width + sx]) : kGuard;
            // Stops at the first wrong pixel, but returns only from this function, so the caller
            // goes on with its next check.
            ASSERT_EQ(image[static_cast<std::size_t>(y) * stride + x], want)
                << width << "x" << height << " at " << sx << "," << sy;
        }
}

PaintOp Pixel(int x, int y, COLORREF c = 0x00FFFFFF) {
    return {PaintOp::Pixel, {x, y, x + 1, y + 1}, c};
}
// Right and bottom are exclusive: Box(0, 0, 9, 7, c) fills a 9 by 7 surface, with its black edge
// on columns 0 and 8 and rows 0 and 6.
PaintOp Box(int l, int t, int r, int b, COLORREF c) {
    return {PaintOp::Rectangle, {l, t, r, b}, c};
}

TEST(PaintSurfaceTest, NamedMixesLeaveThePixelsOfTheCallsTakenOneByOne) {
    const struct {
        const char* name;
        std::vector<PaintOp> ops;
    } cases[] = {
        {"nothing drawn: background", {}},
        {"the display's paint: a black box over all, pixels row by row",
         {Box(0, 0, 9, 7, 0), Pixel(1, 1), Pixel(5, 1), Pixel(2, 3), Pixel(8, 6)}},
        {"pixels in falling rows", {Box(0, 0, 9, 7, 0), Pixel(8, 6), Pixel(2, 3), Pixel(1, 1)}},
        {"pixels under a later box", {Pixel(1, 1), Pixel(4, 4), Box(0, 0, 9, 7, 0x0000FF)}},
        {"a box over part: background around it",
         {Box(2, 1, 6, 5, 0x00FF00), Pixel(0, 0), Pixel(3, 2)}},
        {"an oversized box: no edge inside", {Box(-4, -4, 20, 20, 0x123456), Pixel(0, 6)}},
        {"overlapping boxes, pixels in both",
         {Box(0, 0, 6, 5, 0x0000FF), Box(3, 2, 9, 7, 0x00FF00), Pixel(4, 3), Pixel(1, 1)}},
        {"empty and inverted boxes draw nothing",
         {Box(0, 0, 9, 7, 0), Box(4, 4, 4, 6, 0xFF), Box(6, 5, 2, 1, 0xFF), Pixel(3, 3)}},
        {"a picture over all, then pixels on it",
         {PaintOp{PaintOp::Picture, {0, 0, 9, 7}, 0, std::vector<std::uint32_t>(63, 0x00123456)},
          Pixel(2, 2), Pixel(8, 6)}},
        {"a box, then a picture over part of it and past its corner",
         {Box(0, 0, 9, 7, 0x0000FF),
          PaintOp{PaintOp::Picture, {6, 5, 10, 8}, 0, std::vector<std::uint32_t>(12, 0x00FFFFFF)}}},
        {"points outside on every side",
         {Box(0, 0, 9, 7, 0), Pixel(-1, 0), Pixel(0, -1), Pixel(9, 0), Pixel(0, 7), Pixel(9, 7)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // No case has 512 pixels, so here runs end only at a colour change, a box, a picture or
        // the end. The second pass takes the other extreme: single pixels and a flush after every
        // second call.
        ExpectSurface(9, 7, c.ops, 512, 0);
        ExpectSurface(9, 7, c.ops, 1, 2);
    }
}

TEST(PaintSurfaceTest, RandomMixesOnOddSizesMatchTheCallsTakenOneByOne) {
    // One generator with a fixed seed serves all sizes, so changing the sizes or the rounds
    // changes every mix drawn after that point.
    std::mt19937 rng(20261222u);
    const struct {
        int width, height;
    } sizes[] = {{1, 1}, {2, 1}, {1, 3}, {7, 5}, {33, 17}, {64, 2}, {130, 41}};
    for (const auto size : sizes)
        for (int round = 0; round < 12; ++round) {
            // 30 counts steps, not calls: one step can add a run of many pixels, so the list is
            // often far longer.
            const std::vector<PaintOp> ops = RandomPaintOps(rng, size.width, size.height, 30);
            ExpectSurface(size.width, size.height, ops, 512, 0);
            ExpectSurface(size.width, size.height, ops, 7, 25);
        }
}

}  // namespace
