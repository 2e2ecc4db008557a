// The tagged value a property bag reads into; only the empty and the string kinds are used.
#pragma once

#include "platform/com/hresult.h"

using VARTYPE = std::uint16_t;
using BSTR = wchar_t*;

inline constexpr VARTYPE VT_EMPTY = 0;
inline constexpr VARTYPE VT_BSTR = 8;

struct VARIANT {
    VARTYPE vt;
    BSTR bstrVal;
};

void VariantInit(VARIANT* v);
// Frees what the value owns and leaves it empty.
HRESULT VariantClear(VARIANT* v);

BSTR SysAllocString(const wchar_t* text);
void SysFreeString(BSTR text);
