/*
 * Turns a run of dark frames into lists of faulty pixels, rows and columns with each pixel's level
 * and noise, and carries that result to and from JSON. DarkCalibrator gathers counts and sums per
 * pixel in AddFrame, which relies on frame numbers that rise; Result derives everything from them
 * afterwards and leaves them as they were. DarkCalibrationJson writes the picture names of the
 * levels and noise, not their values. ReadDarkCalibration parses through CalibrationSax, checks
 * what it got against the frame size and loads the pictures only on request. Masks are not kept:
 * Mask and FaintMask build them anew from the lists at each call.
 */
#include "count/run/dark_calibration.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "count/files/png_reader.h"
#include "count/files/small_file.h"
#include "count/files/utf8_text.h"
#include "measure/bright_threshold.h"
#include "measure/grey_weights.h"

namespace {

using Json = nlohmann::ordered_json;

// Written by DarkCalibrationJson and demanded by ReadDarkCalibration: with another text here,
// files already saved are refused.
constexpr const char* kKind = "quorvel dark calibration";
// Text for whoever opens the file; reading doesn't look at it. Its numbers are applied in Faulty,
// in Result and through kLitFramesOfALine, so a change there has to be made here too.
constexpr const char* kRule =
    "a pixel bright in 3 or more frames of the dark run, or in 2 frames that are not "
    "consecutive; a whole row or column when a quarter or more of its pixels are faulty, or when "
    "its other pixels are bright in as many pixel-frames as half the frames and at least 10, in 5 "
    "frames or more (more than two impacts light)";

// One impact lights a row or column in at most two consecutive frames: two of them in at most
// four, so a line whose other pixels are bright in five frames or more has more than impacts.
constexpr std::int64_t kLitFramesOfALine = 5;

// Builds the calibration's document as the library's own parser does, but for the faulty
// pixels, which go straight into their list: as a document, millions of small objects take many
// times the file's size. Which of the pixels' checks failed is kept for the reader's message.
class CalibrationSax {
public:
    using Integer = Json::number_integer_t;
    using Unsigned = Json::number_unsigned_t;

    // The false turns the document parser's exceptions off: a syntax error is recorded and shows
    // in Failed() instead of being thrown.
    CalibrationSax(Json& json, std::vector<DarkCalibration::Pixel>& pixels)
        : m_dom(json, false), m_pixels(pixels) {}

    bool Failed() const { return m_dom.is_errored(); }
    bool PixelWithoutXY() const { return m_withoutXY; }
    bool PixelOutsideInt() const { return m_outside; }

    // A handler that returns false stops the parse. The scalar ones differ in what they forward to
    // the document; just the two integer ones also pass a value that a pixel can keep.
    bool null() {
        return Scalar([&] { return m_dom.null(); });
    }
    bool boolean(bool v) {
        return Scalar([&] { return m_dom.boolean(v); });
    }
    bool number_integer(Integer v) {
        return Scalar([&] { return m_dom.number_integer(v); }, true, v);
    }
    bool number_unsigned(Unsigned v) {
        // Held at the largest signed value, since a plain cast could turn a huge number negative
        // or into a small, plausible one. An x of 9223372036854775808 becomes 9223372036854775807
        // and is still found outside the int32 range.
        const Integer value = v > static_cast<Unsigned>(std::numeric_limits<Integer>::max())
                                  ? std::numeric_limits<Integer>::max()
                                  : static_cast<Integer>(v);
        return Scalar([&] { return m_dom.number_unsigned(v); }, true, value);
    }
    bool number_float(Json::number_float_t v, const Json::string_t& text) {
        // Forwarded without the integer mark, so a pixel's x of 3.0 counts as no x at all.
        return Scalar([&] { return m_dom.number_float(v, text); });
    }
    bool string(Json::string_t& v) {
        return Scalar([&] { return m_dom.string(v); });
    }
    bool binary(Json::binary_t& v) {
        return Scalar([&] { return m_dom.binary(v); });
    }

