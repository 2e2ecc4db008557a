// The analysis with and without impact records: the program's path counts centres only, the
// headless counter gathers a record per impact in the same pass.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/suite.h"
#include "measure/frame_analysis.h"
#include "measure/impact_records.h"

// Times Analyse alone. Set against BM_AnalyseFrame on the same frame it shows what the publication
// adds, and against BM_AnalyseRecords what the records add.
void RegisterAnalyseCentres(const BenchFrame& frame, const std::string& suffix) {
    benchmark::RegisterBenchmark(("BM_AnalyseCentres" + suffix).c_str(), [&frame](benchmark::State&
                                                                                      state) {
        FrameAnalysis analysis;
        // Kept across iterations, so its storage can be used again instead of being allocated for
        // every frame.
        std::vector<std::int32_t> centres;
        for (auto _ : state) {
            if (!analysis.Analyse(frame.bytes.data(), frame.bytes.size(), frame.width, frame.height,
                                  centres))
                state.SkipWithError("frame dropped");
            benchmark::DoNotOptimize(centres.data());
            benchmark::ClobberMemory();
        }
        // Read after the loop, so it is the count of the last iteration; every iteration gets the
        // same frame.
        state.counters["impacts"] = static_cast<double>(centres.size());
        state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
    })->Unit(benchmark::kMicrosecond);
}

// Goes through ImpactRecorder, which is handed the FrameAnalysis to work with instead of being a
// second analysis beside it. Frame and loop match BM_AnalyseCentres, so the difference in time is
// down to the records.
void RegisterAnalyseRecords(const BenchFrame& frame, const std::string& suffix) {
    benchmark::RegisterBenchmark(("BM_AnalyseRecords" + suffix).c_str(), [&frame](benchmark::State&
                                                                                      state) {
        // The analysis, the recorder and the record list all outlive the loop, as the counting
        // benchmark's objects do; making them inside it would add their set-up to every frame.
        FrameAnalysis analysis;
        ImpactRecorder recorder;
        std::vector<ImpactRecord> records;
        for (auto _ : state) {
            if (!recorder.Analyse(analysis, frame.bytes.data(), frame.bytes.size(), frame.width,
                                  frame.height, records))
                state.SkipWithError("frame dropped");
            benchmark::DoNotOptimize(records.data());
            benchmark::ClobberMemory();
        }
        // Carries the same counter name as in BM_AnalyseCentres, so that the two results can be
        // read side by side.
        state.counters["impacts"] = static_cast<double>(records.size());
        state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
    })->Unit(benchmark::kMicrosecond);
}
