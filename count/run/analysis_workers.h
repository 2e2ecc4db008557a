// The frame analysis of the counter on one thread (FrameAnalyser) and on worker threads
// (AnalysisWorkers), for frames that take one thread longer to analyse than the source takes to
// make them (dense impacts, a light leak). The run commits the results strictly in frame order,
// so that what it counts never depends on which thread analysed a frame.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "count/run/hot_pixel_watch.h"
#include "measure/frame_analysis.h"
#include "measure/growth_analysis.h"
#include "measure/impact_records.h"

// Keeps a frame's bytes readable, unchanged, while held (the grabber's sample of it); empty: the
// bytes are the caller's only during the call that hands them over.
using FrameHold = std::shared_ptr<const void>;

// What the analysis of one frame gives the run.
struct FrameResult {
    bool analysed = false;              // false: too short, or no memory (see FrameAnalysis)
    std::vector<std::int32_t> centres;  // the counted centres, ascending
    std::vector<ImpactRecord> records;  // one per centre, when records are made
    std::int64_t brightPixels = 0;      // after the dark mask
    // The centres' words for the persistent-pixel watch, when the watch is on.
    std::vector<HotPixelWatch::CentreWord> centreWords;
    // How long the analysis took; -1: not known (an analyser's first frame, which also sizes
    // its arrays).
    double seconds = -1.0;
};

// How a run analyses its frames.
struct AnalyserSettings {
    int threshold = FrameAnalysis::kThreshold;
    std::vector<std::uint8_t> darkMask;  // width × height, or empty
    std::int32_t width = 0, height = 0;
    double mergeDistance = 0.0;
    bool records = false;      // an ImpactRecord per centre; otherwise the centres alone
    bool centreWords = false;  // the centres' words (HotPixelWatch::Words)
    // The faint analysis (GrowthAnalysis) in place of the exact one, which always makes records;
    // its dark level is the calibration's per pixel (width × height, 1/DarkLevel::kScale grey)
    // when there are levels, else the frame's own estimate with localLevel, else none.
    std::optional<GrowthSettings> growth;
    DarkLevel::Levels darkLevels;
    bool localLevel = false;
};

// The analysis of one thread at a time, with its work arrays.
class FrameAnalyser {
public:
    void Configure(const AnalyserSettings& settings);
    // Fills `result` (records and words only when the settings ask for them) from the frame where
    // it lies, its rows padded or not.
    void Analyse(const FrameView& frame, FrameResult& result);

private:
    FrameAnalysis m_analysis;
    ImpactRecorder m_recorder;
    GrowthAnalysis m_growth;
    bool m_useGrowth = false;
    bool m_records = false;
    bool m_centreWords = false;
    bool m_timed = false;  // a frame has sized the arrays
};

// Worker threads, each with a frame buffer of its own and an analyser. A frame goes to an idle
// worker, held (the decoder's own buffer, its rows as they lie) or else copied (packed), is
// analysed there, and its result stays
// until Release, so the frame can still be read while the result is committed. The functions run
// under the owner's guard, on any of its threads; the workers run their loop and `finished`.
class AnalysisWorkers {
public:
    // Up to `workers` threads, started as frames find all busy. `finished` runs on a worker after
    // each analysis, holding none of the workers' locks (the run commits there). Throws
    // std::bad_alloc or std::system_error when not even the first worker can be had.
    AnalysisWorkers(std::size_t workers, std::size_t frameBytes, const AnalyserSettings& settings,
                    std::function<void()> finished);
    ~AnalysisWorkers();  // lets the frames handed over finish, then joins the workers
    AnalysisWorkers(const AnalysisWorkers&) = delete;
    AnalysisWorkers& operator=(const AnalysisWorkers&) = delete;

    // An idle worker (a new one when all are busy and there may be more), now reserved for the
    // next Submit; -1 when all are busy or hold a result.
    int Reserve();
    // Hands the frame (of frameBytes at most, packed) to the reserved `worker` and starts its
    // analysis: the bytes themselves while `hold` keeps them, else a copy. Needs no guard: only
    // the thread that reserved the worker touches it until then.
    void Submit(int worker, const FrameView& frame, FrameHold hold);
    // The worker's result, waiting for it with `wait`; null while it is still analysing.
    const FrameResult* Result(int worker, bool wait);
    // The worker's frame, valid until Release; null when it had none to analyse.
    const FrameView* Frame(int worker) const;
    // Its result is committed: the worker is idle again, and lets go of a held frame.
    void Release(int worker);

private:
    enum class State { Idle, Reserved, Busy, Done };
    struct Worker {
        std::mutex mutex;
        std::condition_variable changed;
        State state = State::Idle;              // guarded by mutex
        bool quit = false;                      // guarded by mutex
        std::unique_ptr<std::uint8_t[]> frame;  // the copies; pages touched by the first one
        FrameHold held;
        std::optional<FrameView> view;  // the held frame or the copy
        FrameAnalyser analyser;
        FrameResult result;
        std::thread thread;
    };
    void Loop(Worker& worker);  // worker thread
    void AddWorker();           // under the owner's guard; throws when it can't be had
    void Stop();

    const std::size_t m_frameBytes;
    const std::function<void()> m_finished;
    const AnalyserSettings m_settings;
    std::size_t m_most;  // workers at most
    std::vector<std::unique_ptr<Worker>> m_workers;
};
