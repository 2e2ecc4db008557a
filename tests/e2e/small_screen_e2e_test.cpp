// The program on a laptop's 1366 × 768 screen (the offscreen platform's screen, configured by
// the test) with a 1280 × 720 simulated sensor: the window stays on the screen, and the display,
// scaled down, shows every impact the sensor drew.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QGuiApplication>
#include <QScreen>

#include "tests/e2e/qt_session.h"
#include "ui/resource.h"

namespace {

TEST(SmallScreen, TheWindowFitsAndTheScaledDisplayShowsEveryImpact) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1366, 768));
    FrameProbe probe;
    SimDevice sensor;
    sensor.name = "Small screen sensor 1280x720";
    sensor.width = 1280;
    sensor.height = 720;
    sensor.fps = 15;
    sensor.activity = 45;  // three impacts a frame on average
    sensor.minSeparation = 8;
    sensor.seed = 11;
    sensor.truthLocation =
        ::testing::TempDir() + "quorvel-small-screen-" + std::to_string(getpid()) + ".csv";
    sensor.probe = &probe;
    std::remove(sensor.truthLocation.c_str());
    UseSimulatedSensors({sensor});
    QtSession session;
    session.Run([&](CQuorvelDlg& dlg, QDialog& dialog) {
        VideoCapture& c = *dlg.m_capture;
        ASSERT_TRUE(SelectDevice(dlg, QString::fromStdString(sensor.name)));
        Click(dlg.m_startButton);
        ASSERT_TRUE(c.IsRunning());
        ASSERT_TRUE(PumpUntil(
            [&] {
                auto lock = c.LockResults();
                return c.FramesAnalysed() >= 20;
            },
            30000));
        Click(dlg.m_startButton);
        ClickMode(dlg, IDC_MODE_ALL);
        Pump(100);

        // The whole window, and every control the user needs, on the screen.
        const QRect screen = dialog.screen()->availableGeometry();
        EXPECT_TRUE(screen.contains(dialog.frameGeometry())) << dialog.frameGeometry().width();
        CWnd* const controls[] = {&dlg.m_timeLabel,    &dlg.m_timeText,     &dlg.m_timeUnit,
                                  &dlg.m_impactsLabel, &dlg.m_impactsText,  &dlg.m_activityLabel,
                                  &dlg.m_activityText, &dlg.m_activityUnit, &dlg.m_startButton,
                                  &dlg.m_durationEdit, &dlg.m_deviceCombo,  &dlg.m_refreshButton,
                                  &dlg.m_impactDisplay};
        for (CWnd* control : controls) {
            QWidget* w = WidgetOf(*control);
            const QRect global(w->mapToGlobal(QPoint(0, 0)), w->size());
            EXPECT_TRUE(screen.contains(global)) << control->m_hWnd;
            EXPECT_TRUE(dialog.rect().contains(QRect(w->mapTo(&dialog, QPoint(0, 0)), w->size())));
        }

        // Each struck camera pixel lights the display pixel that covers it, and nothing else is
        // lit; the map keeps the camera's size.
        const Results r = Snapshot(c);
        ASSERT_EQ(r.width, 1280);
        const QImage image = GrabDisplayClient(dlg);
        ASSERT_EQ(image.size(), QSize(1027, 578));
        std::set<std::pair<int, int>> expected;
        for (std::size_t i = 0; i < r.total.size(); ++i)
            if (r.total[i] != 0)
                expected.emplace(int(i % 1280) * 1027 / 1280, int(i / 1280) * 578 / 720);
        std::set<std::pair<int, int>> struck;
        for (const TruthImpact& t : ReadTruth(sensor.truthLocation))
            struck.emplace(t.x * 1027 / 1280, t.y * 578 / 720);
        EXPECT_GE(expected.size(), 30u);
        EXPECT_EQ(WhitePixels(image), expected);
        // Every impact the sensor drew up to the stop is among them.
        for (const auto& p : expected) EXPECT_TRUE(struck.count(p)) << p.first << "," << p.second;
    });
    ASSERT_TRUE(session.ran);
    std::remove(sensor.truthLocation.c_str());
}

}  // namespace
