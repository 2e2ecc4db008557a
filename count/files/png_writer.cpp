/*
 * Turns impact maps into sample images and writes grey or colour samples as PNG to a stream the
 * caller has opened. The public writers check the buffer against the frame size and build a table
 * of row pointers, then WriteRows hands the table to libpng. The table lives in the calling
 * function, so a libpng error that jumps back inside WriteRows skips no destructor. The stream is
 * flushed but stays open, so closing it is left to the caller.
 */
#include "count/files/png_writer.h"

#include <png.h>

#include <algorithm>
#include <bit>

namespace {

// libpng reports errors by longjmp: nothing here may need a destructor between setjmp and the
// end of the write.
bool WriteRows(std::FILE* out, std::int32_t width, std::int32_t height, int bitDepth,
               png_bytep* rows, int colourType = PNG_COLOR_TYPE_GRAY) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // A libpng error in a later call comes back here with a nonzero value, so both structures are
    // freed on this path too.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 bitDepth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG keeps 16-bit samples most significant byte first.
    if (bitDepth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

template <typename Sample>
bool WritePng(std::FILE* out, std::int32_t width, std::int32_t height,
              const std::vector<Sample>& samples) {
    // libpng sees only row pointers, so a buffer shorter than the frame would be read past its
    // end. The product is taken in size_t because width * height can pass 2^31 - 1.
    if (out == nullptr || width <= 0 || height <= 0 ||
        samples.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) ||
        width > PNG_USER_WIDTH_MAX || height > PNG_USER_HEIGHT_MAX)
        return false;
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < rows.size(); ++y)
        // libpng takes the rows as writable but only reads them.
        rows[y] = reinterpret_cast<png_bytep>(
            const_cast<Sample*>(samples.data() + y * static_cast<std::size_t>(width)));
    // Buffered bytes may meet a full disk only at the flush, so success is reported after it.
    return WriteRows(out, width, height, static_cast<int>(8 * sizeof(Sample)), rows.data()) &&
           std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace

// Counts 0, 1 and 7 become 0, 255 and 255.
std::vector<std::uint8_t> HitImage(const CountMap& map) {
    std::vector<std::uint8_t> image(map.counts.size());
    std::transform(map.counts.begin(), map.counts.end(), image.begin(),
                   [](std::uint16_t count) { return count > 0 ? 255 : 0; });
    return image;
}

// A copy and not a move: the map's vector has another allocator and so another type.
std::vector<std::uint16_t> CountImage(const CountMap& map) {
    return {map.counts.begin(), map.counts.end()};
}

bool WriteGreyPng(std::FILE* out, std::int32_t width, std::int32_t height,
                  const std::vector<std::uint8_t>& samples) {
    return WritePng(out, width, height, samples);
}

bool WriteGreyPng(std::FILE* out, std::int32_t width, std::int32_t height,
                  const std::vector<std::uint16_t>& samples) {
    return WritePng(out, width, height, samples);
}

bool WriteRgbPng(std::FILE* out, std::int32_t width, std::int32_t height,
                 const std::vector<std::uint8_t>& rgb) {
    if (out == nullptr || width <= 0 || height <= 0 ||
        rgb.size() != 3 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height) ||
        width > PNG_USER_WIDTH_MAX || height > PNG_USER_HEIGHT_MAX)
        return false;
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    // Three bytes a pixel: at width 640, row 2 starts at byte 3 * 2 * 640 = 3840.
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = const_cast<png_bytep>(rgb.data() + 3 * y * static_cast<std::size_t>(width));
    return WriteRows(out, width, height, 8, rows.data(), PNG_COLOR_TYPE_RGB) &&
           std::fflush(out) == 0 && !std::ferror(out);
}
