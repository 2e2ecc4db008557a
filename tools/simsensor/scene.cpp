#include "scene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "tools/reference_count/counting_rule.h"

namespace simsensor {

namespace {

std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Separate streams, so that changing the noise or the activity leaves the impacts and the faulty
// pixels where they were.
enum Stream : std::uint64_t { kEvents = 1, kNoise = 2, kHot = 3, kWarm = 4, kFlicker = 5 };

// Bytes of dark noise drawn per level; a row of the widest frame (3 · 8192 bytes) is a small
// part of it, and it stays in the processor's second-level cache.
constexpr std::size_t kNoiseTable = std::size_t{1} << 20;

constexpr double kPi = 3.14159265358979323846;

std::uint64_t streamSeed(std::uint64_t seed, Stream s) {
    std::uint64_t x = seed ^ (s * 0xd1b54a32d192ed03ULL);
    return splitmix(x);
}

unsigned knuthPoisson(Rng& rng, double mean) {
    const double limit = std::exp(-mean);
    unsigned k = 0;
    double p = rng.uniform();
    while (p > limit) {
        ++k;
        p *= rng.uniform();
    }
    return k;
}

}  // namespace

Rng::Rng(std::uint64_t seed) {
    for (auto& s : s_) s = splitmix(seed);
}

std::uint64_t Rng::next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

double Rng::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

std::uint32_t Rng::below(std::uint32_t bound) {
    return static_cast<std::uint32_t>(((next() >> 32) * bound) >> 32);
}

unsigned Rng::poisson(double mean) {
    // Knuth's method loses precision for large means; a sum of Poisson draws is Poisson.
    unsigned n = 0;
    while (mean > 30.0) {
        n += knuthPoisson(*this, 30.0);
        mean -= 30.0;
    }
    return mean > 0.0 ? n + knuthPoisson(*this, mean) : n;
}

const char* ShapeName(Shape shape) {
    switch (shape) {
        case Shape::Track:
            return "track";
        case Shape::Worm:
            return "worm";
        case Shape::Spot:
            break;
    }
    return "spot";
}

struct Scene::Stamp {
    int x0 = 0, y0 = 0, w = 0, h = 0;  // box in frame coordinates once placed
    int cx = 0, cy = 0;                // designed centre, relative to the box
    Shape shape = Shape::Spot;
    std::vector<std::uint8_t> v;
    std::uint8_t& at(int x, int y) { return v[static_cast<std::size_t>(y) * w + x]; }
};

Scene::Scene(const SceneSize& size)
    : size_(size),
      events_(streamSeed(size.seed, kEvents)),
      noise_(streamSeed(size.seed, kNoise)),
      flicker_(streamSeed(size.seed, kFlicker)) {
    const std::size_t pixels = static_cast<std::size_t>(size.width) * size.height;
    if (pixels == 0) return;
    // Each kind of fault from a stream of its own, so that the hot pixels stay put when warm
    // ones are added and the other way round.
    auto draw = [pixels](Stream stream, std::uint64_t seed, unsigned count, unsigned lowest) {
        Rng rng(streamSeed(seed, stream));
        std::vector<FaultyPixel> out;
        out.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            const std::size_t offset = static_cast<std::size_t>(rng.uniform() * pixels);
            out.push_back({offset, static_cast<std::uint8_t>(lowest + rng.below(256 - lowest))});
        }
        return out;
    };
    hot_ = draw(kHot, size.seed, size.hotPixels, 150);
    warm_ = draw(kWarm, size.seed, size.warmPixels, 201);
}

// A round flash: a bright core of radius r (a digital disc, so one 4-connected area) with a
// dim rim around it that never reaches the threshold.
Scene::Stamp Scene::makeBlob() {
    const double r = 0.5 + 2.5 * events_.uniform();
    const int peak = 215 + static_cast<int>(events_.below(41));
    const double fall = 1.5 + 0.8 * r;
    const int R = static_cast<int>(std::ceil(r + fall));
    Stamp s;
    s.w = s.h = 2 * R + 1;
    s.cx = s.cy = R;
    s.v.assign(static_cast<std::size_t>(s.w) * s.h, 0);
    for (int dy = -R; dy <= R; ++dy) {
        for (int dx = -R; dx <= R; ++dx) {
            const double d2 = dx * dx + dy * dy;
            int value = 0;
            if (d2 <= r * r) {
                value = peak - static_cast<int>(std::floor((peak - 201) * d2 / (r * r)));
            } else {
                const double d = std::sqrt(d2);
                if (d < r + fall) value = static_cast<int>(190.0 * (1.0 - (d - r) / fall));
            }
            s.at(dx + R, dy + R) = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
        }
    }
    return s;
}