    bool start_object(std::size_t size) {
        // Counted before the tests, so m_depth is the depth of the object just opened: the top
        // object is 1, the pixels' list 2, a pixel 3.
        ++m_depth;
        if (m_pixelsDepth == 0) {
            m_nextIsPixels = false;
            return m_dom.start_object(size);
        }
        // Starts each pixel empty; otherwise one that lacks a y would take the y of the pixel
        // before it.
        if (m_depth == m_pixelsDepth + 1) m_pixel = Pixel{};
        return true;
    }
    bool key(Json::string_t& name) {
        if (m_pixelsDepth == 0) {
            // The depth test keeps a "pixels" key inside a nested object from being taken for the
            // list.
            m_nextIsPixels = m_depth == 1 && name == "pixels";
            return m_dom.key(name);
        }
        // Keys of objects nested inside a pixel are passed over, so an "x" in there can't replace
        // the pixel's own.
        if (m_depth == m_pixelsDepth + 1) m_key = name;
        return true;
    }
    bool end_object() {
        --m_depth;
        if (m_pixelsDepth == 0) return m_dom.end_object();
        // After the decrement, a depth equal to the list's means that one of its direct elements
        // has closed (3 to 2). An object nested in a pixel closes to 3 and is ignored.
        if (m_depth == m_pixelsDepth) {
            // A bad pixel sets a flag and the parse goes on, so that ReadDarkCalibration can name
            // the reason rather than report broken JSON.
            if (!m_pixel.hasX || !m_pixel.hasY) {
                m_withoutXY = true;
            } else if (m_pixel.x < 0 || m_pixel.y < 0 ||
                       m_pixel.x > std::numeric_limits<std::int32_t>::max() ||
                       m_pixel.y > std::numeric_limits<std::int32_t>::max()) {
                // Only what 32 bits can't hold is caught here. The frame's own bounds wait for
                // ReadDarkCalibration, since width and height may stand after the pixels in the
                // file.
                m_outside = true;
            } else {
                m_pixels.push_back({static_cast<std::int32_t>(m_pixel.x),
                                    static_cast<std::int32_t>(m_pixel.y), m_pixel.frames});
            }
        }
        return true;
    }
    bool start_array(std::size_t size) {
        ++m_depth;
        if (m_pixelsDepth == 0) {
            // The document keeps an empty list of pixels: its elements go to m_pixels.
            if (m_nextIsPixels && m_depth == 2) m_pixelsDepth = m_depth;
            m_nextIsPixels = false;
            return m_dom.start_array(size);
        }
        if (m_depth == m_pixelsDepth + 1) m_withoutXY = true;  // a pixel that is a list
        return true;
    }
    bool end_array() {
        --m_depth;
        if (m_pixelsDepth == 0) return m_dom.end_array();
        // The list itself has closed (2 to 1, and 1 + 1 is its depth). Clearing m_pixelsDepth
        // sends later events to the document again, which also needs this end to match the
        // start_array it was given.
        if (m_depth + 1 == m_pixelsDepth) {
            m_pixelsDepth = 0;
            return m_dom.end_array();
        }
        return true;
    }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& e) {
        // With exceptions off, this records the error and returns false, which ends the parse.
        return m_dom.parse_error(position, token, e);
    }

private:
    // Coordinates stay in the wide type until end_object has checked them, so an oversized value
    // is noticed and not cut down to a valid one.
    struct Pixel {
        Integer x = 0, y = 0, frames = 0;
        bool hasX = false, hasY = false;
    };

    // A value: into the document, or into the pixel being read (an integer where it is one).
    template <typename Forward>
    bool Scalar(Forward forward, bool integer = false, Integer value = 0) {
        // Outside the list the value belongs to the document. Inside, depth decides: 2 is a bare
        // element of the list, 3 a pixel's own value, and anything deeper is dropped.
        if (m_pixelsDepth == 0) {
            if (m_depth == 1) m_nextIsPixels = false;
            return forward();
        }
        if (m_depth == m_pixelsDepth) {
            m_withoutXY = true;  // a pixel that is no object
        } else if (m_depth == m_pixelsDepth + 1) {
            if (m_key == "x") {
                // A value that is no integer clears the mark, so "x": "3" ends as a pixel without
                // x. If a key comes twice, the later value counts.
                m_pixel.hasX = integer;
                m_pixel.x = value;
            } else if (m_key == "y") {
                m_pixel.hasY = integer;
                m_pixel.y = value;
            } else if (m_key == "bright_frames") {
                // Unlike x and y, a missing or odd count is no error: it reads as 0.
                m_pixel.frames = integer ? value : 0;
            }
        }
        return true;
    }

