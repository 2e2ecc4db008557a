/*
 * Checks the search for bright regions in three-byte colour frames, first on small drawn frames
 * with known centres, then on random frames against a literal reference. A test draws pixels into
 * a TestFrame and passes its bytes to FrameAnalysis, either directly with a size or through a
 * FrameView that allows padded rows. Centres come back as pixel indices, row times width plus
 * column, and whole lists are compared, so their order is checked too.
 */
#include "measure/frame_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/support/frame_builder.h"
#include "tests/support/literal_analysis.h"

namespace {

using Pixels = std::vector<std::pair<int, int>>;

Pixels Centres(const TestFrame& frame) {
    FrameAnalysis analysis;
    std::vector<std::int32_t> centres;
    // ASSERT_TRUE needs a function returning void, so a refused frame is recorded here and the
    // helper still returns a list.
    EXPECT_TRUE(analysis.Analyse(frame.bytes.data(), frame.bytes.size(), frame.width, frame.height,
                                 centres));
    Pixels out;
    // In a frame 16 wide, index 67 becomes column 3, row 4.
    for (std::int32_t i : centres) out.emplace_back(i % frame.width, i / frame.width);
    return out;
}

// Both corners are included, so equal corners give one pixel.
Pixels Square(int x0, int y0, int x1, int y1) {
    Pixels p;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) p.emplace_back(x, y);
    return p;
}

struct RegionCase {
    const char* name;
    Pixels bright;
    Pixels centres;
};

Pixels Outline(int x0, int y0, int x1, int y1) {
    Pixels p;
    for (int x = x0; x <= x1; ++x) p.insert(p.end(), {{x, y0}, {x, y1}});
    // The two rows above already hold the corners, so the sides run strictly between them: 5,2 to
    // 9,6 gives 10 + 6 = 16 pixels.
    for (int y = y0 + 1; y < y1; ++y) p.insert(p.end(), {{x0, y}, {x1, y}});
    return p;
}

Pixels Row(int y, int x0, int x1) { return Square(x0, y, x1, y); }

Pixels Join(Pixels a, const Pixels& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FrameAnalysis, RegionsAreCountedAtTheirCentres) {
    // Spans with an even number of pixels take the lower middle: rows 0 to 3 give 1. A centre may
    // be a dark pixel, as in the hook. The wide U gives two centres although its arms join through
    // row 1, while the narrow one gives a single centre, so a plain count of connected areas would
    // not pass these cases.
    const RegionCase cases[] = {
        {"single pixel", {{3, 4}}, {{3, 4}}},
        {"3x3 block", Square(2, 1, 4, 3), {{3, 2}}},
        {"2x2 block", Square(4, 4, 5, 5), {{4, 4}}},
        {"row", Row(7, 10, 14), {{12, 7}}},
        {"column", Square(3, 0, 3, 3), {{3, 1}}},
        {"plus", {{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}}, {{1, 1}}},
        {"square outline", Outline(5, 2, 9, 6), {{7, 3}}},
        {"hook", {{2, 0}, {2, 1}, {1, 1}, {0, 1}}, {{1, 0}}},
        {"corner touch", {{2, 2}, {3, 3}}, {{2, 2}, {3, 3}}},
        {"wide U open upward", Join({{0, 0}, {4, 0}}, Row(1, 0, 4)), {{2, 0}, {4, 0}}},
        {"narrow U open upward", Join({{0, 0}, {2, 0}}, Row(1, 0, 2)), {{1, 0}}},
    };
    for (const RegionCase& c : cases) {
        TestFrame frame(16, 8);
        frame.SetWhite(c.bright);
        EXPECT_EQ(Centres(frame), c.centres) << c.name;
    }
}

TEST(FrameAnalysis, RowEndAndNextRowStartAreNotNeighbours) {
    // In a frame 4 wide these pixels have indices 3 and 4, adjacent in memory but on different
    // rows. A neighbour search by index alone would merge them.
    TestFrame frame(4, 3);
    frame.SetWhite({{3, 0}, {0, 1}});
    EXPECT_EQ(Centres(frame), (Pixels{{3, 0}, {0, 1}}));
}

