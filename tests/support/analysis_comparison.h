// Runs the program's analysis and publication side by side with the literal analysis over a
// sequence of frames of one size and reports the first difference. Tests and the fuzzer use it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measure/frame_analysis.h"
#include "tests/support/literal_analysis.h"

class AnalysisComparison {
public:
    // `analysis` is the program's work area; it may have served other sizes before.
    AnalysisComparison(FrameAnalysis& analysis, int width, int height);

    // One frame of width × height pixels (at least that many bytes). Returns "" when both sides
    // agree on the frame's centres, both maps and the count, else a description of the first
    // difference.
    std::string Frame(const std::vector<std::uint8_t>& bytes);

private:
    FrameAnalysis& m_analysis;
    LiteralMeasurement m_literal;
    std::vector<std::int32_t> m_totalMap;
    std::vector<std::int32_t> m_frameMap;
    std::int32_t m_count = 0;
    std::vector<std::int32_t> m_newCentres;
    std::vector<std::int32_t> m_shownCentres;
    int m_frames = 0;
};
