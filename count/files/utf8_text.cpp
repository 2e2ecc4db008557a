/*
 * Copies a string while making it valid UTF-8. A scan asks for the length of the sequence at each
 * position: valid ones are copied whole, and a byte that starts none is re-encoded as two bytes.
 */
#include "count/files/utf8_text.h"

#include <cstddef>
#include <cstdint>

namespace {

// The length of the valid UTF-8 sequence at `i`, or 0 (overlong forms, surrogates and code
// points above U+10FFFF are not valid).
std::size_t SequenceLength(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        code = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        code = lead & 0x0f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // Checked before the loop, which would otherwise read past a sequence cut off by the end.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) return 0;
        code = (code << 6) | (byte(i + k) & 0x3f);
    }
    // E0 80 80 decodes to 0 and is overlong; ED A0 80 decodes to 0xD800, a surrogate.
    if ((length == 3 && (code < 0x800 || (code >= 0xd800 && code <= 0xdfff))) ||
        (length == 4 && (code < 0x10000 || code > 0x10ffff)))
        return 0;
    return length;
}

}  // namespace

std::string ValidUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = SequenceLength(text, i);
        if (length > 0) {
            out.append(text, i, length);
            i += length;
        } else {
            // Only one byte is consumed, so the next may start a valid sequence. 0xE4 becomes C3
            // A4.
            const auto latin1 = static_cast<std::uint8_t>(text[i++]);
            out += static_cast<char>(0xc0 | (latin1 >> 6));
            out += static_cast<char>(0x80 | (latin1 & 0x3f));
        }
    }
    return out;
}
