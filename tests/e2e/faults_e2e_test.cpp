// Faults on the real pipeline: a sensor that goes away mid-measurement, and devices whose stream
// can't be started.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include <QLabel>

#include "tests/e2e/qt_session.h"
#include "ui/resource.h"

namespace {

const std::wstring kNotStarted = L"The video stream of the device couldn't be started!";
const std::wstring kStoppedSending = L"The video device has stopped sending frames.";

// The sensor fails after twenty frames: the measurement ends on its own with one error box, the
// results of those twenty frames stay on screen, and the next start works.
TEST(Faults, ASensorThatGoesAwayEndsTheRunWithABoxAndKeepsTheResults) {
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
        auto* time = qobject_cast<QLabel*>(WidgetOf(dlg.m_timeText));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const std::uint64_t before = probe.frames.load();
            Click(dlg.m_startButton);
            ASSERT_TRUE(c.IsRunning());
            ASSERT_TRUE(PumpUntil([&] { return !c.IsRunning(); }, 30000));
            EXPECT_EQ(probe.frames.load(), before + 20);
            EXPECT_EQ(ButtonText(dlg), QStringLiteral("Start"));
            EXPECT_FALSE(qobject_cast<QLineEdit*>(WidgetOf(dlg.m_durationEdit))->isReadOnly());
            const Results failed = Snapshot(c);
            EXPECT_EQ(failed.elapsed, float(double(probe.lastPtsNs.load()) / 1e9));
            EXPECT_EQ(failed.count, std::int32_t(ReadTruth(sensor.truthLocation).size()));
            // The readout shows the last frame's results.
            const QString shown =
                QString::fromStdString(FormatReadout(failed.count, failed.elapsed).time);
            EXPECT_TRUE(PumpUntil([&] { return time->text() == shown; }, 10000));
            Pump(300);
            const Results later = Snapshot(c);
            EXPECT_EQ(later.count, failed.count);
            EXPECT_EQ(later.total, failed.total);
        }
    });
    ASSERT_TRUE(session.ran);
    EXPECT_EQ(session.boxes, (std::vector<std::wstring>{kStoppedSending, kStoppedSending}));
    std::remove(sensor.truthLocation.c_str());
}

// Devices whose stream can't be started: one whose video no element here turns into RGB, one
// whose camera can't be opened. Each start ends with the box and the idle state; nothing is
// fitted (the window keeps its size), and the frame size and results of the last measurement
// stay. A working sensor in between still runs.
TEST(Faults, DevicesThatCantBeStartedGiveTheBoxAndTheIdleState) {
    SimDevice bayer;
    bayer.name = "Bayer-only camera";
    bayer.bayerOnly = true;
    bayer.width = 64;
    bayer.height = 48;
    SimDevice busy;
    busy.name = "Camera that can't be opened";
    busy.unopenable = true;
    SimDevice sensor;
    sensor.name = "Working sensor";
    UseSimulatedSensors({bayer, busy, sensor});
    QtSession session;
    session.Run([&](CQuorvelDlg& dlg, QDialog& dialog) {
        VideoCapture& c = *dlg.m_capture;
        struct Step {
            const char* device;
            bool starts;
            int width, height;  // the frame size afterwards
        };
        for (const Step& step :
             {Step{"Bayer-only camera", false, 0, 0},
              Step{"Camera that can't be opened", false, 0, 0},
              Step{"Working sensor", true, 320, 240}, Step{"Bayer-only camera", false, 320, 240},
              Step{"Camera that can't be opened", false, 320, 240}}) {
            SCOPED_TRACE(step.device);
            ASSERT_TRUE(SelectDevice(dlg, QString::fromUtf8(step.device)));
            const QSize windowSize = dialog.size();
            const Results before = Snapshot(c);
            const std::size_t boxes = session.boxes.size();
            Click(dlg.m_startButton);
            EXPECT_EQ(c.Width(), step.width);
            EXPECT_EQ(c.Height(), step.height);
            if (step.starts) {
                EXPECT_TRUE(c.IsRunning());
                EXPECT_TRUE(PumpUntil([&] { return ElapsedOf(c) > 0.2f; }, 30000));
                Click(dlg.m_startButton);
                continue;
            }
            EXPECT_FALSE(c.IsRunning());
            EXPECT_EQ(ButtonText(dlg), QStringLiteral("Start"));
            EXPECT_FALSE(qobject_cast<QLineEdit*>(WidgetOf(dlg.m_durationEdit))->isReadOnly());
            EXPECT_EQ(dialog.size(), windowSize);
            const Results after = Snapshot(c);
            EXPECT_EQ(after.count, before.count);
            EXPECT_EQ(after.elapsed, before.elapsed);
            EXPECT_EQ(after.total, before.total);
            EXPECT_TRUE(PumpUntil([&] { return session.boxes.size() == boxes + 1; }, 10000));
            if (session.boxes.size() == boxes + 1) {
                EXPECT_EQ(session.boxes.back(), kNotStarted);
            }
            Pump(300);  // nothing of the failed start arrives later
            EXPECT_FALSE(c.IsRunning());
            EXPECT_EQ(session.boxes.size(), boxes + 1);
        }
    });
    ASSERT_TRUE(session.ran);
}

