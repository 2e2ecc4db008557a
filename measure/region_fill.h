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

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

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

// A mark's place; marks sort in pixel order.
inline std::uint64_t Mark(std::uint32_t x, std::uint32_t y) { return std::uint64_t{y} << 32 | x; }

// Sets the centre (cx, cy) of the region seeded at (sx, sy) as a mark: one ahead of the scan
// widens the words the scan looks at in its row, one behind it is listed in `behind`. Whether the
// pixel was set already.
inline bool SetCentreMark(BrightBitmap& bitmap, std::vector<std::uint64_t>& behind,
                          std::uint32_t sx, std::uint32_t sy, std::uint32_t cx, std::uint32_t cy) {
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
        behind.push_back(Mark(cx, cy));
    }
    return onSetPixel;
}

// A run waiting to be entered at column x of row y, and the marks the visits since the walk
// before it set (left, right; kNone: unchanged). Every entry is a push to the row below, so it
// sets the row mark. Each half is one 64-bit word, written and read whole: a read that spans
// two narrower writes waits for them to reach the cache.
struct Entry {
    std::uint64_t at;     // x | y << 32
    std::uint64_t marks;  // left | right << 32

    static Entry Walk(std::uint32_t x, std::uint32_t y, std::uint32_t left, std::uint32_t right) {
        return Entry{x | std::uint64_t{y} << 32, left | std::uint64_t{right} << 32};
    }
    std::uint32_t X() const { return static_cast<std::uint32_t>(at); }
    std::uint32_t Y() const { return static_cast<std::uint32_t>(at >> 32); }
    std::uint32_t Left() const { return static_cast<std::uint32_t>(marks); }
    std::uint32_t Right() const { return static_cast<std::uint32_t>(marks >> 32); }
};

// A mark set later in time, by the entry itself or by a run taken up before (an ancestor of
// the one handing it on), stays. No branch: `set` is random.
inline void SetEarlierLeft(Entry& entry, bool set, std::uint32_t value) {
    const std::uint32_t old = entry.Left();
    entry.marks ^= (old ^ value) & (0u - (set & (old == kNone)));
}
inline void SetEarlierRight(Entry& entry, bool set, std::uint32_t value) {
    const std::uint32_t old = entry.Right();
    entry.marks ^= std::uint64_t{(old ^ value) & (0u - (set & (old == kNone)))} << 32;
}

// `ifSet` where `c`, else `otherwise`: a conditional move, since `c` follows the picture.
inline std::uint32_t Pick(bool c, std::uint32_t ifSet, std::uint32_t otherwise) {
    return __builtin_expect_with_probability(c, true, 0.5) ? ifSet : otherwise;
}
inline std::uint64_t Pick64(bool c, std::uint64_t ifSet, std::uint64_t otherwise) {
    return __builtin_expect_with_probability(c, true, 0.5) ? ifSet : otherwise;
}

// The same by a mask the compiler cannot see through: it turns even Pick64 into a branch where
// both values are cheap, and this choice follows the picture.
inline std::uint64_t Choose64(bool c, std::uint64_t ifSet, std::uint64_t otherwise) {
    std::uint64_t mask = 0 - static_cast<std::uint64_t>(c);
    asm("" : "+r"(mask));
    return otherwise ^ ((otherwise ^ ifSet) & mask);
}

// The marks with the left (right) one set to `value` where `c`.
inline std::uint64_t SetLeft(std::uint64_t marks, bool c, std::uint32_t value) {
    return Pick64(c, (marks & ~std::uint64_t{kNone}) | value, marks);
}
inline std::uint64_t SetRight(std::uint64_t marks, bool c, std::uint32_t value) {
    return Pick64(c, (marks & kNone) | std::uint64_t{value} << 32, marks);
}