    // This type is in the library's detail namespace, not its public interface, so an update of
    // the library can change it.
    nlohmann::detail::json_sax_dom_parser<Json> m_dom;
    // The caller's list, held by reference: it has to outlive this object, as does the document
    // given to the constructor.
    std::vector<DarkCalibration::Pixel>& m_pixels;
    int m_depth = 0;              // containers open around the next event
    bool m_nextIsPixels = false;  // the top object's key "pixels" was read
    int m_pixelsDepth = 0;        // inside the pixels' list: its depth; else 0
    Json::string_t m_key;         // in a pixel: the key of the next value
    Pixel m_pixel;
    bool m_withoutXY = false;
    bool m_outside = false;
};

// Bright in frames 7 and 8 can be one impact and passes; in 7 and 9 it is faulty. From three
// frames on, their spacing no longer matters.
bool Faulty(std::uint16_t brightFrames, bool apart) {
    return brightFrames >= 3 || (brightFrames == 2 && apart);
}

}  // namespace

// One byte per pixel, row after row, 1 where masked. The lists are not checked against the frame
// here: Result makes them inside it and ReadDarkCalibration refuses others, and anything else that
// fills them must keep to that. A size of zero or less gives an empty mask when the lists are
// empty.
std::vector<std::uint8_t> DarkCalibration::Mask() const {
    const std::size_t w = static_cast<std::size_t>(std::max(width, 0));
    const std::size_t h = static_cast<std::size_t>(std::max(height, 0));
    std::vector<std::uint8_t> mask(w * h, 0);
    for (const Pixel& p : pixels) mask[static_cast<std::size_t>(p.y) * w + p.x] = 1;
    for (std::int32_t y : rows)
        std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(y * w), w, 1);
    for (std::int32_t x : columns)
        for (std::size_t y = 0; y < h; ++y) mask[y * w + static_cast<std::size_t>(x)] = 1;
    return mask;
}

// Counted on the finished mask, not by adding up the lists, so overlaps count once: a faulty row
// and a faulty column of a 10x10 frame give 19, not 20.
std::int64_t DarkCalibration::MaskedPixels() const {
    const std::vector<std::uint8_t> mask = Mask();
    return std::count(mask.begin(), mask.end(), std::uint8_t{1});
}

DarkCalibrator::DarkCalibrator(std::int32_t width, std::int32_t height, int threshold)
    : m_width(width), m_height(height), m_threshold(threshold) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    m_brightFrames.assign(pixels, 0);
    // Stands for never bright: frame 0 would follow -1 directly, but it doesn't follow -2.
    m_lastBright.assign(pixels, -2);
    m_apart.assign(pixels, 0);
    // One bit per pixel of a row, with room for a last word that is partly used: a width of 1936
    // fills 30 words and a quarter of the next, and gets 31.
    m_words.assign(static_cast<std::size_t>(width) / 64 + 1, 0);
    m_greySum.assign(pixels, 0);
    m_greySquares.assign(pixels, 0);
    m_brightest.assign(pixels, 0);
}

