// The dark calibration's rule on frames made by hand: what is faulty, what a real impact leaves
// alone, whole rows and columns, and the file it is kept in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <vector>

#include "count/run/dark_calibration.h"
#include "tests/support/frame_builder.h"
#include "tests/support/test_folder.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels Faulty(const DarkCalibration& c) {
    Pixels out;
    for (const auto& p : c.pixels) out.insert({p.x, p.y});
    return out;
}

// 16 x 8 frames; `bright(n)` lists the bright pixels of frame n.
DarkCalibration Calibrate(int frames, const std::function<Pixels(int)>& bright) {
    DarkCalibrator calibrator(16, 8, 200);
    for (int n = 0; n < frames; ++n) {
        TestFrame f(16, 8);
        for (auto [x, y] : bright(n)) f.SetWhite(x, y);
        calibrator.AddFrame(n, f.View());
    }
    return calibrator.Result();
}

TEST(DarkCalibration, StuckAndFlickeringPixelsAreFaultyImpactsAreNot) {
    const DarkCalibration c = Calibrate(40, [](int n) {
        Pixels p{{1, 1}};                         // stuck
        if (n == 3 || n == 17) p.insert({5, 2});  // flickers twice, far apart
        if (n % 4 == 0) p.insert({9, 3});         // flickers often
        if (n == 8 || n == 9)                     // one impact seen in two frames
            for (int x = 11; x <= 13; ++x) p.insert({x, 6});
        if (n == 20) p.insert({3, 5});              // one impact in one frame
        if (n == 30 || n == 32) p.insert({14, 0});  // two frames apart
        return p;
    });
    EXPECT_EQ(Faulty(c), (Pixels{{1, 1}, {5, 2}, {9, 3}, {14, 0}}));
    EXPECT_TRUE(c.rows.empty());
    EXPECT_TRUE(c.columns.empty());
    EXPECT_EQ(c.frames, 40);
    EXPECT_EQ(c.MaskedPixels(), 4);
}

TEST(DarkCalibration, AShortRunStillFindsAStuckPixel) {
    EXPECT_EQ(Faulty(Calibrate(3, [](int) { return Pixels{{7, 7}}; })), (Pixels{{7, 7}}));
    // Two frames cannot tell a stuck pixel from an impact that outlasts a frame.
    EXPECT_TRUE(Calibrate(2, [](int) { return Pixels{{7, 7}}; }).pixels.empty());
}

TEST(DarkCalibration, OneImpactOverTwoFramesOfAShortRunMasksNoLine) {
    // A disc of radius 3 (7 pixels across, 37 pixels) seen in two consecutive frames gives its
    // middle row and column 14 pixel-frames, more than half of a short run's frames: it is
    // still one impact, and no row or column of the sensor is faulty for it.
    const auto disc = [](int first) {
        return [first](int n) {
            Pixels p;
            if (n == first || n == first + 1)
                for (int y = 1; y <= 7; ++y)
                    for (int x = 5; x <= 11; ++x)
                        if ((x - 8) * (x - 8) + (y - 4) * (y - 4) <= 9) p.insert({x, y});
            return p;
        };
    };
    for (const auto& [frames, first] : {std::pair{3, 1}, std::pair{20, 6}, std::pair{28, 0}}) {
        const DarkCalibration c = Calibrate(frames, disc(first));
        EXPECT_TRUE(c.pixels.empty()) << frames;
        EXPECT_TRUE(c.rows.empty()) << frames;
        EXPECT_TRUE(c.columns.empty()) << frames;
    }
}

TEST(DarkCalibration, WholeRowsAndColumns) {
    // Row 0 strikes at changing places, two pixels a frame; column 6 has a quarter of
    // its pixels stuck.
    const DarkCalibration c = Calibrate(24, [](int n) {
        return Pixels{{n % 16, 0}, {(n + 5) % 16, 0}, {6, 3}, {6, 5}};
    });
    EXPECT_EQ(c.rows, std::vector<std::int32_t>{0});
    EXPECT_EQ(c.columns, std::vector<std::int32_t>{6});
    const std::vector<std::uint8_t> mask = c.Mask();
    EXPECT_EQ(c.MaskedPixels(), 16 + 8 - 1);
    EXPECT_EQ(mask[0 * 16 + 11], 1);
    EXPECT_EQ(mask[7 * 16 + 6], 1);
    EXPECT_EQ(mask[7 * 16 + 7], 0);
}

TEST(DarkCalibration, EachPixelsLevelAndNoiseLeaveItsBrightestFrameOut) {
    DarkCalibrator calibrator(16, 8, 200);
    for (int n = 0; n < 20; ++n) {
        TestFrame f(16, 8);
        const auto grey = [&](int x, int y, int g) {
            f.Set(x, y, static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(g),
                  static_cast<std::uint8_t>(g));
        };
        grey(3, 2, n % 2 == 0 ? 10 : 14);  // mean 12, standard deviation 2
        grey(9, 5, n == 7 ? 250 : 40);     // warm, and struck once by an impact
        calibrator.AddFrame(n, f.View());
    }
    const DarkCalibration c = calibrator.Result();
    ASSERT_EQ(c.levels.size(), 16u * 8u);
    constexpr double kScale = DarkCalibration::kLevelScale;
    // Its brightest frame out, the alternating pixel has nine of 14 and ten of 10.
    EXPECT_NEAR(c.levels[2 * 16 + 3] / kScale, (9 * 14 + 10 * 10) / 19.0, 0.01);
    EXPECT_NEAR(c.noise[2 * 16 + 3] / kScale, 2.0, 0.05);
    EXPECT_NEAR(c.levels[5 * 16 + 9] / kScale, 40.0, 0.01);
    EXPECT_EQ(c.noise[5 * 16 + 9], 0);
    EXPECT_EQ(c.levels[0], 0);
    ASSERT_TRUE(c.proposal);
    EXPECT_LE(c.proposal->grow, c.proposal->threshold);
}

