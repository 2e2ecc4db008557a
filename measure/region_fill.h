// The fill and scan of the analysis on a bitmap of bright pixels, one horizontal run at a time.
//
// The fill it reproduces works one pixel at a time: a stack, a pixel cleared when popped, its
// right, left and lower neighbours pushed in that order when set (never the upper one), and the
// last push in each direction as the marks from which the centre is made. Since a fill never
// steps upward, a row is changed only while the fill is in it, and the pixel-by-pixel fill is a
// depth-first walk: entered at e, a run [a, b] is visited e, then e − 1 down to a, then e + 1 up
// to b, each pixel followed at once by the walk below it when the pixel below is set at that
// moment. A run is therefore cleared whole when entered, and the marks come from the order of
// the walks below: only the pixels where a walk goes down need be found, with word operations.
//
// A visitor (template parameter) sees every run a region takes in, so that records of a region
// can be gathered in the same pass; NoRegionRecords costs nothing.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// One bit per pixel; row y is `rowWords` words from Row(y). Bit `width` of each row and the row
// below the last are always 0, so a run ends inside its row and every row has a row below.
struct BrightBitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t rowWords = 0;  // width / 64 + 1
    std::vector<std::uint64_t> words;
    // Per row, the words that can hold a bit ahead of the scan: [first, end).
    std::vector<std::uint32_t> first, end;

    std::uint64_t* Row(std::uint32_t y) { return words.data() + std::size_t{y} * rowWords; }
};

struct NoRegionRecords {
    void BeginRegion(std::uint32_t /*seedX*/, std::uint32_t /*seedY*/) {}
    // Pixels x0 … x1 of row y join the region. A run can hold a centre mark left by an earlier
    // region (the bit of a pixel that was not bright).
    void Run(std::uint32_t /*y*/, std::uint32_t /*x0*/, std::uint32_t /*x1*/) {}
    // `onSetPixel`: the centre's pixel was still set when the region ended (a bright pixel of no
    // region yet, or an earlier mark), not one of the region's own.
    void EndRegion(std::uint32_t /*centreX*/, std::uint32_t /*centreY*/, bool /*onSetPixel*/) {}
};

namespace region_fill {

constexpr std::uint32_t kNone = 0xffffffffu;
constexpr std::uint64_t kAll = ~std::uint64_t{0};

inline bool Bit(const std::uint64_t* row, std::uint32_t x) { return (row[x >> 6] >> (x & 63)) & 1; }
inline std::uint64_t UpTo(std::uint32_t x) { return kAll >> (63 - (x & 63)); }  // bits 0 … x % 64
inline std::uint64_t From(std::uint32_t x) { return kAll << (x & 63); }         // bits x % 64 …

// The first pixel of the run of set bits that holds x.
inline std::uint32_t RunStart(const std::uint64_t* row, std::uint32_t x) {
    std::uint32_t k = x >> 6;
    std::uint64_t gaps = ~row[k] & UpTo(x);
    while (gaps == 0) {
        if (k == 0) return 0;
        gaps = ~row[--k];
    }
    return k * 64 + (63 - static_cast<std::uint32_t>(__builtin_clzll(gaps))) + 1;
}

// The last pixel of the run of set bits that holds x; the row's bit `width` is 0.
inline std::uint32_t RunEnd(const std::uint64_t* row, std::uint32_t x) {
    std::uint32_t k = x >> 6;
    std::uint64_t gaps = ~row[k] & From(x);
    while (gaps == 0) gaps = ~row[++k];
    return k * 64 + static_cast<std::uint32_t>(__builtin_ctzll(gaps)) - 1;
}

inline void Clear(std::uint64_t* row, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t ka = a >> 6, kb = b >> 6;
    if (ka == kb) {
        row[ka] &= ~(From(a) & UpTo(b));
        return;
    }
    row[ka] &= ~From(a);
    for (std::uint32_t k = ka + 1; k < kb; ++k) row[k] = 0;
    row[kb] &= ~UpTo(b);
}

// The lowest set pixel in [lo, hi], or kNone.
inline std::uint32_t FirstSet(const std::uint64_t* row, std::uint32_t lo, std::uint32_t hi) {
    std::uint32_t k = lo >> 6;
    const std::uint32_t kb = hi >> 6;
    std::uint64_t w = row[k] & From(lo);
    for (;;) {
        if (k == kb) w &= UpTo(hi);
        if (w != 0) return k * 64 + static_cast<std::uint32_t>(__builtin_ctzll(w));
        if (k == kb) return kNone;
        w = row[++k];
    }
}

// The highest set pixel in [lo, hi], or kNone.
inline std::uint32_t LastSet(const std::uint64_t* row, std::uint32_t lo, std::uint32_t hi) {
    std::uint32_t k = hi >> 6;
    const std::uint32_t ka = lo >> 6;
    std::uint64_t w = row[k] & UpTo(hi);
    for (;;) {
        if (k == ka) w &= From(lo);
        if (w != 0) return k * 64 + 63 - static_cast<std::uint32_t>(__builtin_clzll(w));
        if (k == ka) return kNone;
        w = row[--k];
    }
}

// A mark's place; marks sort in pixel order.
inline std::uint64_t Mark(std::uint32_t x, std::uint32_t y) { return std::uint64_t{y} << 32 | x; }

// A run whose walk went down, to be taken up again where it left off.
struct RunFrame {
    std::uint32_t y, a, b, e;
    std::uint32_t next;  // left phase: one past the next pixel to visit; right phase: that pixel
    bool right;
};

}  // namespace region_fill