void DarkCalibrator::AddFrame(std::int64_t frame, const FrameView& pixels) {
    // A frame of another size is left out altogether, before the count, because m_frames is what
    // Result divides the sums by.
    if (pixels.Width() != m_width || pixels.Height() != m_height) return;
    ++m_frames;
    const std::uint32_t w = static_cast<std::uint32_t>(m_width);
    for (std::int32_t y = 0; y < m_height; ++y) {
        const std::uint8_t* p = pixels.Row(y);
        const std::size_t row = static_cast<std::size_t>(y) * w;
        for (std::size_t i = row; i < row + w; ++i, p += 3) {
            // Three bytes make a pixel; the shift brings the weighted sum back to a grey value.
            const auto grey = static_cast<std::uint32_t>(
                grey_weights::WeightedSum(p[2], p[1], p[0]) >> grey_weights::kShift);
            m_greySum[i] += grey;
            m_greySquares[i] += grey * grey;
            // Kept so that Result can take this one frame out of both sums again without having
            // stored any frames.
            m_brightest[i] = std::max(m_brightest[i], static_cast<std::uint8_t>(grey));
        }
    }
    for (std::int32_t y = 0; y < m_height; ++y) {
        // The span bounds the words to visit, so the parts of a row outside it cost nothing below.
        const WordSpan span = ThresholdRow(pixels.Row(y), w, m_threshold, m_words.data());
        for (std::uint32_t k = span.first; k < span.end; ++k) {
            // Clearing the lowest set bit each time makes one pass per bright pixel: 1100 becomes
            // 1000, then 0.
            for (std::uint64_t bits = m_words[k]; bits != 0; bits &= bits - 1) {
                // Row start, plus 64 for each word, plus the bit's place: with a width of 1920,
                // row 2, word 1 and bit 5 give 3840 + 64 + 5 = 3909.
                const std::size_t i = static_cast<std::size_t>(y) * w + k * 64 +
                                      static_cast<std::uint32_t>(__builtin_ctzll(bits));
                // Has to come before the two updates below, as it needs the count and the frame of
                // the earlier sighting. Bright in 4 and then in 6: 6 is not 4 + 1, so they are
                // apart. Only the second sighting is tested, since a third makes the pixel faulty
                // anyway.
                if (m_brightFrames[i] == 1 && frame != m_lastBright[i] + 1) m_apart[i] = 1;
                // Stops at 65535: wrapping to 0 would make a pixel that is bright all the time
                // look as if it never was.
                if (m_brightFrames[i] < std::numeric_limits<std::uint16_t>::max())
                    ++m_brightFrames[i];
                m_lastBright[i] = frame;
            }
            // Puts each visited word back to zero, as the constructor made it, so that no row
            // starts with bits of the one before.
            m_words[k] = 0;
        }
    }
}

