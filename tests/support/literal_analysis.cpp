#include "tests/support/literal_analysis.h"

#include <deque>

#include "tools/reference_count/counting_rule.h"

int LiteralGrey(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    // The float constants are widened before multiplying, and the cast at the return cuts the
    // fraction off: 200.9 becomes 200 and fails the test for more than 200.
    const double grey = static_cast<double>(0.299f) * red + static_cast<double>(0.587f) * green +
                        static_cast<double>(0.114f) * blue;
    return static_cast<int>(grey);
}

LiteralMeasurement::LiteralMeasurement(int w, int h)
    : width(w), height(h), totalMap(static_cast<std::size_t>(w) * h), frameMap(totalMap.size()) {}

void LiteralMeasurement::BufferCB(double sampleTime, const std::uint8_t* buffer,
                                  long bufferLength) {
    if (bufferLength == 0) return;
    const int W = width;
    const int P = width * height;

    std::vector<std::uint8_t> grey(P);
    for (int k = 0; k < P; ++k) {
        const std::uint8_t b = buffer[3 * k];
        const std::uint8_t g = buffer[3 * k + 1];
        const std::uint8_t r = buffer[3 * k + 2];
        grey[k] = static_cast<std::uint8_t>(LiteralGrey(r, g, b));
    }

    std::vector<std::uint8_t> bright(P);
    for (int k = 0; k < P; ++k) bright[k] = grey[k] > 200 ? grey[k] : 0;

    struct CentresOnly {
        void Begin(int) {}
        void Take(int, int) {}
        void End(int, int) {}
    } centresOnly;
    reference_count::Fill<std::deque<int>>(bright, W, height, centresOnly);

    frameMap.assign(P, 0);

    for (int j = 0; j < P; ++j) {
        if (bright[j] != 0) {
            totalMap[j] += 1;
            impactCount += 1;
            frameMap[j] += 1;
        }
    }

    elapsedSeconds = static_cast<float>(sampleTime);
}