// A path of 4-connected pixels, peak - 0 … 11 bright, with a dim halo one pixel wide.
Scene::Stamp Scene::stampPath(const std::vector<std::pair<int, int>>& path, int peak, Rng& rng) {
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (auto [x, y] : path) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    --minX;
    --minY;
    Stamp s;
    s.w = maxX - minX + 2;
    s.h = maxY - minY + 2;
    s.cx = path[path.size() / 2].first - minX;
    s.cy = path[path.size() / 2].second - minY;
    s.v.assign(static_cast<std::size_t>(s.w) * s.h, 0);
    for (auto [x, y] : path)
        s.at(x - minX, y - minY) = static_cast<std::uint8_t>(peak - rng.below(12));
    for (auto [x, y] : path) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                auto& v = s.at(x - minX + dx, y - minY + dy);
                v = std::max(v, static_cast<std::uint8_t>(60 + rng.below(80)));
            }
        }
    }
    return s;
}

// A short straight track, drawn with steps along one axis at a time so that it stays one
// 4-connected area.
Scene::Stamp Scene::makeTrack() {
    const int length = 3 + static_cast<int>(events_.below(6));
    const double angle = 2 * kPi * events_.uniform();
    const int ex = static_cast<int>(std::lround(length * std::cos(angle)));
    const int ey = static_cast<int>(std::lround(length * std::sin(angle)));
    std::vector<std::pair<int, int>> path{{0, 0}};
    int px = 0, py = 0;
    while (px != ex || py != ey) {
        const int sx = ex > px ? 1 : -1, sy = ey > py ? 1 : -1;
        const long offX = std::labs(static_cast<long>(px + sx) * ey - static_cast<long>(py) * ex);
        const long offY = std::labs(static_cast<long>(px) * ey - static_cast<long>(py + sy) * ex);
        if (px != ex && (py == ey || offX <= offY)) {
            px += sx;
        } else {
            py += sy;
        }
        path.emplace_back(px, py);
    }
    const int peak = 225 + static_cast<int>(events_.below(31));
    Stamp s = stampPath(path, peak, events_);
    s.shape = Shape::Track;
    return s;
}

// A curved track, 10 … 24 pixels of path that turn 110° … 250° one way, faster in some stretches
// than in others. Its direction never turns through "straight up while curving down" (x mirrored
// or not), so that its rows rise to one top and fall away from it: the fill, which never steps to
// a previous row, takes it whole from its first pixel, and it counts once wherever it lies.
Scene::Stamp Scene::makeWorm() {
    const double length = 10.0 + 14.0 * events_.uniform();
    const double turn = (110.0 + 140.0 * events_.uniform()) * kPi / 180.0;
    // Heading θ (y down) grows from `start` by `turn`; y has a bottom inside the path where θ
    // passes π, so the whole sweep lies within (π, 3π).
    constexpr double kMargin = 1e-3;
    const double start = kPi + kMargin + (2 * kPi - turn - 2 * kMargin) * events_.uniform();
    double weights[4];
    double total = 0;
    for (double& w : weights) total += w = 0.4 + 1.2 * events_.uniform();
    const bool mirrored = events_.below(2) != 0;
    const int steps = static_cast<int>(std::ceil(length * 8));
    const double ds = length / steps;
    std::vector<std::pair<int, int>> path{{0, 0}};
    double x = 0, y = 0, heading = start;
    for (int i = 0; i < steps; ++i) {
        heading += turn * weights[i * 4 / steps] / (total * steps / 4);
        x += std::cos(heading) * ds;
        y += std::sin(heading) * ds;
        const int tx = static_cast<int>(std::lround(mirrored ? -x : x));
        const int ty = static_cast<int>(std::lround(y));
        const auto [lx, ly] = path.back();
        if (tx == lx && ty == ly) continue;
        if (tx != lx && ty != ly) path.emplace_back(tx, ly);  // 4-connected: a corner first
        path.emplace_back(tx, ty);
    }
    const int peak = 215 + static_cast<int>(events_.below(41));
    Stamp s = stampPath(path, peak, events_);
    s.shape = Shape::Worm;
    return s;
}

bool Scene::place(Stamp& s, const SceneParams& params, const std::vector<Stamp>& placed) {
    const int W = size_.width, H = size_.height;
    if (params.minSeparation == 0) {
        s.x0 = static_cast<int>(events_.below(static_cast<std::uint32_t>(W))) - s.cx;
        s.y0 = static_cast<int>(events_.below(static_cast<std::uint32_t>(H))) - s.cy;
        return true;
    }
    // Wholly inside the frame and clear of every other impact; a frame too crowded for it
    // goes without it.
    if (s.w > W || s.h > H) return false;
    const int gap = static_cast<int>(params.minSeparation);
    for (int attempt = 0; attempt < 64; ++attempt) {
        s.x0 = static_cast<int>(events_.below(static_cast<std::uint32_t>(W - s.w + 1)));
        s.y0 = static_cast<int>(events_.below(static_cast<std::uint32_t>(H - s.h + 1)));
        const bool clear = std::all_of(placed.begin(), placed.end(), [&](const Stamp& o) {
            return s.x0 + s.w + gap <= o.x0 || o.x0 + o.w + gap <= s.x0 ||
                   s.y0 + s.h + gap <= o.y0 || o.y0 + o.h + gap <= s.y0;
        });
        if (clear) return true;
    }
    return false;
}