// `value`, or kNone unless `keep`.
inline std::uint32_t Unless(bool keep, std::uint32_t value) { return value | (0u - !keep); }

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
// that they are taken up in the order of the visits (see Fill). Returns the new top.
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
            *top++ = Entry::Walk(x, ny, kNone, x < b ? x + 1 : e + 1 < b ? b : kNone);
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
            *top++ = Entry::Walk(x, ny, e > a ? x - (x > a) : kNone, kNone);
        }
    }
    // The visit of a + 1 pushes a, after the walks left of it; the visit of b − 1 pushes b, after
    // every walk below unless it is e's own.
    const bool leftLast = e > a && (lowestLeft == kNone || lowestLeft >= a + 2);
    const bool rightLast = e + 1 < b && (!anyRight || highestRight + 1 < b);
    Entry* const leftAt = anyRight ? firstRight : after;
    SetEarlierLeft(*leftAt, leftLast, a);
    SetEarlierRight(*after, rightLast, b);
    return top;
}

// What the fill does with a run of at most kStepRun pixels within a word, entered at e, from the
// run's length, e's place in it and the bits below it: the walks below it (at most two; more take
// the bit arithmetic of Fill) as offsets from the run's first pixel, and the marks handed to the
// entry taken up after them. A walk's entry is Entry{(y + 1) << 32 | a + at, (aa + marks) | none}
// with aa = a | a << 32: `none` holds kNone where the walk sets no mark.
constexpr std::uint32_t kStepRun = 6;

struct alignas(64) RunStep {
    std::uint64_t marks[2], none[2];
    // The marks handed to the entry after: its fields in `handed` take a (left) and b (right),
    // aa + `ends`, where they are kNone.
    std::uint64_t handed, ends;
    std::uint32_t at[2];
    std::uint32_t walks;  // 0 … 2; 3: more than two
};
static_assert(sizeof(RunStep) == 64, "a step is one cache line");

// The fields of a pair of marks that hold kNone: all ones there. A mark is a column, below 2^31.
inline std::uint64_t NoneFields(std::uint64_t marks) {
    return ((marks >> 31) & 0x100000001ull) * 0xffffffffull;
}

// The marks (left | right << 32) after an entry's: its fields that are not kNone replace them.
inline std::uint64_t TakeMarks(std::uint64_t marks, std::uint64_t entryMarks) {
    return ~(~marks & NoneFields(entryMarks)) & entryMarks;
}

// Index of a run of `length` pixels (1 … kStepRun) entered at `offset`, with `below` the bits
// under it from its first pixel on.
inline std::uint32_t StepIndex(std::uint32_t length, std::uint32_t offset, std::uint64_t below) {
    return (length - 1) << 9 | offset << 6 | static_cast<std::uint32_t>(below);
}