// A camera busy in another program opens and tells its size, but its stream fails before its
// first frame: that start couldn't start the stream. The box says so, and the results, the
// window and what saving writes are those of the measurement before, as after any failed start.
TEST(Faults, AStreamThatFailsBeforeItsFirstFrameKeepsTheLastResults) {
    SimDevice sensor;
    sensor.name = "Working sensor";
    sensor.activity = 60;
    SimDevice busy;
    busy.name = "Camera busy elsewhere";
    busy.width = 64;
    busy.height = 48;
    busy.failsAsItStarts = true;
    SimDevice busyOfTheSameSize = busy;  // nothing on the window moves for it
    busyOfTheSameSize.name = "Camera of the same size busy elsewhere";
    busyOfTheSameSize.width = sensor.width;
    busyOfTheSameSize.height = sensor.height;
    SimDevice dark;  // no source before it: whatever it counts came from an earlier run
    dark.name = "Working sensor without a source";
    dark.activity = 0;
    UseSimulatedSensors({sensor, busy, busyOfTheSameSize, dark});
    QtSession session;
    session.Run([&](CQuorvelDlg& dlg, QDialog& dialog) {
        VideoCapture& c = *dlg.m_capture;
        ASSERT_TRUE(SelectDevice(dlg, QString::fromStdString(sensor.name)));
        ClickMode(dlg, IDC_MODE_ALL);
        Click(dlg.m_startButton);
        ASSERT_TRUE(PumpUntil([&] { return ElapsedOf(c) > 0.5f; }, 30000));
        Click(dlg.m_startButton);
        const Results before = Snapshot(c);
        ASSERT_GT(before.count, 0);
        const QSize windowSize = dialog.size();
        auto* impacts = qobject_cast<QLabel*>(WidgetOf(dlg.m_impactsText));
        const QString shown =
            QString::fromStdString(FormatReadout(before.count, before.elapsed).impacts);

        for (const SimDevice* camera : {&busyOfTheSameSize, &busy}) {
            SCOPED_TRACE(camera->name);
            const std::size_t boxes = session.boxes.size();
            ASSERT_TRUE(SelectDevice(dlg, QString::fromStdString(camera->name)));
            Click(dlg.m_startButton);
            ASSERT_TRUE(PumpUntil([&] { return !c.IsRunning(); }, 30000));
            EXPECT_TRUE(PumpUntil([&] { return session.boxes.size() == boxes + 1; }, 10000));
            EXPECT_EQ(ButtonText(dlg), QStringLiteral("Start"));
            const Results after = Snapshot(c);
            EXPECT_EQ(after.width, 320);
            EXPECT_EQ(after.height, 240);
            EXPECT_EQ(after.count, before.count);
            EXPECT_EQ(after.elapsed, before.elapsed);
            EXPECT_EQ(after.total, before.total);
            EXPECT_EQ(after.frame, before.frame);
            EXPECT_EQ(c.SourceName(), sensor.name);
            EXPECT_EQ(c.EndReason(), "stop");
            EXPECT_TRUE(PumpUntil([&] { return dialog.size() == windowSize; }, 10000));
            // The screen shows them again: the readout and every impact.
            EXPECT_TRUE(PumpUntil([&] { return impacts->text() == shown; }, 10000));
            const QSize client =
                static_cast<QFrame*>(WidgetOf(dlg.m_impactDisplay))->contentsRect().size();
            EXPECT_TRUE(PumpUntil(
                [&] {
                    return WhitePixels(OnScreen(dlg, dialog)) == Lit(before.total, 320, client);
                },
                10000));
        }

        // The next start of a working device begins afresh: once its frames are analysed, nothing
        // of the earlier results is left.
        ASSERT_TRUE(SelectDevice(dlg, QString::fromStdString(dark.name)));
        Click(dlg.m_startButton);
        EXPECT_TRUE(c.IsRunning());
        EXPECT_TRUE(PumpUntil([&] { return ElapsedOf(c) > 0.2f; }, 30000));
        const Results fresh = Snapshot(c);
        EXPECT_EQ(fresh.count, 0);
        EXPECT_EQ(fresh.total.size(), before.total.size());
        EXPECT_TRUE(std::all_of(fresh.total.begin(), fresh.total.end(),
                                [](std::int32_t n) { return n == 0; }));
        Click(dlg.m_startButton);
    });
    ASSERT_TRUE(session.ran);
    EXPECT_EQ(session.boxes, (std::vector<std::wstring>{kNotStarted, kNotStarted}));
}

// Cameras plugged in or out after the list was filled, without "Aktualisieren": the list's
// choice still starts its own device, whose name the saved results carry, though the devices
// before it in a fresh listing have changed; a chosen device that has gone can't be started.
TEST(Faults, ACameraPluggedInOrOutLeavesTheChoiceOnItsOwnDevice) {
    auto sensor = [](const char* name, int width) {
        SimDevice d;
        d.name = name;
        d.width = width;
        d.height = 48;
        return d;
    };
    const SimDevice b = sensor("B sensor", 64), c = sensor("C sensor", 96);
    const SimDevice a = sensor("A sensor", 128), d = sensor("D sensor", 160);
    UseSimulatedSensors({b, c});
    QtSession session;
    session.Run([&](CQuorvelDlg& dlg, QDialog&) {
        VideoCapture& capture = *dlg.m_capture;
        ASSERT_TRUE(SelectDevice(dlg, QStringLiteral("C sensor")));
        SetSimDevices({a, b, c});  // a camera whose name comes first is plugged in
        Click(dlg.m_startButton);
        ASSERT_TRUE(capture.IsRunning());
        EXPECT_EQ(capture.Width(), 96);
        EXPECT_EQ(capture.SourceName(), "C sensor");
        Click(dlg.m_startButton);

        SetSimDevices({b, d});  // it goes again, and the chosen one goes too
        Click(dlg.m_startButton);
        EXPECT_FALSE(capture.IsRunning());
        EXPECT_EQ(capture.Width(), 96);
        EXPECT_EQ(capture.SourceName(), "C sensor");
    });
    ASSERT_TRUE(session.ran);
    EXPECT_EQ(session.boxes,
              (std::vector<std::wstring>{L"The requested device couldn't be accessed!"}));
}

}  // namespace
