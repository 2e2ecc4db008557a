// The program's analysis against the literal one: random frames in sequences of changing size,
// and structured frames that provoke the odd cases of the fill and the centre rule.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "measure/bright_threshold.h"
#include "measure/frame_analysis.h"
#include "tests/support/analysis_comparison.h"
#include "tests/support/frame_builder.h"

namespace {

using Pattern = std::function<bool(int x, int y, int w, int h)>;

struct Colour {
    std::uint8_t r, g, b;
};

// Backgrounds that are dark by different margins: black, the brightest plain grey that is not
// bright, and cyan, whose bytes exceed 200 although its grey value does not.
constexpr Colour kBackgrounds[] = {{0, 0, 0}, {200, 200, 200}, {0, 255, 255}, {118, 235, 241}};
// Bright by the widest and by the narrowest margin.
constexpr Colour kBrights[] = {{255, 255, 255}, {119, 235, 241}};

TestFrame Draw(int w, int h, const Pattern& bright, Colour on, Colour off) {
    TestFrame frame(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Colour c = bright(x, y, w, h) ? on : off;
            frame.Set(x, y, c.r, c.g, c.b);
        }
    return frame;
}

// A square spiral walled by dark pixels, one pixel wide, winding inwards.
bool Spiral(int x, int y, int w, int h) {
    const int ring = std::min({x, y, w - 1 - x, h - 1 - y});
    if (ring % 2 == 1) return false;
    // Each even ring is bright except for a gap just below its top-left corner, which links it
    // to the ring two further in through the dark ring between.
    if (x == ring && y == ring + 1) return false;
    return true;
}

struct NamedPattern {
    const char* name;
    Pattern bright;
};

const NamedPattern kPatterns[] = {
    {"full", [](int, int, int, int) { return true; }},
    {"checkerboard", [](int x, int y, int, int) { return (x + y) % 2 == 0; }},
    {"coarse checkerboard", [](int x, int y, int, int) { return (x / 2 + y / 2) % 2 == 0; }},
    {"rings",
     [](int x, int y, int w, int h) {
         return std::min({x, y, w - 1 - x, h - 1 - y}) % 2 == 0;
     }},
    {"comb open upward", [](int x, int y, int, int h) { return y == h - 1 || x % 2 == 0; }},
    {"comb open downward", [](int x, int y, int, int) { return y == 0 || x % 2 == 0; }},
    {"wide comb open upward", [](int x, int y, int, int h) { return y == h - 1 || x % 4 == 0; }},
    {"spiral", Spiral},
    {"horizontal stripes", [](int, int y, int, int) { return y % 2 == 0; }},
    {"vertical stripes", [](int x, int, int, int) { return x % 2 == 0; }},
    {"last column", [](int x, int, int w, int) { return x == w - 1; }},
    {"last row", [](int, int y, int, int h) { return y == h - 1; }},
    {"last column and first column", [](int x, int, int w, int) { return x == 0 || x == w - 1; }},
    {"diagonal", [](int x, int y, int, int) { return x == y; }},
    {"staircase down-left", [](int x, int y, int w, int) { return x + y == w - 1 || x + y == w; }},
    {"zigzag",
     [](int x, int y, int, int) {
         return (y % 4 == 0) || (y % 4 == 1 && x % 8 == 7) || (y % 4 == 2) ||
                (y % 4 == 3 && x % 8 == 0);
     }},
    {"hooks", [](int x, int y, int, int) { return (y % 3 == 1) || (y % 3 == 0 && x % 5 == 4); }},
    {"cups", [](int x, int y, int, int) { return y % 3 == 2 || (y % 3 == 1 && x % 3 != 1); }},
};

const std::pair<int, int> kStructuredSizes[] = {{1, 1},   {1, 9},  {9, 1},   {2, 3},   {16, 8},
                                                {31, 17}, {33, 5}, {64, 64}, {97, 40}, {130, 3}};

TEST(FrameAnalysisDifferential, StructuredFramesMatchTheLiteralAnalysis) {
    FrameAnalysis analysis;  // one work area through every size, as over several measurements
    for (auto [w, h] : kStructuredSizes) {
        AnalysisComparison compare(analysis, w, h);
        for (const NamedPattern& pattern : kPatterns)
            for (Colour on : kBrights)
                for (Colour off : kBackgrounds) {
                    const TestFrame frame = Draw(w, h, pattern.bright, on, off);
                    ASSERT_EQ(compare.Frame(frame.bytes), "") << pattern.name;
                    // The complement: holes where the pattern was.
                    const auto inverse = [&](int x, int y, int fw, int fh) {
                        return !pattern.bright(x, y, fw, fh);
                    };
                    ASSERT_EQ(compare.Frame(Draw(w, h, inverse, on, off).bytes), "")
                        << "inverse " << pattern.name;
                }
    }
}

// Random blobs on random noise: regions of every shape near and above the percolation density.
TestFrame BlobFrame(int w, int h, int blobs, std::mt19937& rng) {
    TestFrame frame = RandomFrame(w, h, 0.0, rng);
    std::uniform_int_distribution<int> px(0, w - 1), py(0, h - 1), size(1, 6);
    std::bernoulli_distribution hole(0.3);
    for (int n = 0; n < blobs; ++n) {
        const int x0 = px(rng), y0 = py(rng), sx = size(rng), sy = size(rng);
        for (int y = y0; y < std::min(h, y0 + sy); ++y)
            for (int x = x0; x < std::min(w, x0 + sx); ++x)
                if (!hole(rng)) frame.SetWhite(x, y);
    }
    return frame;
}

TEST(FrameAnalysisDifferential, RandomFrameSequencesMatchTheLiteralAnalysis) {
    std::mt19937 rng(7193);
    std::uniform_int_distribution<int> width(1, 300), height(1, 60);
    std::uniform_real_distribution<double> density(0.0, 1.0);
    const double fixedDensities[] = {0.0, 0.001, 0.05, 0.4, 0.55, 0.6, 0.65, 1.0};
    FrameAnalysis analysis;
    for (int sequence = 0; sequence < 160; ++sequence) {
        // Odd and even sizes, small ones often.
        const int w = sequence % 5 == 0 ? 1 + sequence % 7 : width(rng);
        const int h = sequence % 7 == 0 ? 1 + sequence % 3 : height(rng);
        AnalysisComparison compare(analysis, w, h);
        for (int n = 0; n < 5; ++n) {
            TestFrame frame = n == 4   ? BlobFrame(w, h, 1 + w * h / 40, rng)
                              : n == 3 ? RandomFrame(w, h, density(rng), rng)
                                       : RandomFrame(w, h, fixedDensities[(sequence + n) % 8], rng);
            ASSERT_EQ(compare.Frame(frame.bytes), "") << "sequence " << sequence;
        }
    }
}

// Both forms of the threshold step against the grey value, at every threshold that matters: a
// byte above the threshold at each place of a row of otherwise dark pixels (the vector form
// skips whole words), and random rows of every length up to three words.
TEST(FrameAnalysisDifferential, ThresholdRowsMatchTheGreyValue) {
    std::mt19937 rng(20261222);
    std::uniform_int_distribution<int> byte(0, 255);
    const auto check = [](const std::vector<std::uint8_t>& row, std::uint32_t count, int threshold,
                          const char* what) {
        std::vector<std::uint64_t> expected((count + 63) / 64), fast(expected.size()),
            portable(expected.size());
        for (std::uint32_t x = 0; x < count; ++x) {
            const std::uint8_t* p = &row[3 * x];
            if (FrameAnalysis::Grey(p[2], p[1], p[0]) > threshold)
                expected[x / 64] |= std::uint64_t{1} << (x % 64);
        }
        // The words must stay untouched where no pixel is bright, and past the row.
        const WordSpan spanFast = ThresholdRow(row.data(), count, threshold, fast.data());
        const WordSpan spanPortable =
            ThresholdRowPortable(row.data(), count, threshold, portable.data());
        ASSERT_EQ(fast, expected) << what << " " << count << " threshold " << threshold;
        ASSERT_EQ(portable, expected) << what << " " << count << " threshold " << threshold;
        for (const WordSpan& span : {spanFast, spanPortable})
            for (std::size_t k = 0; k < expected.size(); ++k)
                if (expected[k] != 0) {
                    ASSERT_TRUE(k >= span.first && k < span.end) << what;
                }
    };
    for (int threshold : {0, 1, 100, 127, 128, 200, 254, 255}) {
        for (std::uint32_t count : {1u, 31u, 32u, 33u, 64u, 65u, 130u}) {
            const std::uint8_t dark = static_cast<std::uint8_t>(threshold);
            std::vector<std::uint8_t> row(3 * count, dark);
            for (std::size_t i = 0; i < row.size() && threshold < 255; ++i) {
                row[i] = static_cast<std::uint8_t>(threshold + 1);
                check(row, count, threshold, "one byte over");
                row[i] = dark;
            }
        }
        for (std::uint32_t count = 1; count <= 192; ++count) {
            // Exactly as long as its pixels, so that a read past them is an ASan error.
            std::vector<std::uint8_t> row(3 * count);
            for (std::uint8_t& b : row) b = static_cast<std::uint8_t>(byte(rng));
            check(row, count, threshold, "random");
        }
    }
}

}  // namespace