// The steps, made once by the rule of Fill's bit arithmetic (PushWalksBelow in a word).
inline const RunStep* RunSteps() {
    static const std::vector<RunStep> steps = [] {
        std::vector<RunStep> table(std::size_t{kStepRun} << 9);
        for (std::uint32_t length = 1; length <= kStepRun; ++length)
            for (std::uint32_t e = 0; e < length; ++e)
                for (std::uint64_t below = 0; below < (std::uint64_t{1} << length); ++below) {
                    RunStep& s = table[StepIndex(length, e, below)];
                    const std::uint32_t b = length - 1;
                    const std::uint64_t eBit = std::uint64_t{1} << e;
                    const std::uint64_t rights = below & ~(below << 1) & ~((eBit << 1) - 1);
                    const std::uint64_t lefts =
                        (below & ~(below >> 1) & (eBit - 1)) | (below & eBit);
                    const bool leftLast = e > 0 && (lefts & 3) == 0;
                    const std::uint64_t bBit = std::uint64_t{1} << b;
                    const bool rightLast = e + 1 < b && (rights & (bBit | bBit >> 1)) == 0;
                    // The visit of e pushes e + 1 before any walk below: the first walk takes it
                    // where it sets no right mark itself, else the entry after (as b, the same).
                    const bool anyWalk = below != 0;
                    s.handed = (leftLast && rights == 0 ? std::uint64_t{kNone} : 0) |
                               (rightLast || (!anyWalk && e < b) ? std::uint64_t{kNone} << 32 : 0);
                    s.ends = std::uint64_t{b} << 32;
                    // The walks in the order they are pushed: right of e highest first, then left
                    // of it lowest first; the last pushed is taken up first.
                    struct Walk {
                        std::uint32_t x, left, right;
                    };
                    std::vector<Walk> pushed;
                    for (std::uint32_t x = 64; x-- > 0;)
                        if ((rights >> x) & 1) {
                            const bool lowest = (rights & ((std::uint64_t{1} << x) - 1)) == 0;
                            pushed.push_back({x, lowest && leftLast ? 0 : kNone,
                                              x < b       ? x + 1
                                              : e + 1 < b ? b
                                                          : kNone});
                        }
                    for (std::uint32_t x = 0; x < 64; ++x)
                        if ((lefts >> x) & 1)
                            pushed.push_back({x, e > 0 ? x - (x > 0) : kNone, kNone});
                    if (pushed.size() > 2) {
                        s.walks = 3;
                        continue;
                    }
                    s.walks = static_cast<std::uint32_t>(pushed.size());
                    if (!pushed.empty() && pushed.back().right == kNone && e < b)
                        pushed.back().right = e + 1;
                    for (std::size_t i = 0; i < pushed.size(); ++i) {
                        const std::size_t slot = i + 2 - pushed.size();  // the last in slot 1
                        const Walk& w = pushed[i];
                        s.at[slot] = w.x;
                        s.marks[slot] = (w.left == kNone ? 0 : w.left) |
                                        std::uint64_t{w.right == kNone ? 0 : w.right} << 32;
                        s.none[slot] = (w.left == kNone ? std::uint64_t{kNone} : 0) |
                                       (w.right == kNone ? std::uint64_t{kNone} << 32 : 0);
                    }
                }
        return table;
    }();
    return steps.data();
}

// Room for the walks below a run within a word (and the two past them) without a check of each
// push.
constexpr std::size_t kWordRoom = 66;

// The step of a run [a, b] of row y from the table, its walks below all on the stack (the entry
// taken up next last); returns the new top.
inline Entry* PushStep(const RunStep& s, std::uint32_t a, std::uint32_t y, Entry* top) {
    const std::uint64_t aa = std::uint64_t{a} << 32 | a;
    top[-1].marks ^= NoneFields(top[-1].marks) & s.handed & ~(aa + s.ends);
    const std::uint64_t at = std::uint64_t{y + 1} << 32 | a;
    if (s.walks == 2) *top++ = Entry{at + s.at[0], (aa + s.marks[0]) | s.none[0]};
    if (s.walks != 0) *top++ = Entry{at + s.at[1], (aa + s.marks[1]) | s.none[1]};
    return top;
}

