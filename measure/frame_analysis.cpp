#include "measure/frame_analysis.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <new>

#include "measure/dark_pixels.h"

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

constexpr std::uint8_t kBright = 1;
constexpr std::uint8_t kCentreMark = 255;

// Pixels tested one by one after a block that may hold a bright byte.
constexpr std::size_t kCheckedRun = 32;

constexpr auto kHeapOrder = std::greater<std::uint32_t>();

}  // namespace

int FrameAnalysis::Grey(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<int>(WeightedSum(red, green, blue) >> kWeightShift);
}

bool FrameAnalysis::Analyse(const std::uint8_t* frame, std::size_t length, std::int32_t width,
                            std::int32_t height, std::vector<std::int32_t>& centres) {
    centres.clear();
    if (width <= 0 || height <= 0) return true;
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    const std::size_t pixels = w * h;
    if (frame == nullptr || length / 3 < pixels) return false;
    // Centres are 32-bit signed indices, work cells 32-bit unsigned ones.
    if (pixels > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
        (h + 1) * (w + 1) + 1 > std::numeric_limits<std::uint32_t>::max())
        return false;

    try {
        Resize(w, h);
        Threshold(frame);
        Scan();
        Collect(centres);
        return true;
    } catch (const std::bad_alloc&) {
        // Cut off mid-frame: start the next frame from clean work cells.
        centres.clear();
        std::fill(m_bright.begin(), m_bright.end(), 0);
        return false;
    }
}

// Division by the stride through a multiplication: exact for every 32-bit dividend and divisor
// (Lemire, Kaser and Kurz, "Faster remainder by direct computation", 2019). The stride is at
// least 2, so the factor fits.
std::uint32_t FrameAnalysis::Quotient(std::uint32_t n) const {
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(m_strideFactor) * n) >> 64);
}

std::uint32_t FrameAnalysis::Remainder(std::uint32_t n) const {
    const std::uint64_t fraction = m_strideFactor * n;
    return static_cast<std::uint32_t>((static_cast<unsigned __int128>(fraction) * m_stride) >> 64);
}

void FrameAnalysis::Resize(std::size_t width, std::size_t height) {
    if (width == m_width && height == m_height) return;
    m_width = 0;  // stays unsized if the allocation fails
    m_height = 0;
    m_bright.clear();
    m_bright.shrink_to_fit();
    m_stride = width + 1;
    m_strideFactor = std::numeric_limits<std::uint64_t>::max() / m_stride + 1;
    m_bright.assign((height + 1) * m_stride + 1, 0);
    if (m_stack.empty()) m_stack.resize(256);
    m_width = width;
    m_height = height;
}

// Marks the bright pixels and lists them in pixel order. Only runs after a block with a byte
// above 200 get the weighted sum, and those without branches: bright and dark pixels mix at random.
void FrameAnalysis::Threshold(const std::uint8_t* frame) {
    m_candidateCount = 0;
    std::uint8_t* const bright = m_bright.data();
    for (std::size_t y = 0; y < m_height; ++y) {
        const std::uint8_t* row = frame + 3 * y * m_width;
        const std::uint32_t rowCell = static_cast<std::uint32_t>(1 + y * m_stride);
        std::size_t x = 0;
        while (x < m_width) {
            x = SkipDarkPixels(row, x, m_width);
            const std::size_t end = std::min(x + kCheckedRun, m_width);
            if (m_candidates.size() < m_candidateCount + kCheckedRun)
                m_candidates.resize(2 * m_candidates.size() + kCheckedRun);
            std::uint32_t* out = m_candidates.data() + m_candidateCount;
            std::uint32_t* const start = out;
            for (; x < end; ++x) {
                const std::uint8_t* p = row + 3 * x;
                const std::uint32_t cell = rowCell + static_cast<std::uint32_t>(x);
                const bool isBright = WeightedSum(p[2], p[1], p[0]) >= kBrightSum;
                bright[cell] = isBright ? kBright : 0;  // the cell is 0 before, as between frames
                *out = cell;
                out += isBright;
            }
            m_candidateCount += static_cast<std::size_t>(out - start);
        }
    }
}

