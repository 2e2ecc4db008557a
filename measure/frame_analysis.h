// Finds the impacts in one frame: grey values, threshold, region fill and one centre per region.
// A FrameAnalysis object is the work area of one streaming thread; it keeps its arrays from frame
// to frame so that steady-state analysis allocates nothing. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class FrameAnalysis {
public:
    // Analyses the first width × height pixels of a frame of 24-bit pixels (bytes blue, green,
    // red), rows packed, row 0 first, and puts the counted centres into `centres` as ascending
    // pixel indices (y × width + x). A size of 0 in either direction has no pixels and no centres.
    // Returns false, with `centres` empty, when the frame is dropped: shorter than width × height
    // pixels, more pixels than a 32-bit index reaches, or no memory for the work arrays. Extra
    // bytes past the last pixel are ignored.
    bool Analyse(const std::uint8_t* frame, std::size_t length, std::int32_t width,
                 std::int32_t height, std::vector<std::int32_t>& centres);

    // Grey value of one pixel: the single-precision BT.601 weights, evaluated exactly, truncated.
    static int Grey(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    static constexpr int kThreshold = 200;  // a pixel is bright when its grey value exceeds this

private:
    // Work cells are laid out with a stride of width + 1: pixel (x, y) is cell 1 + y·stride + x,
    // and the cells between rows, before the first and after the last row stay 0, so a neighbour
    // test needs no column or row test. Cell order is pixel order.
    void Resize(std::size_t width, std::size_t height);
    void Threshold(const std::uint8_t* frame);
    void Scan();
    void Fill(std::uint32_t seed);
    void Collect(std::vector<std::int32_t>& centres);
    std::uint32_t Quotient(std::uint32_t cell) const;  // by the stride
    std::uint32_t Remainder(std::uint32_t cell) const;

    std::size_t m_width = 0;
    std::size_t m_height = 0;
    std::size_t m_stride = 0;
    std::uint64_t m_strideFactor = 0;  // 2^64 / stride, rounded up
    // Non-zero for a pixel awaiting analysis or a centre mark; all zero between frames.
    std::vector<std::uint8_t> m_bright;
    std::vector<std::uint32_t> m_candidates;  // bright cells after the threshold, ascending;
    std::size_t m_candidateCount = 0;         // its size is its capacity
    std::vector<std::uint32_t> m_ahead;       // min-heap: centre marks the scan has still to meet
    std::vector<std::uint32_t> m_behind;      // centre marks the scan has passed, as made
    std::vector<std::uint32_t> m_stack;       // fill stack; its size is its capacity
};
