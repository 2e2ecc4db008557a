/*
 * Runs each frame through both the analysis under test and the reference m_literal, then describes
 * the first difference in maps or count as text. Totals carry over between calls, so frames must
 * come in sequence.
 */
#include "tests/support/analysis_comparison.h"

#include <sstream>

#include "measure/frame_publication.h"

AnalysisComparison::AnalysisComparison(FrameAnalysis& analysis, int width, int height)
    : m_analysis(analysis),
      m_literal(width, height),
      m_totalMap(m_literal.totalMap.size()),
      m_frameMap(m_literal.frameMap.size()) {}

std::string AnalysisComparison::Frame(const std::vector<std::uint8_t>& bytes) {
    const int w = m_literal.width;
    const int h = m_literal.height;
    std::ostringstream where;
    where << w << "x" << h << " frame " << m_frames++ << ": ";

    // A dropped frame returns before the maps, the count or m_literal change, though its number is
    // used up.
    if (!m_analysis.Analyse(bytes.data(), bytes.size(), w, h, m_newCentres))
        return where.str() + "dropped";
    PublishCentres(m_shownCentres, m_newCentres, m_totalMap.data(), m_frameMap.data(), m_count);
    // Only after publication, which needs the previous frame's centres beside the new ones.
    m_shownCentres.swap(m_newCentres);
    // m_frames is already incremented: the frame reported as 0 arrives here as 1.
    m_literal.BufferCB(m_frames, bytes.data(), static_cast<long>(bytes.size()));

    for (std::size_t i = 0; i < m_frameMap.size(); ++i)
        if (m_frameMap[i] != m_literal.frameMap[i] || m_totalMap[i] != m_literal.totalMap[i]) {
            where << "pixel (" << i % w << ", " << i / w << "): frame map " << m_frameMap[i]
                  << " vs " << m_literal.frameMap[i] << ", total map " << m_totalMap[i] << " vs "
                  << m_literal.totalMap[i];
            return where.str();
        }
    if (m_count != m_literal.impactCount) {
        where << "count " << m_count << " vs " << m_literal.impactCount;
        return where.str();
    }
    // Empty means both sides agree.
    return "";
}