// A run the walk's loop does not take from the table, entered at `current` (whose marks are
// taken): a run that reaches a word's edge, one over several words (or a stack to grow first), a
// run of more than kStepRun pixels or with more than two walks below. Short runs of these still
// take their step from the table. Its walks below all go on the stack; returns the new top.
template <class Visitor>
[[gnu::noinline]] Entry* OtherRun(BrightBitmap& bitmap, std::vector<Entry>& stack, Entry* top,
                                  const Entry& current, std::uint64_t& marks, Visitor& visitor) {
    const std::uint32_t rowWords = bitmap.rowWords;
    const std::uint32_t e = current.X(), y = current.Y();
    std::uint64_t* const row = bitmap.Row(y);
    const std::uint32_t k = e >> 6;
    const std::uint64_t w = row[k];
    const std::uint64_t under = row[k + rowWords];
    const std::uint64_t gapsBefore = ~w & UpTo(e), gapsAfter = ~w & From(e);
    Entry* limit = stack.data() + stack.size();
    // A run that reaches a word's edge without a gap there goes on in the next word.
    const bool spansBefore = gapsBefore == 0 && k > 0 && (row[k - 1] >> 63) != 0;
    const bool spansAfter = gapsAfter == 0 && (row[k + 1] & 1) != 0;
    if (static_cast<std::size_t>(limit - top) < kWordRoom + rowWords * 64 || spansBefore ||
        spansAfter) {
        // A run over several words (or a stack to grow first).
        const std::uint32_t a = RunStart(row, e), b = RunEnd(row, e);
        if (b - a < kStepRun && static_cast<std::size_t>(limit - top) >= kWordRoom) {
            // Short, over two words: the bits below it from both, its step from the table.
            const std::uint64_t* under = row + rowWords;
            const std::uint32_t ka = a >> 6;
            std::uint64_t bits = under[ka] >> (a & 63);
            if ((b >> 6) != ka) bits |= under[ka + 1] << (64 - (a & 63));
            bits &= (std::uint64_t{2} << (b - a)) - 1;
            const RunStep& s = RunSteps()[StepIndex(b - a + 1, e - a, bits)];
            if (s.walks < 3) {
                Clear(row, a, b);
                visitor.Run(y, a, b);
                return PushStep(s, a, y, top);
            }
        }
        Clear(row, a, b);
        visitor.Run(y, a, b);
        marks = SetRight(marks, e < b, e + 1);
        if (static_cast<std::size_t>(limit - top) < kWordRoom + (b - a)) {
            const std::size_t used = static_cast<std::size_t>(top - stack.data());
            stack.resize(std::max(2 * stack.size(), used + kWordRoom + (b - a)));
            top = stack.data() + used;
            limit = stack.data() + stack.size();
        }
        top = PushWalksBelow(row + rowWords, a, b, e, y + 1, top, top - 1);
    } else {
        const std::uint32_t origin = k * 64;
        const std::uint32_t ia =
            gapsBefore != 0 ? 64 - static_cast<std::uint32_t>(__builtin_clzll(gapsBefore)) : 0;
        const std::uint32_t ib =
            gapsAfter != 0 ? static_cast<std::uint32_t>(__builtin_ctzll(gapsAfter)) - 1 : 63;
        const std::uint32_t a = origin + ia, b = origin + ib;
        const std::uint64_t run = From(ia) & UpTo(ib);
        if (ib - ia < kStepRun) {
            // A short run at a word's edge: its step from the table, all walks on the stack.
            const RunStep& s =
                RunSteps()[StepIndex(ib - ia + 1, (e & 63) - ia, (under & run) >> ia)];
            if (s.walks < 3) {
                row[k] = w & ~run;
                visitor.Run(y, a, b);
                return PushStep(s, a, y, top);
            }
        }
        row[k] = w & ~run;
        visitor.Run(y, a, b);
        marks = SetRight(marks, e < b, e + 1);
        const std::uint64_t below = under & run;
        if (below == 0) {
            // No walk below: the visits after e push left down to a and right up to
            // b now; the entry taken up next sets its own marks after them.
            marks = SetLeft(marks, e > a, a);
            marks = SetRight(marks, e + 1 < b, b);
        } else {
            Entry* const after = top - 1;  // taken up once this run's walks are done
            const std::uint64_t eBit = std::uint64_t{1} << (e & 63);
            // Right of e the visits go down at the first pixel of each run below,
            // left of it (and at e) at the last one.
            const std::uint64_t rights = below & ~(below << 1) & ~((eBit << 1) - 1);
            const std::uint64_t lefts = (below & ~(below >> 1) & (eBit - 1)) | (below & eBit);
            const std::uint64_t bBit = std::uint64_t{1} << ib;
            // The visit of a + 1 pushes a, after the walks left of it; the visit of
            // b − 1 pushes b, after every walk below unless it is e's own.
            const bool leftLast = (e > a) & ((lefts & (std::uint64_t{3} << ia)) == 0);
            const bool rightLast = (e + 1 < b) & ((rights & (bBit | bBit >> 1)) == 0);
            const std::uint64_t ny = std::uint64_t{y + 1} << 32;
            // A walk entered at b has its right mark from the visit of b − 1.
            const std::uint64_t rightOfB = std::uint64_t{Unless(e + 1 < b, b)} << 32;
            const std::uint32_t leftNone = 0u - static_cast<std::uint32_t>(e <= a);
            const auto rightWalk = [&](std::uint32_t bit, std::uint32_t setLeft) {
                const std::uint32_t x = origin + bit;
                const std::uint64_t r = Pick64(bit < ib, std::uint64_t{x + 1} << 32, rightOfB);
                return Entry{ny | x, r | setLeft};
            };
            const auto leftWalk = [&](std::uint32_t bit) {
                const std::uint32_t x = origin + bit;
                return Entry{ny | x, std::uint64_t{kNone} << 32 | ((x - (bit > ia)) | leftNone)};
            };
            // The first walk right of e follows the left mark's push, and the entry
            // taken up after all of them the right mark's.
            const std::uint32_t leftOfFirstRight = Unless(leftLast, a);
            SetEarlierLeft(*after, leftLast & (rights == 0), a);
            SetEarlierRight(*after, rightLast, b);
            const std::uint64_t rights2 = rights & (rights - 1);
            const std::uint64_t lefts2 = lefts & (lefts - 1);
            if (((rights2 & (rights2 - 1)) | (lefts2 & (lefts2 - 1))) == 0) {
                // Up to two walks on each side, without a branch on their number:
                // the room past the top takes what is not counted.
                const int nRight = (rights != 0) + (rights2 != 0);
                const int nLeft = (lefts != 0) + (lefts2 != 0);
                const Entry firstRight = rightWalk(
                    static_cast<std::uint32_t>(__builtin_ctzll(rights | std::uint64_t{1} << 63)),
                    leftOfFirstRight);
                const Entry firstLeft =
                    leftWalk(63 - static_cast<std::uint32_t>(__builtin_clzll(lefts | 1)));
                top[0] = rightWalk(63 - static_cast<std::uint32_t>(__builtin_clzll(rights | 1)),
                                   leftOfFirstRight | (0u - (rights2 != 0)));
                top[1] = firstRight;
                top += nRight;
                top[0] = leftWalk(
                    static_cast<std::uint32_t>(__builtin_ctzll(lefts | std::uint64_t{1} << 63)));
                top += nLeft - 1;
                *top++ = Entry{Pick64(lefts != 0, firstLeft.at, firstRight.at),
                               Pick64(lefts != 0, firstLeft.marks, firstRight.marks)};
                return top;
            }
            for (std::uint64_t m = rights; m != 0;) {  // highest first
                const std::uint32_t bit = 63 - static_cast<std::uint32_t>(__builtin_clzll(m));
                m &= ~(std::uint64_t{1} << bit);
                *top++ = rightWalk(bit, m == 0 ? leftOfFirstRight : kNone);
            }
            for (std::uint64_t m = lefts; m != 0; m &= m - 1)  // lowest first
                *top++ = leftWalk(static_cast<std::uint32_t>(__builtin_ctzll(m)));
        }
    }
    return top;
}

