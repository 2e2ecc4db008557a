// quorvel --faint: the measurement object counts with the faint analysis in place of the
// program's, over the frame's own dark level or the calibration's, as quorvel-count --faint does.
#include <memory>
#include <vector>

#include "measure/program_faint_analysis.h"
#include "tests/program/measurement_fixture.h"

namespace {

class FaintAnalysisTest : public MeasurementTest {
protected:
    void TearDown() override {
        SetProgramFaintAnalysis({});
        MeasurementTest::TearDown();
    }
};

// A covered sensor's frame: an offset of 13 and a faint diagonal track, 40 over it, whose pixels
// touch at corners, and a warm pixel.
TestFrame FaintTrack(int hot) {
    TestFrame f(32, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) f.Set(x, y, 13, 13, 13);
    for (int i = 0; i < 6; ++i) f.Set(5 + i, 4 + i, 53, 53, 53);
    f.Set(hot, 2, 70, 70, 70);
    return f;
}

GrowthSettings Faint() {
    GrowthSettings s;
    s.threshold = 30;
    s.grow = 8;
    s.connectivity = 8;
    s.joining.mergeDistance = 2;
    s.joining.alongDistance = 16;
    return s;
}

TEST_F(FaintAnalysisTest, AFaintDiagonalTrackCountsOnceAndAWarmPixelOnlyOverTheFramesLevel) {
    struct Case {
        const char* name;
        ProgramFaintAnalysis analysis;
        int impacts;
    };
    // A warm pixel at (25, 2), 57 over the offset: the calibration's level holds it.
    std::vector<std::uint16_t> levels(32 * 16, 13 * DarkLevel::kScale);
    levels[2 * 32 + 25] = 70 * DarkLevel::kScale;
    const Case cases[] = {
        {"the program's own", {}, 0},  // nothing over 200
        {"over the frame's level", {Faint(), "local", {}, 0, 0}, 2},
        {"over the calibration's",
         {Faint(), "calibrated", std::make_shared<const std::vector<std::uint16_t>>(levels), 32,
          16},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetProgramFaintAnalysis(c.analysis);
        RunFresh({Device(L"Camera", 32, 16)},
                 [&](CQuorvelDlg& dlg, FakeWindowBackend& backend, FakeCaptureSystem& system) {
                     backend.SetWindowText(backend.Control(IDC_DURATION), L"0");
                     backend.Click(IDC_START);
                     ASSERT_TRUE(system.DeliverFrame(1.0, Bytes(FaintTrack(25))));
                     EXPECT_EQ(dlg.m_capture->m_impactCount, c.impacts);
                     backend.Click(IDC_START);
                 });
    }
}

}  // namespace
