// libFuzzer target: arbitrary sizes and bytes through the program's analysis and the literal one;
// any difference aborts. One work area serves every input, so reuse across sizes is fuzzed too.
//
// Input: byte 0 and bit 0 of byte 1 give the width − 1 (up to 512), byte 2 the height − 1 modulo
// 32, byte 3 the number of frames (1 to 4) and whether the pixels come from the bytes themselves
// or one bit per pixel (white or black), which makes dense shapes likely. The rest is the
// frames' data, repeated as far as needed.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "measure/frame_analysis.h"
#include "tests/support/analysis_comparison.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    static FrameAnalysis analysis;
    const int width = 1 + (data[0] | (data[1] & 1) << 8);
    const int height = 1 + data[2] % 32;
    const int frames = 1 + (data[3] & 3);
    const bool bitPixels = (data[3] & 4) != 0;
    const std::uint8_t* body = data + 4;
    const std::size_t bodySize = size - 4;

    AnalysisComparison compare(analysis, width, height);
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> frame(3 * pixels);
    std::size_t next = 0;  // position in the body, continued from frame to frame
    for (int n = 0; n < frames; ++n) {
        if (bitPixels) {
            for (std::size_t k = 0; k < pixels; ++k) {
                const bool white = (body[(next + k / 8) % bodySize] >> (k % 8)) & 1;
                frame[3 * k] = frame[3 * k + 1] = frame[3 * k + 2] = white ? 255 : 0;
            }
            next += (pixels + 7) / 8;
        } else {
            for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = body[(next + i) % bodySize];
            next += frame.size();
        }
        const std::string difference = compare.Frame(frame);
        if (!difference.empty()) {
            std::fprintf(stderr, "analysis differs from the literal one: %s\n", difference.c_str());
            std::abort();
        }
    }
    return 0;
}