// The walk of one region, in the order of the pixel-by-pixel fill: entered at e, run [a, b]
// pushes its right neighbour e + 1 first, then the visits e − 1 … a each push their left
// neighbour (but a), then the visits e + 1 … b their right one (but b), and a visit goes down
// at once where the pixel below is set. The runs below are found from the bitmap when the run is
// entered (no walk below can change them) and stacked in the order of those visits, each with
// the marks its visit sets; the marks the visits set after the last walk below are handed to the
// entry taken up after this run's walks: where that entry sets a mark itself, or one of this
// run's ancestors handed it one, that one is later in time. The walk taken up next stays in
// registers. A run of at most kStepRun pixels within a word (all but a few in a dense picture)
// with at most two walks below takes them, their marks and the hand-over from the table of
// steps: one load in place of the bit arithmetic. Whether a run has a walk below is left to a
// branch: the path of a run with none is the shorter one, and a wrong guess costs less than
// waiting for the step. The other runs go out of the loop (OtherRun).
template <class Visitor>
[[gnu::always_inline]] inline void Fill(BrightBitmap& bitmap, std::vector<Entry>& stack,
                                        std::vector<std::uint64_t>& behind, Visitor& visitor) {
    const std::uint32_t rowWords = bitmap.rowWords;
    std::uint64_t* const words = bitmap.words.data();
    const RunStep* const steps = RunSteps();
    if (stack.size() < 4 * kWordRoom + bitmap.height + rowWords * 64)
        stack.resize(4 * kWordRoom + bitmap.height + rowWords * 64);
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
            const std::uint32_t bit = static_cast<std::uint32_t>(__builtin_ctzll(w));
            const std::uint32_t sx = k * 64 + bit;
            // The seed starts its run: the scan passed the pixels before it, or the one before
            // it within the word is clear (a mark the last region left there is not).
            const bool startsRun = sx != scan || (bit != 0 && ((seedRow[k] >> (bit - 1)) & 1) == 0);
            scan = sx + 1;
            visitor.BeginRegion(sx, sy);
            {
                // A region of one run, within a word: its visits push right up to its end.
                const std::uint64_t gapsAfter = ~seedRow[k] & From(bit);
                const std::uint32_t ib =
                    static_cast<std::uint32_t>(__builtin_ctzll(gapsAfter | std::uint64_t{1} << 63));
                const std::uint64_t run = From(bit) & UpTo(ib - 1);
                if (startsRun & (gapsAfter != 0) && (seedRow[k + rowWords] & run) == 0) {
                    const std::uint32_t sb = k * 64 + ib - 1;
                    visitor.Run(sy, sx, sb);
                    // The centre is the seed itself, or a pixel of the run right of it. There
                    // the scan meets it next, alone (its neighbours were the run's and nothing
                    // below was set): a region of one pixel, its own centre, now behind the scan.
                    const std::uint32_t cx = (sx + sb) / 2;
                    const std::uint64_t centreBit = std::uint64_t{1} << (cx & 63);
                    seedRow[k] = (seedRow[k] & ~run) | centreBit;
                    visitor.EndRegion(cx, sy, false);
                    if (cx != sx) {
                        visitor.BeginRegion(cx, sy);
                        visitor.Run(sy, cx, cx);
                        visitor.EndRegion(cx, sy, false);
                    }
                    behind.push_back(region_fill::Mark(cx, sy));
                    scan = sb + 1;
                    continue;
                }
            }

            std::uint64_t marks = sx | std::uint64_t{sx} << 32;  // the left and right marks
            Entry* top = stack.data();
            Entry* bottom = top + 1;
            // Past it, the walks below a run within a word may not fit.
            Entry* guard = top + stack.size() - (kWordRoom + rowWords * 64);
            *top++ = Entry::Walk(kNone, kNone, kNone, kNone);  // takes the marks set last
            // The entry taken up, kept out of the stack: most walks below go on with the one
            // pushed last.
            Entry current = Entry::Walk(sx, sy, kNone, kNone);
            for (;;) {
                const std::uint32_t e = current.X(), y = current.Y();
                marks = TakeMarks(marks, current.marks);
                std::uint64_t* const row = words + std::size_t{y} * rowWords;
                const std::uint32_t k = e >> 6;
                const std::uint64_t w = row[k];
                const std::uint64_t under = row[k + rowWords];
                const std::uint64_t gapsBefore = ~w & UpTo(e), gapsAfter = ~w & From(e);
                const std::uint32_t ie = e & 63;
                if (top <= guard && gapsBefore != 0 && gapsAfter != 0) {
                    // A run within a word: its step from the table when it is short.
                    const std::uint32_t ia =
                        64 - static_cast<std::uint32_t>(__builtin_clzll(gapsBefore));
                    const std::uint32_t ib =
                        static_cast<std::uint32_t>(__builtin_ctzll(gapsAfter)) - 1;
                    const std::uint64_t run = From(ia) & UpTo(ib);
                    if (ib - ia < kStepRun) {
                        const RunStep& s =
                            steps[StepIndex(ib - ia + 1, ie - ia, (under & run) >> ia)];
                        if (s.walks < 3) {
                            const std::uint32_t a = k * 64 + ia, b = k * 64 + ib;
                            row[k] = w & ~run;
                            visitor.Run(y, a, b);
                            Entry* const after = top - 1;
                            const std::uint64_t aa = std::uint64_t{a} << 32 | a;
                            Entry next = *after;
                            // Where the entry after has no mark of its own, it takes the run's:
                            // the field is all ones, so an exclusive or with the complement.
                            next.marks ^= NoneFields(next.marks) & s.handed & ~(aa + s.ends);
                            after->marks = next.marks;
                            const std::uint64_t at = std::uint64_t{y + 1} << 32 | a;
                            top[0] = Entry{at + s.at[0], (aa + s.marks[0]) | s.none[0]};
                            const bool any = s.walks != 0;
                            next.at = Pick64(any, at + s.at[1], next.at);
                            next.marks = Pick64(any, (aa + s.marks[1]) | s.none[1], next.marks);
                            top += static_cast<std::ptrdiff_t>(s.walks) - 1;
                            if (top < bottom) break;  // the entry after was the last one
                            current = next;
                            continue;
                        }
                    }
                }
                top = OtherRun(bitmap, stack, top, current, marks, visitor);
                bottom = stack.data() + 1;
                guard = stack.data() + stack.size() - (kWordRoom + rowWords * 64);
                if (top == bottom) break;
                current = *--top;
            }
            { marks = TakeMarks(marks, stack.front().marks); }
            // The row mark is the row of the last run entered, each entry being a push below.
            const std::uint32_t down = current.Y();

            const std::uint32_t left = static_cast<std::uint32_t>(marks);
            const std::uint32_t right = static_cast<std::uint32_t>(marks >> 32);
            const std::uint32_t cx = (left + right) / 2, cy = (sy + down) / 2;
            visitor.EndRegion(cx, cy, SetCentreMark(bitmap, behind, sx, sy, cx, cy));
        }
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same fill with the bit-manipulation instructions (shifts by a register without CL, ctz and
// clz in one step): most of the fill's work is such operations.
template <class Visitor>
__attribute__((target("bmi,bmi2,lzcnt"))) void FillWithBmi(BrightBitmap& bitmap,
                                                           std::vector<Entry>& stack,
                                                           std::vector<std::uint64_t>& behind,
                                                           Visitor& visitor) {
    Fill(bitmap, stack, behind, visitor);
}

inline bool HasBitInstructions() {
    static const bool has = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
        const bool bmi = (b & bit_BMI) != 0 && (b & bit_BMI2) != 0;
        if (!__get_cpuid(0x80000001, &a, &b, &c, &d)) return false;
        return bmi && (c & bit_LZCNT) != 0;
    }();
    return has;
}
#endif

template <class Visitor>
void FillPortable(BrightBitmap& bitmap, std::vector<Entry>& stack,
                  std::vector<std::uint64_t>& behind, Visitor& visitor) {
    Fill(bitmap, stack, behind, visitor);
}

}  // namespace region_fill

// Scans the bitmap in pixel order and fills every region met, as the pixel-by-pixel scan and
// fill do: each region's centre is set as a mark; a mark ahead of the scan is met by it like a
// bright pixel, one behind it is added to `behind` as Mark(x, y). Afterwards the only set bits
// are marks listed in `behind` (a later fill can have cleared a listed one). `stack` is work
// space; it grows as needed. Streaming thread.
template <class Visitor>
void FillRegions(BrightBitmap& bitmap, std::vector<region_fill::Entry>& stack,
                 std::vector<std::uint64_t>& behind, Visitor& visitor) {
#if defined(__x86_64__) || defined(__i386__)
    if (region_fill::HasBitInstructions()) {
        region_fill::FillWithBmi(bitmap, stack, behind, visitor);
        return;
    }
#endif
    region_fill::FillPortable(bitmap, stack, behind, visitor);
}
