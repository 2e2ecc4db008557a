/*
 * Turns a packed blue-green-red frame into grey values, keeps those above 200, and shrinks each
 * bright region in place to one centre pixel. The scan reads the same array the centres are
 * written to, so a centre placed ahead of it is met again and filled as a region itself. Whatever
 * is still set after the scan is counted. The total map and the count grow from call to call,
 * while the frame map starts afresh.
 */
#include "tests/support/literal_analysis.h"

#include <deque>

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

    for (int i = 0; i < P; ++i) {
        if (bright[i] == 0) continue;
        std::deque<int> stack;
        stack.push_back(i);
        int rightMark = i;
        int leftMark = i;
        int rowMark = i;
        while (!stack.empty()) {
            const int v = stack.back();
            stack.pop_back();
            bright[v] = 0;
            if ((v + 1) % W != 0 && bright[v + 1] != 0) {
                rightMark = v + 1;
                stack.push_back(v + 1);
            }
            if (v % W != 0 && bright[v - 1] != 0) {
                leftMark = v - 1;
                stack.push_back(v - 1);
            }
            if (v + W < P && bright[v + W] != 0) {
                rowMark = v + W;
                stack.push_back(v + W);
            }
        }
        // The marks are the last pixels pushed in each direction, not the extremes. A lone run
        // over columns 0 to 4 gives (0 + 4) * 0.5 = 2.
        const int cx = static_cast<int>(((leftMark % W) + (rightMark % W)) * 0.5);
        const int cy = static_cast<int>(((i / W) + (rowMark / W)) * 0.5);
        bright[cy * W + cx] = 255;
    }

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