TEST(DarkCalibration, TheProposedThresholdFollowsTheNoiseOfThePixelsNotMasked) {
    constexpr int kScale = DarkCalibration::kLevelScale;
    const std::size_t pixels = 100000;
    std::vector<std::uint16_t> noise(pixels, 2 * kScale);
    const DarkCalibration::Proposal quiet = ProposeThresholds(noise, {});
    // A normal noise of 2 passes 12 (6 sigma) about once in 1e9 frames, 11 once in 5e7: at 12,
    // 1e5 pixels start an area just under once in 10,000 frames.
    EXPECT_EQ(quiet.threshold, 12);
    EXPECT_LT(quiet.falseImpactsPerFrame, kFalseImpactsPerFrame);
    EXPECT_EQ(quiet.grow, 7);  // 3.09 × 2, rounded up
    // Ten noisy pixels raise it, unless the mask takes them out.
    std::vector<std::uint8_t> mask(pixels, 0);
    for (std::size_t i = 0; i < 10; ++i) {
        noise[i * 997] = 8 * kScale;
        mask[i * 997] = 1;
    }
    EXPECT_GT(ProposeThresholds(noise, {}).threshold, quiet.threshold + 20);
    EXPECT_EQ(ProposeThresholds(noise, mask).threshold, quiet.threshold);
}

class DarkCalibrationFile : public TestFolder {
protected:
    DarkCalibrationFile() : TestFolder("quorvel-dark-test-") {}
};

TEST_F(DarkCalibrationFile, KeepsWhatTheMaskNeedsAndRefusesWhatIsNoCalibration) {
    DarkCalibration c = Calibrate(10, [](int) { return Pixels{{2, 3}, {15, 7}}; });
    c.source = "USB Camera";
    c.sourceKind = "device";
    c.createdUtc = "2026-12-22T09:10:28.123Z";
    c.rows = {4};
    const auto path = dir_ / "dark.json";
    std::ofstream(path) << DarkCalibrationJson(c);
    DarkCalibration read;
    std::string error;
    ASSERT_TRUE(ReadDarkCalibration(path.string(), read, error)) << error;
    EXPECT_EQ(read.Mask(), c.Mask());
    EXPECT_EQ(read.source, "USB Camera");
    EXPECT_EQ(read.createdUtc, c.createdUtc);
    EXPECT_EQ(read.frames, 10);
    EXPECT_EQ(read.width, 16);
    ASSERT_EQ(read.pixels.size(), c.pixels.size());
    for (std::size_t i = 0; i < c.pixels.size(); ++i) {
        EXPECT_EQ(read.pixels[i].x, c.pixels[i].x) << i;
        EXPECT_EQ(read.pixels[i].y, c.pixels[i].y) << i;
        EXPECT_EQ(read.pixels[i].brightFrames, c.pixels[i].brightFrames) << i;
    }

    // The pixels are read one by one as the file is parsed: every shape of them is checked as a
    // whole document was.
    const std::string head =
        "{\"kind\": \"quorvel dark calibration\", \"width\": 16, \"height\": 8, \"frames\": 3, "
        "\"threshold\": 200, ";
    const struct {
        std::string text;
        const char* error;  // null: read, with one pixel at (5, 6) bright in 4 frames
    } cases[] = {
        {head + "\"pixels\": [{\"note\": {\"x\": 99}, \"y\": 6, \"bright_frames\": 4, "
                "\"x\": 5, \"more\": [1, [2]]}]}",
         nullptr},
        {head + "\"proposed\": {\"pixels\": [{\"x\": 99}]}, \"pixels\": [{\"x\": 5, \"y\": 6, "
                "\"bright_frames\": 4}]}",
         "proposes thresholds"},
        {"[]", "is not a dark calibration"},
        {"{\"kind\": \"quorvel dark calibration\"}", "lacks its frame size"},
        {head + "\"pixels\": [{\"x\": 16, \"y\": 0}]}", "outside its 16x8 frame"},
        {head + "\"pixels\": [{\"x\": -1, \"y\": 0}]}", "outside its 16x8 frame"},
        {head + "\"pixels\": [{\"x\": 18446744073709551615, \"y\": 0}]}", "outside its"},
        {head + "\"pixels\": [{\"x\": 1}]}", "without x and y"},
        {head + "\"pixels\": [{\"x\": 1.5, \"y\": 0}]}", "without x and y"},
        {head + "\"pixels\": [3]}", "without x and y"},
        {head + "\"pixels\": [[1, 2]]}", "without x and y"},
        {head + "\"pixels\": {\"x\": 1, \"y\": 0}}", "lists no faulty pixels"},
        {head + "\"rows\": [8], \"pixels\": []}", "row or column outside"},
        {head + "\"pixels\": [{\"x\": 1, \"y\": 0}, ", "is not a dark calibration"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(path) << c.text;
        error.clear();
        const bool ok = ReadDarkCalibration(path.string(), read, error);
        EXPECT_EQ(ok, c.error == nullptr) << error;
        if (c.error != nullptr) {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_NE(error.find(path.string()), std::string::npos) << error;
        } else {
            ASSERT_EQ(read.pixels.size(), 1u);
            EXPECT_EQ(read.pixels[0].x, 5);
            EXPECT_EQ(read.pixels[0].y, 6);
            EXPECT_EQ(read.pixels[0].brightFrames, 4);
        }
    }
    std::filesystem::remove(path);
    EXPECT_FALSE(ReadDarkCalibration(path.string(), read, error));
}

}  // namespace
