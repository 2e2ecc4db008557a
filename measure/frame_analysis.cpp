#include "measure/frame_analysis.h"

#include <algorithm>
#include <limits>

#include "measure/bright_threshold.h"
#include "measure/frame_analysis_work.h"
#include "measure/grey_weights.h"

int FrameAnalysis::Grey(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<int>(grey_weights::WeightedSum(red, green, blue) >> grey_weights::kShift);
}

// The public surface hands everything to the work area.
FrameAnalysis::FrameAnalysis() : m_work(std::make_unique<Work>()) {}
FrameAnalysis::~FrameAnalysis() = default;

bool FrameAnalysis::Analyse(const std::uint8_t* frame, std::size_t length, std::int32_t width,
                            std::int32_t height, std::vector<std::int32_t>& centres) {
    NoRegionRecords none;
    return m_work->AnalysePacked(frame, length, width, height, centres, none);
}

bool FrameAnalysis::Analyse(const FrameView& frame, std::vector<std::int32_t>& centres) {
    NoRegionRecords none;
    return m_work->Analyse(frame, centres, none);
}

std::int64_t FrameAnalysis::BrightPixels() const { return m_work->m_brightPixels; }
void FrameAnalysis::SetThreshold(int threshold) { m_work->SetThreshold(threshold); }
void FrameAnalysis::SetDarkMask(std::vector<std::uint8_t> mask, std::int32_t width,
                                std::int32_t height) {
    m_work->SetDarkMask(std::move(mask), width, height);
}