// Every row is a stretch of the level's noise table from a place drawn for that row: a copy
// instead of a random number per pixel. Channels never exceed 200, so noise is never bright.
void Scene::drawNoise(unsigned level, std::uint8_t* bgr, std::size_t stride) {
    const std::size_t W = static_cast<std::size_t>(size_.width);
    const std::size_t H = static_cast<std::size_t>(size_.height);
    if (level == 0) {
        for (std::size_t y = 0; y < H; ++y) std::memset(bgr + y * stride, 0, stride);
        return;
    }
    if (noiseTableLevel_ != level) {
        // Triangular: the sum of two uniform bytes, scaled to 0 … level (mean level / 2).
        noiseTable_.resize(kNoiseTable);
        Rng table(streamSeed(size_.seed, kNoise) ^ level);
        for (std::size_t i = 0; i < kNoiseTable; i += 4) {
            std::uint64_t r = table.next();
            for (int k = 0; k < 4; ++k, r >>= 16)
                noiseTable_[i + k] =
                    static_cast<std::uint8_t>((((r & 0xff) + ((r >> 8) & 0xff)) * level) / 510);
        }
        noiseTableLevel_ = level;
    }
    const std::uint32_t places = static_cast<std::uint32_t>(kNoiseTable - 3 * W + 1);
    for (std::size_t y = 0; y < H; ++y) {
        std::uint8_t* row = bgr + y * stride;
        std::memcpy(row, noiseTable_.data() + noise_.below(places), 3 * W);
        // Padding too, so that equal seeds give equal bytes.
        std::memset(row + 3 * W, 0, stride - 3 * W);
    }
}

std::vector<Impact> Scene::render(const SceneParams& params, std::uint8_t* bgr,
                                  std::size_t stride) {
    const int W = size_.width, H = size_.height;
    std::vector<Impact> impacts;
    if (W <= 0 || H <= 0) return impacts;

    drawNoise(std::min(params.noiseLevel, 200u), bgr, stride);
    auto setGrey = [&](std::size_t offset, std::uint8_t value) {
        std::uint8_t* p = bgr + (offset / W) * stride + (offset % W) * 3;
        p[0] = p[1] = p[2] = value;
    };
    for (const FaultyPixel& hp : hot_) setGrey(hp.offset, hp.value);
    // One draw per warm pixel and frame, whatever the activity: the same seed flickers alike.
    for (const FaultyPixel& wp : warm_)
        if (flicker_.uniform() < params.warmDuty) setGrey(wp.offset, wp.value);

    const unsigned count = events_.poisson(params.impactsPerFrame);
    const double worms = std::min(params.wormFraction, 1.0 - params.trackFraction);
    std::vector<Stamp> stamps;
    for (unsigned i = 0; i < count; ++i) {
        const double u = events_.uniform();
        Stamp s = u < params.trackFraction           ? makeTrack()
                  : u < params.trackFraction + worms ? makeWorm()
                                                     : makeBlob();
        if (place(s, params, stamps)) stamps.push_back(std::move(s));
    }

    for (Stamp& s : stamps) {
        const int xa = std::max(0, s.x0), xb = std::min(W, s.x0 + s.w);
        const int ya = std::max(0, s.y0), yb = std::min(H, s.y0 + s.h);
        if (xa >= xb || ya >= yb) continue;
        // Equal channels above 200 beat noise (all channels <= 200); grey of (v, v, v) is v.
        const int cw = xb - xa, ch = yb - ya;
        std::vector<std::uint8_t> core(static_cast<std::size_t>(cw) * ch, 0);
        for (int y = ya; y < yb; ++y) {
            std::uint8_t* p = bgr + static_cast<std::size_t>(y) * stride + xa * 3;
            for (int x = xa; x < xb; ++x, p += 3) {
                const std::uint8_t v = s.at(x - s.x0, y - s.y0);
                p[0] = std::max(p[0], v);
                p[1] = std::max(p[1], v);
                p[2] = std::max(p[2], v);
                core[static_cast<std::size_t>(y - ya) * cw + (x - xa)] = v > 200 ? 1 : 0;
            }
        }
        for (const CountedArea& a : countedAreas(std::move(core), cw, ch)) {
            impacts.push_back({xa + a.centre % cw, ya + a.centre / cw, s.x0 + s.cx, s.y0 + s.cy,
                               s.shape, a.pixels});
        }
    }
    return impacts;
}

std::vector<CountedArea> countedAreas(std::vector<std::uint8_t> bright, int w, int h) {
    std::vector<CountedArea> areas;
    for (const auto& a : reference_count::CountedAreas(std::move(bright), w, h))
        areas.push_back({a.centre, static_cast<int>(a.pixels.size())});
    return areas;
}

}  // namespace simsensor