// Visits, in ascending order, every cell that can be non-zero when the scan reaches it: the
// bright pixels and the centre marks placed ahead of the scan. Cells between them are zero at
// that moment, so the scan over all pixels would pass them by.
void FrameAnalysis::Scan() {
    m_ahead.clear();
    m_behind.clear();
    std::uint8_t* const bright = m_bright.data();
    const std::uint32_t* candidate = m_candidates.data();
    const std::uint32_t* const candidatesEnd = candidate + m_candidateCount;
    std::uint32_t last = 0;  // cell 0 is never a pixel
    for (;;) {
        std::uint32_t cell;
        if (!m_ahead.empty() && (candidate == candidatesEnd || m_ahead.front() <= *candidate)) {
            std::pop_heap(m_ahead.begin(), m_ahead.end(), kHeapOrder);
            cell = m_ahead.back();
            m_ahead.pop_back();
        } else if (candidate != candidatesEnd) {
            cell = *candidate++;
        } else {
            break;
        }
        if (cell <= last) continue;  // met already: a mark on a listed pixel, or a second mark
        last = cell;
        if (bright[cell] == 0) continue;
        if (bright[cell + 1] == 0 && bright[cell - 1] == 0 && bright[cell + m_stride] == 0) {
            // A region of one cell (a lone pixel, or a centre mark met again): its centre is the
            // cell itself, now behind the scan.
            bright[cell] = kCentreMark;
            m_behind.push_back(cell);
            continue;
        }
        Fill(cell);
    }
}

// Fills the region seeded at `seed`: cells are cleared when popped, so one cell can be pushed
// several times; the fill steps right, left and to the next row, never to the previous row. The
// marks are the last pushes in each direction, not the extremes of the region.
void FrameAnalysis::Fill(std::uint32_t seed) {
    std::uint8_t* const bright = m_bright.data();
    const std::uint32_t stride = static_cast<std::uint32_t>(m_stride);
    std::uint32_t* stack = m_stack.data();
    std::size_t capacity = m_stack.size();
    std::size_t size = 0;
    stack[size++] = seed;
    std::uint32_t right = seed;
    std::uint32_t left = seed;
    std::uint32_t row = seed;
    while (size != 0) {
        const std::uint32_t v = stack[--size];
        bright[v] = 0;
        if (size + 3 > capacity) {  // room for three pushes
            m_stack.resize(2 * capacity);
            stack = m_stack.data();
            capacity = m_stack.size();
        }
        // Each test pushes by writing the slot and keeping it only when the cell is set: the
        // outcome is a coin toss in a noisy frame, and a branch would mispredict half the time.
        const std::uint32_t r = v + 1;
        const bool pushRight = bright[r] != 0;
        stack[size] = r;
        size += pushRight;
        right = pushRight ? r : right;
        const std::uint32_t l = v - 1;
        const bool pushLeft = bright[l] != 0;
        stack[size] = l;
        size += pushLeft;
        left = pushLeft ? l : left;
        const std::uint32_t d = v + stride;
        const bool pushDown = bright[d] != 0;
        stack[size] = d;
        size += pushDown;
        row = pushDown ? d : row;
    }
    const std::uint32_t cx = (Remainder(left - 1) + Remainder(right - 1)) / 2;
    const std::uint32_t cy = (Quotient(seed - 1) + Quotient(row - 1)) / 2;
    const std::uint32_t centre = 1 + cy * stride + cx;
    bright[centre] = kCentreMark;
    if (centre > seed) {
        m_ahead.push_back(centre);
        std::push_heap(m_ahead.begin(), m_ahead.end(), kHeapOrder);
    } else {
        m_behind.push_back(centre);
    }
}

// The marks the scan passed are the only non-zero cells left. Several regions can mark one cell
// and a later fill can take in an earlier mark: each surviving cell counts once, and is cleared.
void FrameAnalysis::Collect(std::vector<std::int32_t>& centres) {
    std::uint8_t* const bright = m_bright.data();
    for (std::uint32_t cell : m_behind) {
        if (bright[cell] == 0) continue;
        bright[cell] = 0;
        const std::size_t y = Quotient(cell - 1);
        const std::size_t x = Remainder(cell - 1);
        centres.push_back(static_cast<std::int32_t>(y * m_width + x));
    }
    // Marks come in scan order except for a centre left of its seed behind a later mark.
    if (!std::is_sorted(centres.begin(), centres.end())) std::sort(centres.begin(), centres.end());
}
