// The program's analysis with its publication, and the literal analysis, on one frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/allocation_counter.h"
#include "bench/suite.h"
#include "measure/frame_analysis.h"
#include "measure/frame_publication.h"
#include "tests/support/literal_analysis.h"

// Gives, for a 640 by 480 frame of Spots, "/640x480/spots". Each Register function puts its family
// name in front, so a benchmark filter can pick out a family, a size or a content.
std::string FrameSuffix(const BenchFrame& frame, FrameContent content) {
    return "/" + std::to_string(frame.width) + "x" + std::to_string(frame.height) + "/" +
           ContentName(content);
}

// What BufferCB does per frame, without its guard and repaint request: analysis, then the
// publication into both maps and the count.
void RegisterAnalyseFrame(const BenchFrame& frame, const std::string& suffix) {
    // The lambda keeps a reference to `frame` and runs only later, when the suite does, so the
    // caller has to keep the frame alive and in place until then. `suffix` is used up here, in
    // building the name.
    benchmark::RegisterBenchmark(("BM_AnalyseFrame" + suffix).c_str(), [&frame](benchmark::State&
                                                                                    state) {
        const std::size_t pixels = std::size_t(frame.width) * frame.height;
        // Made once, outside the timed loop, so that work arrays which have grown to the frame's
        // size are used again by the following iterations.
        FrameAnalysis analysis;
        std::vector<std::int32_t> totalMap(pixels), frameMap(pixels);
        std::int32_t count = 0;
        std::vector<std::int32_t> newCentres, shownCentres;
        std::uint64_t allocations = 0;
        for (auto _ : state) {
            const std::uint64_t before = AllocationsSoFar();
            if (!analysis.Analyse(frame.bytes.data(), frame.bytes.size(), frame.width, frame.height,
                                  newCentres))
                state.SkipWithError("frame dropped");
            PublishCentres(shownCentres, newCentres, totalMap.data(), frameMap.data(), count);
            // After the swap this frame's centres are the shown ones that the next publication
            // gets, and the older list's storage goes back to Analyse. Swapping before
            // PublishCentres would hand it the two lists the wrong way round.
            shownCentres.swap(newCentres);
            benchmark::DoNotOptimize(frameMap.data());
            benchmark::ClobberMemory();
            // The first two frames size the work arrays and both centre lists.
            if (state.iterations() >= 2) allocations += AllocationsSoFar() - before;
        }
        state.counters["allocs_after_2"] = static_cast<double>(allocations);
        // The last swap has left the latest frame's centres in shownCentres, not in newCentres.
        state.counters["centres"] = static_cast<double>(shownCentres.size());
        // One iteration counts the whole frame once, 640 * 480 * 3 = 921600 bytes at the smaller
        // size, which makes the rate comparable with BM_Memcpy and BM_ReadBytes.
        state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
    })->Unit(benchmark::kMicrosecond);
}

void RegisterLiteralAnalysis(const BenchFrame& frame, const std::string& suffix) {
    benchmark::RegisterBenchmark(("BM_LiteralAnalysis" + suffix).c_str(), [&frame](benchmark::State&
                                                                                       state) {
        // Constructed before the loop, so its set-up isn't timed; what it accumulates carries over
        // from one BufferCB call to the next.
        LiteralMeasurement literal(frame.width, frame.height);
        for (auto _ : state) {
            literal.BufferCB(1.0, frame.bytes.data(), static_cast<long>(frame.bytes.size()));
            benchmark::DoNotOptimize(literal.frameMap.data());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
    })->Unit(benchmark::kMicrosecond);
}