// Scans the bitmap in pixel order and fills every region met, as the pixel-by-pixel scan and
// fill do: each region's centre is set as a mark; a mark ahead of the scan is met by it like a
// bright pixel, one behind it is added to `behind` as Mark(x, y). Afterwards the only set bits
// are marks listed in `behind` (a later fill can have cleared a listed one). `stack` is work
// space, sized to the height on first use. Streaming thread.
template <class Visitor>
void FillRegions(BrightBitmap& bitmap, std::vector<region_fill::RunFrame>& stack,
                 std::vector<std::uint64_t>& behind, Visitor& visitor) {
    using namespace region_fill;
    const std::uint32_t rowWords = bitmap.rowWords;
    if (stack.size() < bitmap.height) stack.resize(bitmap.height);
    for (std::uint32_t sy = 0; sy < bitmap.height; ++sy) {
        std::uint64_t* const seedRow = bitmap.Row(sy);
        std::uint32_t scan = bitmap.first[sy] * 64;  // the next pixel the scan looks at
        while ((scan >> 6) < bitmap.end[sy]) {       // a mark ahead in this row can move the end
            const std::uint32_t k = scan >> 6;
            const std::uint64_t w = seedRow[k] & From(scan);
            if (w == 0) {
                scan = (k + 1) * 64;
                continue;
            }
            const std::uint32_t sx = k * 64 + static_cast<std::uint32_t>(__builtin_ctzll(w));
            scan = sx + 1;
            visitor.BeginRegion(sx, sy);
            // One test for the three neighbours; the left one of pixel 0 is outside the row.
            const bool alone = !(Bit(seedRow, sx + 1) | (Bit(seedRow, sx - (sx != 0)) & (sx != 0)) |
                                 Bit(seedRow + rowWords, sx));
            if (alone) {
                // A region of one pixel (a lone pixel, or a mark met again) is its own centre,
                // now behind the scan: its bit stays.
                visitor.Run(sy, sx, sx);
                behind.push_back(region_fill::Mark(sx, sy));
                visitor.EndRegion(sx, sy, false);
                continue;
            }

            std::uint32_t left = sx, right = sx, down = sy;  // the marks' columns and row
            // Each run waiting below another is one row lower: the stack never outgrows the
            // frame's height.
            RunFrame* const bottom = stack.data();
            RunFrame* top = bottom;
            std::uint32_t y = sy, e = sx;
            for (;;) {
                // Enter the run holding e in row y: its first visit is e itself, which pushes its
                // right neighbour in the run (and its left one, see below).
                std::uint64_t* const row = bitmap.Row(y);
                const std::uint32_t a = RunStart(row, e), b = RunEnd(row, e);
                Clear(row, a, b);
                visitor.Run(y, a, b);
                const std::uint64_t* const under = row + rowWords;
                RunFrame f;
                if (((a >> 6) == (b >> 6)) & ((under[a >> 6] & From(a) & UpTo(b)) == 0)) {
                    // Nothing below: the visits push left down to a and right up to b.
                    left = e > a ? a : left;
                    right = e < b ? b : right;
                    if (top == bottom) break;
                    f = *--top;
                } else {
                    right = e < b ? e + 1 : right;
                    f = RunFrame{y, a, b, e, e + 1, false};
                }
                // Take up this run, or the one the last walk down left, and then those above it,
                // until one goes down again or the region is done.
                std::uint32_t c;
                for (;;) {
                    const std::uint64_t* const below = bitmap.Row(f.y) + rowWords;
                    c = kNone;
                    if (!f.right) {
                        if (f.next > f.a) {
                            // Visits next − 1 down to c (or a); each but a pushes its left.
                            c = LastSet(below, f.a, f.next - 1);
                            const std::uint32_t last = std::max(c == kNone ? f.a : c, f.a + 1);
                            if (last < f.next) left = last - 1;
                        }
                        if (c != kNone) {
                            f.next = c;
                        } else {
                            f.right = true;
                            f.next = f.e + 1;
                        }
                    }
                    if (c == kNone && f.next <= f.b) {
                        // Visits next up to c (or b); each but b pushes its right.
                        c = FirstSet(below, f.next, f.b);
                        const std::uint32_t last = std::min(c == kNone ? f.b : c, f.b - 1);
                        if (last >= f.next) right = last + 1;
                        if (c != kNone) f.next = c + 1;
                    }
                    if (c != kNone || top == bottom) break;
                    f = *--top;
                }
                if (c == kNone) break;
                down = f.y + 1;
                *top++ = f;
                y = f.y + 1;
                e = c;
            }

            const std::uint32_t cx = (left + right) / 2, cy = (sy + down) / 2;
            std::uint64_t* const centreRow = bitmap.Row(cy);
            const bool onSetPixel = Bit(centreRow, cx);
            centreRow[cx >> 6] |= std::uint64_t{1} << (cx & 63);
            if (cy > sy || (cy == sy && cx > sx)) {
                // Ahead of the scan, which meets it as it meets a bright pixel.
                const std::uint32_t word = cx >> 6;
                if (bitmap.first[cy] == bitmap.end[cy]) {
                    bitmap.first[cy] = word;
                    bitmap.end[cy] = word + 1;
                } else {
                    bitmap.first[cy] = std::min(bitmap.first[cy], word);
                    bitmap.end[cy] = std::max(bitmap.end[cy], word + 1);
                }
            } else {
                behind.push_back(region_fill::Mark(cx, cy));
            }
            visitor.EndRegion(cx, cy, onSetPixel);
        }
    }
}
