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

// A run waiting to be entered at x in row y, and the marks set by the visits since the walk
// before it (kNone: unchanged). Every entry is a push to the row below, so it sets the row mark.
struct Entry {
    std::uint32_t x, y;
    std::uint32_t left, right;
};

// A mark set later in time, by an entry taken up after it, stays.
inline void SetEarlier(std::uint32_t& mark, bool set, std::uint32_t value) {
    mark = (set & (mark == kNone)) ? value : mark;
}

// The bits of word k of the row below that lie under pixels a … b (0 outside them).
inline std::uint64_t Under(const std::uint64_t* under, std::uint32_t k, std::uint32_t a,
                           std::uint32_t b) {
    if (k < (a >> 6) || k > (b >> 6)) return 0;
    std::uint64_t w = under[k];
    if (k == (a >> 6)) w &= From(a);
    if (k == (b >> 6)) w &= UpTo(b);
    return w;
}

// The walks below run [a, b] of a run entered at e, for a run spanning several words: pushed so
// that they are taken up in the order of the visits (see FillRegions). Returns the new top.
inline Entry* PushWalksBelow(const std::uint64_t* under, std::uint32_t a, std::uint32_t b,
                             std::uint32_t e, std::uint32_t ny, Entry* top, Entry* after) {
    const std::uint32_t ka = a >> 6, kb = b >> 6, ke = e >> 6;
    // Right of e the visits go down at the first pixel of each run below; highest pushed first.
    std::uint32_t highestRight = kNone;
    for (std::uint32_t k = kb + 1; k-- > ke;) {
        const std::uint64_t w = Under(under, k, a, b);
        const std::uint64_t carry = k > 0 ? Under(under, k - 1, a, b) >> 63 : 0;
        std::uint64_t starts = w & ~(w << 1 | carry);
        if (k == ke) starts &= ~UpTo(e);
        for (; starts != 0;) {
            const std::uint32_t bit = 63 - static_cast<std::uint32_t>(__builtin_clzll(starts));
            starts &= ~(std::uint64_t{1} << bit);
            const std::uint32_t x = k * 64 + bit;
            if (highestRight == kNone) highestRight = x;
            *top++ = Entry{x, ny, kNone, x < b ? x + 1 : e + 1 < b ? b : kNone};
        }
    }
    const bool anyRight = highestRight != kNone;
    // Left of e (and at e) the visits go down at the last pixel of each run below.
    std::uint32_t lowestLeft = kNone;
    Entry* const firstRight = top - 1;
    for (std::uint32_t k = ka; k <= ke; ++k) {
        const std::uint64_t w = Under(under, k, a, b);
        const std::uint64_t carry = Under(under, k + 1, a, b) << 63;
        std::uint64_t ends = w & ~(w >> 1 | carry);
        if (k == ke) {
            const std::uint64_t eBit = std::uint64_t{1} << (e & 63);
            ends = (ends & (eBit - 1)) | (w & eBit);
        }
        for (; ends != 0; ends &= ends - 1) {
            const std::uint32_t x = k * 64 + static_cast<std::uint32_t>(__builtin_ctzll(ends));
            if (lowestLeft == kNone) lowestLeft = x;
            *top++ = Entry{x, ny, e > a ? x - (x > a) : kNone, kNone};
        }
    }
    // The visit of a + 1 pushes a, after the walks left of it; the visit of b − 1 pushes b, after
    // every walk below unless it is e's own.
    const bool leftLast = e > a && (lowestLeft == kNone || lowestLeft >= a + 2);
    const bool rightLast = e + 1 < b && (!anyRight || highestRight + 1 < b);
    Entry* const leftAt = anyRight ? firstRight : after;
    SetEarlier(leftAt->left, leftLast, a);
    SetEarlier(after->right, rightLast, b);
    return top;
}

}  // namespace region_fill

