// The measurement's state: construction, the callback surface, the readout, the maps and the
// results kept across a start.
#include "measure/measurement_results.h"

#include <limits>
#include <new>
#include <utility>

#include "measure/program_dark_mask.h"
#include "measure/program_faint_analysis.h"

// Both analyses get the same dark mask, since AnalyseFrame uses one or the other. A dark level
// other than the two named here leaves the level as Configure set it up.
MeasurementResults::MeasurementResults() {
    // quorvel --dark: applied to the frames of the calibration's size.
    const ProgramDarkMask& dark = GetProgramDarkMask();
    if (!dark.pixels.empty()) m_analysis.SetDarkMask(dark.pixels, dark.width, dark.height);
    // quorvel --faint
    const ProgramFaintAnalysis& faint = GetProgramFaintAnalysis();
    if (faint.settings) {
        m_faint = true;
        m_growth.Configure(*faint.settings);
        if (!dark.pixels.empty()) m_growth.SetDarkMask(dark.pixels, dark.width, dark.height);
        if (faint.darkLevel == "calibrated")
            m_growth.Level().SetPerPixel(faint.levels, faint.width, faint.height);
        else if (faint.darkLevel == "local")
            m_growth.Level().SetLocal();
    }
}

// Both branches leave their result in m_newCentres, so publication need not know which analysis
// ran. False makes the caller count the frame as rejected and publish nothing.
bool MeasurementResults::AnalyseFrame(const FrameView& frame) {
    if (!m_faint) return m_analysis.Analyse(frame, m_newCentres);
    m_newCentres.clear();
    if (!m_growth.Analyse(frame, m_records)) return false;
    // A centre becomes its map index: x = 5, y = 2 in a frame 640 wide gives 1285.
    for (const ImpactRecord& r : m_records) m_newCentres.push_back(r.y * m_width + r.x);
    return true;
}

MeasurementResults::~MeasurementResults() {
    delete[] m_totalMap;
    delete[] m_frameMap;
}

HRESULT MeasurementResults::QueryInterface(REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ISampleGrabberCB)) {
        *ppvObject = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *ppvObject = nullptr;
    return E_NOINTERFACE;
}

// The counts are constants and Release deletes nothing, so references do not keep this object
// alive: its owner must let it outlive whoever holds the callback.
ULONG MeasurementResults::AddRef() { return 1; }

ULONG MeasurementResults::Release() { return 2; }

HRESULT MeasurementResults::SampleCB(double, IMediaSample*) { return E_NOTIMPL; }

Readout MeasurementResults::MakeReadout() const {
    return FormatReadout(m_impactCount, m_elapsedSeconds);
}

bool MeasurementResults::IsAutoStopDue() const {
    return AutoStopDue(m_running, m_durationSeconds, m_elapsedSeconds);
}

// The guard is held for as long as the returned object lives. A thread that already holds it must
// not call this again, as a std::mutex cannot be locked twice by one thread.
std::unique_lock<std::mutex> MeasurementResults::LockResults() const {
    return std::unique_lock<std::mutex>(m_resultsGuard);
}

// Null maps make both frame entry points return early, so no frame is analysed until new maps
// exist. The shown centres go too, because they index the maps being freed.
void MeasurementResults::ReleaseMaps() {
    delete[] m_totalMap;
    delete[] m_frameMap;
    m_totalMap = nullptr;
    m_frameMap = nullptr;
    m_shownCentres.clear();
    // The backlog of the last run may have grown large; a new run starts from none.
    std::vector<std::int32_t>().swap(m_displayAdded);
    m_displayFrame.clear();
    std::vector<ImpactPixel>().swap(m_displayPixels);
    m_displayFrameNew = false;
    m_displayOverflow = false;
    MapsReleased();
}

// The old maps are freed first, so the two sets never need memory at once. On failure both
// pointers are null; a size of zero succeeds with empty arrays.
bool MeasurementResults::ReplaceMaps() {
    ReleaseMaps();

    // A frame's bytes must fit the callback's 32-bit length, so larger sizes can never be analysed.
    constexpr std::int64_t kMaxPixels = std::numeric_limits<LONG>::max() / 3;
    const std::int64_t pixels =
        (m_width > 0 && m_height > 0) ? std::int64_t{m_width} * std::int64_t{m_height} : 0;
    // The limit is 2147483647 / 3 = 715827882 pixels: 20000 × 20000 passes, 30000 × 30000 does
    // not. The product is taken in 64 bits so that it cannot overflow before this test.
    if (pixels > kMaxPixels) return false;

    const auto count = static_cast<std::size_t>(pixels);
    m_totalMap = new (std::nothrow) std::int32_t[count]();
    m_frameMap = new (std::nothrow) std::int32_t[count]();
    // One allocation may have succeeded alone; deleting the null one does nothing, so both can be
    // freed alike.
    if (m_totalMap == nullptr || m_frameMap == nullptr) {
        delete[] m_totalMap;
        delete[] m_frameMap;
        m_totalMap = nullptr;
        m_frameMap = nullptr;
        return false;
    }
    return true;
}

// Ownership of the maps moves into the kept results and the members become null, so the
// ReleaseMaps of the next start cannot free them. Results kept before are destroyed by emplace.
void MeasurementResults::KeepEarlierResults() {
    EarlierResults& kept = m_earlier.emplace();
    kept.totalMap.reset(std::exchange(m_totalMap, nullptr));
    kept.frameMap.reset(std::exchange(m_frameMap, nullptr));
    kept.width = m_width;
    kept.height = m_height;
    kept.impactCount = m_impactCount;
    kept.elapsedSeconds = m_elapsedSeconds;
    kept.framesAnalysed = m_framesAnalysed;
    kept.framesRejected = m_framesRejected;
    kept.clockAtZero = m_clockAtZero;
    kept.endReason = m_endReason;
    kept.sourceName = m_sourceName;
    kept.frameRate = m_frameRate;
    kept.saved = std::exchange(m_resultsSaved, false);
}

// Without kept results this changes nothing; otherwise they are used up, and a second call has no
// effect.
void MeasurementResults::RestoreEarlierResults() {
    if (!m_earlier) return;
    EarlierResults kept = std::move(*m_earlier);
    m_earlier.reset();
    // Must come before the kept maps are taken over, or it would free those instead of the current
    // run's.
    ReleaseMaps();
    auto lock = LockResults();
    m_totalMap = kept.totalMap.release();
    m_frameMap = kept.frameMap.release();
    m_width = kept.width;
    m_height = kept.height;
    m_impactCount = kept.impactCount;
    m_elapsedSeconds = kept.elapsedSeconds;
    m_framesAnalysed = kept.framesAnalysed;
    m_framesRejected = kept.framesRejected;
    m_clockAtZero = kept.clockAtZero;
    m_endReason = std::move(kept.endReason);
    m_sourceName = std::move(kept.sourceName);
    m_frameRate = kept.frameRate;
    m_resultsSaved = kept.saved;
}

void MeasurementResults::DropEarlierResults() { m_earlier.reset(); }
