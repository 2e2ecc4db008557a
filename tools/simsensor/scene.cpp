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

// A faint hit's pixel counts as its own (in the truth's `pixels`) above this signal.
constexpr int kFaintLit = 30;

// 80 … 250, most of them faint: the median is about 120, a tenth below 85.
int faintPeak(Rng& rng) {
    const double u = rng.uniform();
    return 80 + static_cast<int>(170.0 * u * u);
}

std::uint8_t signal(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

// The smallest and largest x and y of a path that starts at (0, 0).
struct Bounds {
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
};
Bounds boundsOf(const std::vector<std::pair<int, int>>& path) {
    Bounds b;
    for (auto [x, y] : path) {
        b.minX = std::min(b.minX, x);
        b.maxX = std::max(b.maxX, x);
        b.minY = std::min(b.minY, y);
        b.maxY = std::max(b.maxY, y);
    }
    return b;
}

// The pixels of a straight line from (0, 0) to (ex, ey), each the next one's 8-neighbour.
std::vector<std::pair<int, int>> line8(int ex, int ey) {
    std::vector<std::pair<int, int>> path;
    const int n = std::max(std::abs(ex), std::abs(ey));
    for (int i = 0; i <= n; ++i) {
        const double t = n == 0 ? 0.0 : static_cast<double>(i) / n;
        path.emplace_back(static_cast<int>(std::lround(ex * t)),
                          static_cast<int>(std::lround(ey * t)));
    }
    return path;
}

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
        case Shape::Artefact:
            return "artefact";
        case Shape::Spot:
            break;
    }
    return "spot";
}

void MakeRealistic(SceneParams& p) {
    p.faint = true;
    p.gaps = 3;
    p.speckle = 0.3;
    p.artefactFraction = 0.15;
    p.trackFraction = 0.3;
    p.wormFraction = 0.2;
    p.darkLevel = 12;
    p.vignetting = 0.4;
    p.glow = 20;
    p.noiseLevel = 10;
}

struct Scene::Stamp {
    int x0 = 0, y0 = 0, w = 0, h = 0;  // box in frame coordinates once placed
    int cx = 0, cy = 0;                // designed centre, relative to the box
    Shape shape = Shape::Spot;
    bool faint = false;  // v is a signal added to the dark level, not a grey drawn over it
    std::vector<std::uint8_t> v;
    std::uint8_t& at(int x, int y) { return v[static_cast<std::size_t>(y) * w + x]; }
    void resize(int width, int height) {
        w = width;
        h = height;
        v.assign(static_cast<std::size_t>(w) * h, 0);
    }
    void raise(int x, int y, double value) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        at(x, y) = std::max(at(x, y), signal(value));
    }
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
    auto [minX, maxX, minY, maxY] = boundsOf(path);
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

// A faint round hit: a Gaussian of 0.55 … 1.05 pixels' spread around a point within its
// centre pixel, a few pixels above the dark level.
Scene::Stamp Scene::makeFaintSpot() {
    const double sigma = 0.55 + 0.5 * events_.uniform();
    const double ox = events_.uniform() - 0.5, oy = events_.uniform() - 0.5;
    const int peak = faintPeak(events_);
    const int R = static_cast<int>(std::ceil(sigma * std::sqrt(2.0 * std::log(peak / 2.0))));
    Stamp s;
    s.resize(2 * R + 1, 2 * R + 1);
    s.cx = s.cy = R;
    for (int dy = -R; dy <= R; ++dy)
        for (int dx = -R; dx <= R; ++dx) {
            const double d2 = (dx - ox) * (dx - ox) + (dy - oy) * (dy - oy);
            s.raise(dx + R, dy + R, peak * std::exp(-d2 / (2 * sigma * sigma)));
        }
    s.faint = true;
    return s;
}

// A faint path: its pixels 0.7 … 1 of the peak, their 4-neighbours `side` of it at most; with
// gaps, dashes of 3 … 10 pixels with 0 … gaps dim pixels between them (the path starts and ends
// in a dash).
Scene::Stamp Scene::stampFaintPath(const std::vector<std::pair<int, int>>& path, int peak,
                                   double side, unsigned gaps) {
    auto [minX, maxX, minY, maxY] = boundsOf(path);
    Stamp s;
    s.resize(maxX - minX + 3, maxY - minY + 3);
    s.cx = path[path.size() / 2].first - minX + 1;
    s.cy = path[path.size() / 2].second - minY + 1;
    std::vector<char> lit(path.size(), 1);
    if (gaps > 0) {
        std::size_t i = 3 + events_.below(8);
        while (i + 2 < path.size()) {
            const std::size_t gap = events_.below(gaps + 1);
            for (std::size_t k = i; k < std::min(i + gap, path.size() - 2); ++k) lit[k] = 0;
            i += gap + 3 + events_.below(8);
        }
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
        const int x = path[i].first - minX + 1, y = path[i].second - minY + 1;
        if (!lit[i]) {
            s.raise(x, y, peak * (0.03 + 0.12 * events_.uniform()));
            continue;
        }
        s.raise(x, y, peak * (0.7 + 0.3 * events_.uniform()));
        const int nx[] = {1, -1, 0, 0}, ny[] = {0, 0, 1, -1};
        for (int k = 0; k < 4; ++k)
            s.raise(x + nx[k], y + ny[k], peak * side * (0.4 + 0.6 * events_.uniform()));
    }
    s.faint = true;
    return s;
}

