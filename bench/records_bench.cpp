// The analysis with and without impact records: the program's path counts centres only, the
// headless counter gathers a record per impact in the same pass.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/suite.h"
#include "measure/frame_analysis.h"
#include "measure/growth_analysis.h"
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

namespace {

// The exact analysis with records at `threshold`, areas `merge` apart joined.
void RegisterRecords(const BenchFrame& frame, const std::string& name, int threshold,
                     double merge) {
    benchmark::RegisterBenchmark(name.c_str(), [&frame, threshold, merge](benchmark::State& state) {
        FrameAnalysis analysis;
        analysis.SetThreshold(threshold);
        ImpactRecorder recorder;
        recorder.SetMergeDistance(merge);
        std::vector<ImpactRecord> records;
        for (auto _ : state) {
            if (!recorder.Analyse(analysis, frame.bytes.data(), frame.bytes.size(), frame.width,
                                  frame.height, records))
                state.SkipWithError("frame dropped");
            benchmark::DoNotOptimize(records.data());
            benchmark::ClobberMemory();
        }
        state.counters["impacts"] = static_cast<double>(records.size());
        state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
    })->Unit(benchmark::kMicrosecond);
}

}  // namespace

void RegisterAnalyseRecords(const BenchFrame& frame, const std::string& suffix) {
    RegisterRecords(frame, "BM_AnalyseRecords" + suffix, FrameAnalysis::kThreshold, 0);
}

// At the threshold and merging one would give it today for a faint sensor (--threshold 30
// --merge-distance 2).
void RegisterAnalyseRecordsLow(const BenchFrame& frame, const std::string& suffix) {
    RegisterRecords(frame, "BM_AnalyseRecordsLow" + suffix, 30, 2);
}

// The faint analysis as --faint runs it: growth, 8-connectivity, the frame's own dark level and
// the joining of pieces, against the exact analysis with records above.
void RegisterAnalyseFaint(const BenchFrame& frame, const std::string& suffix) {
    benchmark::RegisterBenchmark(("BM_AnalyseFaint" + suffix).c_str(), [&frame](benchmark::State&
                                                                                    state) {
        GrowthAnalysis analysis;
        GrowthSettings settings;
        settings.threshold = 30;
        settings.grow = 8;
        settings.connectivity = 8;
        settings.joining.mergeDistance = 3;
        settings.joining.alongDistance = 16;
        analysis.Configure(settings);
        analysis.Level().SetLocal();
        std::vector<ImpactRecord> records;
        for (auto _ : state) {
            if (!analysis.Analyse(frame.bytes.data(), frame.bytes.size(), frame.width, frame.height,
                                  records))
                state.SkipWithError("frame dropped");
            benchmark::DoNotOptimize(records.data());
            benchmark::ClobberMemory();
        }
        state.counters["impacts"] = static_cast<double>(records.size());
        state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
    })->Unit(benchmark::kMicrosecond);
}
