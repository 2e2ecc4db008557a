// A general component labelling for comparison: grey conversion, threshold and labelling with
// statistics, on one thread.
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "bench/suite.h"

void RegisterOpenCvComponents(const BenchFrame& frame, const std::string& suffix) {
    benchmark::RegisterBenchmark(
        ("BM_OpenCvComponents" + suffix).c_str(),
        [&frame](benchmark::State& state) {
            // Applies to OpenCV in the whole process, not just to this benchmark.
            cv::setNumThreads(1);
            // Wraps the frame's bytes without copying them, which fits because the rows are
            // packed. The constructor wants a non-const pointer, but the matrix is only read, as
            // the source of cvtColor.
            const cv::Mat bgr(frame.height, frame.width, CV_8UC3,
                              const_cast<std::uint8_t*>(frame.bytes.data()));
            cv::Mat grey, bright, labels, stats, centroids;
            int components = 0;
            for (auto _ : state) {
                cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
                // Strictly above the threshold: grey 200 becomes 0 and 201 becomes 255. An
                // impact's rim of 215 therefore passes and noise of up to 48 doesn't.
                cv::threshold(grey, bright, 200, 255, cv::THRESH_BINARY);
                // With connectivity 4, bright pixels that touch only at a corner belong to
                // different components.
                components =
                    cv::connectedComponentsWithStats(bright, labels, stats, centroids, 4, CV_32S);
                benchmark::DoNotOptimize(labels.data);
                benchmark::ClobberMemory();
            }
            state.counters["components"] = components - 1;  // label 0 is the background
            state.SetBytesProcessed(std::int64_t(state.iterations()) * frame.bytes.size());
        })
        ->Unit(benchmark::kMicrosecond);
}