// A faint straight track, 5 … 20 pixels of an 8-connected line in any direction.
Scene::Stamp Scene::makeFaintTrack(const SceneParams& params) {
    const int length = 5 + static_cast<int>(events_.below(16));
    const double angle = 2 * kPi * events_.uniform();
    const int peak = faintPeak(events_);
    const double side = 0.2 + 0.3 * events_.uniform();
    Stamp s = stampFaintPath(line8(static_cast<int>(std::lround(length * std::cos(angle))),
                                   static_cast<int>(std::lround(length * std::sin(angle)))),
                             peak, side, params.gaps);
    s.shape = Shape::Track;
    return s;
}

// A faint worm: 20 … 45 pixels of path turning 90° … 270° one way, faster in some quarters of
// its length than in others, 8-connected and a little wider than a track.
Scene::Stamp Scene::makeFaintWorm(const SceneParams& params) {
    const double length = 20.0 + 25.0 * events_.uniform();
    const double turn =
        (90.0 + 180.0 * events_.uniform()) * kPi / 180.0 * (events_.below(2) != 0 ? 1.0 : -1.0);
    double weights[4];
    double total = 0;
    for (double& w : weights) total += w = 0.4 + 1.2 * events_.uniform();
    const int steps = static_cast<int>(std::ceil(length * 2));
    double x = 0, y = 0, heading = 2 * kPi * events_.uniform();
    std::vector<std::pair<int, int>> path{{0, 0}};
    for (int i = 0; i < steps; ++i) {
        heading += turn * weights[i * 4 / steps] / (total * steps / 4);
        x += 0.5 * std::cos(heading);
        y += 0.5 * std::sin(heading);
        const std::pair<int, int> p{static_cast<int>(std::lround(x)),
                                    static_cast<int>(std::lround(y))};
        if (p != path.back()) path.push_back(p);
    }
    const int peak = std::min(250, faintPeak(events_) + 20);  // worms are brighter
    const double side = 0.3 + 0.3 * events_.uniform();
    Stamp s = stampFaintPath(path, peak, side, params.gaps);
    s.shape = Shape::Worm;
    return s;
}

// What is no particle: a large soft blob, a flash over a small region with no sharp peak, or a
// wide streak, each a hundred pixels or more with a dim surround. Faint: a signal over the dark
// level; otherwise what is faintly lit (30 or more) is bright, the rest below the threshold.
Scene::Stamp Scene::makeArtefact(bool faint) {
    Stamp s;
    s.shape = Shape::Artefact;
    const double kind = events_.uniform();
    if (kind < 0.45) {
        const double sigma = 4 + 4 * events_.uniform();
        const double peak = 60 + 130 * events_.uniform();
        const int R = static_cast<int>(std::ceil(3 * sigma));
        s.resize(2 * R + 1, 2 * R + 1);
        for (int dy = -R; dy <= R; ++dy)
            for (int dx = -R; dx <= R; ++dx)
                s.raise(dx + R, dy + R,
                        peak * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma)) *
                            (0.85 + 0.3 * events_.uniform()));
    } else {
        // An ellipse (a flash) or a long thin one (a streak), turned any way: level inside with
        // a ripple, a surround fading from a third of it to nothing over as far again.
        const bool streak = kind >= 0.8;
        const double a = streak ? 12 + 12 * events_.uniform() : 6 + 8 * events_.uniform();
        const double b = streak ? 2 + 1.5 * events_.uniform() : a * (0.6 + 0.4 * events_.uniform());
        const double level = streak ? 50 + 100 * events_.uniform() : 40 + 70 * events_.uniform();
        const double angle = kPi * events_.uniform();
        const double c = std::cos(angle), sn = std::sin(angle);
        const int R = static_cast<int>(std::ceil(2 * a));
        s.resize(2 * R + 1, 2 * R + 1);
        for (int dy = -R; dy <= R; ++dy)
            for (int dx = -R; dx <= R; ++dx) {
                const double u = (dx * c + dy * sn) / a, w = (-dx * sn + dy * c) / b;
                const double r = std::sqrt(u * u + w * w);
                const double v = r <= 1 ? level * (0.8 + 0.4 * events_.uniform())
                                        : level * std::max(0.0, 0.35 * (2 - r));
                s.raise(dx + R, dy + R, v);
            }
    }
    s.cx = s.w / 2;
    s.cy = s.h / 2;
    if (faint) {
        s.faint = true;
    } else {
        for (std::uint8_t& v : s.v)
            v = v >= kFaintLit ? static_cast<std::uint8_t>(std::min(255, 201 + (v - kFaintLit) / 4))
                               : static_cast<std::uint8_t>(v * 6);
    }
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

