/*
 * Widens narrow text through unsigned char, so byte 0xE9 becomes U+00E9 and not a sign-extended
 * value.
 */
#include "platform/window/cstring.h"

CString::CString(const char* text) {
    if (!text) return;
    for (const char* p = text; *p; ++p) m_text.push_back(static_cast<unsigned char>(*p));
}
