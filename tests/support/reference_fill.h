// The fill of stacked walks as it was before runs within a word were taken from a table of
// steps: the reference that tests hold the fill to, call for call. Tests only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "measure/region_fill.h"

namespace reference_fill {

// The bit operations, the stack's entries and the walks below a run over several words are the
// fill's own: the two differ only in how a run within a word takes its walks.
using region_fill::Clear;
using region_fill::Entry;
using region_fill::From;
using region_fill::kNone;
using region_fill::Mark;
using region_fill::Pick;
using region_fill::Pick64;
using region_fill::PushWalksBelow;
using region_fill::RunEnd;
using region_fill::RunStart;
using region_fill::SetCentreMark;
using region_fill::SetEarlierLeft;
using region_fill::SetEarlierRight;
using region_fill::Unless;
using region_fill::UpTo;

// The walk of one region, in the order of the pixel-by-pixel fill: entered at e, run [a, b]
// pushes its right neighbour e + 1 first, then the visits e − 1 … a each push their left
// neighbour (but a), then the visits e + 1 … b their right one (but b), and a visit goes down
// at once where the pixel below is set. The runs below are found from the bitmap when the run is
// entered (no walk below can change them) and stacked in the order of those visits, each with
// the marks its visit sets; the marks the visits set after the last walk below are handed to the
// entry taken up after this run's walks: where that entry sets a mark itself, or one of this
// run's ancestors handed it one, that one is later in time. Most runs in a dense picture have at
// most two runs below on each side of e: they are stacked without a branch on their number, and
// the one taken up next stays in registers. What the picture decides at random (a walk below or
// none, how many) is done with conditional moves, but for the runs with nothing below: their
// shorter path pays for the branch.
template <class Visitor>
void Fill(BrightBitmap& bitmap, std::vector<Entry>& stack, std::vector<std::uint64_t>& behind,
          Visitor& visitor) {
    const std::uint32_t rowWords = bitmap.rowWords;
    std::uint64_t* const words = bitmap.words.data();
    // Room for the walks below a run within a word (and the two past them) without a check of
    // each push.
    constexpr std::size_t kWordRoom = 66;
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
            const std::uint32_t sx = k * 64 + static_cast<std::uint32_t>(__builtin_ctzll(w));
            scan = sx + 1;
            visitor.BeginRegion(sx, sy);
            {
                // A region of one run, within a word: its visits push right up to its end.
                const std::uint32_t sa = RunStart(seedRow, sx), sb = RunEnd(seedRow, sx);
                if ((sa == sx) & ((sx >> 6) == (sb >> 6)) &&
                    (seedRow[k + rowWords] & From(sx) & UpTo(sb)) == 0) {
                    const std::uint64_t run = From(sx) & UpTo(sb);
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
                    behind.push_back(Mark(cx, sy));
                    scan = sb + 1;
                    continue;
                }
            }

            std::uint32_t left = sx, right = sx;  // the marks' columns
            Entry* top = stack.data();
            Entry* bottom = top + 1;
            Entry* limit = top + stack.size();
            *top++ = Entry::Walk(kNone, kNone, kNone, kNone);  // takes the marks set last
            // The entry taken up, kept out of the stack: most walks below go on with the one
            // pushed last.
            Entry current = Entry::Walk(sx, sy, kNone, kNone);
            for (;;) {
                const std::uint32_t e = current.X(), y = current.Y();
                left = Pick(current.Left() != kNone, current.Left(), left);
                right = Pick(current.Right() != kNone, current.Right(), right);
                std::uint64_t* const row = words + std::size_t{y} * rowWords;
                const std::uint32_t k = e >> 6;
                const std::uint64_t w = row[k];
                const std::uint64_t under = row[k + rowWords];
                const std::uint64_t gapsBefore = ~w & UpTo(e), gapsAfter = ~w & From(e);
                if (static_cast<std::size_t>(limit - top) < kWordRoom + rowWords * 64 ||
                    gapsBefore == 0 || gapsAfter == 0) {
                    // A run over several words (or a stack to grow first).
                    const std::uint32_t a = RunStart(row, e), b = RunEnd(row, e);
                    Clear(row, a, b);
                    visitor.Run(y, a, b);
                    right = Pick(e < b, e + 1, right);
                    if (static_cast<std::size_t>(limit - top) < kWordRoom + (b - a)) {
                        const std::size_t used = static_cast<std::size_t>(top - stack.data());
                        stack.resize(std::max(2 * stack.size(), used + kWordRoom + (b - a)));
                        top = stack.data() + used;
                        bottom = stack.data() + 1;
                        limit = stack.data() + stack.size();
                    }
                    top = PushWalksBelow(row + rowWords, a, b, e, y + 1, top, top - 1);
                } else {
                    const std::uint32_t origin = k * 64;
                    const std::uint32_t ia =
                        64 - static_cast<std::uint32_t>(__builtin_clzll(gapsBefore));
                    const std::uint32_t ib =
                        static_cast<std::uint32_t>(__builtin_ctzll(gapsAfter)) - 1;
                    const std::uint32_t a = origin + ia, b = origin + ib;
                    const std::uint64_t run = From(ia) & UpTo(ib);
                    row[k] = w & ~run;
                    visitor.Run(y, a, b);
                    right = Pick(e < b, e + 1, right);
                    const std::uint64_t below = under & run;
                    if (below == 0) {
                        // No walk below: the visits after e push left down to a and right up to
                        // b now; the entry taken up next sets its own marks after them.
                        left = Pick(e > a, a, left);
                        right = Pick(e + 1 < b, b, right);
                    } else {
                        Entry* const after = top - 1;  // taken up once this run's walks are done
                        const std::uint64_t eBit = std::uint64_t{1} << (e & 63);
                        // Right of e the visits go down at the first pixel of each run below,
                        // left of it (and at e) at the last one.
                        const std::uint64_t rights = below & ~(below << 1) & ~((eBit << 1) - 1);
                        const std::uint64_t lefts =
                            (below & ~(below >> 1) & (eBit - 1)) | (below & eBit);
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
                            const std::uint64_t r =
                                Pick64(bit < ib, std::uint64_t{x + 1} << 32, rightOfB);
                            return Entry{ny | x, r | setLeft};
                        };
                        const auto leftWalk = [&](std::uint32_t bit) {
                            const std::uint32_t x = origin + bit;
                            return Entry{
                                ny | x, std::uint64_t{kNone} << 32 | ((x - (bit > ia)) | leftNone)};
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
                            // the room past the top takes what is not counted. The walk taken
                            // up first stays out of the stack.
                            const int nRight = (rights != 0) + (rights2 != 0);
                            const int nLeft = (lefts != 0) + (lefts2 != 0);
                            const Entry firstRight =
                                rightWalk(static_cast<std::uint32_t>(
                                              __builtin_ctzll(rights | std::uint64_t{1} << 63)),
                                          leftOfFirstRight);
                            const Entry firstLeft = leftWalk(
                                63 - static_cast<std::uint32_t>(__builtin_clzll(lefts | 1)));
                            top[0] = rightWalk(
                                63 - static_cast<std::uint32_t>(__builtin_clzll(rights | 1)),
                                leftOfFirstRight | (0u - (rights2 != 0)));
                            top[1] = firstRight;
                            top += nRight;
                            top[0] = leftWalk(static_cast<std::uint32_t>(
                                __builtin_ctzll(lefts | std::uint64_t{1} << 63)));
                            top += nLeft - 1;
                            current.at = Pick64(lefts != 0, firstLeft.at, firstRight.at);
                            current.marks = Pick64(lefts != 0, firstLeft.marks, firstRight.marks);
                            continue;
                        }
                        for (std::uint64_t m = rights; m != 0;) {  // highest first
                            const std::uint32_t bit =
                                63 - static_cast<std::uint32_t>(__builtin_clzll(m));
                            m &= ~(std::uint64_t{1} << bit);
                            *top++ = rightWalk(bit, m == 0 ? leftOfFirstRight : kNone);
                        }
                        for (std::uint64_t m = lefts; m != 0; m &= m - 1)  // lowest first
                            *top++ = leftWalk(static_cast<std::uint32_t>(__builtin_ctzll(m)));
                    }
                }
                if (top == bottom) break;
                current = *--top;
            }
            {
                const Entry& last = stack.front();
                left = last.Left() != kNone ? last.Left() : left;
                right = last.Right() != kNone ? last.Right() : right;
            }
            // The row mark is the row of the last run entered, each entry being a push below.
            const std::uint32_t down = current.Y();

            const std::uint32_t cx = (left + right) / 2, cy = (sy + down) / 2;
            visitor.EndRegion(cx, cy, SetCentreMark(bitmap, behind, sx, sy, cx, cy));
        }
    }
}

}  // namespace reference_fill
