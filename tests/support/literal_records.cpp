#include "tests/support/literal_records.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tests/support/literal_analysis.h"
#include "tools/reference_count/counting_rule.h"

namespace {

// Sorts the pixel list, so the order in which fills and merges gathered it does not show, and
// derives the other fields from it. An empty list leaves the defaults, including an empty shape.
void Describe(LiteralRecord& r, const std::vector<std::uint8_t>& frame, int w) {
    if (r.pixels.empty()) return;
    std::sort(r.pixels.begin(), r.pixels.end());
    double mx = 0, my = 0;
    int minX = w, maxX = -1, minY = 1 << 30, maxY = -1;
    for (int p : r.pixels) {
        const std::uint8_t* b = &frame[3 * static_cast<std::size_t>(p)];
        const int grey = LiteralGrey(b[2], b[1], b[0]);
        r.peak = std::max(r.peak, grey);
        r.greySum += grey;
        const int x = p % w, y = p / w;
        mx += x;
        my += y;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const double n = static_cast<double>(r.pixels.size());
    mx /= n;
    my /= n;
    double xx = 0, yy = 0, xy = 0;
    for (int p : r.pixels) {
        const double dx = p % w - mx, dy = p / w - my;
        xx += dx * dx;
        yy += dy * dy;
        xy += dx * dy;
    }
    // The pixel squares' own variance, 1/12, on each axis.
    xx = xx / n + 1.0 / 12;
    yy = yy / n + 1.0 / 12;
    xy /= n;
    const double t = (xx + yy) / 2, d = std::sqrt((xx - yy) * (xx - yy) / 4 + xy * xy);
    // With 1/12 added to both variances the smaller one cannot mathematically fall below 1/12, so
    // the max only catches rounding and keeps the division below well defined.
    const double major = t + d, minor = std::max(t - d, 1.0 / 12);
    r.width = maxX - minX + 1;
    r.height = maxY - minY + 1;
    r.elongation = std::sqrt(major / minor);
    // Compares the pixel count with the area of an ellipse of the same variances. A 2 × 4 block
    // has variances 4/12 and 16/12, which gives 8 / (4π · 2/3), about 0.95; bent or scattered
    // areas score lower.
    const double fill = n / (4 * 3.14159265358979323846 * std::sqrt(major * minor));
    // A hair's breadth below the limits, so that an area right at one (a 2 × 4 block has an
    // elongation of exactly 2) does not fall on either side by rounding.
    r.shape = fill < 0.6 - 1e-9 ? "worm" : n >= 3 && r.elongation >= 2.0 - 1e-9 ? "track" : "spot";
}

}  // namespace

std::vector<LiteralRecord> LiteralRecords(const std::vector<std::uint8_t>& frame, int w, int h,
                                          int threshold, const std::vector<std::uint8_t>& masked,
                                          double mergeDistance) {
    const int P = w * h;
    std::vector<std::uint8_t> bright(P);
    for (int i = 0; i < P; ++i) {
        const std::uint8_t* b = &frame[3 * static_cast<std::size_t>(i)];
        bright[i] = LiteralGrey(b[2], b[1], b[0]) > threshold && (masked.empty() || !masked[i]);
    }
    // A masked pixel between two pixels bright by themselves, left and right or above and
    // below, is bright.
    std::vector<std::uint8_t> own = bright;
    for (int i = 0; i < P && !masked.empty(); ++i) {
        if (!masked[i]) continue;
        const int x = i % w, y = i / w;
        bright[i] = (x > 0 && x + 1 < w && own[i - 1] && own[i + 1]) ||
                    (y > 0 && y + 1 < h && own[i - w] && own[i + w]);
    }
    std::vector<LiteralRecord> records;
    for (auto& area : reference_count::CountedAreas(std::move(bright), w, h)) {
        LiteralRecord r;
        r.x = area.centre % w;
        r.y = area.centre / w;
        r.pixels = std::move(area.pixels);
        records.push_back(std::move(r));
    }

    if (mergeDistance > 0) {
        // Every pair of records, every pair of their pixels.
        std::vector<std::size_t> group(records.size());
        std::iota(group.begin(), group.end(), std::size_t{0});
        auto find = [&](std::size_t i) {
            while (group[i] != i) i = group[i];
            return i;
        };
        for (std::size_t a = 0; a < records.size(); ++a)
            for (std::size_t b = a + 1; b < records.size(); ++b) {
                bool near = false;
                for (int p : records[a].pixels)
                    for (int q : records[b].pixels) {
                        const double dx = p % w - q % w, dy = p / w - q / w;
                        near = near || std::sqrt(dx * dx + dy * dy) <= mergeDistance;
                    }
                if (!near) continue;
                const std::size_t ga = find(a), gb = find(b);
                group[std::max(ga, gb)] = std::min(ga, gb);
            }
        std::vector<LiteralRecord> merged;
        std::vector<std::size_t> at(records.size());
        for (std::size_t i = 0; i < records.size(); ++i) {
            const std::size_t g = find(i);
            if (g == i) {
                at[i] = merged.size();
                merged.push_back(records[i]);
            } else {
                auto& to = merged[at[g]].pixels;
                to.insert(to.end(), records[i].pixels.begin(), records[i].pixels.end());
            }
        }
        records = std::move(merged);
    }
    for (LiteralRecord& r : records) Describe(r, frame, w);
    return records;
}
