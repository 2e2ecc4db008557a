// The whole program on the real Qt backend (offscreen) and the real GStreamer pipeline, fed by the
// simulated sensor: what it counts and shows against the sensor's ground truth.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QTimer>
#include <cmath>
#include <map>

#include "tests/e2e/qt_session.h"
#include "ui/resource.h"

namespace {

std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "quorvel-e2e-" + std::to_string(getpid()) + "-" + name;
}

// The truth of every frame up to and including `last`.
std::vector<TruthImpact> UpTo(const std::vector<TruthImpact>& truth, std::uint64_t last) {
    std::vector<TruthImpact> rows;
    for (const TruthImpact& t : truth)
        if (t.frame <= last) rows.push_back(t);
    return rows;
}

// The sensor's index of the frame whose sample time is the elapsed time. A live source's sample
// times are its frame times plus the lateness of its first frame, which GStreamer adds so that
// the first frame's time is when it really came; the probe's last frame of the same stream
// tells that lateness. Only once the stream has stopped.
std::uint64_t FrameAt(float elapsed, const FrameProbe& probe, int fps) {
    const double lateness =
        double(probe.lastPtsNs.load()) / 1e9 - double(probe.lastFrame.load()) / fps;
    return static_cast<std::uint64_t>(std::llround((double(elapsed) - lateness) * fps));
}

// The sample time of the sensor's first frame past `limit`, compared in seconds as the program
// compares them; 0 when none came.
float FirstFramePast(float limit, const FrameProbe& probe) {
    for (const std::uint64_t pts : probe.PtsNs()) {
        const float time = float(double(pts) / 1e9);
        if (limit < time) return time;
    }
    return 0.0f;
}

std::int64_t FramesAnalysedOf(const VideoCapture& c) {
    auto lock = c.LockResults();
    return c.FramesAnalysed();
}

// Everything else in the client area is black.
void ExpectOnlyBlackBesides(const QImage& image, const std::set<std::pair<int, int>>& white) {
    int wrong = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!white.count({x, y}) && (image.pixel(x, y) & 0xFFFFFF) != 0) ++wrong;
    EXPECT_EQ(wrong, 0);
}

class EndToEnd : public ::testing::Test {
protected:
    SimDevice Sensor(const std::string& name, int fps) {
        SimDevice d;
        d.name = name;
        d.width = 320;
        d.height = 240;
        d.fps = fps;
        d.activity = 2.0 * fps;  // two impacts a frame on average
        d.minSeparation = 6;
        d.seed = 7;
        d.truthLocation = TempPath(name + ".csv");
        d.probe = &probe;
        std::remove(d.truthLocation.c_str());
        return d;
    }
    QtSession session;
    FrameProbe probe;
};

