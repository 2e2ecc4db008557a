// The benchmark suite: every family on every frame, in one run. See bench/README.md.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/suite.h"

int main(int argc, char** argv) {
    const std::pair<int, int> sizes[] = {{640, 480}, {1920, 1080}};
    const FrameContent contents[] = {FrameContent::Spots, FrameContent::Black, FrameContent::Half,
                                     FrameContent::White, FrameContent::Faint};
    // The registered benchmarks keep references to these frames. Holding each through a pointer
    // leaves its address unchanged when the vector grows, and the vector must outlive RunSuite.
    // The ten frames take about 36 MB together.
    std::vector<std::unique_ptr<BenchFrame>> frames;
    for (auto [w, h] : sizes)
        for (FrameContent content : contents) {
            frames.push_back(std::make_unique<BenchFrame>(MakeBenchFrame(w, h, content)));
            const BenchFrame& frame = *frames.back();
            const std::string suffix = FrameSuffix(frame, content);
            RegisterAnalyseFrame(frame, suffix);
            RegisterAnalyseCentres(frame, suffix);
            RegisterAnalysePadded(frame, suffix);
            RegisterAnalyseRecords(frame, suffix);
            RegisterAnalyseRecordsLow(frame, suffix);
            RegisterAnalyseFaint(frame, suffix);
            RegisterLiteralAnalysis(frame, suffix);
#ifdef QUORVEL_BENCH_OPENCV
            RegisterOpenCvComponents(frame, suffix);
#endif
            RegisterMemcpy(frame, suffix);
            RegisterReadBytes(frame, suffix);
        }
    // Painting depends on the size alone, so it is registered once per size, not per content.
    for (auto [w, h] : sizes) RegisterPaintAllMap(w, h);
    // Each size beside one a pixel wider, whose rows GStreamer pads.
    for (auto [w, h] : sizes)
        for (const int width : {w, w + 1}) RegisterCountRecording(width, h, w > 1000 ? 30 : 120);

    // Takes the library's own flags out of argv, so what is left over is unknown and ends the
    // program with 1 before a dialog is shown.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Runs what was registered above, so registration has to be complete by this point.
    const int status = RunSuite(argc, argv);
    benchmark::Shutdown();
    return status;
}
