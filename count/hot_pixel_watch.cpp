#include "count/hot_pixel_watch.h"

std::size_t HotPixelWatch::AddFrame(const std::vector<std::int32_t>& centres) {
    static_assert(kFramesInARow == 3, "the bits hold two frames back");
    if (!centres.empty()) {
        const std::size_t words = static_cast<std::size_t>(centres.back()) / 64 + 1;
        if (words > m_once.size()) {
            m_once.resize(words, 0);
            m_twice.resize(words, 0);
        }
    }
    m_inARow.resize(centres.size());
    for (std::size_t i = 0; i < centres.size(); ++i)
        m_inARow[i] =
            static_cast<std::uint8_t>(Test(m_once, centres[i]) | Test(m_twice, centres[i]) << 1);
    for (std::int32_t c : m_previous) {
        m_once[static_cast<std::uint32_t>(c) >> 6] = 0;
        m_twice[static_cast<std::uint32_t>(c) >> 6] = 0;
    }
    std::size_t found = 0;
    for (std::size_t i = 0; i < centres.size(); ++i) {
        const std::int32_t c = centres[i];
        Set(m_once, c);
        if (m_inARow[i] & 1) Set(m_twice, c);
        if ((m_inARow[i] & 2) && m_known.insert(c).second) {
            m_found.push_back(c);
            ++found;
        }
    }
    m_previous = centres;
    return found;
}
