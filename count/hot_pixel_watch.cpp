/*
 * Finds pixels set in three successive calls with bit operations on words of 64 pixels. Each call
 * tests its centres against the history of the two frames before, then replaces that history with
 * its own.
 */
#include "count/hot_pixel_watch.h"

std::size_t HotPixelWatch::AddFrame(const std::vector<std::int32_t>& centres) {
    static_assert(kFramesInARow == 3, "the words hold two frames back");
    if (!centres.empty()) {
        // The last centre is the largest, so it alone decides the size.
        const std::size_t words = static_cast<std::size_t>(centres.back()) / 64 + 1;
        if (words > m_once.size()) {
            m_once.resize(words, 0);
            m_twice.resize(words, 0);
            m_known.resize(words, 0);
        }
    }
    // The centres ascend: those of one word come together.
    m_current.clear();
    std::size_t found = 0;
    for (std::size_t i = 0; i < centres.size();) {
        const auto word = static_cast<std::uint32_t>(centres[i]) >> 6;
        std::uint64_t bits = 0;
        for (; i < centres.size() && static_cast<std::uint32_t>(centres[i]) >> 6 == word; ++i)
            bits |= std::uint64_t{1} << (centres[i] & 63);
        std::uint64_t fresh = bits & m_twice[word] & ~m_known[word];
        m_known[word] |= fresh;
        for (; fresh != 0; fresh &= fresh - 1) {
            m_found.push_back(static_cast<std::int32_t>(word * 64 + __builtin_ctzll(fresh)));
            ++found;
        }
        // The new history is worked out here, while m_once still describes the last frame.
        m_current.push_back({word, bits, bits & m_once[word]});
    }
    // Clearing comes first: a word in both frames would otherwise lose its new bits.
    for (const Word& w : m_previous) m_once[w.index] = m_twice[w.index] = 0;
    for (const Word& w : m_current) {
        m_once[w.index] = w.once;
        m_twice[w.index] = w.twice;
    }
    std::swap(m_previous, m_current);
    return found;
}
