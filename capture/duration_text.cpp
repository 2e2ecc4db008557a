#include "capture/duration_text.h"

#include <locale.h>
#include <wchar.h>

double ParseDurationText(const wchar_t* text) {
    if (text == nullptr) return 0.0;
    // The window toolkit sets the process locale from the environment, which would make "12.5"
    // read as 12 under a decimal comma; the field always takes a point.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    if (cLocale == static_cast<locale_t>(0)) return wcstod(text, nullptr);
    return wcstod_l(text, nullptr, cLocale);
}

float DurationSeconds(const wchar_t* text) {
    const double seconds = ParseDurationText(text);
    return seconds > 0.0 ? static_cast<float>(seconds) : 0.0f;
}