DarkCalibration DarkCalibrator::Result() const {
    DarkCalibration c;
    c.width = m_width;
    c.height = m_height;
    c.frames = m_frames;
    c.threshold = m_threshold;
    // Each pixel's level and noise without its brightest frame (an impact there), from two
    // frames on.
    if (m_frames >= 2) {
        const std::size_t all = m_greySum.size();
        c.levels.resize(all);
        c.noise.resize(all);
        const double n = static_cast<double>(m_frames - 1);
        constexpr double kScale = DarkCalibration::kLevelScale;
        for (std::size_t i = 0; i < all; ++i) {
            const double b = m_brightest[i];
            // Greys of 2, 3, 4 and 200 in four frames: the sum 209 less 200, over 3, gives a mean
            // of 3. The squares, 40029 less 40000, over 3, give 9.67, and less 3 squared leave
            // 0.67, a deviation of 0.82.
            const double mean = (m_greySum[i] - b) / n;
            const double square = (static_cast<double>(m_greySquares[i]) - b * b) / n;
            // For a pixel that hardly varies, rounding can bring the difference just below zero,
            // whose root would be no number.
            const double sd = std::sqrt(std::max(0.0, square - mean * mean));
            c.levels[i] = static_cast<std::uint16_t>(std::lround(std::min(mean * kScale, 65535.0)));
            c.noise[i] = static_cast<std::uint16_t>(std::lround(std::min(sd * kScale, 65535.0)));
        }
    }
    const std::size_t w = static_cast<std::size_t>(m_width), h = static_cast<std::size_t>(m_height);
    std::vector<std::int64_t> rowFaulty(h, 0), columnFaulty(w, 0);
    std::vector<std::int64_t> rowOther(h, 0), columnOther(w, 0);
    // The frames in which each row's and column's other pixels were bright, as (line, frame):
    // such a pixel was bright in its last frame and, if twice, in the one before.
    std::vector<std::pair<std::size_t, std::int64_t>> rowLit, columnLit;
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t i = y * w + x;
            if (m_brightFrames[i] == 0) continue;
            // Each pixel that was ever bright goes one of two ways: into the list and the faulty
            // tallies, or into the other tallies, which are in pixel-frames.
            if (Faulty(m_brightFrames[i], m_apart[i] != 0)) {
                c.pixels.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                                    m_brightFrames[i]});
                ++rowFaulty[y];
                ++columnFaulty[x];
            } else {
                rowOther[y] += m_brightFrames[i];
                columnOther[x] += m_brightFrames[i];
                // Last bright in frame 8 with a count of 2 gives 7 and 8; with a count of 1, just
                // 8. Counting back like this holds only because Faulty has already taken the
                // pixels whose two frames lie apart.
                for (std::int64_t f = m_lastBright[i] - m_brightFrames[i] + 1; f <= m_lastBright[i];
                     ++f) {
                    rowLit.emplace_back(y, f);
                    columnLit.emplace_back(x, f);
                }
            }
        }
    }
    // Lines whose other pixels were bright in more frames than two impacts can light.
    const auto litInMany = [](std::vector<std::pair<std::size_t, std::int64_t>>& lit,
                              std::size_t lines) {
        // Sorted so that unique can drop repeats: twenty pixels of a row lit in the same frame
        // count as one frame of that row.
        std::sort(lit.begin(), lit.end());
        lit.erase(std::unique(lit.begin(), lit.end()), lit.end());
        std::vector<std::int64_t> frames(lines, 0);
        for (const auto& [line, frame] : lit) ++frames[line];
        std::vector<bool> many(lines);
        for (std::size_t k = 0; k < lines; ++k) many[k] = frames[k] >= kLitFramesOfALine;
        return many;
    };
    const std::vector<bool> rowMany = litInMany(rowLit, h), columnMany = litInMany(columnLit, w);
    // Half the frames, rounded up, but at least 10: 15 frames give 10, 101 give 51.
    const std::int64_t busy = std::max<std::int64_t>(10, (m_frames + 1) / 2);
    // Multiplying by 4 avoids a rounded quarter: a row of 10 pixels needs 3 faulty ones. The
    // second way asks for both tests, as one long track can light many pixels of a row in a single
    // frame, which passes busy but not rowMany.
    for (std::size_t y = 0; y < h; ++y)
        if (4 * rowFaulty[y] >= static_cast<std::int64_t>(w) || (rowOther[y] >= busy && rowMany[y]))
            c.rows.push_back(static_cast<std::int32_t>(y));
    // The same test for columns, measured against the height.
    for (std::size_t x = 0; x < w; ++x)
        if (4 * columnFaulty[x] >= static_cast<std::int64_t>(h) ||
            (columnOther[x] >= busy && columnMany[x]))
            c.columns.push_back(static_cast<std::int32_t>(x));
    // Comes last because FaintMask needs the pixels, rows, columns and noise found above. With
    // fewer than two frames there is no noise, and so no proposal.
    if (!c.noise.empty()) c.proposal = ProposeThresholds(c.noise, c.FaintMask());
    return c;
}

std::vector<std::uint8_t> NoisyPixels(const std::vector<std::uint16_t>& noise) {
    std::vector<std::uint8_t> noisy(noise.size(), 0);
    // An empty list has no middle element to read below.
    if (noise.empty()) return noisy;
    // A copy, because nth_element reorders what it works on and the result must stay in pixel
    // order.
    std::vector<std::uint16_t> sorted = noise;
    const auto middle = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    // The limit follows the median noise but has a floor: with a median of 0, any pixel with a
    // trace of noise would otherwise count as noisy.
    const double limit =
        std::max(kNoisyFactor * *middle, kNoisyLeast * DarkCalibration::kLevelScale);
    for (std::size_t i = 0; i < noise.size(); ++i) noisy[i] = noise[i] > limit ? 1 : 0;
    return noisy;
}