TEST(FrameAnalysis, GreyValuesUseTheSinglePrecisionWeightsExactly) {
    // Red, green and blue alone give 76, 149 and 29, which add up to 254, yet white must give 255.
    // The weighted channels therefore have to be summed before the fraction is dropped.
    struct {
        int r, g, b, grey;
    } const cases[] = {
        {255, 0, 0, 76},    {0, 255, 0, 149},   {0, 0, 255, 29},      {255, 255, 255, 255},
        {255, 255, 0, 225}, {0, 255, 255, 178}, {119, 235, 241, 201}, {6, 122, 128, 88},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrameAnalysis::Grey(c.r, c.g, c.b), c.grey) << c.r << "," << c.g << "," << c.b;
}

TEST(FrameAnalysis, GreyFormulaMatchesDoubleEvaluationForEveryColour) {
    // This covers all 16,777,216 colours; ASSERT stops at the first mismatch instead of reporting
    // each one.
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b)
                ASSERT_EQ(FrameAnalysis::Grey(r, g, b), LiteralGrey(r, g, b))
                    << r << "," << g << "," << b;
}

TEST(FrameAnalysis, ThresholdIsStrictlyAbove200) {
    // Grey 200 (a plain grey) is not bright; 201 is, and so is yellow (225); cyan (178) is not.
    struct {
        std::uint8_t r, g, b;
        bool bright;
    } const cases[] = {{200, 200, 200, false}, {201, 201, 201, true}, {255, 255, 0, true},
                       {0, 255, 255, false},   {119, 235, 241, true}, {118, 235, 241, false}};
    // The last two colours differ by one step of red: 119 gives grey 201, and 118 must not get
    // above 200.
    for (const auto& c : cases) {
        TestFrame frame(2, 2);
        frame.Set(1, 1, c.r, c.g, c.b);
        EXPECT_EQ(Centres(frame).size(), c.bright ? 1u : 0u)
            << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(FrameAnalysis, BuffersOfTheWrongLength) {
    TestFrame frame(5, 3);
    frame.SetWhite(4, 2);  // the last pixel
    FrameAnalysis analysis;
    // The leftover 99 shows that a refused frame also empties the list.
    std::vector<std::int32_t> centres{99};

    // One byte short of the last pixel: dropped, nothing read past the buffer.
    EXPECT_FALSE(analysis.Analyse(frame.bytes.data(), frame.bytes.size() - 1, 5, 3, centres));
    EXPECT_TRUE(centres.empty());

    // Longer than a frame: the first width × height pixels count, the rest is ignored.
    std::vector<std::uint8_t> longer = frame.bytes;
    // Thirty white bytes are ten more pixels, two full rows that would add a centre if they were
    // read.
    longer.insert(longer.end(), 30, 255);
    EXPECT_TRUE(analysis.Analyse(longer.data(), longer.size(), 5, 3, centres));
    // Column 4 of row 2 in a frame 5 wide is 2 × 5 + 4 = 14.
    EXPECT_EQ(centres, std::vector<std::int32_t>{14});

    // No pixels at all: nothing to find.
    EXPECT_TRUE(analysis.Analyse(frame.bytes.data(), frame.bytes.size(), 0, 3, centres));
    // The 14 from the previous call must be gone, although a frame without width counts as a
    // success.
    EXPECT_TRUE(centres.empty());
    EXPECT_FALSE(analysis.Analyse(nullptr, 45, 5, 3, centres));
}

// The rows of a frame view must fit its bytes; the last row needs its pixels only.
TEST(FrameView, IsMadeOnlyWhereItsRowsFitTheBytes) {
    const std::uint8_t bytes[64] = {};
    struct Case {
        const char* name;
        // The length needed is (height - 1) × stride + 3 × width: 2 × 8 + 6 = 22 for the padded
        // case, so 21 fails. With one row the stride drops out.
        std::size_t length;
        std::int32_t width, height;
        std::size_t stride;
        bool made;
    };
    // In the last case, twice the stride plus 6 wraps round to 4, which would seem to fit 64
    // bytes, so the check must not rely on that plain sum.
    const Case cases[] = {
        {"packed, exact", 18, 2, 3, 6, true},
        {"padded, last row without its padding", 22, 2, 3, 8, true},
        {"padded, last row one byte short", 21, 2, 3, 8, false},
        {"one row, no room for a stride", 6, 2, 1, 1000, true},
        {"rows narrower than their pixels", 64, 2, 3, 5, false},
        {"no width", 64, 0, 3, 6, false},
        {"no height", 64, 2, 0, 6, false},
        {"a stride past the end of memory", 64, 2, 3, ~std::size_t{0} / 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameView::Of(bytes, c.length, c.width, c.height, c.stride).has_value(), c.made)
            << c.name;
    EXPECT_FALSE(FrameView::Of(nullptr, 64, 2, 3, 6).has_value());
}

// Padded rows are analysed where they lie, as the same frame packed would be: the bytes between
// rows (white here) are never taken for pixels.
TEST(FrameAnalysis, PaddedRowsGiveTheCentresOfThePackedFrame) {
    std::mt19937 rng(20270103);
    const std::pair<int, int> sizes[] = {{1, 5}, {5, 3}, {63, 4}, {64, 9}, {65, 7}, {641, 11}};
    // Each size runs packed, padded to a multiple of four bytes, and with 64 spare bytes. Width 5
    // has 15 bytes and gets 1 more; the outer remainder turns a padding of 4 into 0.
    for (auto [w, h] : sizes)
        for (std::size_t extra :
             {std::size_t{0}, (4 - (3 * std::size_t(w)) % 4) % 4, std::size_t{64}}) {
            const TestFrame frame = RandomFrame(w, h, 0.3, rng);
            const std::size_t rowBytes = 3 * std::size_t(w), stride = rowBytes + extra;
            std::vector<std::uint8_t> padded(stride * h, 255);
            for (int y = 0; y < h; ++y)
                std::copy_n(frame.bytes.begin() + y * rowBytes, rowBytes,
                            padded.begin() + y * stride);
            padded.resize(padded.size() - extra);  // the last row ends at its last pixel
            const auto view = FrameView::Of(padded.data(), padded.size(), w, h, stride);
            ASSERT_TRUE(view.has_value());
            // Separate objects keep one run's state from reaching the other.
            FrameAnalysis packedAnalysis, paddedAnalysis;
            std::vector<std::int32_t> want, got;
            ASSERT_TRUE(packedAnalysis.Analyse(frame.bytes.data(), frame.bytes.size(), w, h, want));
            ASSERT_TRUE(paddedAnalysis.Analyse(*view, got));
            EXPECT_EQ(got, want) << w << "x" << h << " stride " << stride;
            // The count can reveal padding taken for pixels even where the centres happen to
            // agree.
            EXPECT_EQ(paddedAnalysis.BrightPixels(), packedAnalysis.BrightPixels());
        }
}

TEST(FrameAnalysis, MatchesTheLiteralAnalysisOnRandomFrames) {
    std::mt19937 rng(20261222);
    const std::pair<int, int> sizes[] = {{1, 1},  {1, 7},   {7, 1},  {2, 2},   {5, 3},
                                         {16, 8}, {31, 17}, {64, 9}, {123, 45}};
    // The ends, 0.0 and 1.0, stand for frames with no bright pixels and with nothing else.
    const double densities[] = {0.0, 0.02, 0.2, 0.5, 0.8, 1.0};
    for (auto [w, h] : sizes)
        for (double density : densities) {
            FrameAnalysis analysis;  // reused over several frames, as the streaming thread does
            // The reference is reused over the same three frames, so anything left over from an
            // earlier frame in either one shows up as a difference.
            LiteralMeasurement literal(w, h);
            for (int n = 0; n < 3; ++n) {
                const TestFrame frame = RandomFrame(w, h, density, rng);
                std::vector<std::int32_t> centres;
                ASSERT_TRUE(
                    analysis.Analyse(frame.bytes.data(), frame.bytes.size(), w, h, centres));
                literal.BufferCB(n, frame.bytes.data(), static_cast<long>(frame.bytes.size()));
                // The reference marks centres in a map of the frame. Reading it by rising index
                // means Analyse must return its centres in that order as well.
                std::vector<std::int32_t> expected;
                for (int i = 0; i < w * h; ++i)
                    if (literal.frameMap[i] != 0) expected.push_back(i);
                ASSERT_EQ(centres, expected) << w << "x" << h << " density " << density;
            }
        }
}

}  // namespace
