// Wide text, as the window calls take it.
#pragma once

#include <string>
#include <string_view>

#include "platform/window/window_types.h"

// Owns its text, so pointers from GetString and the LPCWSTR conversion hold only until the object
// is changed or destroyed.
class CString {
public:
    CString() = default;
    // Null becomes the empty text, because a std::wstring must not be built from a null pointer.
    CString(LPCWSTR text) : m_text(text ? text : L"") {}
    CString(std::wstring text) : m_text(std::move(text)) {}
    // Narrow text, taken byte by byte (ASCII).
    explicit CString(const char* text);

    LPCWSTR GetString() const { return m_text.c_str(); }
    operator LPCWSTR() const { return m_text.c_str(); }
    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    const std::wstring& Str() const { return m_text; }

    friend bool operator==(const CString& a, const CString& b) { return a.m_text == b.m_text; }
    // A null right side counts as empty, as in the constructor.
    friend bool operator==(const CString& a, LPCWSTR b) { return a.m_text == (b ? b : L""); }

private:
    std::wstring m_text;
};