TEST_F(EndToEnd, CountsAndShowsExactlyTheSensorsImpacts) {
    const SimDevice sensor = Sensor("E2E sensor 30 fps", 30);
    UseSimulatedSensors({sensor});
    session.Run([&](CQuorvelDlg& dlg, QDialog&) {
        VideoCapture& c = *dlg.m_capture;
        ASSERT_TRUE(SelectDevice(dlg, QString::fromStdString(sensor.name)));
        Click(dlg.m_startButton);
        ASSERT_TRUE(c.IsRunning());
        EXPECT_EQ(ButtonText(dlg), QStringLiteral("Stop"));
        EXPECT_EQ(c.Width(), 320);
        EXPECT_EQ(c.Height(), 240);
        // Forty-five frames, then Stop. Counted as analysed rather than by their time: a loaded
        // machine makes the live sensor skip frames.
        ASSERT_TRUE(PumpUntil([&] { return FramesAnalysedOf(c) >= 45; }, 30000));
        Click(dlg.m_startButton);
        EXPECT_FALSE(c.IsRunning());
        EXPECT_EQ(ButtonText(dlg), QStringLiteral("Start"));

        const Results r = Snapshot(c);
        const std::uint64_t last = FrameAt(r.elapsed, probe, sensor.fps);
        const std::vector<TruthImpact> truth = UpTo(ReadTruth(sensor.truthLocation), last);
        ASSERT_GE(truth.size(), 30u);  // about 90 expected
        EXPECT_EQ(r.count, std::int32_t(truth.size()));

        std::vector<std::int32_t> total(r.total.size()), frame(r.frame.size());
        for (const TruthImpact& t : truth) {
            ++total[std::size_t(t.y) * 320 + t.x];
            if (t.frame == last) ++frame[std::size_t(t.y) * 320 + t.x];
        }
        EXPECT_EQ(r.total, total);
        EXPECT_EQ(r.frame, frame);

        // Results stay once stopped.
        Pump(300);
        const Results later = Snapshot(c);
        EXPECT_EQ(later.count, r.count);
        EXPECT_EQ(later.elapsed, r.elapsed);
        EXPECT_EQ(later.total, r.total);

        // "Bild" shows the last frame's impacts, "Alles" all of them, each exactly at its pixel.
        QImage image = GrabDisplayClient(dlg);
        ASSERT_EQ(image.size(), QSize(320, 240));  // the whole frame
        EXPECT_EQ(WhitePixels(image), Lit(frame, 320, image.size()));
        ExpectOnlyBlackBesides(image, Lit(frame, 320, image.size()));
        ClickMode(dlg, IDC_MODE_ALL);
        image = GrabDisplayClient(dlg);
        const auto all = Lit(total, 320, image.size());
        std::set<std::pair<int, int>> struck;
        for (const TruthImpact& t : truth) struck.emplace(t.x, t.y);
        EXPECT_EQ(all, struck);  // every impact, the last columns and rows too
        EXPECT_EQ(WhitePixels(image), all);
        ExpectOnlyBlackBesides(image, all);
        EXPECT_EQ(qobject_cast<QLabel*>(WidgetOf(dlg.m_impactsText))->text().toInt(), r.count);
    });
    ASSERT_TRUE(session.ran);
    EXPECT_TRUE(session.boxes.empty());
    std::remove(sensor.truthLocation.c_str());
}

// The live view, chosen from the display's menu as the user does: after Stop the screen shows
// the impacts of the last frame whole, each with at least the bright pixels the sensor drew
// for it, and nothing lit but near impacts of the last seconds.
TEST_F(EndToEnd, TheLiveViewShowsEachImpactsOwnPixels) {
    const SimDevice sensor = Sensor("E2E live sensor", 30);
    UseSimulatedSensors({sensor});
    session.Run([&](CQuorvelDlg& dlg, QDialog&) {
        VideoCapture& c = *dlg.m_capture;
        ASSERT_TRUE(SelectDevice(dlg, QString::fromStdString(sensor.name)));
        QTimer menuPicker;
        QObject::connect(&menuPicker, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            menuPicker.stop();
            // "Ergebnis speichern …", a line, "Live-Ansicht".
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        menuPicker.start(10);
        OpenDisplayMenu(dlg);
        ASSERT_EQ(c.m_displayMode, DisplayMode::Live);
        Click(dlg.m_startButton);
        ASSERT_TRUE(PumpUntil([&] { return FramesAnalysedOf(c) >= 60; }, 30000));
        Click(dlg.m_startButton);
        Pump(100);

        const Results r = Snapshot(c);
        const std::uint64_t last = FrameAt(r.elapsed, probe, sensor.fps);
        const std::vector<TruthImpact> truth = UpTo(ReadTruth(sensor.truthLocation), last);
        const QImage image = GrabDisplayClient(dlg);
        ASSERT_EQ(image.size(), QSize(320, 240));
        auto grey = [&](int x, int y) { return qGray(image.pixel(x, y)); };
        int lastFrameImpacts = 0;
        for (const TruthImpact& t : truth) {
            if (t.frame != last) continue;
            ++lastFrameImpacts;
            int bright = 0;
            for (int y = std::max(0, t.y - 12); y <= std::min(239, t.y + 12); ++y)
                for (int x = std::max(0, t.x - 12); x <= std::min(319, t.x + 12); ++x)
                    bright += (image.pixel(x, y) & 0xFF) > 200 && grey(x, y) > 200;
            EXPECT_GE(bright, t.pixels) << t.shape << " at " << t.x << "," << t.y;
        }
        EXPECT_GT(lastFrameImpacts, 0);
        int strays = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                if ((image.pixel(x, y) & 0xFFFFFF) == 0) continue;
                bool near = false;
                for (const TruthImpact& t : truth)
                    near |= t.frame + 3 * sensor.fps >= last && std::abs(t.x - x) <= 32 &&
                            std::abs(t.y - y) <= 32;
                strays += !near;
            }
        EXPECT_EQ(strays, 0);
    });
    ASSERT_TRUE(session.ran);
    std::remove(sensor.truthLocation.c_str());
}

