// A dark calibration: the faulty pixels of a camera, found in a run with the source removed, and
// the mask made of them that the analysis clears before it fills the areas.
//
// The rule. A covered sensor sees a few cosmic rays a minute, and one impact lights a pixel in
// one frame, or in two consecutive ones when it outlasts a frame (a slow readout, a long
// exposure). So a pixel is faulty when it is bright in 3 or more frames of the dark run, or in
// 2 frames that are not consecutive. A whole row (or column) is faulty when a quarter or more of
// its pixels are, or when its other pixels are bright in as many pixel-frames as half the run's
// frames and at least 10, in 5 frames or more (readout errors that strike a row or column at
// changing places; two impacts light a line in 4 frames at most, however large they are).
//
// Threads: a DarkCalibrator is fed by one thread at a time; the file functions run anywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/frame_view.h"

struct DarkCalibration {
    std::string sourceKind;  // as the summary's "source_kind"
    std::string source;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string createdUtc;  // when the dark run ended
    std::int64_t frames = 0;
    int threshold = 200;
    struct Pixel {
        std::int32_t x, y;
        std::int64_t brightFrames;  // frames in which it was bright (at most 65535)
    };
    std::vector<Pixel> pixels;          // faulty one by one, in pixel order
    std::vector<std::int32_t> rows;     // whole faulty rows
    std::vector<std::int32_t> columns;  // whole faulty columns

    // Each pixel's dark level and noise (the mean and the standard deviation of its grey value
    // over the dark run, its brightest frame left out so that an impact does not count), in
    // 1/kLevelScale grey, width × height row by row; empty when the calibration has none (one
    // made before they were measured, or read without them).
    static constexpr int kLevelScale = 256;
    std::vector<std::uint16_t> levels, noise;
    // The pictures that keep them, by file name, beside the calibration's file; empty: none.
    std::string levelImage, noiseImage;
    // The thresholds proposed for the faint analysis over those levels (ProposeThresholds).
    struct Proposal {
        int threshold = 0, grow = 0;
        double falseImpactsPerFrame = 0;  // expected at that threshold, from the noise
    };
    std::optional<Proposal> proposal;

    // One byte per pixel, row by row, non-zero where masked.
    std::vector<std::uint8_t> Mask() const;
    std::int64_t MaskedPixels() const;
    // The mask of the faint analysis: Mask() and, where the noise is known, the noisy pixels
    // (NoisyPixels).
    std::vector<std::uint8_t> FaintMask() const;
};

// The pixels whose dark noise is far above the sensor's own: more than kNoisyFactor times the
// median noise and more than kNoisyLeast grey (warm pixels that flicker by less than the mask's
// rule sees). Over its dark level such a pixel passes a threshold that suits the others' noise
// time and again; the faint analysis lets it start no area (an area still grows through it), and
// the proposed thresholds leave it out. One byte per pixel, non-zero where noisy.
inline constexpr double kNoisyFactor = 3.0;
inline constexpr double kNoisyLeast = 1.0;
std::vector<std::uint8_t> NoisyPixels(const std::vector<std::uint16_t>& noise);

// The thresholds over each pixel's dark level that the noise allows: the lowest threshold at
// which the pixels that are not masked, their noise taken as normal, start fewer than
// kFalseImpactsPerFrame areas per frame (one in 10,000 frames); and a growth threshold that a
// typical pixel's noise (the 99th percentile of the noise) passes once in a thousand frames, at
// most the threshold. Noise below half a grey value is taken as half (the grey values' steps).
inline constexpr double kFalseImpactsPerFrame = 1e-4;
DarkCalibration::Proposal ProposeThresholds(const std::vector<std::uint16_t>& noise,
                                            const std::vector<std::uint8_t>& mask);

class DarkCalibrator {
public:
    // Throws std::bad_alloc when the counters of width × height pixels do not fit.
    DarkCalibrator(std::int32_t width, std::int32_t height, int threshold);

    // One frame of the dark run (24-bit pixels, blue, green, red) of the calibrator's size, its
    // rows packed or padded, in order; `frame` is its index in the run, so that frames between
    // two calls count as seen dark.
    void AddFrame(std::int64_t frame, const FrameView& pixels);

    // The faulty pixels, rows and columns after the frames so far.
    DarkCalibration Result() const;

private:
    std::int32_t m_width, m_height;
    int m_threshold;
    std::int64_t m_frames = 0;
    std::vector<std::uint16_t> m_brightFrames;  // per pixel, saturating
    std::vector<std::int64_t> m_lastBright;     // per pixel: the frame, -2 for none
    std::vector<std::uint8_t> m_apart;          // per pixel: two bright frames not consecutive
    std::vector<std::uint64_t> m_words;         // one row's threshold bits
    // Per pixel: the sum of its grey values and of their squares, and the brightest of them.
    std::vector<std::uint32_t> m_greySum;
    std::vector<std::uint64_t> m_greySquares;
    std::vector<std::uint8_t> m_brightest;
};

// The calibration as the JSON file keeps it (with the rule in words and the count of masked
// pixels, for the reader), the pictures of the levels and the noise by their names.
std::string DarkCalibrationJson(const DarkCalibration& calibration);

// The pictures of the levels and the noise beside a calibration: dark.json gives
// dark-level.png and dark-noise.png.
struct LevelImages {
    std::string level, noise;
};
LevelImages LevelImagePaths(const std::string& calibration);

// Reads a file written by DarkCalibrationJson. False with `error` set when it can't be read or
// is not a calibration (a faulty pixel outside the frame included). With `withLevels`, the
// levels and the noise too, from the pictures the file names, when it names them; a picture that
// can't be read or is not one of the frame's size is an error.
bool ReadDarkCalibration(const std::string& path, DarkCalibration& calibration, std::string& error,
                         bool withLevels = false);
