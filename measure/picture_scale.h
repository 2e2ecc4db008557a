// Where a camera pixel falls on a display picture at most the frame's size: (x, y) on
// (x × pictureWidth / width, y × pictureHeight / height), so that every camera pixel lands on
// exactly one picture pixel. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

class PictureScale {
public:
    // A picture of 0 × 0, or one larger than the frame, is the frame's own size. Throws
    // std::bad_alloc when memory runs out.
    void Set(std::int32_t width, std::int32_t height, std::int32_t pictureWidth,
             std::int32_t pictureHeight) {
        if (width <= 0 || height <= 0) width = height = 0;
        if (pictureWidth <= 0 || pictureHeight <= 0 || pictureWidth > width ||
            pictureHeight > height) {
            pictureWidth = width;
            pictureHeight = height;
        }
        m_columnOf.resize(static_cast<std::size_t>(width));
        m_rowStartOf.resize(static_cast<std::size_t>(height));
        for (std::int32_t x = 0; x < width; ++x)
            m_columnOf[x] = static_cast<std::int32_t>(std::int64_t{x} * pictureWidth / width);
        for (std::int32_t y = 0; y < height; ++y)
            m_rowStartOf[y] =
                static_cast<std::int32_t>(std::int64_t{y} * pictureHeight / height) * pictureWidth;
        m_width = width;
        m_height = height;
        m_pictureWidth = pictureWidth;
        m_pictureHeight = pictureHeight;
    }
    bool Matches(std::int32_t width, std::int32_t height, std::int32_t pictureWidth,
                 std::int32_t pictureHeight) const {
        if (width <= 0 || height <= 0) width = height = 0;
        if (pictureWidth <= 0 || pictureHeight <= 0 || pictureWidth > width ||
            pictureHeight > height) {
            pictureWidth = width;
            pictureHeight = height;
        }
        return width == m_width && height == m_height && pictureWidth == m_pictureWidth &&
               pictureHeight == m_pictureHeight;
    }
    // The picture pixel of camera pixel (x, y), and of its index y × width + x.
    std::int32_t At(std::int32_t x, std::int32_t y) const {
        return m_rowStartOf[y] + m_columnOf[x];
    }
    std::int32_t Of(std::int32_t frameIndex) const {
        return At(frameIndex % m_width, frameIndex / m_width);
    }
    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    std::int32_t PictureWidth() const { return m_pictureWidth; }
    std::int32_t PictureHeight() const { return m_pictureHeight; }

private:
    std::vector<std::int32_t> m_columnOf, m_rowStartOf;
    std::int32_t m_width = 0, m_height = 0, m_pictureWidth = 0, m_pictureHeight = 0;
};
