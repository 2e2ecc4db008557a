// The counter's way from a recording to its count (CaptureSource into CountRun, on GStreamer) at
// a width whose rows GStreamer pads to four bytes beside the even width next to it: a padded frame
// is analysed where the decoder left it, so it costs no more than a tight one and allocates no
// frame of its own (new_bytes_per_frame: what operator new gave while the run ran, per frame).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/allocation_counter.h"
#include "bench/suite.h"
#include "count/run/progress.h"
#include "count/run/stop_signals.h"
#include "count/sources/capture_source.h"
#include "platform/capture/capture_gst.h"

namespace {

namespace fs = std::filesystem;

// The recordings, made once for the run and removed at its end.
struct RecordingFolder {
    fs::path path = fs::temp_directory_path() / ("quorvel-bench-" + std::to_string(::getpid()));
    ~RecordingFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};
RecordingFolder g_folder;

// `frames` black BGR frames of width × height in Matroska, as GStreamer lays their rows out.
bool MakeRecording(const std::string& file, int width, int height, int frames) {
    const std::string command =
        "gst-launch-1.0 -q videotestsrc pattern=black num-buffers=" + std::to_string(frames) +
        " ! video/x-raw,format=BGR,width=" + std::to_string(width) +
        ",height=" + std::to_string(height) +
        ",framerate=30/1 ! matroskamux ! filesink location='" + file + "'";
    return std::system(command.c_str()) == 0;
}

}  // namespace

void RegisterCountRecording(int width, int height, int frames) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    benchmark::RegisterBenchmark(
        ("BM_CountRecording/" + size + "/black").c_str(),
        [width, height, frames, size](benchmark::State& state) {
            RegisterGstCaptureClasses();
            fs::create_directories(g_folder.path);
            const std::string file = (g_folder.path / (size + ".mkv")).string();
            if (!fs::exists(file) && !MakeRecording(file, width, height, frames)) {
                state.SkipWithError("the recording couldn't be made");
                return;
            }
            std::int64_t counted = 0;
            std::uint64_t newBytes = 0;
            for (auto _ : state) {
                CaptureSource source;
                std::string error;
                if (!source.OpenUri(file, error)) {
                    state.SkipWithError(error.c_str());
                    return;
                }
                CountRun run(source.Width(), source.Height(), 0.0f, source.FramePeriod(), nullptr,
                             nullptr, 0.0);
                ProgressReport progress(ProgressStyle::None, stderr);
                StopWait stops;
                std::string end;
                const std::uint64_t before = AllocatedBytesSoFar();
                if (source.Run(run, progress, stops, end) != 0 || run.Frames() != frames) {
                    state.SkipWithError("the recording wasn't counted whole");
                    return;
                }
                newBytes += AllocatedBytesSoFar() - before;
                counted += run.Frames();
            }
            state.counters["new_bytes_per_frame"] =
                counted > 0 ? static_cast<double>(newBytes) / static_cast<double>(counted) : 0.0;
            state.counters["frame_bytes"] = 3.0 * width * height;
            state.SetItemsProcessed(counted);
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}
