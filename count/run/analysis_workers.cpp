#include "count/run/analysis_workers.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

#include <pthread.h>

namespace {

// A frame's copy for another core: stores that bypass the cache need not first take the lines
// of the buffer from the core that read it last, and do not push the frames still to come out
// of the cache.
void CopyPastTheCache(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
#if defined(__x86_64__)
    std::size_t i = 0;
    // Up to a 16-byte boundary of the destination, then 64 bytes a step.
    const std::size_t head =
        std::min(length, (16 - reinterpret_cast<std::uintptr_t>(to) % 16) % 16);
    std::memcpy(to, from, head);
    for (i = head; i + 64 <= length; i += 64) {
        const auto* s = reinterpret_cast<const __m128i*>(from + i);
        auto* d = reinterpret_cast<__m128i*>(to + i);
        const __m128i a = _mm_loadu_si128(s), b = _mm_loadu_si128(s + 1);
        const __m128i c = _mm_loadu_si128(s + 2), e = _mm_loadu_si128(s + 3);
        _mm_stream_si128(d, a);
        _mm_stream_si128(d + 1, b);
        _mm_stream_si128(d + 2, c);
        _mm_stream_si128(d + 3, e);
    }
    _mm_sfence();  // the stores are seen before the worker is told
    std::memcpy(to + i, from + i, length - i);
#else
    std::memcpy(to, from, length);
#endif
}

}  // namespace

void FrameAnalyser::Configure(const AnalyserSettings& settings) {
    m_analysis.SetThreshold(settings.threshold);
    m_analysis.SetDarkMask(settings.darkMask, settings.width, settings.height);
    m_recorder.SetMergeDistance(settings.mergeDistance);
    m_useGrowth = settings.growth.has_value();
    if (m_useGrowth) {
        m_growth.Configure(*settings.growth);
        m_growth.SetDarkMask(settings.darkMask, settings.width, settings.height);
        if (settings.darkLevels)
            m_growth.Level().SetPerPixel(settings.darkLevels, settings.width, settings.height);
        else if (settings.localLevel)
            m_growth.Level().SetLocal();
        else
            m_growth.Level().SetNone();
    }
    m_records = settings.records;
    m_centreWords = settings.centreWords;
}

void FrameAnalyser::Analyse(const FrameView& frame, FrameResult& result) {
    const auto start = std::chrono::steady_clock::now();
    const std::int32_t width = frame.Width();
    result.records.clear();
    if (m_useGrowth) {
        result.analysed = m_growth.Analyse(frame, result.records);
        result.centres.clear();
        // An artefact is recorded, but no impact: it has no centre to count.
        for (const ImpactRecord& r : result.records)
            if (r.shape != ImpactShape::Artefact) result.centres.push_back(r.y * width + r.x);
    } else if (m_records) {
        result.analysed = m_recorder.Analyse(m_analysis, frame, result.records);
        result.centres.clear();
        for (const ImpactRecord& r : result.records) result.centres.push_back(r.y * width + r.x);
    } else {
        result.analysed = m_analysis.Analyse(frame, result.centres);
    }
    result.brightPixels = m_useGrowth ? m_growth.BrightPixels() : m_analysis.BrightPixels();
    result.centreWords.clear();
    if (m_centreWords && result.analysed) HotPixelWatch::Words(result.centres, result.centreWords);
    result.seconds =
        m_timed ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                : -1.0;
    m_timed = true;
}

AnalysisWorkers::AnalysisWorkers(std::size_t workers, std::size_t frameBytes,
                                 const AnalyserSettings& settings, std::function<void()> finished)
    : m_frameBytes(frameBytes),
      m_finished(std::move(finished)),
      m_settings(settings),
      m_most(std::max<std::size_t>(1, workers)) {
    m_workers.reserve(m_most);  // never moved: Submit reads the list without the guard
    try {
        AddWorker();
    } catch (...) {
        Stop();
        throw;
    }
}

void AnalysisWorkers::AddWorker() {
    auto worker = std::make_unique<Worker>();
    worker->frame.reset(new std::uint8_t[m_frameBytes]);
    worker->analyser.Configure(m_settings);
    Worker& w = *worker;
    w.thread = std::thread(&AnalysisWorkers::Loop, this, std::ref(w));
    m_workers.push_back(std::move(worker));
}

