// The faint analysis's counts and classes against ground truth: the simulated sensor drawing what
// real covered sensors show (faint hits, broken, diagonal and curved tracks, colour speckle,
// artefacts, an uneven dark level), calibrated and counted by quorvel-count as a user would;
// and the classes of the real phone-sensor crops of tests/data/real-hits against their votes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/count/tool_runner.h"
#include "tests/support/test_folder.h"
#include "tools/simsensor/scene.h"

namespace {

using Record = EventRecord;

class FaintSensor : public TestFolder {
protected:
    FaintSensor() : TestFolder("quorvel-faint-sensor-test-") {}

    Result Run(const std::string& args) { return RunTool(args, Path("err.txt")); }
};

constexpr int kW = 640, kH = 480;

// `frames` frames of the realistic sensor of this seed into `path`; its truth, frame by frame.
std::vector<std::vector<simsensor::Impact>> Draw(const std::string& path, std::uint64_t seed,
                                                 int frames, double impactsPerFrame) {
    simsensor::Scene scene(simsensor::SceneSize{kW, kH, seed});
    simsensor::SceneParams params;
    simsensor::MakeRealistic(params);
    params.impactsPerFrame = impactsPerFrame;
    params.minSeparation = 10;
    std::vector<std::uint8_t> bgr(3 * kW * kH);
    std::vector<std::vector<simsensor::Impact>> truth;
    std::ofstream out(path, std::ios::binary);
    for (int f = 0; f < frames; ++f) {
        truth.push_back(scene.render(params, bgr.data(), 3 * kW));
        out.write(reinterpret_cast<const char*>(bgr.data()),
                  static_cast<std::streamsize>(bgr.size()));
    }
    return truth;
}

// A dark run calibrates the sensor; the source run, counted with --faint, finds the truth's
// impacts within 3 σ and its artefacts apart, and names each hit's class as the truth does.
TEST_F(FaintSensor, CountsAndClassesAgreeWithTheTruth) {
    Draw(Path("dark.raw"), 21, 100, 0);
    const auto truth = Draw(Path("source.raw"), 21, 300, 10);
    const Result dark = Run("--quiet --raw 640x480 --fps 10 --calibrate " + Path("dark.json") +
                            " " + Path("dark.raw") + " >/dev/null");
    ASSERT_EQ(dark.exitCode, 0) << dark.err;
    const Result run = Run("--quiet --raw 640x480 --fps 10 --dark " + Path("dark.json") +
                           " --faint --events " + Path("events.csv") + " --summary " +
                           Path("summary.json") + " " + Path("source.raw") + " >/dev/null");
    ASSERT_EQ(run.exitCode, 0) << run.err;

    std::map<std::string, double> drawn;
    for (const auto& frame : truth)
        for (const simsensor::Impact& im : frame) ++drawn[simsensor::ShapeName(im.shape)];
    const double impacts = drawn["spot"] + drawn["track"] + drawn["worm"];
    ASSERT_GT(impacts, 2000);
    ASSERT_GT(drawn["artefact"], 300);
    const std::string summary = ReadText(Path("summary.json"));
    EXPECT_NEAR(JsonNumber(summary, "impacts"), impacts, 3 * std::sqrt(impacts));
    EXPECT_NEAR(JsonNumber(summary, "artefacts"), drawn["artefact"],
                3 * std::sqrt(drawn["artefact"]));

    // Each hit's class is that of the largest record within its box (the hits lie apart).
    std::vector<std::vector<Record>> byFrame(truth.size());
    for (const Record& r : ReadRecords(Path("events.csv")))
        if (r.frame >= 0 && r.frame < static_cast<long>(byFrame.size()))
            byFrame[static_cast<std::size_t>(r.frame)].push_back(r);
    std::map<std::string, double> agreeing;
    for (std::size_t f = 0; f < truth.size(); ++f) {
        for (const simsensor::Impact& im : truth[f]) {
            const Record* largest = nullptr;
            for (const Record& r : byFrame[f])
                if (r.x >= im.left - 2 && r.x <= im.right + 2 && r.y >= im.top - 2 &&
                    r.y <= im.bottom + 2 && (largest == nullptr || r.pixels > largest->pixels))
                    largest = &r;
            if (largest != nullptr && largest->shape == simsensor::ShapeName(im.shape))
                ++agreeing[largest->shape];
        }
    }
    for (const auto& [shape, least] :
         {std::pair{"spot", 0.95}, {"track", 0.95}, {"worm", 0.90}, {"artefact", 0.95}}) {
        SCOPED_TRACE(shape);
        EXPECT_GE(agreeing[shape], least * drawn[shape])
            << agreeing[shape] << " of " << drawn[shape];
    }
}

// On real crops the votes are hints, not truth: class 2 holds mostly short straight tracks,
// class 3 mostly long, curved, broken ones. Each crop's class is that of its largest record.
TEST_F(FaintSensor, RealCropsAreMostlyOfTheirVotesClass) {
    const std::map<std::string, std::pair<std::string, double>> expected{
        {"class2", {"track", 0.9}}, {"class3", {"worm", 0.75}}};
    for (const auto& [set, share] : expected) {
        SCOPED_TRACE(set);
        const Result r = RunScript("gunzip -c '" + std::string(QUORVEL_REAL_HITS) + "/votes_" +
                                       set + ".raw.gz' | " + QUORVEL_COUNT_PATH +
                                       " --quiet --raw 60x60 --fps 1 --faint --events " +
                                       Path("events.csv") + " - >/dev/null",
                                   Path("err.txt"));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::map<long, Record> largest;  // by crop
        for (const Record& rec : ReadRecords(Path("events.csv"))) {
            Record& l = largest[rec.frame / 2];
            if (rec.pixels > l.pixels) l = rec;
        }
        ASSERT_GT(largest.size(), 300u);
        double of = 0;
        for (const auto& [crop, rec] : largest) of += rec.shape == share.first;
        EXPECT_GE(of, share.second * static_cast<double>(largest.size()))
            << of << " of " << largest.size() << " crops";
    }
}

}  // namespace
