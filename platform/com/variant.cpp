/*
 * Manages the tagged value and its string, which lives in a new[] array. SysFreeString must
 * release what SysAllocString made.
 */
#include "platform/com/variant.h"

#include <cwchar>
#include <new>

// Overwrites without freeing, so a value that owns a string goes through VariantClear instead.
void VariantInit(VARIANT* v) {
    v->vt = VT_EMPTY;
    v->bstrVal = nullptr;
}

HRESULT VariantClear(VARIANT* v) {
    if (v == nullptr) return E_INVALIDARG;
    if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
    VariantInit(v);
    return S_OK;
}

BSTR SysAllocString(const wchar_t* text) {
    if (text == nullptr) return nullptr;
    // The length stops at the first zero; the extra element holds the terminator.
    const std::size_t length = std::wcslen(text);
    BSTR copy = new (std::nothrow) wchar_t[length + 1];
    if (copy != nullptr) std::wmemcpy(copy, text, length + 1);
    return copy;
}

void SysFreeString(BSTR text) { delete[] text; }