bool FrameAnalysis::Work::Prepare(const FrameView& frame) {
    const std::size_t w = static_cast<std::size_t>(frame.Width());
    const std::size_t h = static_cast<std::size_t>(frame.Height());
    const std::size_t pixels = w * h;
    if (frame.Format() != PixelFormat::Bgr24) return false;
    // Centres are 32-bit signed indices.
    if (pixels > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
    try {
        Resize(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void FrameAnalysis::Work::Resize(std::uint32_t width, std::uint32_t height) {
    BrightBitmap& b = m_bitmap;
    if (width == b.width && height == b.height) return;
    b = BrightBitmap{};  // stays unsized if an allocation fails
    const std::uint32_t rowWords = width / 64 + 1;
    b.words.assign((std::size_t{height} + 1) * rowWords, 0);
    b.first.assign(height, 0);
    b.end.assign(height, 0);
    b.rowWords = rowWords;
    b.width = width;
    b.height = height;
    BuildMaskWords();
}

void FrameAnalysis::Work::SetThreshold(int threshold) {
    m_threshold = std::clamp(threshold, 0, 255);
}

void FrameAnalysis::Work::SetDarkMask(std::vector<std::uint8_t> mask, std::int32_t width,
                                      std::int32_t height) {
    const bool usable =
        width > 0 && height > 0 && mask.size() == std::size_t(width) * std::size_t(height);
    m_mask = usable ? std::move(mask) : std::vector<std::uint8_t>{};
    m_maskWidth = usable ? static_cast<std::uint32_t>(width) : 0;
    m_maskHeight = usable ? static_cast<std::uint32_t>(height) : 0;
    BuildMaskWords();
}

void FrameAnalysis::Work::BuildMaskWords() {
    const BrightBitmap& b = m_bitmap;
    m_maskWords.clear();
    m_maskRows.clear();
    m_bridges.clear();
    if (m_mask.empty() || m_maskWidth != b.width || m_maskHeight != b.height) return;
    m_maskWords.assign(std::size_t{b.height} * b.rowWords, 0);
    m_bridges.assign(m_maskWords.size(), 0);
    for (std::uint32_t y = 0; y < b.height; ++y) {
        const std::uint8_t* row = m_mask.data() + std::size_t{y} * b.width;
        std::uint64_t* words = m_maskWords.data() + std::size_t{y} * b.rowWords;
        for (std::uint32_t x = 0; x < b.width; ++x)
            if (row[x] != 0) words[x >> 6] |= std::uint64_t{1} << (x & 63);
        if (std::any_of(row, row + b.width, [](std::uint8_t m) { return m != 0; }))
            m_maskRows.push_back(y);
    }
}

// A masked pixel between two bright ones, above and below or left and right, is taken as
// bright: it lies inside the impact across it. Otherwise a masked row or column would cut every
// impact that crosses it in two, each half counted; a masked pixel at an impact's edge, or a
// faulty one amid dark pixels, stays dark.
void FrameAnalysis::Work::BridgeMask() {
    BrightBitmap& b = m_bitmap;
    // First every bridge from the pixels bright by themselves, then the bridges set: a bridged
    // pixel bridges nothing further.
    for (const std::uint32_t y : m_maskRows) {
        const std::uint64_t* mask = m_maskWords.data() + std::size_t{y} * b.rowWords;
        std::uint64_t* bridge = m_bridges.data() + std::size_t{y} * b.rowWords;
        const std::uint64_t* row = b.Row(y);
        const bool between = y > 0 && y + 1 < b.height;
        std::uint32_t first = b.first[y], end = b.end[y];
        if (between) {
            const std::uint32_t both = std::max(b.first[y - 1], b.first[y + 1]);
            const std::uint32_t bothEnd = std::min(b.end[y - 1], b.end[y + 1]);
            if (both < bothEnd) {
                first = first < end ? std::min(first, both) : both;
                end = std::max(end, bothEnd);
            }
        }
        const std::uint64_t* up = between ? b.Row(y - 1) : nullptr;
        const std::uint64_t* down = between ? b.Row(y + 1) : nullptr;
        for (std::uint32_t k = first; k < end; ++k) {
            const std::uint64_t previous = k > 0 ? row[k - 1] : 0;
            const std::uint64_t left = (row[k] << 1) | (previous >> 63);
            const std::uint64_t next = k + 1 < b.rowWords ? row[k + 1] : 0;
            const std::uint64_t right = (row[k] >> 1) | (next << 63);
            std::uint64_t bits = left & right;
            if (between) bits |= up[k] & down[k];
            bridge[k] = bits & mask[k] & ~row[k];
        }
        m_bridgeSpans.push_back({first, end});
    }
    for (std::size_t i = 0; i < m_maskRows.size(); ++i) {
        const std::uint32_t y = m_maskRows[i];
        std::uint64_t* bridge = m_bridges.data() + std::size_t{y} * b.rowWords;
        std::uint64_t* row = b.Row(y);
        const auto [first, end] = m_bridgeSpans[i];
        std::int64_t added = 0;
        for (std::uint32_t k = first; k < end; ++k) {
            row[k] |= bridge[k];
            added += __builtin_popcountll(bridge[k]);
            bridge[k] = 0;
        }
        if (added == 0) continue;
        b.first[y] = first;
        b.end[y] = end;
        m_brightPixels += added;
    }
    m_bridgeSpans.clear();
}

// Bits for the bright pixels, row by row, the words of each row that hold any, and their number.
void FrameAnalysis::Work::Threshold(const FrameView& frame) {
    BrightBitmap& b = m_bitmap;
    for (std::uint32_t y = 0; y < b.height; ++y) {
        const WordSpan span =
            ThresholdRow(frame.Row(static_cast<std::int32_t>(y)), b.width, m_threshold, b.Row(y));
        if (!m_maskWords.empty()) {
            // The span may now hold words without a bit: the scan passes them by.
            const std::uint64_t* mask = m_maskWords.data() + std::size_t{y} * b.rowWords;
            std::uint64_t* row = b.Row(y);
            for (std::uint32_t k = span.first; k < span.end; ++k) row[k] &= ~mask[k];
        }
        b.first[y] = span.first;
        b.end[y] = span.end;
        if (span.end > span.first)
            m_brightPixels += CountBits(b.Row(y) + span.first, span.end - span.first);
    }
    if (!m_maskRows.empty()) BridgeMask();
}

// The marks the scan passed are the only set bits left. Several regions can mark one pixel and a
// later fill can take in an earlier mark: each surviving mark counts once, and is cleared.
void FrameAnalysis::Work::Collect(std::vector<std::int32_t>& centres) {
    // Marks come in scan order except for a centre left of its seed behind a later mark.
    if (!std::is_sorted(m_behind.begin(), m_behind.end()))
        std::sort(m_behind.begin(), m_behind.end());
    for (std::uint64_t mark : m_behind) {
        const std::uint32_t x = static_cast<std::uint32_t>(mark);
        const std::uint32_t y = static_cast<std::uint32_t>(mark >> 32);
        std::uint64_t& word = m_bitmap.Row(y)[x >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (x & 63);
        if ((word & bit) == 0) continue;
        word &= ~bit;
        centres.push_back(static_cast<std::int32_t>(std::size_t{y} * m_bitmap.width + x));
    }
}

// Cut off mid-frame: start the next frame from clean work arrays.
void FrameAnalysis::Work::Abandon(std::vector<std::int32_t>& centres) {
    centres.clear();
    m_brightPixels = 0;
    std::fill(m_bitmap.words.begin(), m_bitmap.words.end(), 0);
}
