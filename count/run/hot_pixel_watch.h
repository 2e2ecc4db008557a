// Notices, without a calibration, pixels that stay bright at the same place frame after frame:
// an impact counted at the same pixel in 3 analysed frames in a row. Real impacts almost never do
// (one that outlasts a frame is seen twice); stuck pixels do in every frame, flickering ones
// often. Counting is not changed by it. AddWords on one thread at a time; Words on any.
#pragma once

#include <cstdint>
#include <vector>

class HotPixelWatch {
public:
    static constexpr int kFramesInARow = 3;

    // A frame's centres as the words of a bit per pixel (64 pixels a word) that hold any.
    struct CentreWord {
        std::uint32_t index;
        std::uint64_t bits;
    };
    // The words of a frame's centres (pixel indices, ascending), ascending. Made apart from
    // AddWords so that the analysis's threads make them, and the frames' commit in order only
    // reads them.
    static void Words(const std::vector<std::int32_t>& centres, std::vector<CentreWord>& words);

    // The next analysed frame, by its words (Words). Returns how many pixels it found persistent
    // for the first time.
    std::size_t AddWords(const std::vector<CentreWord>& words);

    // Pixel indices, in the order they were found.
    const std::vector<std::int32_t>& Found() const { return m_found; }

private:
    // Per word: a centre in the frame `frame`, in it and the one before, and found. A word not
    // in the last frame holds nothing in a row, whatever it kept: a frame costs a few operations
    // per word that holds a centre, and none for the words it leaves, with each word's state on
    // one cache line.
    struct Word {
        std::uint64_t once = 0, twice = 0, known = 0;
        std::uint64_t frame = 0;
    };
    std::vector<Word> m_words;
    std::uint64_t m_frame = 0;  // frames added
    std::vector<std::int32_t> m_found;
};