// Scans the bitmap in pixel order and fills every region met, as the pixel-by-pixel scan and
// fill do: each region's centre is set as a mark; a mark ahead of the scan is met by it like a
// bright pixel, one behind it is added to `behind` as Mark(x, y). Afterwards the only set bits
// are marks listed in `behind` (a later fill can have cleared a listed one). `stack` is work
// space; it grows as needed. Streaming thread.
//
// The walk: entered at e, run [a, b] pushes its right neighbour e + 1 first, then the visits
// e − 1 … a each push their left neighbour (but a), then the visits e + 1 … b their right one
// (but b), and a visit goes down at once where the pixel below is set. The runs below are found
// from the bitmap when the run is entered (no walk below can change them) and stacked in the
// order of those visits, each with the marks its visit sets; the marks the visits set after the
// last walk below are handed to the entry taken up after this run's walks: where that entry
// sets a mark itself, or one of this run's ancestors handed it one, that one is later in time.
template <class Visitor>
void FillRegions(BrightBitmap& bitmap, std::vector<region_fill::Entry>& stack,
                 std::vector<std::uint64_t>& behind, Visitor& visitor) {
    using namespace region_fill;
    const std::uint32_t rowWords = bitmap.rowWords;
    // Room for one run's walks below without a check of each push.
    constexpr std::size_t kWordRoom = 66;
    if (stack.size() < kWordRoom + bitmap.height) stack.resize(kWordRoom + bitmap.height);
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
            Entry* base = stack.data();
            Entry* limit = base + stack.size();
            Entry* top = base;
            *top++ = Entry{kNone, kNone, kNone, kNone};  // takes the marks set after every walk
            *top++ = Entry{sx, sy, kNone, kNone};
            while (top - base > 1) {
                const Entry it = *--top;
                left = it.left != kNone ? it.left : left;
                right = it.right != kNone ? it.right : right;
                down = it.y;
                const std::uint32_t y = it.y, e = it.x;
                std::uint64_t* const row = bitmap.Row(y);
                const std::uint32_t a = RunStart(row, e), b = RunEnd(row, e);
                Clear(row, a, b);
                visitor.Run(y, a, b);
                right = e < b ? e + 1 : right;
                if (static_cast<std::size_t>(limit - top) < kWordRoom + (b - a)) {
                    const std::size_t used = static_cast<std::size_t>(top - base);
                    stack.resize(std::max(2 * stack.size(), used + kWordRoom + (b - a)));
                    base = stack.data();
                    limit = base + stack.size();
                    top = base + used;
                }
                Entry* const after = top - 1;
                const std::uint64_t* const under = row + rowWords;
                const std::uint32_t ka = a >> 6;
                if (ka != (b >> 6)) {
                    top = PushWalksBelow(under, a, b, e, y + 1, top, after);
                    continue;
                }
                const std::uint64_t below = under[ka] & From(a) & UpTo(b);
                const std::uint32_t origin = ka * 64;
                const std::uint64_t eBit = std::uint64_t{1} << (e & 63);
                // Right of e the visits go down at the first pixel of each run below, left of it
                // (and at e) at the last one.
                const std::uint64_t rights = below & ~(below << 1) & ~((eBit << 1) - 1);
                const std::uint64_t lefts = (below & ~(below >> 1) & (eBit - 1)) | (below & eBit);
                const std::uint64_t bBit = std::uint64_t{1} << (b & 63);
                // The visit of a + 1 pushes a, after the walks left of it; the visit of b − 1
                // pushes b, after every walk below unless it is e's own.
                const bool leftLast = (e > a) & ((lefts & (std::uint64_t{3} << (a & 63))) == 0);
                const bool rightLast = (e + 1 < b) & ((rights & (bBit | bBit >> 1)) == 0);
                const std::uint32_t ny = y + 1;
                for (std::uint64_t m = rights; m != 0;) {  // highest first
                    const std::uint32_t bit = 63 - static_cast<std::uint32_t>(__builtin_clzll(m));
                    m &= ~(std::uint64_t{1} << bit);
                    const std::uint32_t x = origin + bit;
                    *top++ = Entry{x, ny, kNone, x < b ? x + 1 : e + 1 < b ? b : kNone};
                }
                Entry* const leftAt = rights != 0 ? top - 1 : after;
                SetEarlier(leftAt->left, leftLast, a);
                SetEarlier(after->right, rightLast, b);
                for (std::uint64_t m = lefts; m != 0; m &= m - 1) {  // lowest first
                    const std::uint32_t x = origin + static_cast<std::uint32_t>(__builtin_ctzll(m));
                    *top++ = Entry{x, ny, e > a ? x - (x > a) : kNone, kNone};
                }
            }
            left = base->left != kNone ? base->left : left;
            right = base->right != kNone ? base->right : right;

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