std::vector<std::uint8_t> DarkCalibration::FaintMask() const {
    std::vector<std::uint8_t> mask = Mask();
    // The sizes differ when the noise was never measured or was not loaded, as after
    // ReadDarkCalibration without levels; the result is then the same as Mask().
    if (noise.size() == mask.size()) {
        const std::vector<std::uint8_t> noisy = NoisyPixels(noise);
        for (std::size_t i = 0; i < mask.size(); ++i) mask[i] |= noisy[i];
    }
    return mask;
}

// Sorts the unmasked pixels into a histogram of their noise, then looks for the lowest threshold
// with few enough false impacts expected per frame. An empty mask leaves no pixel out; any other
// must be as long as the noise.
DarkCalibration::Proposal ProposeThresholds(const std::vector<std::uint16_t>& noise,
                                            const std::vector<std::uint8_t>& mask) {
    constexpr double kScale = DarkCalibration::kLevelScale;
    // The pixels by their noise, in steps of 1/kScale grey: the sum over pixels is a sum over
    // the steps.
    std::vector<std::int64_t> pixelsAt(65536, 0);
    std::int64_t counted = 0;
    for (std::size_t i = 0; i < noise.size(); ++i)
        if (mask.empty() || mask[i] == 0) {
            // Noise below half a grey counts as half a grey. That also keeps step 0 empty, which
            // falseImpacts would divide by.
            ++pixelsAt[std::max<int>(noise[i], kScale / 2)];
            ++counted;
        }
    const auto falseImpacts = [&](int threshold) {
        // Half of erfc(z / sqrt 2) is the chance that a normal value passes z deviations. A
        // threshold of 5 over a noise of 1 grey gives about 2.9e-7, so a million such pixels make
        // about 0.29 false impacts per frame.
        double sum = 0;
        for (int s = 0; s < 65536; ++s)
            if (pixelsAt[s] != 0)
                sum += static_cast<double>(pixelsAt[s]) * 0.5 *
                       std::erfc(threshold / (s / kScale) / std::sqrt(2.0));
        return sum;
    };
    DarkCalibration::Proposal p;
    // Stays when no threshold reaches the target.
    p.threshold = 254;
    // The expected number falls as the threshold rises, so the first one under the target is the
    // lowest.
    for (int t = 1; t <= 254; ++t)
        if (falseImpacts(t) < kFalseImpactsPerFrame) {
            p.threshold = t;
            break;
        }
    // Worked out again for the threshold chosen, since the fallback of 254 may still lie above the
    // target.
    p.falseImpactsPerFrame = falseImpacts(p.threshold);
    // The 99th percentile of the noise; a normal value passes 3.09 of it once in a thousand.
    std::int64_t below = 0;
    // Used when every pixel is masked; the same floor as in the histogram.
    double typical = 0.5;
    for (int s = 0; s < 65536; ++s) {
        below += pixelsAt[s];
        // The integer form rounds 99 percent up: of 250 pixels, 247.5 becomes 248.
        if (counted > 0 && below >= (counted * 99 + 99) / 100) {
            typical = s / kScale;
            break;
        }
    }
    // A typical noise of 1.2 gives 3.708, so 4. The cap matters to the file as well:
    // ReadDarkCalibration refuses a growth threshold above the threshold.
    p.grow = std::min(p.threshold, static_cast<int>(std::ceil(3.09 * typical)));
    return p;
}

LevelImages LevelImagePaths(const std::string& calibration) {
    // Both "dark.json" and "dark" give "dark-level.png" and "dark-noise.png". A name that is
    // nothing but ".json" keeps it, so that the stem is never cut to nothing.
    const bool json =
        calibration.size() > 5 && calibration.compare(calibration.size() - 5, 5, ".json") == 0;
    const std::string stem = json ? calibration.substr(0, calibration.size() - 5) : calibration;
    return {stem + "-level.png", stem + "-noise.png"};
}

