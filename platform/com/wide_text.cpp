/*
 * Converts between wide text and UTF-8, one wide character per code point. Encoding picks one to
 * four bytes by the size of the value; decoding checks each sequence and resumes one byte further
 * after a bad one.
 */
#include "platform/com/wide_text.h"

#include <cstdint>

std::string Utf8FromWide(const std::wstring& wide) {
    std::string out;
    for (wchar_t w : wide) {
        const auto c = static_cast<std::uint32_t>(w);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            // U+20AC gives 0xE2 0x82 0xAC: the top four bits, then two groups of six.
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

std::wstring WideFromUtf8(const std::string& text) {
    // Smallest value allowed for each count of continuation bytes; it rejects overlong forms such
    // as 0xE0 0x80 0x80, which decodes to 0.
    static constexpr std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    std::wstring out;
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t extra = 0;
        std::uint32_t c = lead;
        bool valid = true;
        if (lead >= 0xc2 && lead < 0xe0) {
            extra = 1, c = lead & 0x1f;
        } else if (lead >= 0xe0 && lead < 0xf0) {
            extra = 2, c = lead & 0x0f;
        } else if (lead >= 0xf0 && lead < 0xf5) {
            extra = 3, c = lead & 0x07;
        } else if (lead >= 0x80) {
            valid = false;
        }
        // Checked before the loop so that it never reads past the end.
        valid = valid && i + extra < n;
        for (std::size_t k = 1; valid && k <= extra; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            valid = (next & 0xc0) == 0x80;
            c = (c << 6) | (next & 0x3f);
        }
        valid = valid && c >= kLeast[extra] && c <= 0x10ffff && !(c >= 0xd800 && c < 0xe000);
        out += valid ? static_cast<wchar_t>(c) : L'\xfffd';
        // A bad sequence skips only its lead byte: a final 0xE2 0x82 gives two U+FFFD, while 0xE2
        // 0x41 gives one and then the letter A.
        i += valid ? extra + 1 : 1;
    }
    return out;
}