// The dark level: a pedestal that falls by `vignetting` of itself towards the corners, and an
// amplifier's glow in the top left corner fading over a tenth of the diagonal. Without the faint
// hits a dark channel stays at 200 or below, so that it is never bright.
void Scene::drawDarkLevel(const SceneParams& params, std::uint8_t* bgr, std::size_t stride) {
    if (params.darkLevel == 0 && params.glow == 0) return;
    const int W = size_.width, H = size_.height;
    if (darkMap_.empty() || darkMapLevel_ != params.darkLevel || darkMapGlow_ != params.glow ||
        darkMapVignetting_ != params.vignetting) {
        darkMap_.resize(static_cast<std::size_t>(W) * H);
        const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
        const double corner2 = std::max(cx * cx + cy * cy, 1.0);
        const double fade =
            0.1 * std::sqrt(static_cast<double>(W) * W + static_cast<double>(H) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / corner2;
                const double level =
                    params.darkLevel * (1 - std::clamp(params.vignetting, 0.0, 1.0) * r2) +
                    params.glow * std::exp(-std::sqrt(static_cast<double>(x) * x + y * y) / fade);
                darkMap_[static_cast<std::size_t>(y) * W + x] = signal(std::lround(level));
            }
        darkMapLevel_ = params.darkLevel;
        darkMapGlow_ = params.glow;
        darkMapVignetting_ = params.vignetting;
    }
    const int ceiling = params.faint ? 255 : 200;
    for (int y = 0; y < H; ++y) {
        std::uint8_t* p = bgr + static_cast<std::size_t>(y) * stride;
        const std::uint8_t* d = darkMap_.data() + static_cast<std::size_t>(y) * W;
        for (int x = 0; x < 3 * W; ++x)
            p[x] = static_cast<std::uint8_t>(std::min(ceiling, p[x] + d[x / 3]));
    }
}

// A faint hit's signal added to what is there. Where the colour filter shows it (a `speckle`
// share of its pixels) one channel, that of the pixel's place in a red-green-green-blue mosaic,
// takes it whole and the others a quarter.
void Scene::drawFaint(const Stamp& s, double speckle, std::uint8_t* bgr, std::size_t stride) {
    const int xa = std::max(0, s.x0), xb = std::min(size_.width, s.x0 + s.w);
    const int ya = std::max(0, s.y0), yb = std::min(size_.height, s.y0 + s.h);
    for (int y = ya; y < yb; ++y) {
        std::uint8_t* p = bgr + static_cast<std::size_t>(y) * stride + xa * 3;
        for (int x = xa; x < xb; ++x, p += 3) {
            const int v = s.v[static_cast<std::size_t>(y - s.y0) * s.w + (x - s.x0)];
            if (v == 0) continue;
            int add[3] = {v, v, v};  // blue, green, red
            if (speckle > 0 && events_.uniform() < speckle) {
                const int site = (x % 2 == 0 && y % 2 == 0)   ? 2
                                 : (x % 2 == 1 && y % 2 == 1) ? 0
                                                              : 1;
                for (int c = 0; c < 3; ++c)
                    if (c != site) add[c] = v / 2;
            }
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::min(255, p[c] + add[c]));
        }
    }
}

std::vector<Impact> Scene::render(const SceneParams& params, std::uint8_t* bgr,
                                  std::size_t stride) {
    const int W = size_.width, H = size_.height;
    std::vector<Impact> impacts;
    if (W <= 0 || H <= 0) return impacts;

    drawNoise(std::min(params.noiseLevel, 200u), bgr, stride);
    drawDarkLevel(params, bgr, stride);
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
    const double artefacts = std::min(params.artefactFraction, 1.0 - params.trackFraction - worms);
    std::vector<Stamp> stamps;
    for (unsigned i = 0; i < count; ++i) {
        const double u = events_.uniform();
        const bool faint = params.faint;
        Stamp s = u < params.trackFraction ? (faint ? makeFaintTrack(params) : makeTrack())
                  : u < params.trackFraction + worms ? (faint ? makeFaintWorm(params) : makeWorm())
                  : u < params.trackFraction + worms + artefacts ? makeArtefact(faint)
                  : faint                                        ? makeFaintSpot()
                                                                 : makeBlob();
        if (place(s, params, stamps)) stamps.push_back(std::move(s));
    }

    for (Stamp& s : stamps) {
        const int xa = std::max(0, s.x0), xb = std::min(W, s.x0 + s.w);
        const int ya = std::max(0, s.y0), yb = std::min(H, s.y0 + s.h);
        if (xa >= xb || ya >= yb) continue;
        if (s.faint) {
            // One hit, one row of the truth, at the pixel it was drawn around (in the frame).
            drawFaint(s, params.speckle, bgr, stride);
            int lit = 0;
            for (int y = ya; y < yb; ++y)
                for (int x = xa; x < xb; ++x) lit += s.at(x - s.x0, y - s.y0) >= kFaintLit;
            const int dx = s.x0 + s.cx, dy = s.y0 + s.cy;
            impacts.push_back({dx, dy, dx, dy, s.shape, lit, xa, ya, xb - 1, yb - 1});
            continue;
        }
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
                               s.shape, a.pixels, xa, ya, xb - 1, yb - 1});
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
