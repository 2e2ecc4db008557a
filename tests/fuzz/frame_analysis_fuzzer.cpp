// libFuzzer target: arbitrary sizes and bytes through the program's analysis and the literal one;
// any difference aborts. One work area serves every input, so reuse across sizes is fuzzed too.
//
// Input: byte 0 and bit 0 of byte 1 give the width − 1 (up to 512), byte 2 the height − 1 modulo
// 32, byte 3 the number of frames (1 to 4) and whether the pixels come from the bytes themselves
// or one bit per pixel (white or black), which makes dense shapes likely. The rest is the
// frames' data, repeated as far as needed. Bits 1 and 2 of byte 1 choose a merge distance for
// the impact records (0, 1, 1.5 or 2; merging only on frames of up to 1024 pixels, which the
// plain pairwise reading checks quickly); the records are compared with that reading too.
// Bits 3 to 5 of byte 1 pad every row of a copy of each frame by that many bytes (white): the
// copy, analysed in place as a frame view, must give the centres and records of the packed frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "measure/frame_analysis.h"
#include "measure/impact_records.h"
#include "tests/support/analysis_comparison.h"
#include "tests/support/literal_records.h"

namespace {

std::string CompareRecords(const std::vector<ImpactRecord>& got,
                           const std::vector<LiteralRecord>& want) {
    if (got.size() != want.size())
        return std::to_string(got.size()) + " records for " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const ImpactRecord& g = got[i];
        const LiteralRecord& w = want[i];
        if (g.x != w.x || g.y != w.y || g.pixels != static_cast<std::int64_t>(w.pixels.size()) ||
            g.peak != w.peak || g.greySum != w.greySum || g.width != w.width ||
            g.height != w.height || std::fabs(g.elongation - w.elongation) > 1e-9 * w.elongation ||
            ImpactShapeName(g.shape) != w.shape)
            return "record " + std::to_string(i) + " at " + std::to_string(w.x) + "," +
                   std::to_string(w.y);
    }
    return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    static FrameAnalysis analysis;
    static FrameAnalysis recordedAnalysis;
    static ImpactRecorder recorder;
    static FrameAnalysis packedAnalysis, paddedAnalysis;
    const std::size_t padding = (data[1] >> 3) & 7;
    static const double kMergeDistances[] = {0, 1, 1.5, 2};
    const int width = 1 + (data[0] | (data[1] & 1) << 8);
    const int height = 1 + data[2] % 32;
    const int frames = 1 + (data[3] & 3);
    const bool bitPixels = (data[3] & 4) != 0;
    const std::uint8_t* body = data + 4;
    const std::size_t bodySize = size - 4;

    AnalysisComparison compare(analysis, width, height);
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    const double merge = pixels <= 1024 ? kMergeDistances[(data[1] >> 1) & 3] : 0.0;
    recorder.SetMergeDistance(merge);
    std::vector<ImpactRecord> records;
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
        const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
        std::vector<std::uint8_t> padded((rowBytes + padding) * height, 255);
        for (int y = 0; y < height; ++y)
            std::copy_n(frame.begin() + y * rowBytes, rowBytes,
                        padded.begin() + y * (rowBytes + padding));
        std::vector<std::int32_t> packedCentres, paddedCentres;
        const auto view =
            FrameView::Of(padded.data(), padded.size(), width, height, rowBytes + padding);
        if (!view ||
            !packedAnalysis.Analyse(frame.data(), frame.size(), width, height, packedCentres) ||
            !paddedAnalysis.Analyse(*view, paddedCentres) || paddedCentres != packedCentres) {
            std::fprintf(stderr, "padded rows (%zu bytes) give other centres\n", padding);
            std::abort();
        }
        if (!recorder.Analyse(recordedAnalysis, frame.data(), frame.size(), width, height,
                              records)) {
            std::fprintf(stderr, "the records' analysis dropped a frame\n");
            std::abort();
        }
        const std::vector<LiteralRecord> literal =
            LiteralRecords(frame, width, height, 200, {}, merge);
        const std::string recordsDifference = CompareRecords(records, literal);
        if (!recordsDifference.empty()) {
            std::fprintf(stderr, "records differ from the plain reading: %s (merge %g)\n",
                         recordsDifference.c_str(), merge);
            std::abort();
        }
        std::vector<ImpactRecord> paddedRecords;
        const std::string paddedDifference =
            recorder.Analyse(recordedAnalysis, *view, paddedRecords)
                ? CompareRecords(paddedRecords, literal)
                : "the frame was dropped";
        if (!paddedDifference.empty()) {
            std::fprintf(stderr, "padded rows (%zu bytes) give other records: %s\n", padding,
                         paddedDifference.c_str());
            std::abort();
        }
    }
    return 0;
}
