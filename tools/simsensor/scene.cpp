#include "scene.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace simsensor {

namespace {

std::uint64_t splitmix(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// Separate streams, so that changing the noise leaves the impacts where they were.
enum Stream : std::uint64_t { kEvents = 1, kNoise = 2, kHot = 3 };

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

struct Scene::Stamp {
    int x0 = 0, y0 = 0, w = 0, h = 0;  // box in frame coordinates once placed
    int cx = 0, cy = 0;                // designed centre, relative to the box
    std::vector<std::uint8_t> v;
    std::uint8_t& at(int x, int y) { return v[static_cast<std::size_t>(y) * w + x]; }
};

Scene::Scene(const SceneSize& size)
    : size_(size), events_(streamSeed(size.seed, kEvents)), noise_(streamSeed(size.seed, kNoise)) {
    const std::size_t pixels = static_cast<std::size_t>(size.width) * size.height;
    if (pixels == 0) return;
    Rng hot(streamSeed(size.seed, kHot));
    hot_.reserve(size.hotPixels);
    for (unsigned i = 0; i < size.hotPixels; ++i) {
        const std::size_t offset = static_cast<std::size_t>(hot.uniform() * pixels);
        hot_.push_back({offset, static_cast<std::uint8_t>(150 + hot.below(106))});
    }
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

// A short straight track, drawn with steps along one axis at a time so that it stays one
// 4-connected area, with a dim halo.
Scene::Stamp Scene::makeTrack() {
    const int length = 3 + static_cast<int>(events_.below(6));
    const double angle = 6.283185307179586 * events_.uniform();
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
    const int minX = std::min(0, ex) - 1, minY = std::min(0, ey) - 1;
    Stamp s;
    s.w = std::abs(ex) + 3;
    s.h = std::abs(ey) + 3;
    s.cx = path[path.size() / 2].first - minX;
    s.cy = path[path.size() / 2].second - minY;
    s.v.assign(static_cast<std::size_t>(s.w) * s.h, 0);
    const int peak = 225 + static_cast<int>(events_.below(31));
    for (auto [x, y] : path)
        s.at(x - minX, y - minY) = static_cast<std::uint8_t>(peak - events_.below(12));
    for (auto [x, y] : path) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                auto& v = s.at(x - minX + dx, y - minY + dy);
                v = std::max(v, static_cast<std::uint8_t>(60 + events_.below(80)));
            }
        }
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

std::vector<Impact> Scene::render(const SceneParams& params, std::uint8_t* bgr,
                                  std::size_t stride) {
    const int W = size_.width, H = size_.height;
    std::vector<Impact> impacts;
    if (W <= 0 || H <= 0) return impacts;

    const unsigned level = std::min(params.noiseLevel, 200u);  // channels <= 200 are never bright
    for (int y = 0; y < H; ++y) {
        std::uint8_t* p = bgr + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < W; ++x, p += 3) {
            std::uint64_t r = noise_.next();
            for (int c = 0; c < 3; ++c, r >>= 16) {
                p[c] = static_cast<std::uint8_t>((((r & 0xff) + ((r >> 8) & 0xff)) * level) / 510);
            }
        }
        // Padding too, so that equal seeds give equal bytes.
        std::fill(p, bgr + static_cast<std::size_t>(y) * stride + stride, std::uint8_t{0});
    }
    for (const HotPixel& hp : hot_) {
        std::uint8_t* p = bgr + (hp.offset / W) * stride + (hp.offset % W) * 3;
        p[0] = p[1] = p[2] = hp.value;
    }

    const unsigned count = events_.poisson(params.impactsPerFrame);
    std::vector<Stamp> stamps;
    for (unsigned i = 0; i < count; ++i) {
        Stamp s = events_.uniform() < params.trackFraction ? makeTrack() : makeBlob();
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
        for (int c : countedCentres(std::move(core), cw, ch)) {
            impacts.push_back({xa + c % cw, ya + c / cw, s.x0 + s.cx, s.y0 + s.cy});
        }
    }
    return impacts;
}

std::vector<int> countedCentres(std::vector<std::uint8_t> bright, int w, int h) {
    const int P = w * h;
    std::vector<int> stack;
    for (int i = 0; i < P; ++i) {
        if (!bright[i]) continue;
        int right = i, left = i, row = i;
        stack.assign(1, i);
        while (!stack.empty()) {
            const int v = stack.back();
            stack.pop_back();
            bright[v] = 0;
            if ((v + 1) % w != 0 && bright[v + 1]) stack.push_back(right = v + 1);
            if (v % w != 0 && bright[v - 1]) stack.push_back(left = v - 1);
            if (v + w < P && bright[v + w]) stack.push_back(row = v + w);
        }
        const int cx = static_cast<int>(((left % w) + (right % w)) * 0.5);
        const int cy = static_cast<int>(((i / w) + (row / w)) * 0.5);
        bright[cy * w + cx] = 255;
    }
    std::vector<int> centres;
    for (int j = 0; j < P; ++j) {
        if (bright[j]) centres.push_back(j);
    }
    return centres;
}

}  // namespace simsensor
