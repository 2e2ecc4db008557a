// The counter's command line: the sources, the outputs and the combinations it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/quorvel-count/count_options.h"

namespace {

TEST(CountOptions, SourcesAndOutputs) {
    std::string error;
    auto options = ParseCountOptions({"rec.mkv", "--seconds", "2.5", "--intervals", "i.csv",
                                      "--every", "10", "--map", "m.png", "--quiet"},
                                     error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->source, SourceKind::Uri);
    EXPECT_EQ(options->input, "rec.mkv");
    EXPECT_EQ(options->seconds, 2.5f);
    EXPECT_EQ(options->every, 10.0);
    EXPECT_TRUE(options->quiet);
    options = ParseCountOptions({"--device", "2"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->source, SourceKind::Device);
    EXPECT_EQ(options->device, "2");
    // "--" ends the options: a file whose name starts with '-' is an input.
    options = ParseCountOptions({"--raw", "4x4", "--", "-x.raw"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->input, "-x.raw");
    options = ParseCountOptions({"--", "--rec.mkv"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->source, SourceKind::Uri);
    EXPECT_EQ(options->input, "--rec.mkv");
    // The plots' intervals can be chosen without an intervals file.
    options = ParseCountOptions({"--raw", "4x4", "--every", "3", "--plots", "p"}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->every, 3.0);
    // An interval of exactly one frame, as its period is written, is a frame long.
    EXPECT_TRUE(ParseCountOptions(
        {"--raw", "4x4", "--fps", "30", "--intervals", "i", "--every", "0.0333333333333"}, error))
        << error;

    struct {
        std::vector<std::string> args;
        const char* message;
    } const bad[] = {
        {{"--device", "a", "--uri", "b"}, "more than one source"},
        {{"--raw", "4x4", "--device", "a"}, "more than one source"},
        {{"--device", "a", "file.mkv"}, "more than one source"},
        {{"--uri", "a", "--fps", "5"}, "raw frames only"},
        {{"--raw", "4x4", "--intervals", "i.csv"}, "needs --every"},
        {{"--raw", "4x4", "--every", "3"}, "applies to --intervals, --plots"},
        {{"--raw", "4x4", "--every", "0", "--intervals", "i"}, "positive"},
        {{"--raw", "4x4", "--seconds", "-1"}, "non-negative"},
        {{"--raw", "4x4", "--seconds", "inf"}, "non-negative"},
        {{"--quiet"}, "missing"},
        // Numbers a camera or a run can't have, and intervals that could only write empty rows.
        {{"--raw", "4x4", "--fps", "1e-300"}, "outside what a camera can do"},
        {{"--raw", "4x4", "--fps", "1e6"}, "outside what a camera can do"},
        {{"--raw", "4x4", "--intervals", "i", "--every", "1e-9"}, "shorter than a millisecond"},
        {{"--raw", "4x4", "--fps", "10", "--intervals", "i", "--every", "0.05"}, "one frame"},
        // Options that don't apply, given twice, or after the input's end of options.
        {{"--list-devices", "--summary", "x.json"}, "no other option"},
        {{"--list-devices", "--quiet"}, "no other option"},
        {{"--list-devices", "x.mkv"}, "no input"},
        {{"--raw", "4x4", "--events", "a", "--events", "b"}, "given twice"},
        {{"--raw", "4x4", "--", "a", "--events", "b"}, "more than one input"},
        // An empty value takes nothing after it: not the next option, not the input.
        {{"--raw", "4x4", "--events", "", "--summary", "s.json"}, "--events has an empty value"},
        {{"--raw", "4x4", "--summary", "", "in.raw"}, "--summary has an empty value"},
        {{"--raw", "4x4", "--events=", "--summary", "s.json"}, "--events has an empty value"},
        {{"--device", "", "--seconds", "1"}, "--device has an empty value"},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(ParseCountOptions(c.args, error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(CountOptions, HelpListsEveryOptionAndTheCommandLineReadsBack) {
    std::string error;
    const auto help = ParseCountOptions({"--raw", "4x4", "--help"}, error);
    ASSERT_TRUE(help) << error;
    EXPECT_TRUE(help->help);
    const std::string usage = CountUsage();
    for (const char* option : {"--raw", "--fps", "--device", "--uri", "--list-devices", "--seconds",
                               "--quiet", "--events", "--intervals", "--every", "--summary",
                               "--map", "--count-map", "--background", "--plots", "--record"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    // A value that looks like an option still reaches its own check.
    EXPECT_FALSE(ParseCountOptions({"--raw", "4x4", "--seconds", "-1"}, error));
    EXPECT_NE(error.find("non-negative"), std::string::npos) << error;

    EXPECT_EQ(CommandLineText({"quorvel-count", "--device", "USB Camera", "it's", "a=b,c/d.e"}),
              "quorvel-count --device 'USB Camera' 'it'\\''s' a=b,c/d.e");
}

}  // namespace
