// The measurement duration typed into the "Dauer:" field.
#pragma once

// Converts the field's text the way wcstod does in the C locale: leading white space skipped, "."
// as decimal point whatever the process locale, the number ending at the first character that
// does not fit, 0 for a text that does not begin with a number. Out-of-range numbers give
// ±HUGE_VAL.
double ParseDurationText(const wchar_t* text);
