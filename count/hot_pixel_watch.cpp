#include "count/hot_pixel_watch.h"

std::size_t HotPixelWatch::AddFrame(const std::vector<std::int32_t>& centres) {
    m_current.clear();
    std::size_t found = 0;
    auto previous = m_previous.begin();
    for (std::int32_t c : centres) {
        while (previous != m_previous.end() && previous->first < c) ++previous;
        const int run =
            previous != m_previous.end() && previous->first == c ? previous->second + 1 : 1;
        m_current.emplace_back(c, run);
        if (run == kFramesInARow && m_known.insert(c).second) {
            m_found.push_back(c);
            ++found;
        }
    }
    std::swap(m_previous, m_current);
    return found;
}
