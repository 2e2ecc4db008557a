/*
 * Packs centres into 64-pixel words and ANDs them with the bits kept from the two frames before,
 * so a pixel is reported once, at its third frame in a row.
 */
#include "count/run/hot_pixel_watch.h"

void HotPixelWatch::Words(const std::vector<std::int32_t>& centres,
                          std::vector<CentreWord>& words) {
    words.clear();
    for (const std::int32_t c : centres) {
        const auto word = static_cast<std::uint32_t>(c) >> 6;
        // Ascending centres give each index one entry; a second would find `s.frame` already
        // current in AddWords and lose the run.
        if (words.empty() || words.back().index != word) words.push_back({word, 0});
        words.back().bits |= std::uint64_t{1} << (c & 63);
    }
}

std::size_t HotPixelWatch::AddWords(const std::vector<CentreWord>& words) {
    static_assert(kFramesInARow == 3, "the words hold two frames back");
    // An empty frame counts too, and so breaks the runs.
    const std::uint64_t frame = ++m_frame;
    if (!words.empty() && words.back().index >= m_words.size())
        m_words.resize(std::size_t{words.back().index} + 1);
    std::size_t found = 0;
    for (const CentreWord& w : words) {
        Word& s = m_words[w.index];
        const bool inARow = s.frame + 1 == frame;
        const std::uint64_t once = inARow ? s.once : 0, twice = inARow ? s.twice : 0;
        std::uint64_t fresh = w.bits & twice & ~s.known;
        s.known |= fresh;
        for (; fresh != 0; fresh &= fresh - 1) {
            m_found.push_back(static_cast<std::int32_t>(w.index * 64 + __builtin_ctzll(fresh)));
            ++found;
        }
        // Pixel 70 (word 1, bit 6) in frames 5, 6, 7: in `once` after 5, `twice` after 6, fresh at
        // 7.
        s.twice = w.bits & once;
        s.once = w.bits;
        s.frame = frame;
    }
    return found;
}
