// Faults on the real pipeline: a sensor that goes away mid-measurement, and a device whose video
// no element here turns into RGB.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/e2e/qt_session.h"

namespace {

TEST(Faults, ASensorThatGoesAwayKeepsTheResultsAndTheNextStartWorks) {
    SimDevice sensor;
    sensor.name = "Sensor that fails after 20 frames";
    sensor.failAfter = 20;
    sensor.activity = 60;
    FrameProbe probe;
    sensor.probe = &probe;
    sensor.truthLocation =
        ::testing::TempDir() + "quorvel-faults-" + std::to_string(getpid()) + ".csv";
    UseSimulatedSensors({sensor});
    QtSession session;
    session.Run([&](CQuorvelDlg& dlg, QDialog&) {
        VideoCapture& c = *dlg.m_capture;
        ASSERT_TRUE(SelectDevice(dlg, QString::fromStdString(sensor.name)));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const std::uint64_t before = probe.frames.load();
            Click(dlg.m_startButton);
            ASSERT_TRUE(c.m_running);
            // Twenty frames come, then the sensor fails and no frame follows.
            ASSERT_TRUE(PumpUntil([&] { return probe.frames.load() == before + 20; }, 30000));
            Pump(500);
            EXPECT_EQ(probe.frames.load(), before + 20);
            const Results failed = Snapshot(c);
            EXPECT_TRUE(failed.running);
            EXPECT_EQ(failed.elapsed, float(double(probe.lastPtsNs.load()) / 1e9));
            EXPECT_EQ(failed.count, std::int32_t(ReadTruth(sensor.truthLocation).size()));
            EXPECT_EQ(ButtonText(dlg), QStringLiteral("Stop"));

            Click(dlg.m_startButton);
            EXPECT_FALSE(c.m_running);
            EXPECT_EQ(ButtonText(dlg), QStringLiteral("Start"));
            const Results stopped = Snapshot(c);
            EXPECT_EQ(stopped.count, failed.count);
            EXPECT_EQ(stopped.elapsed, failed.elapsed);
            EXPECT_EQ(stopped.total, failed.total);
        }
    });
    ASSERT_TRUE(session.ran);
    EXPECT_TRUE(session.boxes.empty());
    std::remove(sensor.truthLocation.c_str());
}

// The start completes although nothing connects: running, no frames, the size of the last start
// that got one; Stop ends it.
TEST(Faults, ADeviceWithoutRgbVideoStartsButDeliversNoFrames) {
    SimDevice bayer;
    bayer.name = "Bayer-only camera";
    bayer.bayerOnly = true;
    bayer.width = 64;
    bayer.height = 48;
    SimDevice sensor;
    sensor.name = "Working sensor";
    UseSimulatedSensors({bayer, sensor});
    QtSession session;
    session.Run([&](CQuorvelDlg& dlg, QDialog&) {
        VideoCapture& c = *dlg.m_capture;
        struct Step {
            const char* device;
            int width, height;
            bool frames;
        };
        for (const Step& step :
             {Step{"Bayer-only camera", 0, 0, false}, Step{"Working sensor", 320, 240, true},
              Step{"Bayer-only camera", 320, 240, false}}) {
            SCOPED_TRACE(step.device);
            ASSERT_TRUE(SelectDevice(dlg, QString::fromUtf8(step.device)));
            Click(dlg.m_startButton);
            EXPECT_TRUE(c.m_running);
            EXPECT_EQ(ButtonText(dlg), QStringLiteral("Stop"));
            EXPECT_EQ(c.m_width, step.width);
            EXPECT_EQ(c.m_height, step.height);
            if (step.frames)
                EXPECT_TRUE(PumpUntil([&] { return ElapsedOf(c) > 0.2f; }, 30000));
            else
                Pump(700);
            const Results r = Snapshot(c);
            if (!step.frames) {
                EXPECT_EQ(r.count, 0);
                EXPECT_EQ(r.elapsed, 0.0f);
                EXPECT_EQ(r.total, std::vector<std::int32_t>(r.total.size(), 0));
            }
            Click(dlg.m_startButton);
            EXPECT_FALSE(c.m_running);
            EXPECT_EQ(ButtonText(dlg), QStringLiteral("Start"));
        }
    });
    ASSERT_TRUE(session.ran);
    EXPECT_TRUE(session.boxes.empty());
}

}  // namespace
