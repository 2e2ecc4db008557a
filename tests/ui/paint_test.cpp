// Painting the impact display: the selected map as white pixels on black, the readout texts and
// the automatic stop.
#include "tests/support/frame_builder.h"
#include "tests/ui/dialog_fixture.h"

namespace {

using Paint = FakeWindowBackend::Paint;

// A measurement of w × h, the display's client area fitted to it.
void Measure(CQuorvelDlg& dlg, int w, int h) {
    VideoCapture& c = *dlg.m_capture;
    c.SetFrameSize(w, h);
    c.FitWindowToVideo();
    ASSERT_TRUE(c.ReplaceMaps());
}

// The painted picture as the set of white pixels; fails on any pixel neither black nor white.
std::vector<std::pair<int, int>> WhitePixels(const Paint& p) {
    std::vector<std::pair<int, int>> white;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const COLORREF c = p.At(x, y);
            EXPECT_TRUE(c == 0 || c == 0x00FFFFFF) << x << "," << y;
            if (c == 0x00FFFFFF) white.emplace_back(x, y);
        }
    return white;
}

std::vector<std::pair<int, std::wstring>> LastTexts(const FakeWindowBackend& fake, std::size_t n) {
    const auto& log = fake.TextLog();
    return {log.end() - static_cast<std::ptrdiff_t>(std::min(n, log.size())), log.end()};
}

TEST_F(QuorvelDialogTest, BeforeAnyStartTheDisplayIsBlackWithZeroReadout) {
    Run([&](CQuorvelDlg& dlg) {
        for (DisplayMode mode : {DisplayMode::Frame, DisplayMode::All}) {
            dlg.m_capture->SetMode(mode);
            const Paint& p = fake.RunPaint(IDC_DISPLAY);
            EXPECT_EQ(p.width, 476);  // 320 dialog units less the sunken edge
            EXPECT_EQ(p.height, 386);
            EXPECT_TRUE(WhitePixels(p).empty());
            EXPECT_EQ(p.calls.size(), 1u);
            EXPECT_EQ(p.At(0, 0), 0u);
            EXPECT_TRUE(p.ended);
            EXPECT_EQ(LastTexts(fake, 3),
                      (std::vector<std::pair<int, std::wstring>>{
                          {IDC_IMPACTS, L"0"}, {IDC_TIME, L"0.000"}, {IDC_ACTIVITY, L"0.000"}}));
        }
    });
}

// The display's client area is the frame's size: every pixel of the map shows, the last
// column and row too.
TEST_F(QuorvelDialogTest, DrawsTheSelectedMapOverTheWholeClientArea) {
    Run([&](CQuorvelDlg& dlg) {
        VideoCapture& c = *dlg.m_capture;
        Measure(dlg, 10, 8);
        const auto at = [&](int x, int y) { return y * c.Width() + x; };
        c.FrameMap()[at(1, 1)] = 1;
        c.FrameMap()[at(9, 7)] = 1;  // the last column and row
        c.TotalMap()[at(1, 1)] = 50;
        c.TotalMap()[at(0, 7)] = 1;
        c.TotalMap()[at(9, 0)] = 2;

        c.SetMode(DisplayMode::Frame);
        const Paint& frame = fake.RunPaint(IDC_DISPLAY);
        ASSERT_EQ(frame.width, 10);
        ASSERT_EQ(frame.height, 8);
        EXPECT_EQ(WhitePixels(frame), (std::vector<std::pair<int, int>>{{1, 1}, {9, 7}}));
        // The picture goes out whole, in one call, at the map's size.
        ASSERT_EQ(frame.calls.size(), 1u);
        EXPECT_EQ(frame.calls[0].kind, FakeWindowBackend::PaintCall::DrawPixels);
        EXPECT_EQ(frame.calls[0].right, 10);
        EXPECT_EQ(frame.calls[0].bottom, 8);

        c.SetMode(DisplayMode::All);
        const Paint& all = fake.RunPaint(IDC_DISPLAY);
        EXPECT_EQ(WhitePixels(all), (std::vector<std::pair<int, int>>{{9, 0}, {1, 1}, {0, 7}}));
    });
}

