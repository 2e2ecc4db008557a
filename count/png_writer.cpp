/*
 * Turns a count map into grey samples and writes samples as a PNG. HitImage gives 8-bit and
 * CountImage 16-bit samples; the matching WriteGreyPng overload checks the size with Fits, then
 * WritePng compresses the whole image in memory and writes the signature and chunks. The stream is
 * flushed but left open for the caller, and a false return can leave part of a file behind.
 */
#include "count/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace {

// PNG stores its integers most significant byte first, whatever the machine's own order.
void PutBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The array of 5 takes a four-letter literal with its terminating zero; only the four letters are
// written.
bool WriteChunk(std::FILE* out, const char (&type)[5], const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> chunk;
    // 12 bytes surround the data: length, type and CRC, 4 each.
    chunk.reserve(data.size() + 12);
    PutBigEndian32(chunk, static_cast<std::uint32_t>(data.size()));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers the type and the data, not the length.
    const uLong crc = crc32_z(crc32_z(0L, Z_NULL, 0), chunk.data() + 4, chunk.size() - 4);
    PutBigEndian32(chunk, static_cast<std::uint32_t>(crc));
    return std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
}

// Rows of `rowBytes` bytes from `pixels`, each behind the filter byte 0 (none).
bool WritePng(std::FILE* out, std::int32_t width, std::int32_t height, int bitDepth,
              const std::uint8_t* pixels, std::size_t rowBytes) {
    if (out == nullptr || width <= 0 || height <= 0) return false;
    std::vector<std::uint8_t> raw;
    raw.reserve((rowBytes + 1) * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        const std::uint8_t* row = pixels + rowBytes * static_cast<std::size_t>(y);
        raw.insert(raw.end(), row, row + rowBytes);
    }
    // compress2 takes the buffer's capacity in packedSize and leaves the length used there, hence
    // the resize afterwards. compressBound covers the worst case, so data that doesn't shrink
    // still fits.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    // Compression comes before the first write, so a failure here leaves the stream untouched.
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) !=
        Z_OK)
        return false;
    packed.resize(packedSize);

    std::vector<std::uint8_t> header;
    PutBigEndian32(header, static_cast<std::uint32_t>(width));
    PutBigEndian32(header, static_cast<std::uint32_t>(height));
    // After the bit depth come colour type, compression, filter method and interlacing; the last
    // zero means not interlaced. IHDR is 13 bytes in all.
    header.insert(header.end(), {static_cast<std::uint8_t>(bitDepth), 0 /*grey*/, 0, 0, 0});

    static constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P',  'N',  'G',
                                                            '\r', '\n', 0x1a, '\n'};
    // The chunk order is fixed by the format, and && stops at the first failed write. The flush
    // brings out errors that buffering would otherwise hide.
    return std::fwrite(kSignature.data(), 1, kSignature.size(), out) == kSignature.size() &&
           WriteChunk(out, "IHDR", header) && WriteChunk(out, "IDAT", packed) &&
           WriteChunk(out, "IEND", {}) && std::fflush(out) == 0;
}

// The sample count must match exactly, since WritePng reads rows by pointer without a bound. An
// image of 40000 x 30000 passes with 8 bits, but its 2.4 billion bytes at 16 bits are refused.
bool Fits(std::int32_t width, std::int32_t height, std::size_t samples,
          std::size_t bytesPerSample) {
    if (width <= 0 || height <= 0) return false;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // zlib counts in uLong; keep the filtered image within 2^31 bytes.
    return samples == count &&
           (count * bytesPerSample + static_cast<std::size_t>(height)) < (1ull << 31);
}

}  // namespace

std::vector<std::uint8_t> HitImage(const CountMap& map) {
    std::vector<std::uint8_t> image(map.counts.size());
    std::transform(map.counts.begin(), map.counts.end(), image.begin(),
                   [](std::int32_t count) { return count > 0 ? 255 : 0; });
    return image;
}

std::vector<std::uint16_t> CountImage(const CountMap& map) {
    std::vector<std::uint16_t> image(map.counts.size());
    std::transform(map.counts.begin(), map.counts.end(), image.begin(), [](std::int32_t count) {
        // Counts beyond 16 bits saturate: 70000 becomes 65535, where a bare cast would wrap to
        // 4464.
        return static_cast<std::uint16_t>(std::clamp<std::int32_t>(count, 0, 65535));
    });
    return image;
}

bool WriteGreyPng(std::FILE* out, std::int32_t width, std::int32_t height,
                  const std::vector<std::uint8_t>& samples) {
    if (!Fits(width, height, samples.size(), 1)) return false;
    return WritePng(out, width, height, 8, samples.data(), static_cast<std::size_t>(width));
}

bool WriteGreyPng(std::FILE* out, std::int32_t width, std::int32_t height,
                  const std::vector<std::uint16_t>& samples) {
    if (!Fits(width, height, samples.size(), 2)) return false;
    std::vector<std::uint8_t> bigEndian;
    bigEndian.reserve(samples.size() * 2);
    for (std::uint16_t value : samples) {
        // 16-bit samples go high byte first: 0x1234 is stored as 0x12, 0x34.
        bigEndian.push_back(static_cast<std::uint8_t>(value >> 8));
        bigEndian.push_back(static_cast<std::uint8_t>(value & 0xff));
    }
    return WritePng(out, width, height, 16, bigEndian.data(), static_cast<std::size_t>(width) * 2);
}
