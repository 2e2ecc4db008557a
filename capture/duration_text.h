// The measurement duration typed into the "Dauer:" field.
#pragma once

// Converts the field's text the way wcstod does in the C locale: leading white space skipped, "."
// as decimal point whatever the process locale, the number ending at the first character that
// does not fit, 0 for a text that does not begin with a number. Out-of-range numbers give
// ±HUGE_VAL.
double ParseDurationText(const wchar_t* text);

// The duration a measurement runs for, from the field's text: ParseDurationText, with a negative
// number (or one that is none) taken as 0, no limit. A typo such as "-5" would otherwise end the
// next measurement at its first frame and put its empty results in place of the last ones.
float DurationSeconds(const wchar_t* text);
