// quorvel --dark: the measurement object applies the program's dark mask to frames of its size,
// and the dialog behaves as ever without one.
#include <string>
#include <string_view>

#include "measure/program_dark_mask.h"
#include "platform/capture/capture_log.h"
#include "tests/program/measurement_fixture.h"

namespace {

using Hits = std::vector<std::tuple<int, int, int>>;

// Sets a dark mask for the whole program, starts a measurement on a fake 16x8 camera and checks
// what comes of it: the window caption, the warnings at the start and the impacts counted in a
// delivered frame. The mask has to be set before Run, since the caption is expected to name it
// even before Start. Warnings travel through the capture log sink into this list, so a test clears
// the list and installs the sink before it presses Start.
std::vector<std::string> g_warnings;  // the test's own thread logs them
// The sink is installed as a plain function pointer and can capture nothing, hence the global
// list. The text arrives as a view and is copied into a string, so it can be compared after the
// call has ended.
void CollectWarning(CaptureLogLevel level, std::string_view text) {
    if (level == CaptureLogLevel::Warning) g_warnings.emplace_back(text);
}

// Fills in just the pixels and the size; path, source and threshold keep their defaults unless a
// test sets them afterwards.
ProgramDarkMask MaskOf(std::vector<std::uint8_t> pixels, std::int32_t width, std::int32_t height) {
    ProgramDarkMask mask;
    mask.pixels = std::move(pixels);
    mask.width = width;
    mask.height = height;
    return mask;
}

class DarkMaskTest : public MeasurementTest {
protected:
    // The mask is program-wide state and outlives the dialog, so it is replaced by an empty one
    // here; otherwise the next test in the process would measure with it.
    void TearDown() override {
        SetProgramDarkMask({});
        MeasurementTest::TearDown();
    }
};

TEST_F(DarkMaskTest, MaskedPixelsAreNeverBrightAndAnImpactOverOneCountsOnce) {
    std::vector<std::uint8_t> mask(16 * 8, 0);
    // Masks are stored row by row, index y * width + x: 5 * 16 + 10 = 90 is the pixel (10, 5).
    mask[5 * 16 + 10] = 1;  // a stuck pixel
    mask[1 * 16 + 3] = 1;   // under an impact
    ProgramDarkMask dark = MaskOf(mask, 16, 8);
    dark.path = "/home/user/dark.json";
    SetProgramDarkMask(dark);
    capture.AddDevice(Device(L"Camera", 16, 8));
    Run([&](CQuorvelDlg& dlg, VideoCapture& vc) {
        // The window names the calibration it applies.
        const std::wstring caption = L"Quorvel \u2013 Dunkelkalibrierung dark.json";
        EXPECT_EQ(window.GetWindowText(dlg.m_hWnd), caption);
        Start();
        EXPECT_EQ(window.GetWindowText(dlg.m_hWnd), caption);
        TestFrame frame(16, 8);
        frame.SetWhite({{2, 0}, {3, 0}, {4, 0}, {2, 1}, {3, 1}, {4, 1}});
        frame.SetWhite(10, 5);
        ASSERT_TRUE(capture.DeliverFrame(1.0, Bytes(frame)));
        // The masked pixel (3, 1) lies between the bright (2, 1) and (4, 1), so the 3 x 2 block
        // stays one impact, with its centre at (3, 0). The white pixel at (10, 5) is masked and
        // has dark neighbours, so it adds no entry.
        EXPECT_EQ(NonZero(vc.FrameMap(), 16, 8), (Hits{{3, 0, 1}}));
        EXPECT_EQ(vc.ImpactCount(), 1);
        window.Click(IDC_START);
    });
}

// ... and says so on standard error at the start.
TEST_F(DarkMaskTest, AMaskOfAnotherSizeIsNotApplied) {
    SetProgramDarkMask(MaskOf(std::vector<std::uint8_t>(8 * 8, 1), 8, 8));
    capture.AddDevice(Device(L"Camera", 16, 8));
    g_warnings.clear();
    SetCaptureLogSink(&CollectWarning);
    Run([&](CQuorvelDlg& dlg, VideoCapture& vc) {
        Start();
        // Removed straight after Start, so the list holds the warnings of the start and nothing
        // that the frame or the stop might log.
        SetCaptureLogSink(nullptr);
        EXPECT_EQ(window.GetWindowText(dlg.m_hWnd),
                  L"Quorvel \u2013 Dunkelkalibrierung  (nicht angewendet: f\u00fcr 8x8, die "
                  L"Kamera liefert 16x8)");
        EXPECT_EQ(g_warnings, std::vector<std::string>{
                                  "the dark calibration is for 8x8 frames, the device delivers "
                                  "16x8: measuring without it"});
        TestFrame frame(16, 8);
        // Every byte of the 8x8 mask is 1, so this pixel would vanish if the mask were applied in
        // spite of its size. The count of 1 below shows that it was left out.
        frame.SetWhite(1, 1);
        ASSERT_TRUE(capture.DeliverFrame(1.0, Bytes(frame)));
        EXPECT_EQ(vc.ImpactCount(), 1);
        window.Click(IDC_START);
    });
}

// A calibration that fits the frames but was made at another threshold, or on another camera,
// is applied and said on standard error at the start, as the counter says it.
TEST_F(DarkMaskTest, ACalibrationOfAnotherThresholdOrCameraIsSaid) {
    // One row per calibration: the threshold it was made at, the camera it was made on, and the
    // exact warnings expected. The second and third rows each differ from the first in one
    // property, so each warning can be traced to its cause.
    struct Case {
        const char* name;
        int threshold;
        const char* source;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"the camera's own", 200, "Camera", {}},
        {"another threshold",
         120,
         "Camera",
         {"the dark calibration dark.json was made at the threshold 120, this run uses 200"}},
        {"another camera",
         200,
         "Other camera",
         {"the dark calibration dark.json was made on \"Other camera\" (2026-12-01T10:00:00Z), "
          "this run reads \"Camera\": it masks the faulty pixels of that camera"}},
    };
    capture.AddDevice(Device(L"Camera", 16, 8));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same size as the camera's frames, so the warning about a mismatched size cannot
        // appear among those compared.
        ProgramDarkMask mask = MaskOf(std::vector<std::uint8_t>(16 * 8, 0), 16, 8);
        mask.pixels[3] = 1;
        mask.path = "dark.json";
        mask.sourceKind = "device";
        mask.source = c.source;
        mask.createdUtc = "2026-12-01T10:00:00Z";
        mask.threshold = c.threshold;
        SetProgramDarkMask(mask);
        g_warnings.clear();
        SetCaptureLogSink(&CollectWarning);
        Run([&](CQuorvelDlg&, VideoCapture& vc) {
            Start();
            SetCaptureLogSink(nullptr);
            // The whole list is compared, so a matching calibration must stay silent and a
            // mismatch must give its one warning without a second. The run goes on in all three
            // cases: a mismatch is reported, not refused.
            EXPECT_EQ(g_warnings, c.warnings);
            EXPECT_TRUE(vc.IsRunning());
            window.Click(IDC_START);
        });
    }
}

}  // namespace
