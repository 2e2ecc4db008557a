/*
 * Checks the three texts made from an impact count and an elapsed time, and the condition that
 * ends a timed run. Activity is count divided by elapsed time, with three decimals.
 */
#include "measure/readout.h"

#include <gtest/gtest.h>

#include <limits>
#include <locale>

namespace {

// A zero elapsed time gives an activity of 0.000 instead of a division, even with 5 impacts.
// Negative values go through the same quotient: 4 over -2 seconds is -2.000.
TEST(Readout, Texts) {
    struct {
        std::int32_t count;
        float elapsed;
        const char *impacts, *time, *activity;
    } const cases[] = {
        {0, 0.0f, "0", "0.000", "0.000"},
        {5, 0.0f, "5", "0.000", "0.000"},
        {0, 5.0f, "0", "5.000", "0.000"},
        {1, 3.0f, "1", "3.000", "0.333"},
        {2, 3.0f, "2", "3.000", "0.667"},
        {25, 12.5f, "25", "12.500", "2.000"},
        {1234567, 1.0f, "1234567", "1.000", "1234567.000"},
        {-3, 2.0f, "-3", "2.000", "-1.500"},
        {4, -2.0f, "4", "-2.000", "-2.000"},
        {1, 0.1f, "1", "0.100", "10.000"},
    };
    for (const auto& c : cases) {
        const Readout r = FormatReadout(c.count, c.elapsed);
        EXPECT_EQ(r.impacts, c.impacts);
        EXPECT_EQ(r.time, c.time);
        EXPECT_EQ(r.activity, c.activity) << c.count << " / " << c.elapsed;
    }
}

TEST(Readout, ActivityIsNarrowedToSinglePrecisionBeforeFormatting) {
    // 16777217 / 1 is exact in double but rounds to 16777216 in single precision.
    EXPECT_EQ(FormatReadout(16777217, 1.0f).activity, "16777216.000");
}

// Regional settings with a decimal comma and digit grouping.
struct GermanPunctuation : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The character with value 3 asks for groups of three digits, so a stream using this locale
    // would write 1234567 as 1.234.567.
    std::string do_grouping() const override { return "\3"; }
};

TEST(Readout, IgnoresTheProcessLocale) {
    // The locale owns the facet and deletes it with its last copy, so there is no delete here.
    const std::locale previous =
        std::locale::global(std::locale(std::locale::classic(), new GermanPunctuation));
    const Readout r = FormatReadout(1234567, 1234.5f);
    // Restored before the checks, so that neither their messages nor later tests run under the
    // changed locale.
    std::locale::global(previous);
    EXPECT_EQ(r.impacts, "1234567");
    EXPECT_EQ(r.time, "1234.500");
    EXPECT_EQ(r.activity, "1000.054");
}

// The comparison is strict: at 10.0 of 10 seconds nothing is due, at 10.001 it is. A duration of 0
// means no limit, while -1 is already exceeded at 0 seconds.
TEST(AutoStop, DueOnlyWhileRunningPastANonZeroDuration) {
    struct {
        bool running;
        float duration, elapsed;
        bool due;
    } const cases[] = {
        {true, 10.0f, 0.0f, false},   {true, 0.0f, 1e9f, false},    {true, 10.0f, 10.0f, false},
        {true, 10.0f, 10.001f, true}, {false, 10.0f, 12.0f, false}, {true, -1.0f, 0.0f, true},
        {true, 5.0f, 2.0f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutoStopDue(c.running, c.duration, c.elapsed), c.due)
            << c.running << " " << c.duration << " " << c.elapsed;
}

}  // namespace
