// The fill, with and without the bit-manipulation instructions, call for call against the fill of
// stacked walks it replaced (tests/support/reference_fill.h): every region's runs in the same
// order, the same centres, the same bitmap and marks afterwards.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "measure/region_fill.h"
#include "tests/support/reference_fill.h"

namespace {

// Writes each call of a fill into one text, so comparing two strings compares the calls, their
// arguments and their order at once. A region ends with a line break, and an "s" before it records
// that onSetPixel was true.
struct RecordingVisitor {
    std::ostringstream calls;
    void BeginRegion(std::uint32_t x, std::uint32_t y) { calls << "B" << x << "," << y << " "; }
    void Run(std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
        calls << "R" << y << ":" << x0 << "-" << x1 << " ";
    }
    void EndRegion(std::uint32_t x, std::uint32_t y, bool onSetPixel) {
        calls << "E" << x << "," << y << (onSetPixel ? "s" : "") << "\n";
    }
};

// Bits set at random with `density`; runs of `longRun` pixels here and there, which reach past a
// word and past the table of steps.
BrightBitmap RandomBitmap(std::uint32_t width, std::uint32_t height, double density,
                          std::uint32_t longRun, std::mt19937& rng) {
    BrightBitmap b;
    b.width = width;
    b.height = height;
    // One word more than the full ones, so at least one bit behind the last pixel stays clear:
    // width 63 takes one word, 64 and 65 take two.
    b.rowWords = width / 64 + 1;
    // The extra row below the last one stays all zero.
    b.words.assign((std::size_t{height} + 1) * b.rowWords, 0);
    b.first.assign(height, 0);
    b.end.assign(height, 0);
    std::bernoulli_distribution bright(density), runStart(0.01);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t n = runStart(rng) ? longRun : bright(rng) ? 1 : 0;
            // The inner loop moves x itself, so its own test against width is needed to cut a long
            // run at the end of the row.
            for (std::uint32_t i = 0; i < n && x < width; ++i, ++x)
                b.Row(y)[x >> 6] |= std::uint64_t{1} << (x & 63);
            if (n > 1) --x;
        }
        // The number of words that hold pixels: 1 for width 64, where the second word is only
        // padding, and 2 for width 65. With first at 0, every row is given its full range, whether
        // or not its outer words have bits set.
        b.end[y] = b.rowWords - 1 + (width % 64 != 0);
    }
    return b;
}

struct Outcome {
    std::string calls;
    std::vector<std::uint64_t> words, behind;
};

// The bitmap is taken by value because a fill changes its words: each fill starts from the same
// pixels, and the caller's copy is left for the next. The marks start out empty and are returned
// with the words as the fill leaves them.
template <class FillFunction>
Outcome FillWith(BrightBitmap bitmap, FillFunction fill) {
    RecordingVisitor visitor;
    std::vector<std::uint64_t> behind;
    fill(bitmap, behind, visitor);
    return {visitor.calls.str(), bitmap.words, behind};
}

TEST(RegionFill, MatchesTheFillOfStackedWalksCallForCall) {
    // The fixed seed gives the same bitmaps in every run, so a failure can be repeated from the
    // sizes and density in its message.
    std::mt19937 rng(1712);
    // The widths lie on both sides of the 64-bit word boundary, where a run has to carry on into
    // the next word.
    const std::uint32_t widths[] = {1, 2, 7, 63, 64, 65, 127, 130, 200, 1920};
    const double densities[] = {0.2, 0.45, 0.5, 0.55, 0.6, 0.7, 0.85, 1.0};
    for (std::uint32_t width : widths)
        for (double density : densities)
            for (std::uint32_t longRun : {1u, 6u, 7u, 70u}) {
                const std::uint32_t height = 1 + static_cast<std::uint32_t>(rng() % 40);
                const BrightBitmap bitmap = RandomBitmap(width, height, density, longRun, rng);
                const Outcome want = FillWith(bitmap, [](BrightBitmap& b, auto& behind, auto& v) {
                    std::vector<reference_fill::Entry> stack;
                    reference_fill::Fill(b, stack, behind, v);
                });
                const Outcome portable =
                    FillWith(bitmap, [](BrightBitmap& b, auto& behind, auto& v) {
                        std::vector<region_fill::Entry> stack;
                        region_fill::FillPortable(b, stack, behind, v);
                    });
                const std::string what = std::to_string(width) + "x" + std::to_string(height) +
                                         " density " + std::to_string(density) + " long runs " +
                                         std::to_string(longRun);
                // The calls are compared first, since their text shows the region where two fills
                // part; the words and marks then catch differences that no call reveals.
                ASSERT_EQ(portable.calls, want.calls) << what;
                ASSERT_EQ(portable.words, want.words) << what;
                ASSERT_EQ(portable.behind, want.behind) << what;
#if defined(__x86_64__) || defined(__i386__)
                // Asked at run time, because a processor of this family may lack the instructions
                // and would stop at the first of them. Without them only the portable fill is
                // compared.
                if (region_fill::HasBitInstructions()) {
                    const Outcome bmi =
                        FillWith(bitmap, [](BrightBitmap& b, auto& behind, auto& v) {
                            std::vector<region_fill::Entry> stack;
                            region_fill::FillWithBmi(b, stack, behind, v);
                        });
                    ASSERT_EQ(bmi.calls, want.calls) << what;
                    ASSERT_EQ(bmi.words, want.words) << what;
                    ASSERT_EQ(bmi.behind, want.behind) << what;
                }
#endif
            }
}

}  // namespace
