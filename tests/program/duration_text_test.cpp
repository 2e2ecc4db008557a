/*
 * Checks that ParseDurationText reads the number at the front of a text, skips leading blanks,
 * ignores what follows, and gives 0 for null or a text without a number. The decimal sign is a
 * point whatever the process locale says, which the last test proves by switching LC_NUMERIC and
 * restoring it.
 */
#include "capture/duration_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

TEST(DurationText, ReadsLikeWcstodInTheCLocale) {
    struct {
        const wchar_t* text;
        double seconds;
    } const cases[] = {
        {L"12.5", 12.5},   {L"12,5", 12.0},    {L"", 0.0},          {L"abc", 0.0},
        {L" 7", 7.0},      {L"-3", -3.0},      {L"  12.5  ", 12.5}, {L"0x10", 16.0},
        {L"10 sec", 10.0}, {L"\u00e4 5", 0.0}, {L"+.5", 0.5},       {L"1e3", 1000.0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseDurationText(c.text), c.seconds);
}

TEST(DurationText, OutOfRangeAndSpecialValues) {
    EXPECT_EQ(ParseDurationText(L"1e999"), HUGE_VAL);
    EXPECT_EQ(ParseDurationText(L"-1e999"), -HUGE_VAL);
    EXPECT_EQ(ParseDurationText(L"inf"), HUGE_VAL);
    EXPECT_TRUE(std::isnan(ParseDurationText(L"nan")));
    // 10000 nines lie far above the largest double, about 1.8e308, so plain digits overflow just
    // as an exponent does.
    EXPECT_EQ(ParseDurationText(std::wstring(10000, L'9').c_str()), HUGE_VAL);
    EXPECT_EQ(ParseDurationText(nullptr), 0.0);
}

// The machine's own de_DE locale, else the one the build made (glibc looks in LOCPATH).
bool SelectGermanNumbers() {
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) return true;
#ifdef QUORVEL_TEST_LOCALE_DIR
    setenv("LOCPATH", QUORVEL_TEST_LOCALE_DIR, 1);
    const bool made = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return made;
#else
    return false;
#endif
}

TEST(DurationText, APointEvenUnderADecimalCommaLocale) {
    // Copied into a string, because a later setlocale call may overwrite the buffer the pointer
    // refers to.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    if (!SelectGermanNumbers()) GTEST_SKIP() << "no de_DE locale";
    ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));
    const double seconds = ParseDurationText(L"12.5");
    const double withComma = ParseDurationText(L"12,5");
    // The locale belongs to the whole process, so it is put back before the results are checked.
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(seconds, 12.5);
    EXPECT_EQ(withComma, 12.0);  // as wcstod in the C locale: the number ends at the comma
}

}  // namespace
