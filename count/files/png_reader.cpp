/*
 * Reads one PNG of a known size into a sample buffer in two layers. ReadGrey16Png owns the file
 * handle, the buffer and the error text; ReadRows drives libpng over them and returns null or the
 * reason for failing. A libpng error jumps from KeepError back to the setjmp in ReadRows, past no
 * C++ object that would need destroying.
 */
#include "count/files/png_reader.h"

#include <png.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// unique_ptr skips its deleter when it holds null, so fclose isn't reached after a failed fopen.
struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// libpng's reason for giving up, kept for the caller's message instead of printed by libpng.
void KeepError(png_structp png, png_const_charp message) {
    auto* reason = static_cast<char*>(png_get_error_ptr(png));
    // 160 is the size of `reason` in ReadGrey16Png and has to change with it; a longer message is
    // cut. libpng requires an error handler not to return, hence the jump.
    std::snprintf(reason, 160, "%s", message);
    png_longjmp(png, 1);
}
void IgnoreWarning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp: nothing between setjmp and the end may need a destructor,
// so the caller owns every object and this only reads. Null when it read them all.
const char* ReadRows(std::FILE* in, std::int32_t width, std::int32_t height, std::uint16_t* samples,
                     char* reason) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, reason, KeepError, IgnoreWarning);
    if (png == nullptr) return "no memory";
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return reason[0] != '\0' ? reason : "no memory";
    }
    png_init_io(png, in);
    png_read_info(png, info);
    if (png_get_image_width(png, info) != static_cast<png_uint_32>(width) ||
        png_get_image_height(png, info) != static_cast<png_uint_32>(height) ||
        png_get_bit_depth(png, info) != 16 ||
        png_get_color_type(png, info) != PNG_COLOR_TYPE_GRAY ||
        png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
        png_destroy_read_struct(&png, &info, nullptr);
        return "it is not a 16-bit grey picture of the calibration's frame size";
    }
    // PNG stores the high byte first: 0x0102 arrives as 01 02, which a little-endian machine would
    // read as 0x0201.
    if (std::endian::native == std::endian::little) png_set_swap(png);
    for (std::int32_t y = 0; y < height; ++y)
        png_read_row(png, reinterpret_cast<png_bytep>(samples + std::size_t(y) * width), nullptr);
    // Reads on to the end chunk, so a file cut off after its last row is still refused.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return nullptr;
}

}  // namespace

bool ReadGrey16Png(const std::string& path, std::int32_t width, std::int32_t height,
                   std::vector<std::uint16_t>& samples, std::string& error) {
    if (width <= 0 || height <= 0) {
        error = path + ": no frame size to read it at";
        return false;
    }
    std::unique_ptr<std::FILE, Closer> in(std::fopen(path.c_str(), "rb"));
    if (!in) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    samples.assign(std::size_t(width) * std::size_t(height), 0);
    char reason[160] = {};
    if (const char* problem = ReadRows(in.get(), width, height, samples.data(), reason)) {
        // Rows read before the error are dropped, so a failed read leaves no half-filled picture.
        samples.clear();
        error = path + ": " + problem;
        return false;
    }
    return true;
}
