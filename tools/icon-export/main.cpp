// Writes the application icon's true-colour images as PNG files for the desktop's icon theme:
// quorvel-icon-export DIR writes DIR/16x16/quorvel.png, DIR/32x32/quorvel.png, DIR/48x48/...
#include <QDir>
#include <QImage>
#include <cstdio>

#include "ui/quorvel_resources.h"

// Goes through the main frame icon's images, copies each 24-bit one pixel by pixel into an ARGB
// image and saves it in a folder named after its width. The first folder or file that can't be
// written ends the run with status 1.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvel-icon-export DIR\n");
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    for (const IconImage& image : MainFrameIcon().images) {
        if (image.bitsPerPixel != 24) continue;
        QImage png(image.width, image.height, QImage::Format_ARGB32);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const bool transparent = image.mask[static_cast<std::size_t>(y) * image.width + x];
                // A masked pixel becomes 0, fully transparent; others get alpha 0xFF.
                png.setPixel(x, y, transparent ? 0u : (0xFF000000u | image.Rgb(x, y)));
            }
        // Both %2 take the width: 32 gives DIR/32x32.
        const QString dir = QStringLiteral("%1/%2x%2").arg(root).arg(image.width);
        if (!QDir().mkpath(dir) || !png.save(dir + QStringLiteral("/quorvel.png"))) {
            std::fprintf(stderr, "quorvel-icon-export: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
