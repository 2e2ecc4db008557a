// Saving from the real dialog: a right click on the display opens its menu, "Ergebnis speichern …"
// the toolkit's file dialog, and the summary and the maps hold what the stopped run shows.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QFileDialog>
#include <QMenu>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/e2e/qt_session.h"

namespace {

namespace fs = std::filesystem;

TEST(Saving, TheDisplaysMenuSavesTheRunsSummaryAndMaps) {
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("quorvel-save-e2e-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    SimDevice sensor;
    sensor.name = "Saving sensor";
    sensor.activity = 60;
    FrameProbe probe;
    sensor.probe = &probe;
    UseSimulatedSensors({sensor});
    QtSession session;
    bool menuShown = false;
    Results shown;
    session.Run([&](CQuorvelDlg& dlg, QDialog&) {
        VideoCapture& c = *dlg.m_capture;
        ASSERT_TRUE(SelectDevice(dlg, QString::fromStdString(sensor.name)));
        Click(dlg.m_startButton);
        ASSERT_TRUE(PumpUntil([&] { return ElapsedOf(c) > 0.5f; }, 30000));
        Click(dlg.m_startButton);
        ASSERT_FALSE(c.IsRunning());
        shown = Snapshot(c);

        // The menu's item, then the file dialog's name, as the user picks them.
        ModalScript answer([&](QWidget* modal) {
            auto* files = qobject_cast<QFileDialog*>(modal);
            if (!files) return false;
            return AnswerFileDialog(files, QString::fromStdString((dir / "run.json").string()));
        });
        QTimer menuPicker;
        QObject::connect(&menuPicker, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            menuPicker.stop();
            menuShown = !menu->actions().empty() &&
                        menu->actions()[0]->text() == QString::fromUtf8("Ergebnis speichern …");
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        menuPicker.start(10);
        OpenDisplayMenu(dlg);
        EXPECT_TRUE(answer.Done());
    });
    ASSERT_TRUE(session.ran);
    EXPECT_TRUE(menuShown);
    EXPECT_TRUE(session.boxes.empty());

    std::ifstream in(dir / "run.json");
    const nlohmann::json summary = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(summary.is_object());
    EXPECT_EQ(summary["source"], sensor.name);
    EXPECT_EQ(summary["end"], "stop");
    EXPECT_EQ(summary["width"], 320);
    EXPECT_EQ(summary["height"], 240);
    EXPECT_EQ(summary["impacts"], shown.count);
    EXPECT_NEAR(summary["live_time"].get<double>(), shown.elapsed, 1e-6);  // to the microsecond
    // Every frame that left the sensor was analysed, but for one still on its way at the stop.
    EXPECT_LE(summary["frames"].get<std::uint64_t>(), probe.frames.load());
    EXPECT_GE(summary["frames"].get<std::uint64_t>() + 1, probe.frames.load());
    const QImage map(QString::fromStdString((dir / "run-map.png").string()));
    ASSERT_EQ(map.size(), QSize(320, 240));
    int differing = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if ((qGray(map.pixel(x, y)) == 255) != (shown.total[std::size_t(y) * 320 + x] != 0))
                ++differing;
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(fs::exists(dir / "run-counts.png"));
    fs::remove_all(dir);
}

}  // namespace
