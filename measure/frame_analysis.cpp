#include "measure/frame_analysis.h"

#include <algorithm>
#include <new>

namespace {

// The single-precision weights 0.299f, 0.587f and 0.114f are exact multiples of 2^-27, so the
// grey value R·0.299f + G·0.587f + B·0.114f, evaluated exactly and truncated, is this integer
// quotient. The three integers add up to 2^27 + 1, so white stays 255.
constexpr std::uint64_t kRedWeight = 40131100;
constexpr std::uint64_t kGreenWeight = 78785808;
constexpr std::uint64_t kBlueWeight = 15300821;
constexpr int kWeightShift = 27;

constexpr std::uint64_t WeightedSum(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return kRedWeight * red + kGreenWeight * green + kBlueWeight * blue;
}

// grey > 200  ⇔  sum ≥ 201 · 2^27
constexpr std::uint64_t kBrightSum = std::uint64_t{FrameAnalysis::kThreshold + 1} << kWeightShift;

constexpr std::uint8_t kCentreMark = 255;

}  // namespace

int FrameAnalysis::Grey(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<int>(WeightedSum(red, green, blue) >> kWeightShift);
}

bool FrameAnalysis::Analyse(const std::uint8_t* frame, std::size_t length, std::int32_t width,
                            std::int32_t height, std::vector<std::int32_t>& centres) {
    centres.clear();
    if (width <= 0 || height <= 0) return true;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t pixels = w * static_cast<std::size_t>(height);
    if (frame == nullptr || length / 3 < pixels) return false;

    try {
        if (m_bright.size() != pixels) m_bright.assign(pixels, 0);

        // Threshold. No colour with all three channels ≤ 200 is bright, so only pixels with a
        // channel above 200 need the weighted sum.
        for (std::size_t k = 0; k < pixels; ++k) {
            const std::uint8_t* p = frame + 3 * k;
            if (std::max({p[0], p[1], p[2]}) > kThreshold &&
                WeightedSum(p[2], p[1], p[0]) >= kBrightSum)
                m_bright[k] = 1;
        }

        // Scan in index order. A centre mark placed ahead of the scan is met later like any
        // bright pixel.
        m_marks.clear();
        for (std::size_t i = 0; i < pixels; ++i)
            if (m_bright[i] != 0) Fill(i, w, pixels);

        // Only centre marks remain non-zero. Several regions can mark one pixel, and a later fill
        // can take in an earlier mark: count each surviving mark once, and leave all zero.
        for (std::size_t mark : m_marks) {
            if (m_bright[mark] != 0) {
                m_bright[mark] = 0;
                centres.push_back(static_cast<std::int32_t>(mark));
            }
        }
        std::sort(centres.begin(), centres.end());
        return true;
    } catch (const std::bad_alloc&) {
        centres.clear();
        std::fill(m_bright.begin(), m_bright.end(), 0);
        return false;
    }
}

// Fills the region seeded at `seed`: pixels are cleared when popped, so one index can be pushed
// several times; the fill steps right, left and to the next row, never to the previous row. The
// marks are the last pushes in each direction, not the extremes of the region.
void FrameAnalysis::Fill(std::size_t seed, std::size_t width, std::size_t pixels) {
    m_stack.clear();
    m_stack.push_back(seed);
    std::size_t right = seed;
    std::size_t left = seed;
    std::size_t row = seed;
    while (!m_stack.empty()) {
        const std::size_t v = m_stack.back();
        m_stack.pop_back();
        m_bright[v] = 0;
        if ((v + 1) % width != 0 && m_bright[v + 1] != 0) {
            right = v + 1;
            m_stack.push_back(v + 1);
        }
        if (v % width != 0 && m_bright[v - 1] != 0) {
            left = v - 1;
            m_stack.push_back(v - 1);
        }
        if (v + width < pixels && m_bright[v + width] != 0) {
            row = v + width;
            m_stack.push_back(v + width);
        }
    }
    const std::size_t cx = (left % width + right % width) / 2;
    const std::size_t cy = (seed / width + row / width) / 2;
    const std::size_t centre = cy * width + cx;
    m_bright[centre] = kCentreMark;
    m_marks.push_back(centre);
}
