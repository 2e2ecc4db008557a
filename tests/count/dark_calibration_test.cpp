// The dark calibration's rule on frames made by hand: what is faulty, what a real impact leaves
// alone, whole rows and columns, and the file it is kept in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "count/run/dark_calibration.h"
#include "tests/support/frame_builder.h"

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
        calibrator.AddFrame(n, f.bytes.data());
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

TEST(DarkCalibration, FileKeepsWhatTheMaskNeedsAndRefusesWhatIsNoCalibration) {
    DarkCalibration c = Calibrate(10, [](int) { return Pixels{{2, 3}, {15, 7}}; });
    c.source = "USB Camera";
    c.sourceKind = "device";
    c.createdUtc = "2026-12-22T09:10:28.123Z";
    c.rows = {4};
    const auto path = std::filesystem::temp_directory_path() / "quorvel-dark-test.json";
    std::ofstream(path) << DarkCalibrationJson(c);
    DarkCalibration read;
    std::string error;
    ASSERT_TRUE(ReadDarkCalibration(path.string(), read, error)) << error;
    EXPECT_EQ(read.Mask(), c.Mask());
    EXPECT_EQ(read.source, "USB Camera");
    EXPECT_EQ(read.createdUtc, c.createdUtc);
    EXPECT_EQ(read.frames, 10);
    EXPECT_EQ(read.width, 16);

    for (const char* text :
         {"[]", "{\"kind\": \"quorvel dark calibration\"}",
          "{\"kind\": \"quorvel dark calibration\", \"width\": 16, \"height\": 8, \"frames\": 3, "
          "\"threshold\": 200, \"pixels\": [{\"x\": 16, \"y\": 0}]}",
          "{\"kind\": \"quorvel dark calibration\", \"width\": 16, \"height\": 8, \"frames\": 3, "
          "\"threshold\": 200, \"pixels\": [], \"rows\": [8]}"}) {
        SCOPED_TRACE(text);
        std::ofstream(path) << text;
        EXPECT_FALSE(ReadDarkCalibration(path.string(), read, error));
        EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    }
    std::filesystem::remove(path);
    EXPECT_FALSE(ReadDarkCalibration(path.string(), read, error));
}

}  // namespace
