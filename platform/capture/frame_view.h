// One frame's pixels as the grabber holds them, with their geometry: where the rows are, how wide
// and how many, how far apart (rows padded to a multiple of four bytes, as GStreamer lays them out
// by default, are wider than their pixels) and in which format. A view is made only by Of, which
// checks the geometry against the bytes once: a view that exists can be read row by row without
// a further check. It owns nothing; the bytes stay the holder's. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

enum class PixelFormat : std::uint8_t {
    Bgr24,  // 3 bytes per pixel: blue, green, red
};

class FrameView {
public:
    // The view of `width` × `height` pixels of `format` in the `length` bytes at `data`, row y
    // starting at data + y × stride; none when the rows don't fit the bytes (the last row needs
    // only its pixels), when a row is narrower than its pixels, or when there is no pixel.
    static std::optional<FrameView> Of(const std::uint8_t* data, std::size_t length,
                                       std::int32_t width, std::int32_t height, std::size_t stride,
                                       PixelFormat format = PixelFormat::Bgr24) {
        if (data == nullptr || width <= 0 || height <= 0) return std::nullopt;
        const std::size_t rowBytes = std::size_t(width) * BytesPerPixel(format);
        if (stride < rowBytes) return std::nullopt;
        const std::size_t rows = std::size_t(height) - 1;
        // stride × rows + rowBytes ≤ length, without overflow.
        if (length < rowBytes || (rows > 0 && (length - rowBytes) / rows < stride))
            return std::nullopt;
        return FrameView(data, width, height, stride, format);
    }
    // The same for rows that follow one another with no gap.
    static std::optional<FrameView> Packed(const std::uint8_t* data, std::size_t length,
                                           std::int32_t width, std::int32_t height,
                                           PixelFormat format = PixelFormat::Bgr24) {
        if (width <= 0) return std::nullopt;
        return Of(data, length, width, height, std::size_t(width) * BytesPerPixel(format), format);
    }

    static constexpr std::size_t BytesPerPixel(PixelFormat) { return 3; }

    const std::uint8_t* Data() const { return m_data; }
    const std::uint8_t* Row(std::int32_t y) const { return m_data + std::size_t(y) * m_stride; }
    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    std::size_t Stride() const { return m_stride; }  // bytes from one row's start to the next
    PixelFormat Format() const { return m_format; }
    bool IsPacked() const { return m_stride == std::size_t(m_width) * BytesPerPixel(m_format); }

private:
    FrameView(const std::uint8_t* data, std::int32_t width, std::int32_t height, std::size_t stride,
              PixelFormat format)
        : m_data(data), m_width(width), m_height(height), m_stride(stride), m_format(format) {}

    const std::uint8_t* m_data;
    std::int32_t m_width;
    std::int32_t m_height;
    std::size_t m_stride;
    PixelFormat m_format;
};

// A grabber's client that takes frames as views: the grabber hands it every frame where it lies,
// padded rows and all, instead of packing them for BufferCB. A callback object registered for
// buffers (ISampleGrabberCB, SetCallback(..., 1)) that also derives from this gets its frames
// here, and BufferCB no more. Streaming thread, one frame at a time, as BufferCB.
class FrameViewSink {
public:
    virtual void FrameArrived(double sampleTime, const FrameView& frame) = 0;

protected:
    ~FrameViewSink() = default;
};

// A sample callback's client (SampleCB) that takes frames as views it may keep: the grabber hands
// it every frame of the connected size where it lies, padded rows and all, instead of packing it
// into a sample. `hold` keeps the bytes readable, and unchanged, while a copy of it lives; it may
// be let go on any thread. A buffer of another length still goes to SampleCB as it is. A callback
// registered for samples (SetCallback(..., 0)) that also derives from this gets its frames here.
// Streaming thread, one frame at a time, as SampleCB.
class HeldFrameViewSink {
public:
    virtual void FrameHeld(double sampleTime, const FrameView& frame,
                           std::shared_ptr<const void> hold) = 0;

protected:
    ~HeldFrameViewSink() = default;
};