// After Stop, choosing "Alles" shows every impact on the screen at once, and "Bild" the last
// frame's again, without the window being covered first: what the screen shows, not a fresh
// rendering of the display.
TEST_F(EndToEnd, ChoosingTheMapAfterStopShowsItAtOnce) {
    SimDevice sensor = Sensor("E2E sensor 30 fps", 30);
    sensor.activity = 15;  // most frames without an impact
    UseSimulatedSensors({sensor});
    session.Run([&](CQuorvelDlg& dlg, QDialog& dialog) {
        VideoCapture& c = *dlg.m_capture;
        ASSERT_TRUE(SelectDevice(dlg, QString::fromStdString(sensor.name)));
        ClickMode(dlg, IDC_MODE_FRAME);
        Click(dlg.m_startButton);
        ASSERT_TRUE(PumpUntil([&] { return Snapshot(c).count >= 10; }, 30000));
        Click(dlg.m_startButton);
        Pump(300);
        const Results r = Snapshot(c);
        const QSize client =
            static_cast<QFrame*>(WidgetOf(dlg.m_impactDisplay))->contentsRect().size();
        for (const int mode : {IDC_MODE_ALL, IDC_MODE_FRAME}) {
            SCOPED_TRACE(mode == IDC_MODE_ALL ? "Alles" : "Bild");
            ClickMode(dlg, mode);
            const auto lit = Lit(mode == IDC_MODE_ALL ? r.total : r.frame, 320, client);
            EXPECT_TRUE(PumpUntil([&] { return WhitePixels(OnScreen(dlg, dialog)) == lit; }, 5000));
        }
    });
    ASSERT_TRUE(session.ran);
    std::remove(sensor.truthLocation.c_str());
}

// The automatic stop ends the measurement in the paint of the first frame past the duration.
TEST_F(EndToEnd, AutomaticStopEndsAfterTheFirstFramePastTheDuration) {
    for (const char* duration : {"1.25", "0.5", "2"}) {
        SCOPED_TRACE(duration);
        const SimDevice sensor = Sensor("E2E sensor 10 fps", 10);
        UseSimulatedSensors({sensor});
        probe.Clear();
        session.Run([&](CQuorvelDlg& dlg, QDialog&) {
            VideoCapture& c = *dlg.m_capture;
            ASSERT_TRUE(SelectDevice(dlg, QString::fromStdString(sensor.name)));
            SetDuration(dlg, QString::fromUtf8(duration));
            Click(dlg.m_startButton);
            ASSERT_TRUE(c.IsRunning());
            ASSERT_TRUE(PumpUntil([&] { return !c.IsRunning(); }, 30000));
            EXPECT_EQ(ButtonText(dlg), QStringLiteral("Start"));
            const Results r = Snapshot(c);
            // The last analysed frame is the sensor's first past the duration: the one before it
            // was not (0.1 s before, unless a loaded machine made the sensor skip frames).
            const float limit = std::stof(duration);
            EXPECT_GT(r.elapsed, limit);
            EXPECT_EQ(r.elapsed, FirstFramePast(limit, probe));
            EXPECT_EQ(c.DurationSeconds(), limit);
            const auto truth = UpTo(ReadTruth(sensor.truthLocation), FrameAt(r.elapsed, probe, 10));
            EXPECT_EQ(r.count, std::int32_t(truth.size()));
            Pump(300);
            EXPECT_EQ(Snapshot(c).elapsed, r.elapsed);
            EXPECT_FALSE(c.IsRunning());
        });
        ASSERT_TRUE(session.ran);
        std::remove(sensor.truthLocation.c_str());
    }
}

