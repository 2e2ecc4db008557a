// The application icon, drawn in code: a dark sensor chip with a grey rim and four bright impact
// flashes, at 48, 32 and 16 pixels, each in 16 colours, 256 colours and true colour.
#include <cmath>
#include <limits>

#include "ui/quorvel_resources.h"

namespace {

struct Dot {
    // The centre is a fraction of the icon's size, so one design serves every size: 0.33 falls at
    // 15.84 of 48 pixels and at 5.28 of 16.
    double x, y;
};
constexpr Dot kDots[] = {{0.33, 0.36}, {0.68, 0.30}, {0.60, 0.68}, {0.28, 0.72}};

constexpr std::uint32_t kRim = 0x707C88;
constexpr std::uint32_t kChip = 0x101828;
constexpr std::uint32_t kHalo = 0x40B0F0;
constexpr std::uint32_t kFlash = 0xFFFFFF;

// The design's colour at a pixel, or false where the icon is transparent.
bool Design(int size, int x, int y, std::uint32_t& rgb) {
    // Sizes 48, 32 and 16 give margins of 3, 2 and 1 pixels; rgb stays untouched where this
    // returns false.
    const int margin = std::max(1, size / 16);
    const int rim = size >= 32 ? 2 : 1;
    if (x < margin || y < margin || x >= size - margin || y >= size - margin) return false;
    if (x < margin + rim || y < margin + rim || x >= size - margin - rim ||
        y >= size - margin - rim) {
        rgb = kRim;
        return true;
    }
    rgb = kChip;
    // The flash radius is 2.0 at 48 pixels and about 0.67 at 16. Distances run from the pixel's
    // centre, hence the 0.5 added to x and y.
    const double core = std::max(0.5, size / 24.0);
    for (const Dot& d : kDots) {
        const double dx = x + 0.5 - d.x * size, dy = y + 0.5 - d.y * size;
        const double r = std::sqrt(dx * dx + dy * dy);
        if (r <= core) {
            rgb = kFlash;
            // White is final, so a later dot's halo can't cover it. A halo pixel goes on through
            // the loop, as a later dot may still turn it white.
            break;
        }
        if (r <= core + std::max(1.0, size / 24.0)) rgb = kHalo;
    }
    return true;
}

int Distance(std::uint32_t a, std::uint32_t b) {
    const int dr = int(a >> 16 & 0xFF) - int(b >> 16 & 0xFF);
    const int dg = int(a >> 8 & 0xFF) - int(b >> 8 & 0xFF);
    const int db = int(a & 0xFF) - int(b & 0xFF);
    return dr * dr + dg * dg + db * db;
}

// Any depth but 4 gets 256 entries: a colour cube of 6 * 6 * 6 = 216, then 40 greys. Entry 0 is
// black in both palettes, and MakeImage relies on that for transparent pixels.
std::vector<std::uint32_t> Palette(int bits) {
    if (bits == 4)
        return {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    std::vector<std::uint32_t> p;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                p.push_back(std::uint32_t(r * 51) << 16 | std::uint32_t(g * 51) << 8 |
                            std::uint32_t(b * 51));
    for (int i = 0; i < 40; ++i) {
        const std::uint32_t v = std::uint32_t(i * 255 / 39);
        p.push_back(v << 16 | v << 8 | v);
    }
    return p;
}

// At 24 bits pixels holds colours and the palette stays empty; otherwise pixels holds palette
// indexes. The mask is true where the icon is transparent.
IconImage MakeImage(int size, int bits) {
    IconImage image{size, size, bits, bits == 24 ? std::vector<std::uint32_t>() : Palette(bits),
                    {},   {}};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            std::uint32_t rgb = 0;
            const bool opaque = Design(size, x, y, rgb);
            image.mask.push_back(!opaque);
            if (bits == 24) {
                image.pixels.push_back(opaque ? rgb : 0);
                continue;
            }
            std::uint32_t best = 0;
            int bestDistance = std::numeric_limits<int>::max();
            for (std::uint32_t i = 0; i < image.palette.size(); ++i) {
                const int d = Distance(rgb, image.palette[i]);
                // The strict comparison keeps the first of equal matches: at 8 bits white becomes
                // 215, the cube's last entry, not the equal grey at 255.
                if (d < bestDistance) bestDistance = d, best = i;
            }
            image.pixels.push_back(opaque ? best : 0);
        }
    return image;
}

}  // namespace

const IconResource& MainFrameIcon() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const IconResource icon = [] {
        IconResource r;
        for (int bits : {4, 8, 24})
            for (int size : {48, 32, 16}) r.images.push_back(MakeImage(size, bits));
        return r;
    }();
    return icon;
}