AnalysisWorkers::~AnalysisWorkers() { Stop(); }

void AnalysisWorkers::Stop() {
    for (const auto& w : m_workers) {
        {
            std::lock_guard lock(w->mutex);
            w->quit = true;
        }
        w->changed.notify_all();
    }
    for (const auto& w : m_workers)
        if (w->thread.joinable()) w->thread.join();
    m_workers.clear();
}

void AnalysisWorkers::Loop(Worker& w) {
    // A thread takes its creator's name, here the streaming thread's: per-thread listings
    // (top -H, perf) would lump the workers with it.
    pthread_setname_np(pthread_self(), "quorvel-analyse");
    std::unique_lock lock(w.mutex);
    for (;;) {
        w.changed.wait(lock, [&] { return w.state == State::Busy || w.quit; });
        if (w.state != State::Busy) return;  // quit, with nothing handed over
        lock.unlock();
        if (w.view)
            w.analyser.Analyse(*w.view, w.result);
        else
            w.result = FrameResult{};  // not analysed
        lock.lock();
        w.state = State::Done;
        w.changed.notify_all();
        lock.unlock();
        if (m_finished) m_finished();
        lock.lock();
    }
}

int AnalysisWorkers::Reserve() {
    for (std::size_t i = 0; i < m_workers.size(); ++i) {
        std::lock_guard lock(m_workers[i]->mutex);
        if (m_workers[i]->state == State::Idle) {
            m_workers[i]->state = State::Reserved;
            return static_cast<int>(i);
        }
    }
    // Another worker only when all are busy: a run whose frames the first keeps up with starts
    // no more threads than that.
    if (m_workers.size() >= m_most) return -1;
    try {
        AddWorker();
    } catch (const std::exception&) {
        m_most = m_workers.size();  // as many as could be had
        return -1;
    }
    Worker& w = *m_workers.back();
    std::lock_guard lock(w.mutex);
    w.state = State::Reserved;
    return static_cast<int>(m_workers.size() - 1);
}

void AnalysisWorkers::Submit(int worker, const FrameView& frame, FrameHold hold) {
    Worker& w = *m_workers[static_cast<std::size_t>(worker)];
    // The worker reads its frame only once it is busy, which the mutex orders after the copy;
    // the reservation, made under the mutex, orders the copy after the last analysis.
    const std::size_t rowBytes =
        std::size_t(frame.Width()) * FrameView::BytesPerPixel(frame.Format());
    const std::size_t rows =
        std::min<std::size_t>(std::size_t(frame.Height()), m_frameBytes / rowBytes);
    if (hold) {
        w.held = std::move(hold);
        w.view = frame;
    } else {
        std::uint8_t* to = w.frame.get();
        if (frame.IsPacked())
            CopyPastTheCache(to, frame.Data(), rows * rowBytes);
        else
            for (std::size_t y = 0; y < rows; ++y)
                CopyPastTheCache(to + y * rowBytes, frame.Row(static_cast<std::int32_t>(y)),
                                 rowBytes);
        w.view = FrameView::Packed(to, rows * rowBytes, frame.Width(),
                                   static_cast<std::int32_t>(rows), frame.Format());
    }
    {
        std::lock_guard lock(w.mutex);
        w.state = State::Busy;
    }
    w.changed.notify_all();
}

const FrameResult* AnalysisWorkers::Result(int worker, bool wait) {
    Worker& w = *m_workers[static_cast<std::size_t>(worker)];
    std::unique_lock lock(w.mutex);
    if (wait) w.changed.wait(lock, [&] { return w.state == State::Done; });
    return w.state == State::Done ? &w.result : nullptr;
}

const FrameView* AnalysisWorkers::Frame(int worker) const {
    const Worker& w = *m_workers[static_cast<std::size_t>(worker)];
    return w.view ? &*w.view : nullptr;
}

void AnalysisWorkers::Release(int worker) {
    Worker& w = *m_workers[static_cast<std::size_t>(worker)];
    FrameHold held;  // let go outside the lock
    std::lock_guard lock(w.mutex);
    held = std::move(w.held);
    w.view.reset();
    w.state = State::Idle;
}
