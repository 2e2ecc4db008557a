// The picture a covered camera sensor takes of a radioactive source: dark noise, optional hot
// pixels and particle impacts (round blobs and short straight tracks). No GStreamer in here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace simsensor {

// xoshiro256** seeded through splitmix64: fast, and the same on every machine.
class Rng {
public:
    explicit Rng(std::uint64_t seed);
    std::uint64_t next();
    double uniform();                          // [0, 1)
    std::uint32_t below(std::uint32_t bound);  // [0, bound), bound > 0
    unsigned poisson(double mean);

private:
    std::uint64_t s_[4];
};

struct Impact {
    int x = 0, y = 0;                  // where the counting rule centres it when it stands alone
    int designedX = 0, designedY = 0;  // the pixel the shape was drawn around
};

struct SceneSize {
    int width = 0, height = 0;
    std::uint64_t seed = 0;
    unsigned hotPixels = 0;
};

// What may change from one frame to the next.
struct SceneParams {
    double impactsPerFrame = 0;
    unsigned noiseLevel = 32;  // largest dark value of a channel, at most 200
    double trackFraction = 0.2;
    unsigned minSeparation = 0;  // 0: impacts fall anywhere and may merge
};

class Scene {
public:
    explicit Scene(const SceneSize& size);

    // Draws the next frame as B,G,R bytes, rows `stride` bytes apart (stride >= 3 * width);
    // padding bytes are zeroed. Returns the frame's impacts.
    std::vector<Impact> render(const SceneParams& params, std::uint8_t* bgr, std::size_t stride);

    int width() const { return size_.width; }
    int height() const { return size_.height; }

private:
    struct Stamp;  // grey values over a box; more than 200 is bright
    Stamp makeBlob();
    Stamp makeTrack();
    bool place(Stamp& stamp, const SceneParams& params, const std::vector<Stamp>& placed);

    SceneSize size_;
    Rng events_;
    Rng noise_;
    struct HotPixel {
        std::size_t offset;
        std::uint8_t value;
    };
    std::vector<HotPixel> hot_;
};

// Centres that the frame analysis counts in a w x h mask (non-zero = bright), in the order it
// finds them; used to give each impact the centre it is counted at.
std::vector<int> countedCentres(std::vector<std::uint8_t> bright, int w, int h);

}  // namespace simsensor
