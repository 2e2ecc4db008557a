// quorvel-count with the faint analysis on real hits: crops of 60x60 pixels that covered phone
// sensors recorded, one hit each (tests/data/real-hits), and on generated frames for the options'
// limits and for what stays as it was without them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tests/count/tool_runner.h"
#include "tests/support/frame_builder.h"
#include "tests/support/test_folder.h"

namespace {

constexpr int kSide = 60;
constexpr std::size_t kCropBytes = 3 * kSide * kSide;

class CountFaint : public TestFolder {
protected:
    CountFaint() : TestFolder("quorvel-faint-test-") {}

    // The crops of one set: crop k is frame 2k of the file, a black frame follows each.
    std::vector<std::string> Crops(const std::string& set) {
        const std::string raw = Path(set + ".raw");
        const Result r = RunScript("gunzip -c '" + std::string(QUORVEL_REAL_HITS) + "/votes_" +
                                       set + ".raw.gz' > '" + raw + "'",
                                   Path("gunzip.err"));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const std::string bytes = ReadText(raw);
        std::vector<std::string> crops;
        for (std::size_t at = 0; at + kCropBytes <= bytes.size(); at += 2 * kCropBytes)
            crops.push_back(bytes.substr(at, kCropBytes));
        return crops;
    }

    // The impacts of each frame of `frames` (width × 60 each), counted with `options`: the events'
    // rows but those of artefacts, which are recorded and not counted.
    std::vector<int> Impacts(const std::vector<std::string>& frames, int width,
                             const std::string& options) {
        {
            std::ofstream out(Path("frames.raw"), std::ios::binary);
            for (const std::string& f : frames) out << f;
        }
        const Result r = RunTool("--raw " + std::to_string(width) + "x60 --fps 1 --quiet " +
                                     options + " --events " + Path("events.csv") + " --summary " +
                                     Path("s.json") + " " + Path("frames.raw"),
                                 Path("err.txt"));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::vector<int> impacts(frames.size(), 0);
        for (const EventRecord& e : ReadRecords(Path("events.csv")))
            if (e.shape != "artefact") ++impacts.at(static_cast<std::size_t>(e.frame));
        // What the counter counted, frame by frame.
        EXPECT_EQ(std::accumulate(impacts.begin(), impacts.end(), 0),
                  JsonNumber(ReadText(Path("s.json")), "impacts"));
        return impacts;
    }
};

// Crops side by side in one frame, each as it was: the frame's pixels row by row.
std::string SideBySide(const std::vector<std::string>& crops) {
    std::string frame;
    for (int y = 0; y < kSide; ++y)
        for (const std::string& c : crops) frame += c.substr(3 * kSide * y, 3 * kSide);
    return frame;
}

TEST_F(CountFaint, RealHitsCountOnceEachAloneAndSideBySide) {
    // The share of crops with exactly one impact, at least: the short tracks and dots of class 2,
    // the long, curved and broken tracks of class 3.
    const std::map<std::string, double> least{{"class2", 0.97}, {"class3", 0.92}};
    for (const auto& [set, share] : least) {
        SCOPED_TRACE(set);
        const std::vector<std::string> crops = Crops(set);
        ASSERT_GT(crops.size(), 300u);
        const std::vector<int> alone = Impacts(crops, kSide, "--faint");
        int once = 0;
        for (int n : alone) once += n == 1 ? 1 : 0;
        EXPECT_GE(once, share * static_cast<double>(crops.size()))
            << once << " of " << crops.size() << " crops counted once";
        // Three crops to a frame: each frame counts what its crops counted alone.
        std::vector<std::string> frames;
        std::vector<int> expected;
        for (std::size_t k = 0; k + 3 <= crops.size(); k += 3) {
            frames.push_back(SideBySide({crops[k], crops[k + 1], crops[k + 2]}));
            expected.push_back(alone[k] + alone[k + 1] + alone[k + 2]);
        }
        const std::vector<int> together = Impacts(frames, 3 * kSide, "--faint");
        int differing = 0;
        for (std::size_t i = 0; i < frames.size(); ++i)
            differing += together[i] != expected[i] ? 1 : 0;
        EXPECT_EQ(differing, 0);
    }
}

TEST_F(CountFaint, TheExactAnalysisStaysWhereItsSettingsDoNotChange) {
    // Dense random frames: the exact analysis's own centres and records, which the faint one
    // would not give.
    std::mt19937 rng(11);
    {
        std::ofstream out(Path("in.raw"), std::ios::binary);
        for (int i = 0; i < 4; ++i) {
            const TestFrame f = RandomFrame(64, 48, 0.2, rng);
            out.write(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
        }
    }
    const auto events = [&](const std::string& options) {
        const Result r = RunTool("--raw 64x48 --quiet --max-bright-fraction 1 --threshold 150 " +
                                     options + " --events " + Path("e.csv") + " " + Path("in.raw"),
                                 Path("err.txt"));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return WithoutLastColumn(ReadText(Path("e.csv")));
    };
    const std::string exact = events("");
    for (const char* same :
         {"--grow-threshold 150", "--connectivity 4", "--dark-level none", "--join-distance 0"}) {
        SCOPED_TRACE(same);
        EXPECT_EQ(events(same), exact);
    }
    EXPECT_NE(events("--connectivity 8"), exact);
}

TEST_F(CountFaint, SettingsOutOfRangeAreRefusedBeforeAnythingIsWritten) {
    {
        std::ofstream out(Path("in.raw"), std::ios::binary);
        out << std::string(3 * 8 * 8, '\0');
    }
    struct {
        const char* options;
        const char* message;
    } const bad[] = {
        {"--grow-threshold -1", "--grow-threshold '-1' is not a grey value"},
        {"--grow-threshold 31 --threshold 30", "--grow-threshold 31 is above the threshold 30"},
        {"--faint --grow-threshold 40", "--grow-threshold 40 is above the threshold 30"},
        {"--connectivity 6", "--connectivity '6' is neither 4 nor 8"},
        {"--dark-level bright", "--dark-level 'bright' is not none, local or calibrated"},
        {"--dark-level calibrated", "needs a calibration"},
        {"--join-distance -2", "--join-distance '-2' is not a distance"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.options);
        const Result r =
            RunTool("--raw 8x8 " + std::string(c.options) + " --events " + Path("e.csv") +
                        " --summary " + Path("s.json") + " " + Path("in.raw"),
                    Path("err.txt"));
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(Path("e.csv")));
        EXPECT_FALSE(fs::exists(Path("s.json")));
    }
    // The summary records the settings used: --faint's, each one given on its own kept.
    const Result r = RunTool("--raw 8x8 --quiet --faint --threshold 40 --summary " +
                                 Path("s.json") + " " + Path("in.raw"),
                             Path("err.txt"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string summary = ReadText(Path("s.json"));
    EXPECT_EQ(JsonNumber(summary, "threshold"), 40);
    EXPECT_EQ(JsonNumber(summary, "grow_threshold"), 8);
    EXPECT_EQ(JsonNumber(summary, "connectivity"), 8);
    EXPECT_EQ(JsonNumber(summary, "join_distance"), 16);
    EXPECT_NE(summary.find("\"dark_level\": \"local\""), std::string::npos) << summary;
}

// An uneven sensor: a pedestal of 13 that rises by 8 across the frame, a warm pixel 50 over it,
// one whose noise is 6 (too seldom over the mask's threshold to be masked) and a normal noise of
// 1.5 elsewhere; the dark run's frames and the measuring run's differ in their noise.
TestFrame UnevenSensor(std::mt19937& rng, const std::vector<std::pair<int, int>>& hit = {}) {
    constexpr int w = 96, h = 64;
    std::normal_distribution<double> noise(0.0, 1.5), flicker(0.0, 6.0);
    TestFrame f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double level = 13 + 8.0 * x / w + ((x == 20 && y == 20) ? 50 : 0);
            for (auto [hx, hy] : hit)
                if (hx == x && hy == y) level += 25;
            const double n = (x == 1 && y == 40) ? flicker(rng) : noise(rng);
            const auto g = static_cast<std::uint8_t>(std::clamp(level + n, 0.0, 255.0));
            f.Set(x, y, g, g, g);
        }
    return f;
}

TEST_F(CountFaint, TheCalibrationsLevelsAndThresholdsFindFaintHitsOnAnUnevenSensor) {
    std::mt19937 rng(5);
    const auto write = [&](const std::string& name, int frames, bool hits) {
        std::ofstream out(Path(name), std::ios::binary);
        for (int n = 0; n < frames; ++n) {
            // A faint short track, 25 over the dark level, in every other frame.
            std::vector<std::pair<int, int>> track;
            if (hits && n % 2 == 1)
                for (int i = 0; i < 4; ++i)
                    track.push_back({10 + 7 * (n % 11) + i, 5 + 3 * (n % 17)});
            const TestFrame f = UnevenSensor(rng, track);
            out.write(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
        }
    };
    write("dark.raw", 100, false);
    write("hits.raw", 40, true);
    Result r = RunTool("--raw 96x64 --fps 2 --quiet --faint --calibrate " + Path("dark.json") +
                           " " + Path("dark.raw"),
                       Path("err.txt"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(fs::exists(Path("dark-level.png")));
    EXPECT_TRUE(fs::exists(Path("dark-noise.png")));
    const std::string calibration = ReadText(Path("dark.json"));
    auto json = nlohmann::json::parse(calibration);
    const int threshold = json.at("proposed").at("threshold").get<int>();
    // Over each pixel's own level the noise of 1.5 allows a threshold far below the hits' 25: the
    // noisy pixel is left out (with it, the threshold would be over 20).
    EXPECT_LT(threshold, 15);

    r = RunTool("--raw 96x64 --fps 2 --quiet --faint --dark " + Path("dark.json") + " --events " +
                    Path("e.csv") + " --summary " + Path("s.json") + " " + Path("hits.raw"),
                Path("err.txt"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<long> frames;
    for (const auto& [frame, x, y] : ReadEvents(Path("e.csv"))) {
        frames.push_back(frame);
        EXPECT_EQ(y, 5 + 3 * (frame % 17)) << frame;
        EXPECT_GE(x, 10 + 7 * (frame % 11)) << frame;
        EXPECT_LE(x, 13 + 7 * (frame % 11)) << frame;
    }
    std::vector<long> expected;
    for (long n = 1; n < 40; n += 2) expected.push_back(n);
    EXPECT_EQ(frames, expected);  // each hit once, and nothing of the warm pixel or the noise
    const std::string summary = ReadText(Path("s.json"));
    EXPECT_EQ(JsonNumber(summary, "threshold"), threshold);
    EXPECT_NE(summary.find("\"dark_level\": \"calibrated\""), std::string::npos) << summary;
    // The exact analysis applies the calibration's mask alone, as it did before calibrations
    // had levels and thresholds.
    json.erase("proposed");
    json.erase("dark_level");
    std::ofstream(Path("old.json")) << json.dump();
    const auto exact = [&](const std::string& calibrationPath) {
        const Result run =
            RunTool("--raw 96x64 --fps 2 --quiet --threshold 30 --dark " + calibrationPath +
                        " --events " + Path("e.csv") + " " + Path("hits.raw"),
                    Path("err.txt"));
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return WithoutLastColumn(ReadText(Path("e.csv")));
    };
    EXPECT_EQ(exact(Path("dark.json")), exact(Path("old.json")));

    // Levels that can't be read are refused before anything is written.
    std::ofstream(Path("dark-level.png")) << "no picture";
    r = RunTool("--raw 96x64 --fps 2 --faint --dark " + Path("dark.json") + " --summary " +
                    Path("s2.json") + " " + Path("hits.raw"),
                Path("err.txt"));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("dark-level.png"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("s2.json")));
}

}  // namespace
