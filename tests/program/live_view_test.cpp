// The live view, chosen from the display's menu: each impact drawn with its own pixels as the
// frame showed them, fading, against the simulated sensor's picture and truth.
#include <set>

#include "platform/sound/sound_fake.h"
#include "tests/program/measurement_fixture.h"
#include "tools/simsensor/scene.h"

namespace {

using Paint = FakeWindowBackend::Paint;

std::uint32_t RgbOf(const std::vector<BYTE>& bgr, int width, int x, int y) {
    const BYTE* p = &bgr[(std::size_t(y) * width + x) * 3];
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

int Grey(std::uint32_t rgb) {
    return int(0.299f * float((rgb >> 16) & 0xFF) + 0.587f * float((rgb >> 8) & 0xFF) +
               0.114f * float(rgb & 0xFF));
}

class LiveViewTest : public MeasurementTest {
protected:
    // Chooses "Live-Ansicht" from the display's menu.
    void ChooseLiveView() {
        window.ScriptMenuChoices({ID_LIVE_VIEW});
        window.RightClick(IDC_DISPLAY);
    }
};

// Tracks and spots of the simulated sensor, well apart: the live view shows, inside each
// impact's box, exactly the frame's pixels there that are lit (its bright core of `pixels` and
// its halo), in their own colours; black everywhere else.
TEST_F(LiveViewTest, ShowsEachImpactWithItsOwnPixelsAsTheFrameShowedThem) {
    constexpr int kW = 160, kH = 120;
    capture.AddDevice(Device(L"Sensor", kW, kH));
    simsensor::Scene scene(simsensor::SceneSize{kW, kH, 5});
    simsensor::SceneParams params;
    params.impactsPerFrame = 4;
    params.trackFraction = 0.6;
    params.minSeparation = 12;
    std::vector<BYTE> bgr(std::size_t(kW) * kH * 3);
    Run([&](CQuorvelDlg& dlg, VideoCapture&) {
        Start();
        ChooseLiveView();
        ASSERT_EQ(window.Menus().back().items.size(), 5u);
        EXPECT_FALSE(window.Checked(IDC_MODE_FRAME));
        EXPECT_FALSE(window.Checked(IDC_MODE_ALL));
        int tracks = 0;
        for (int frame = 0; frame < 6; ++frame) {
            const std::vector<simsensor::Impact> truth = scene.render(params, bgr.data(), kW * 3);
            // Four seconds apart: each frame's impacts alone, the earlier ones faded.
            ASSERT_TRUE(capture.DeliverFrame(1.0 + 4.0 * frame, bgr));
            const Paint& p = window.RunPaint(IDC_DISPLAY);
            ASSERT_EQ(p.width, kW);
            std::set<std::pair<int, int>> inBoxes;
            for (const simsensor::Impact& impact : truth) {
                tracks += impact.shape == simsensor::Shape::Track;
                int bright = 0;
                for (int y = impact.top; y <= impact.bottom; ++y)
                    for (int x = impact.left; x <= impact.right; ++x) {
                        inBoxes.emplace(x, y);
                        const std::uint32_t rgb = RgbOf(bgr, kW, x, y);
                        const int grey = Grey(rgb);
                        bright += grey > 200;
                        // Bright and halo as the frame has them; the noise beside them black.
                        EXPECT_EQ(p.At(x, y), grey > 48 ? rgb : 0u) << x << "," << y;
                    }
                EXPECT_EQ(bright, impact.pixels);
            }
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    if (!inBoxes.count({x, y})) {
                        EXPECT_EQ(p.At(x, y), 0u) << x << "," << y;
                    }
        }
        EXPECT_GE(tracks, 1);
        (void)dlg;
    });
}

// An impact fades over three seconds of the measurement's time and is gone after them; a
// scaled-down display shows the brightest camera pixel of each display pixel. Leaving the live
// view returns to "Bild".
TEST_F(LiveViewTest, ImpactsFadeAndTheMenuLeadsBackToTheMaps) {
    capture.AddDevice(Device(L"Camera", 16, 8));
    Run([&](CQuorvelDlg& dlg, VideoCapture& vc) {
        Start();
        ChooseLiveView();
        EXPECT_EQ(vc.m_displayMode, DisplayMode::Live);
        EXPECT_TRUE(window.Menus().back().items[2].text == L"Live-Ansicht");
        TestFrame frame(16, 8);
        frame.SetWhite(3, 2);
        ASSERT_TRUE(capture.DeliverFrame(1.0, Bytes(frame)));
        EXPECT_EQ(window.RunPaint(IDC_DISPLAY).At(3, 2), 0x00FFFFFFu);
        const TestFrame dark(16, 8);
        ASSERT_TRUE(capture.DeliverFrame(2.5, Bytes(dark)));  // half of the fade
        EXPECT_EQ(window.RunPaint(IDC_DISPLAY).At(3, 2), 0x00808080u);
        ASSERT_TRUE(capture.DeliverFrame(4.0, Bytes(dark)));
        EXPECT_EQ(window.RunPaint(IDC_DISPLAY).At(3, 2), 0u);

        window.ScriptMenuChoices({ID_LIVE_VIEW});
        window.RightClick(IDC_DISPLAY);
        EXPECT_TRUE(window.Menus().back().items[2].checked);
        EXPECT_EQ(vc.m_displayMode, DisplayMode::Frame);
        EXPECT_TRUE(window.Checked(IDC_MODE_FRAME));
        EXPECT_FALSE(vc.m_copyImpactPixels);
        (void)dlg;
    });
}

// "Verlauf …" opens the window of the activity per interval, which follows the frames while
// it is open and stops following when the user closes it.
TEST_F(LiveViewTest, TheRateHistoryWindowFollowsTheRun) {
    capture.AddDevice(Device(L"Camera", 16, 8));
    Run([&](CQuorvelDlg&, VideoCapture&) {
        Start();
        TestFrame frame(16, 8);
        frame.SetWhite(3, 2);
        ASSERT_TRUE(capture.DeliverFrame(1.0, Bytes(frame)));
        window.DeliverPosted();
        window.ScriptMenuChoices({ID_RATE_HISTORY});
        window.RightClick(IDC_DISPLAY);
        ASSERT_TRUE(window.PlotWindowShown());
        EXPECT_EQ(window.Plot().title, L"Verlauf");
        ASSERT_EQ(window.Plot().points.size(), 1u);
        EXPECT_DOUBLE_EQ(window.Plot().points[0].rate, 1.0);
        for (double t : {2.0, 6.0}) {
            ASSERT_TRUE(capture.DeliverFrame(t, Bytes(frame)));
            window.DeliverPosted();
        }
        ASSERT_EQ(window.Plot().points.size(), 2u);
        EXPECT_EQ(window.Plot().points[0].rate, 2.0 / 5.0);  // two frames in [0, 5)
        window.ClosePlotWindow();
        ASSERT_TRUE(capture.DeliverFrame(12.0, Bytes(frame)));
        window.DeliverPosted();
        EXPECT_FALSE(window.PlotWindowShown());
        EXPECT_EQ(window.Plot().points.size(), 2u);
    });
}

// "Ton bei Einschlag", off at first, clicks for each new impact (a few a frame at most) until
// it is turned off again.
TEST_F(LiveViewTest, TheImpactSoundClicksPerImpactWhenTurnedOn) {
    FakeSound sound;
    SetSoundBackend(&sound);
    capture.AddDevice(Device(L"Camera", 16, 8));
    Run([&](CQuorvelDlg&, VideoCapture&) {
        Start();
        TestFrame one(16, 8), five(16, 8);
        one.SetWhite(3, 2);
        five.SetWhite({{0, 0}, {3, 0}, {6, 0}, {9, 0}, {12, 0}});
        ASSERT_TRUE(capture.DeliverFrame(0.1, Bytes(one)));
        window.DeliverPosted();
        EXPECT_EQ(sound.clicks, 0);  // off by default
        window.ScriptMenuChoices({ID_IMPACT_SOUND});
        window.RightClick(IDC_DISPLAY);
        EXPECT_EQ(window.Menus().back().items[3].text, L"Ton bei Einschlag");
        EXPECT_FALSE(window.Menus().back().items[3].checked);
        ASSERT_TRUE(capture.DeliverFrame(0.2, Bytes(one)));
        window.DeliverPosted();
        EXPECT_EQ(sound.clicks, 1);
        ASSERT_TRUE(capture.DeliverFrame(0.3, Bytes(five)));
        window.DeliverPosted();
        EXPECT_EQ(sound.clicks, 4);  // three of the five
        window.ScriptMenuChoices({ID_IMPACT_SOUND});
        window.RightClick(IDC_DISPLAY);
        EXPECT_TRUE(window.Menus().back().items[3].checked);
        ASSERT_TRUE(capture.DeliverFrame(0.4, Bytes(one)));
        window.DeliverPosted();
        EXPECT_EQ(sound.clicks, 4);
    });
    SetSoundBackend(nullptr);
}

}  // namespace