std::string DarkCalibrationJson(const DarkCalibration& c) {
    Json json;
    json["kind"] = kKind;
    json["source_kind"] = c.sourceKind;
    json["source"] = ValidUtf8(c.source);
    json["width"] = c.width;
    json["height"] = c.height;
    json["created_utc"] = c.createdUtc;
    json["frames"] = c.frames;
    json["threshold"] = c.threshold;
    json["rule"] = kRule;
    // For information: reading ignores it, and MaskedPixels counts afresh.
    json["masked_pixels"] = c.MaskedPixels();
    json["rows"] = c.rows;
    json["columns"] = c.columns;
    Json pixels = Json::array();
    for (const DarkCalibration::Pixel& p : c.pixels)
        pixels.push_back({{"x", p.x}, {"y", p.y}, {"bright_frames", p.brightFrames}});
    json["pixels"] = std::move(pixels);
    // Result leaves the picture names empty, so this part appears only once they have been set.
    // They have to be bare file names, as ReadDarkCalibration refuses one with a slash.
    if (!c.levelImage.empty()) {
        json["dark_level"] = {{"image", c.levelImage},
                              {"noise_image", c.noiseImage},
                              {"scale", DarkCalibration::kLevelScale},
                              {"what",
                               "each pixel's mean and standard deviation of its grey "
                               "value in the dark run, its brightest frame left out, in "
                               "1/scale grey (16-bit PNGs)"}};
    }
    if (c.proposal)
        json["proposed"] = {{"threshold", c.proposal->threshold},
                            {"grow_threshold", c.proposal->grow},
                            {"false_impacts_per_frame", c.proposal->falseImpactsPerFrame},
                            {"rule",
                             "the lowest threshold over each pixel's dark level at which "
                             "the pixels not masked, their noise normal, start fewer "
                             "than one area in 10,000 frames; growth over 3.09 times the "
                             "99th percentile of the noise"}};
    // With replace, bytes that are not valid UTF-8 are substituted; by default dump would throw on
    // them.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// On false, error holds the message and c may be partly filled, so it is for use only after true.
// Without withLevels the picture names are still checked, but the pictures stay unread; RunCounter
// asks for them only where calibrated levels are subtracted.
bool ReadDarkCalibration(const std::string& path, DarkCalibration& c, std::string& error,
                         bool withLevels) {
    // Far more than a calibration of a 4K sensor with a faulty pixel in a hundred; a FIFO or a
    // device (/dev/zero) would be read without end.
    constexpr std::size_t kLimit = std::size_t{256} << 20;
    std::FILE* file = OpenSmallFile(path, "the calibration", kLimit, error);
    if (file == nullptr) return false;
    Json json;
    std::vector<DarkCalibration::Pixel> pixelList;
    CalibrationSax sax(json, pixelList);
    const bool parsed = Json::sax_parse(file, &sax) && !sax.Failed();
    // Closed before the first check, so none of the early returns below has to do it.
    std::fclose(file);
    const auto bad = [&](const std::string& what) {
        error = "the calibration " + path + " " + what;
        return false;
    };
    // The is_object test goes before value, which throws on anything but an object.
    if (!parsed || !json.is_object() || json.value("kind", "") != kKind)
        return bad("is not a dark calibration (made with --calibrate)");
    const auto integer = [&](const char* key, std::int64_t low, std::int64_t high,
                             std::int64_t& value) {
        const auto it = json.find(key);
        if (it == json.end() || !it->is_number_integer()) return false;
        value = it->get<std::int64_t>();
        return value >= low && value <= high;
    };
    std::int64_t width = 0, height = 0, frames = 0, threshold = 0;
    constexpr std::int64_t kSide = std::numeric_limits<std::int32_t>::max();
    // Each side fits 31 bits, so the product can't overflow 64, and it is formed only once both
    // have been read. Its limit lets a pixel's index fit in 32 bits.
    if (!integer("width", 1, kSide, width) || !integer("height", 1, kSide, height) ||
        width * height > kSide ||
        !integer("frames", 0, std::numeric_limits<std::int64_t>::max(), frames) ||
        !integer("threshold", 0, 255, threshold))
        return bad("lacks its frame size, frames or threshold");
    // Drops whatever c held. RunCounter reads into a calibration that is already filled, and the
    // rows and columns below are appended.
    c = DarkCalibration{};
    c.width = static_cast<std::int32_t>(width);
    c.height = static_cast<std::int32_t>(height);
    c.frames = frames;
    c.threshold = static_cast<int>(threshold);
    c.sourceKind = json.value("source_kind", "");
    c.source = json.value("source", "");
    c.createdUtc = json.value("created_utc", "");
    const auto lines = [&](const char* key, std::int64_t size, std::vector<std::int32_t>& out) {
        const auto it = json.find(key);
        // A missing list means no faulty lines.
        if (it == json.end()) return true;
        if (!it->is_array()) return false;
        for (const Json& v : *it) {
            // Mask writes by these numbers without a check of its own, so one outside the frame
            // must stop here.
            if (!v.is_number_integer() || v.get<std::int64_t>() < 0 ||
                v.get<std::int64_t>() >= size)
                return false;
            out.push_back(v.get<std::int32_t>());
        }
        return true;
    };
    if (!lines("rows", height, c.rows) || !lines("columns", width, c.columns))
        return bad("has a row or column outside its frame");
    // Finds the empty list that CalibrationSax left in the document, which proves that the key was
    // there as a list; the pixels themselves are in pixelList.
    const auto pixels = json.find("pixels");
    if (pixels == json.end() || !pixels->is_array()) return bad("lists no faulty pixels");
    if (sax.PixelWithoutXY()) return bad("has a pixel without x and y");
    const std::string outside = "has a pixel outside its " + std::to_string(width) + "x" +
                                std::to_string(height) + " frame";
    if (sax.PixelOutsideInt()) return bad(outside);
    // Negative coordinates were already flagged during the parse, so the upper bounds are enough.
    for (const DarkCalibration::Pixel& p : pixelList)
        if (p.x >= width || p.y >= height) return bad(outside);
    c.pixels = std::move(pixelList);
    if (const auto proposed = json.find("proposed"); proposed != json.end()) {
        std::int64_t t = 0, g = 0;
        const auto grey = [&](const char* key, std::int64_t& value) {
            const auto it = proposed->find(key);
            if (it == proposed->end() || !it->is_number_integer()) return false;
            value = it->get<std::int64_t>();
            return value >= 0 && value <= 254;
        };
        // The comparison comes last, when both values have been read.
        if (!proposed->is_object() || !grey("threshold", t) || !grey("grow_threshold", g) || g > t)
            return bad(
                "proposes thresholds that are no grey values (a growth threshold at most "
                "the threshold)");
        c.proposal = DarkCalibration::Proposal{static_cast<int>(t), static_cast<int>(g),
                                               proposed->value("false_impacts_per_frame", 0.0)};
    }
    if (const auto level = json.find("dark_level"); level != json.end()) {
        // The contains tests must come first: on a document that can be changed, the brackets
        // would add a missing key. The scale has to match because the pictures hold grey values
        // multiplied by it.
        if (!level->is_object() || !level->contains("image") || !level->contains("noise_image") ||
            !(*level)["image"].is_string() || !(*level)["noise_image"].is_string() ||
            level->value("scale", 0) != DarkCalibration::kLevelScale)
            return bad("has dark levels without their pictures or their scale");
        c.levelImage = (*level)["image"].get<std::string>();
        c.noiseImage = (*level)["noise_image"].get<std::string>();
        // The pictures lie beside the file, by their names alone.
        const auto plain = [](const std::string& name) {
            return !name.empty() && name.find('/') == std::string::npos && name != "." &&
                   name != "..";
        };
        if (!plain(c.levelImage) || !plain(c.noiseImage))
            return bad("names its dark levels' pictures with a folder");
        if (withLevels) {
            // Empty for a bare file name, and joining then leaves just the picture's name,
            // relative to the working directory.
            const std::filesystem::path folder = std::filesystem::path(path).parent_path();
            for (const auto& [name, out] :
                 {std::pair{c.levelImage, &c.levels}, std::pair{c.noiseImage, &c.noise}}) {
                const std::string picture = (folder / name).string();
                std::string why;
                if (!ReadGrey16Png(picture, c.width, c.height, *out, why))
                    return bad("has dark levels that can't be read: " + why);
            }
        }
    }
    return true;
}
