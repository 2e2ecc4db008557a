// Saving the results of the running or the last measurement in the headless counter's formats,
// through the counter's own writers. User-interface thread.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "count/files/atomic_file.h"
#include "count/files/output_checks.h"
#include "count/files/png_writer.h"
#include "count/files/summary_json.h"
#include "measure/frame_analysis.h"
#include "measure/program_dark_mask.h"
#include "measure/program_faint_analysis.h"
#include "session/measurement_session.h"
#include "session/saved_paths.h"

bool MeasurementSession::SaveResults(const std::string& summaryPath, std::string& error) {
    if (!HasResults()) {
        error = "nothing has been measured yet";
        return false;
    }
    Summary summary;
    summary.sourceKind = "device";
    summary.source = m_sourceName;
    summary.width = m_width;
    summary.height = m_height;
    summary.frameRate = m_frameRate;
    summary.end = m_running ? "running" : m_endReason;
    // The settings under which the counter analyses frames as the program does, so that the
    // summary serves as a background for such a run, and for no other.
    const ProgramDarkMask& dark = GetProgramDarkMask();
    const bool masked = dark.AppliesTo(m_width, m_height);
    // The program counts every frame: no light leak is set aside.
    const std::optional<GrowthSettings>& faint = GetProgramFaintAnalysis().settings;
    summary.settings = MakeAnalysisSettings(
        faint ? faint->threshold : FrameAnalysis::kThreshold,
        faint ? faint->joining.mergeDistance : 0.0, 1.0,
        masked ? std::optional(CalibrationStamp{dark.createdUtc, dark.maskedPixels})
               : std::nullopt);
    if (faint)
        AddFaintAnalysisSettings(
            {faint->grow, faint->connectivity, GetProgramFaintAnalysis().darkLevel,
             faint->joining.alongDistance},
            summary.settings);
    if (masked)
        summary.calibration =
            Summary::Calibration{dark.path, dark.source, dark.createdUtc, dark.maskedPixels};
    summary.program = "quorvel";
    summary.version = QUORVEL_VERSION;
    CountMap map;
    map.width = m_width;
    map.height = m_height;
    {
        // A run goes on while it is saved: one consistent set of its results.
        auto lock = LockResults();
        summary.frames = m_framesAnalysed;
        summary.framesRejected = m_framesRejected;
        summary.impacts = m_impactCount;
        summary.liveTime = m_elapsedSeconds;
        const std::size_t n =
            static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
        map.counts.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t count = m_totalMap[i];
            map.saturated = map.saturated || count > CountMap::kMost;
            map.counts[i] =
                static_cast<std::uint16_t>(std::min<std::int32_t>(count, CountMap::kMost));
        }
    }
    if (m_clockAtZero && summary.frames > 0)
        summary.start = UtcTime(
            std::chrono::microseconds(static_cast<std::int64_t>(*m_clockAtZero * 1e6 + 0.5)));

    const SavedPaths paths = SavedPathsFor(summaryPath);
    // A measurement that never learnt its frame size has no map to draw.
    const bool maps = map.width > 0 && map.height > 0;
    // Every file of the set is checked before any is written, so that a map that can't be
    // written leaves the earlier summary of the same name as it was, not a new one beside it.
    if (!CheckOutputPaths({{"the summary", paths.summary},
                           {"the map", maps ? paths.map : ""},
                           {"the count map", maps ? paths.countMap : ""}},
                          {}, error))
        return false;
    if (!WriteFileAtomically(paths.summary, SummaryJson(summary), error)) return false;
    const bool written =
        !maps || (WriteFileAtomically(
                      paths.map,
                      [&](std::FILE* file) {
                          return WriteGreyPng(file, map.width, map.height, HitImage(map));
                      },
                      error) &&
                  WriteFileAtomically(
                      paths.countMap,
                      [&](std::FILE* file) {
                          return WriteGreyPng(file, map.width, map.height, CountImage(map));
                      },
                      error));
    // A running measurement goes on adding to what was saved.
    if (written && !m_running) m_resultsSaved = true;
    return written;
}