// The picture is kept from paint to paint and follows the frames as BufferCB publishes them,
// also over several frames between two paints and across a change of mode; a map smaller than
// the client area leaves the rest black.
TEST_F(QuorvelDialogTest, ThePictureFollowsThePublishedFrames) {
    Run([&](CQuorvelDlg& dlg) {
        VideoCapture& c = *dlg.m_capture;
        Measure(dlg, 10, 8);  // client area 10 × 8
        c.SetFrameSize(4, 3);
        ASSERT_TRUE(c.ReplaceMaps());
        const auto frame = [&](std::vector<std::pair<int, int>> white) {
            TestFrame f(4, 3);
            f.SetWhite(white);
            c.BufferCB(0.1, f.bytes.data(), static_cast<LONG>(f.bytes.size()));
        };
        using Pixels = std::vector<std::pair<int, int>>;
        c.SetMode(DisplayMode::Frame);
        EXPECT_TRUE(WhitePixels(fake.RunPaint(IDC_DISPLAY)).empty());
        frame({{1, 1}});
        EXPECT_EQ(WhitePixels(fake.RunPaint(IDC_DISPLAY)), (Pixels{{1, 1}}));
        frame({{0, 0}});
        frame({{3, 2}});  // two frames before the next paint: only the last one shows
        EXPECT_EQ(WhitePixels(fake.RunPaint(IDC_DISPLAY)), (Pixels{{3, 2}}));
        EXPECT_EQ(WhitePixels(fake.RunPaint(IDC_DISPLAY)), (Pixels{{3, 2}}));  // no new frame

        c.SetMode(DisplayMode::All);
        EXPECT_EQ(WhitePixels(fake.RunPaint(IDC_DISPLAY)), (Pixels{{0, 0}, {1, 1}, {3, 2}}));
        frame({{2, 0}});
        frame({{2, 0}});
        const Paint& all = fake.RunPaint(IDC_DISPLAY);
        EXPECT_EQ(WhitePixels(all), (Pixels{{0, 0}, {2, 0}, {1, 1}, {3, 2}}));
        for (int y = 0; y < all.height; ++y)
            for (int x = 0; x < all.width; ++x)
                if (x >= 4 || y >= 3) {
                    EXPECT_EQ(all.At(x, y), 0u) << x << "," << y;
                }

        c.SetMode(DisplayMode::Frame);
        EXPECT_EQ(WhitePixels(fake.RunPaint(IDC_DISPLAY)), (Pixels{{2, 0}}));

        // A new start clears the picture with the maps.
        ASSERT_TRUE(c.ReplaceMaps());
        EXPECT_TRUE(WhitePixels(fake.RunPaint(IDC_DISPLAY)).empty());
    });
}

TEST_F(QuorvelDialogTest, AfterStopTheMapsAndTheFinalReadoutStay) {
    Run([&](CQuorvelDlg& dlg) {
        VideoCapture& c = *dlg.m_capture;
        Measure(dlg, 8, 8);
        c.TotalMap()[2 * 8 + 3] = 4;
        c.SetImpactCount(7);
        c.SetElapsedSeconds(2.5f);
        c.SetRunning(true);
        c.SetMode(DisplayMode::All);
        fake.Click(IDC_START);  // Stop
        ASSERT_FALSE(c.IsRunning());
        for (int repaint = 0; repaint < 2; ++repaint) {
            const Paint& p = fake.RunPaint(IDC_DISPLAY);
            EXPECT_EQ(WhitePixels(p), (std::vector<std::pair<int, int>>{{3, 2}}));
            EXPECT_EQ(LastTexts(fake, 3),
                      (std::vector<std::pair<int, std::wstring>>{
                          {IDC_IMPACTS, L"7"}, {IDC_TIME, L"2.500"}, {IDC_ACTIVITY, L"2.800"}}));
        }
    });
}

TEST_F(QuorvelDialogTest, AutoStopRunsInsideThePaintOnceTheDurationHasPassed) {
    Run([&](CQuorvelDlg& dlg) {
        VideoCapture& c = *dlg.m_capture;
        Measure(dlg, 8, 8);
        c.FrameMap()[0] = 1;
        c.SetRunning(true);
        c.SetDuration(2.0f);
        c.SetElapsedSeconds(2.0f);  // not yet past
        fake.RunPaint(IDC_DISPLAY);
        EXPECT_TRUE(c.IsRunning());

        dlg.m_startButton.SetWindowTextW(L"Stop");
        c.SetElapsedSeconds(2.04f);
        const std::size_t texts = fake.TextLog().size();
        const Paint& p = fake.RunPaint(IDC_DISPLAY);
        EXPECT_FALSE(c.IsRunning());
        EXPECT_TRUE(p.ended);
        // The readout first, then the stop's button text.
        const auto log = LastTexts(fake, fake.TextLog().size() - texts);
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[0].first, IDC_IMPACTS);
        EXPECT_EQ(log[2], (std::pair<int, std::wstring>{IDC_ACTIVITY, L"0.000"}));
        EXPECT_EQ(log[3], (std::pair<int, std::wstring>{IDC_START, L"Start"}));

        // Repainting after the automatic stop draws the same and stops nothing.
        const Paint& again = fake.RunPaint(IDC_DISPLAY);
        EXPECT_EQ(WhitePixels(again), (std::vector<std::pair<int, int>>{{0, 0}}));
        EXPECT_EQ(fake.TextLog().back().first, IDC_ACTIVITY);
    });
}

TEST_F(QuorvelDialogTest, ZeroWidthOrHeightDrawsOnlyTheBackground) {
    for (auto [w, h] : {std::pair{0, 5}, std::pair{5, 0}}) {
        Run([&](CQuorvelDlg& dlg) {
            Measure(dlg, w, h);
            const Paint& p = fake.RunPaint(IDC_DISPLAY);
            EXPECT_EQ(p.calls.size(), 1u);
        });
    }
}

}  // namespace
