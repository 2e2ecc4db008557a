// The program's analysis with its publication, and the literal analysis, on one frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/suite.h"
#include "measure/frame_analysis.h"
#include "measure/frame_publication.h"
#include "tests/support/literal_analysis.h"

// The common tail of the benchmark names, such as "/640x480/spots", so that one filter can select
// every benchmark registered with it.
std::string FrameSuffix(const BenchFrame& frame, FrameContent content) {
    return "/" + std::to_string(frame.width) + "x" + std::to_string(frame.height) + "/" +
           ContentName(content);
}

// What BufferCB does per frame, without its guard and repaint request: analysis, then the
// publication into both maps and the count.
void RegisterAnalyseFrame(const BenchFrame& frame, const std::string& suffix) {
    // The frame is captured by reference and read only when the benchmark runs, long after this
    // function has returned, so the caller must keep it alive and at the same address until then.
    // The suffix is needed during registration only.
    benchmark::RegisterBenchmark(("BM_AnalyseFrame" + suffix).c_str(), [&frame](benchmark::State&
                                                                                    state) {
        const std::size_t pixels = std::size_t(frame.width) * frame.height;
        FrameAnalysis analysis;
        // The maps start at zero and are kept from one iteration to the next, as are the count and
        // the centre lists, so each publication follows on from the one before.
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
            // The centres just published become the shown ones for the next publication. Swapping
            // also hands the older list's storage back to Analyse, where a copy would add work to
            // the timing.
            shownCentres.swap(newCentres);
            // Together with the clobber below, this makes the compiler treat the map as read, so
            // the writes being timed can't be dropped.
            benchmark::DoNotOptimize(frameMap.data());
            benchmark::ClobberMemory();
            // The first two frames size the work arrays and both centre lists.
            if (state.iterations() >= 2) allocations += AllocationsSoFar() - before;
        }
        state.counters["allocs_after_2"] = static_cast<double>(allocations);
        // After the last swap the shown list is the one from the final frame, so this is a figure
        // per frame, not a sum over the iterations.
        state.counters["centres"] = static_cast<double>(shownCentres.size());
        // Lets the library report throughput; a 640x480 frame adds 640 × 480 × 3 = 921600 bytes
        // per iteration.
        state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
    })->Unit(benchmark::kMicrosecond);
}

void RegisterLiteralAnalysis(const BenchFrame& frame, const std::string& suffix) {
    benchmark::RegisterBenchmark(("BM_LiteralAnalysis" + suffix).c_str(), [&frame](benchmark::State&
                                                                                       state) {
        // Built before the loop, so its set-up isn't timed. The same object takes the frame again
        // in each iteration and carries its state along.
        LiteralMeasurement literal(frame.width, frame.height);
        for (auto _ : state) {
            literal.BufferCB(1.0, frame.bytes.data(), static_cast<long>(frame.bytes.size()));
            benchmark::DoNotOptimize(literal.frameMap.data());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
    })->Unit(benchmark::kMicrosecond);
}

// A frame whose rows are padded (a stride of width × 3 + 4 bytes), as GStreamer hands the grabber
// rows of odd widths: the analysis reads it where it lies (BM_AnalysePadded), where the grabber
// used to pack its rows into a buffer of its own first (BM_PackThenAnalyse, for comparison).
void RegisterAnalysePadded(const BenchFrame& frame, const std::string& suffix) {
    // At width 640 a row has 1920 bytes of pixels and the next one starts 1924 bytes on.
    const std::size_t rowBytes = std::size_t(frame.width) * 3, stride = rowBytes + 4;
    // Both benchmarks below capture this pointer by value: they share one buffer, which outlives
    // this function and goes when the last of them does. The four bytes that end each row keep the
    // value 0xA5, as only pixels are copied in.
    auto padded = std::make_shared<std::vector<std::uint8_t>>(stride * frame.height, 0xA5);
    for (int y = 0; y < frame.height; ++y)
        std::copy_n(frame.bytes.begin() + y * rowBytes, rowBytes, padded->begin() + y * stride);
    benchmark::RegisterBenchmark(
        ("BM_AnalysePadded" + suffix).c_str(),
        [&frame, padded, stride](benchmark::State& state) {
            // The stride goes into the view because row y starts at y × stride, not at y ×
            // rowBytes. It is made once, outside the timed loop, from a buffer the lambda's own
            // pointer keeps alive.
            const auto view =
                FrameView::Of(padded->data(), padded->size(), frame.width, frame.height, stride);
            FrameAnalysis analysis;
            std::vector<std::int32_t> centres;
            for (auto _ : state) {
                // The view is tested first, so an empty one is never dereferenced; it is reported
                // like a dropped frame.
                if (!view || !analysis.Analyse(*view, centres))
                    state.SkipWithError("frame dropped");
                benchmark::DoNotOptimize(centres.data());
                benchmark::ClobberMemory();
            }
            state.counters["bytes_copied"] = 0;
            // Counts the pixels without the padding, as the packing benchmark below does, so the
            // two throughputs can be compared directly.
            state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
        })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(
        ("BM_PackThenAnalyse" + suffix).c_str(),
        [&frame, padded, stride, rowBytes](benchmark::State& state) {
            FrameAnalysis analysis;
            std::vector<std::int32_t> centres;
            // Allocated once before the loop, so the timing covers the row copies but not the
            // allocation.
            std::vector<std::uint8_t> packed(frame.bytes.size());
            for (auto _ : state) {
                // Packing is part of the timed work. It drops the padding, which leaves the same
                // bytes as the original frame for the analysis.
                for (int y = 0; y < frame.height; ++y)
                    std::memcpy(packed.data() + y * rowBytes, padded->data() + y * stride,
                                rowBytes);
                if (!analysis.Analyse(packed.data(), packed.size(), frame.width, frame.height,
                                      centres))
                    state.SkipWithError("frame dropped");
                benchmark::DoNotOptimize(centres.data());
                benchmark::ClobberMemory();
            }
            // Bytes per frame, not a total: 921600 at 640x480, against 0 for the benchmark that
            // reads the padded rows in place.
            state.counters["bytes_copied"] = static_cast<double>(packed.size());
            state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
        })
        ->Unit(benchmark::kMicrosecond);
}