// The automatic stop comes from the frames, not from the paint: with the window minimised, or with
// the display hidden so that it is never painted, a run still ends after its duration; the
// readout shows its final texts once the display is painted again.
TEST_F(EndToEnd, AutomaticStopWhileTheWindowIsMinimisedOrTheDisplayHidden) {
    for (const bool minimise : {true, false}) {
        SCOPED_TRACE(minimise ? "minimised" : "display hidden");
        const SimDevice sensor = Sensor("E2E sensor 10 fps", 10);
        UseSimulatedSensors({sensor});
        probe.Clear();
        session.Run([&](CQuorvelDlg& dlg, QDialog& dialog) {
            VideoCapture& c = *dlg.m_capture;
            QWidget* display = WidgetOf(dlg.m_impactDisplay);
            auto* time = qobject_cast<QLabel*>(WidgetOf(dlg.m_timeText));
            ASSERT_TRUE(SelectDevice(dlg, QString::fromStdString(sensor.name)));
            SetDuration(dlg, QStringLiteral("0.6"));
            Click(dlg.m_startButton);
            ASSERT_TRUE(c.IsRunning());
            if (minimise)
                dialog.showMinimized();
            else
                display->hide();
            ASSERT_TRUE(PumpUntil([&] { return !c.IsRunning(); }, 30000));
            const Results r = Snapshot(c);
            EXPECT_GT(r.elapsed, 0.6f);
            // The stop comes with the notice of the first frame past it, before the next frame.
            EXPECT_EQ(r.elapsed, FirstFramePast(0.6f, probe));
            const auto truth = UpTo(ReadTruth(sensor.truthLocation), FrameAt(r.elapsed, probe, 10));
            EXPECT_EQ(r.count, std::int32_t(truth.size()));
            if (!minimise) {
                EXPECT_EQ(time->text(), QStringLiteral("0.000"));  // never painted
            }
            EXPECT_EQ(ButtonText(dlg), QStringLiteral("Start"));

            if (minimise)
                dialog.showNormal();
            else
                display->show();
            const QString shown = QString::fromStdString(FormatReadout(r.count, r.elapsed).time);
            EXPECT_TRUE(PumpUntil([&] { return time->text() == shown; }, 10000));
            EXPECT_EQ(Snapshot(c).elapsed, r.elapsed);
        });
        ASSERT_TRUE(session.ran);
        EXPECT_TRUE(session.boxes.empty());
        std::remove(sensor.truthLocation.c_str());
    }
}

// Enter in "Dauer:" while a run goes on: nothing happens, the run and the program go on.
TEST_F(EndToEnd, EnterInTheDurationFieldDuringARunLeavesItRunning) {
    const SimDevice sensor = Sensor("E2E sensor 30 fps", 30);
    UseSimulatedSensors({sensor});
    bool stillShown = false;
    session.Run([&](CQuorvelDlg& dlg, QDialog& dialog) {
        VideoCapture& c = *dlg.m_capture;
        ASSERT_TRUE(SelectDevice(dlg, QString::fromStdString(sensor.name)));
        SetDuration(dlg, QStringLiteral("100"));
        Click(dlg.m_startButton);
        ASSERT_TRUE(c.IsRunning());
        QWidget* duration = WidgetOf(dlg.m_durationEdit);
        duration->setFocus();
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(duration, key);
        const float before = ElapsedOf(c);
        EXPECT_TRUE(PumpUntil([&] { return ElapsedOf(c) > before + 0.2f; }, 30000));
        stillShown = dialog.isVisible() && QtBackend().RunningDialog() == &dialog;
        EXPECT_TRUE(c.IsRunning());
        EXPECT_EQ(ButtonText(dlg), QStringLiteral("Stop"));
        EXPECT_EQ(qobject_cast<QLineEdit*>(duration)->text(), QStringLiteral("100"));
    });
    ASSERT_TRUE(session.ran);
    EXPECT_TRUE(stillShown);
    EXPECT_TRUE(session.boxes.empty());
    std::remove(sensor.truthLocation.c_str());
}

}  // namespace
