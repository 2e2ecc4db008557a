/*
 * Counts bright pixels from the runs the analysis reports to this object as its visitor. Runs add
 * their full length; a centre on an unset pixel is kept as a bit, and a later run that covers it
 * takes it off the count again.
 */
#include "measure/bright_pixels.h"

bool BrightPixelCounter::Analyse(FrameAnalysis& analysis, const std::uint8_t* frame,
                                 std::size_t length, std::int32_t width, std::int32_t height,
                                 std::vector<std::int32_t>& centres) {
    // Negative sizes become 0 here; cast directly they would turn into huge unsigned ones.
    BeginFrame(width > 0 ? static_cast<std::uint32_t>(width) : 0,
               height > 0 ? static_cast<std::uint32_t>(height) : 0);
    if (analysis.Analyse(frame, length, width, height, centres, *this)) return true;
    m_brightPixels = 0;
    return false;
}

void BrightPixelCounter::BeginFrame(std::uint32_t width, std::uint32_t height) {
    m_brightPixels = 0;
    m_liveHoles = 0;
    if (width != m_width || height != m_height) {
        m_width = width;
        m_height = height;
        m_rowWords = width / 64 + 1;
        m_holeBits.assign(std::size_t{height} * m_rowWords, 0);
    } else {
        // At an unchanged size only the words listed in m_holes can be non-zero, so clearing those
        // is enough; the list must not be emptied before.
        for (std::uint32_t word : m_holes) m_holeBits[word] = 0;
    }
    m_holes.clear();
}

void BrightPixelCounter::AddHole(std::uint32_t x, std::uint32_t y) {
    const std::uint32_t word = y * m_rowWords + (x >> 6);
    m_holes.push_back(word);
    m_holeBits[word] |= std::uint64_t{1} << (x & 63);
    ++m_liveHoles;
}

void BrightPixelCounter::TakeHoles(std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
    std::uint64_t* const row = m_holeBits.data() + std::size_t{y} * m_rowWords;
    for (std::uint32_t k = x0 >> 6; k <= x1 >> 6; ++k) {
        std::uint64_t in = row[k];
        // The two masks keep columns x0 to x1: for 70 to 75 both apply to word 1 and leave bits 6
        // to 11.
        if (k == x0 >> 6) in &= ~std::uint64_t{0} << (x0 & 63);
        if (k == x1 >> 6) in &= ~std::uint64_t{0} >> (63 - (x1 & 63));
        if (in == 0) continue;
        row[k] &= ~in;
        const auto taken = __builtin_popcountll(in);
        m_brightPixels -= taken;
        m_liveHoles -= taken;
    }
}
