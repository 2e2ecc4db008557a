// The picture a covered camera sensor takes of a radioactive source: dark noise, optional stuck
// and flickering pixels, and particle impacts (round spots, short straight tracks and curved
// worms). No GStreamer in here.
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

enum class Shape { Spot, Track, Worm, Artefact };
const char* ShapeName(Shape shape);  // "spot", "track", "worm", "artefact"

struct Impact {
    int x = 0, y = 0;                  // where the counting rule centres it when it stands alone
    int designedX = 0, designedY = 0;  // the pixel the shape was drawn around
    Shape shape = Shape::Spot;
    // Bright pixels of the areas counted at (x, y): those the fill took from every seed whose
    // centre mark ended there (all of them when the impact stands alone and is one area).
    int pixels = 0;
    // The box the impact was drawn in, clipped to the frame.
    int left = 0, top = 0, right = -1, bottom = -1;
};

// Fixed for the life of a sensor: its size and its faulty pixels, which sit at the same places
// for the same seed whatever else is set.
struct SceneSize {
    int width = 0, height = 0;
    std::uint64_t seed = 0;
    unsigned hotPixels = 0;   // stuck at a grey of 150 … 255
    unsigned warmPixels = 0;  // bright in a share of the frames, dark in the others
};

// What may change from one frame to the next.
struct SceneParams {
    double impactsPerFrame = 0;
    unsigned noiseLevel = 32;  // largest dark value of a channel, at most 200
    double trackFraction = 0.2;
    double wormFraction = 0;     // of the impacts that are not tracks, at most 1 - trackFraction
    unsigned minSeparation = 0;  // 0: impacts fall anywhere and may merge
    double warmDuty = 0.25;      // chance that a warm pixel is bright in a frame

    // What real covered sensors show; all off by default, which draws the picture above.
    // Faint: hits peak 80 … 250 over the dark level, added to it with soft edges; tracks and
    // worms are 8-connected paths (a diagonal touches at corners only); the truth lists each
    // hit once, at the pixel it was drawn around.
    bool faint = false;
    unsigned gaps = 0;   // faint tracks and worms broken by gaps of 1 … gaps pixels
    double speckle = 0;  // share of a faint hit's pixels the colour filter shows in one colour
    double artefactFraction = 0;  // share of impacts that are artefacts (soft blobs, flashes)
    unsigned darkLevel = 0;       // flat pedestal added to every channel
    double vignetting = 0;        // share of the pedestal lost towards the corners
    unsigned glow = 0;            // extra dark level at the top left corner, fading into the frame
};

// What a covered phone or webcam sensor shows, as the source's `realistic` preset sets it: faint
// hits, broken and diagonal tracks, worms, colour speckle, artefacts and an uneven dark level
// (the activity and the separation left as they are).
void MakeRealistic(SceneParams& params);

class Scene {
public:
    explicit Scene(const SceneSize& size);

    // Draws the next frame as B,G,R bytes, rows `stride` bytes apart (stride >= 3 * width);
    // padding bytes are zeroed. Returns the frame's impacts.
    std::vector<Impact> render(const SceneParams& params, std::uint8_t* bgr, std::size_t stride);

    int width() const { return size_.width; }
    int height() const { return size_.height; }

    struct FaultyPixel {
        std::size_t offset;  // y * width + x
        std::uint8_t value;  // grey while bright (warm) or always (hot)
    };
    const std::vector<FaultyPixel>& hotPixels() const { return hot_; }
    const std::vector<FaultyPixel>& warmPixels() const { return warm_; }

private:
    struct Stamp;  // grey values over a box; more than 200 is bright
    Stamp makeBlob();
    Stamp makeTrack();
    Stamp makeWorm();
    Stamp makeFaintSpot();
    Stamp makeFaintTrack(const SceneParams& params);
    Stamp makeFaintWorm(const SceneParams& params);
    Stamp makeArtefact(bool faint);
    Stamp stampFaintPath(const std::vector<std::pair<int, int>>& path, int peak, double side,
                         unsigned gaps);
    static Stamp stampPath(const std::vector<std::pair<int, int>>& path, int peak, Rng& rng);
    bool place(Stamp& stamp, const SceneParams& params, const std::vector<Stamp>& placed);
    void drawNoise(unsigned level, std::uint8_t* bgr, std::size_t stride);
    void drawDarkLevel(const SceneParams& params, std::uint8_t* bgr, std::size_t stride);
    void drawFaint(const Stamp& s, double speckle, std::uint8_t* bgr, std::size_t stride);

    SceneSize size_;
    Rng events_;
    Rng noise_;
    Rng flicker_;
    std::vector<FaultyPixel> hot_;
    std::vector<FaultyPixel> warm_;
    // Dark noise drawn once per level: each row is a run of it from a random place, so a frame
    // costs about a copy of its bytes.
    std::vector<std::uint8_t> noiseTable_;
    unsigned noiseTableLevel_ = ~0u;
    // The uneven dark level, made once per setting: the same for a dark run and a source run.
    std::vector<std::uint8_t> darkMap_;
    unsigned darkMapLevel_ = 0, darkMapGlow_ = 0;
    double darkMapVignetting_ = 0;
};

// What the frame analysis counts in a w x h mask (non-zero = bright), in the order it finds
// the centres: each centre with the bright pixels of the areas whose marks ended there.
struct CountedArea {
    int centre;  // y * w + x
    int pixels;
};
std::vector<CountedArea> countedAreas(std::vector<std::uint8_t> bright, int w, int h);

}  // namespace simsensor
