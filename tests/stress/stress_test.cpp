// The program under load on the real Qt backend (offscreen) and the real GStreamer pipeline: a
// simulated sensor at 120 frames a second, many impacts and hot pixels a frame, and the user
// starting, stopping, refreshing the device list, switching the display and closing the dialog
// while frames arrive. After every stop the results must be those of the last analysed frame
// and must no longer change.
#include <gtest/gtest.h>

#include <malloc.h>
#include <QRadioButton>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <random>

#include "tests/e2e/qt_session.h"
#include "ui/resource.h"

namespace {

using Clock = std::chrono::steady_clock;

SimDevice StressSensor(FrameProbe* probe) {
    SimDevice d;
    d.name = "Stress sensor 120 fps";
    d.width = 320;
    d.height = 240;
    d.fps = 120;
    d.activity = 3000;  // 25 impacts a frame, free to merge and touch the edges
    d.minSeparation = 0;
    d.hotPixels = 20000;  // thousands of single bright pixels: a long analysis per frame
    d.seed = 3;
    d.probe = probe;
    return d;
}

// The results of a stopped measurement: consistent, and settled.
::testing::AssertionResult Settled(VideoCapture& c) {
    const Results r = Snapshot(c);
    if (r.running) return ::testing::AssertionFailure() << "still running";
    const std::int64_t sum = std::accumulate(r.total.begin(), r.total.end(), std::int64_t{0});
    if (sum != r.count)
        return ::testing::AssertionFailure() << "count " << r.count << " but total map " << sum;
    for (std::size_t i = 0; i < r.frame.size(); ++i)
        if (r.frame[i] < 0 || r.frame[i] > 1 || r.frame[i] > r.total[i])
            return ::testing::AssertionFailure() << "frame map " << r.frame[i] << " at " << i;
    Pump(20);
    const Results later = Snapshot(c);
    if (later.count != r.count || later.elapsed != r.elapsed || later.total != r.total ||
        later.frame != r.frame)
        return ::testing::AssertionFailure() << "results changed after the stop";
    return ::testing::AssertionSuccess();
}

// Busy-waits (the GUI thread does nothing else) until the probe has seen `frames` frames.
bool SpinUntilFrames(const FrameProbe& probe, std::uint64_t frames) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (probe.frames.load() < frames)
        if (Clock::now() > deadline) return false;
    return true;
}

void Spin(std::chrono::microseconds time) {
    const auto until = Clock::now() + time;
    while (Clock::now() < until) {
    }
}

class Stress : public ::testing::Test {
protected:
    void SetUp() override { UseSimulatedSensors({StressSensor(&probe)}); }
    void Select(CQuorvelDlg& dlg) {
        ASSERT_TRUE(SelectDevice(dlg, QString::fromStdString(StressSensor(nullptr).name)));
    }
    FrameProbe probe;
    QtSession session;
    std::mt19937 random{20261222};
};

// Stops land just after a frame left the sensor: before it reaches the analysis, while it is
// being analysed (the stop then waits for it, and its time becomes the elapsed time) or after
// its publication, and some before the first frame. From leaving the sensor to its publication
// a frame takes 0.45 to 0.8 ms here natively (conversion and analysis of thousands of bright
// pixels) and several times that under the sanitizers, so stops spread over 0 to 2 ms after it
// meet the analysis in both. Frames come every 8.3 ms.
TEST_F(Stress, StartStopCyclesWithStopsDuringTheAnalysis) {
    int stoppedDuringAFrame = 0;
    session.Run([&](CQuorvelDlg& dlg, QDialog&) {
        VideoCapture& c = *dlg.m_capture;
        Select(dlg);
        for (int cycle = 0; cycle < 200; ++cycle) {
            SCOPED_TRACE(cycle);
            Click(dlg.m_startButton);
            ASSERT_TRUE(c.IsRunning());
            if (cycle % 10 != 9) {
                const std::uint64_t seen = probe.frames.load();
                ASSERT_TRUE(SpinUntilFrames(probe, seen + 1 + random() % 3));
                Spin(std::chrono::microseconds(random() % 2000));
            }
            const std::uint64_t pts = probe.lastPtsNs.load();
            Click(dlg.m_startButton);
            ASSERT_FALSE(c.IsRunning());
            if (ElapsedOf(c) == float(double(pts) / 1e9) && pts != 0) ++stoppedDuringAFrame;
            ASSERT_TRUE(Settled(c));
        }
    });
    ASSERT_TRUE(session.ran);
    EXPECT_TRUE(session.boxes.empty());
    EXPECT_GT(stoppedDuringAFrame, 0);
    std::printf("stops that ended with the frame just seen counted: %d of 180\n",
                stoppedDuringAFrame);
}

TEST_F(Stress, AutomaticStopsAtRandomShortDurations) {
    session.Run([&](CQuorvelDlg& dlg, QDialog&) {
        VideoCapture& c = *dlg.m_capture;
        Select(dlg);
        for (int round = 0; round < 40; ++round) {
            const double duration = 0.005 + (random() % 1500) / 10000.0;
            SCOPED_TRACE(duration);
            SetDuration(dlg, QString::number(duration, 'f', 4));
            Click(dlg.m_startButton);
            ASSERT_TRUE(c.IsRunning());
            ASSERT_TRUE(PumpUntil([&] { return !c.IsRunning(); }, 20000));
            EXPECT_EQ(ButtonText(dlg), QStringLiteral("Start"));
            EXPECT_GT(ElapsedOf(c), c.DurationSeconds());
            ASSERT_TRUE(Settled(c));
        }
    });
    ASSERT_TRUE(session.ran);
    EXPECT_TRUE(session.boxes.empty());
}

// Heap in use, as the allocator counts it (mapped blocks included).
std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = false;  // the sanitizers' allocator answers mallinfo2 with 0
#else
constexpr bool kOwnAllocator = true;
#endif

// Every Start builds a pipeline and every Stop takes it down: a few hundred of them, each with
// frames analysed, leave the heap as they found it (within allocator noise), so that a day of
// measurements does not grow the program.
TEST_F(Stress, StartAndStopLeaveNoMemoryBehind) {
    if (!kOwnAllocator) GTEST_SKIP() << "the sanitizers keep their own heap";
    // GStreamer's and the toolkit's caches fill during the first hundred or so (element classes,
    // caps, pools, the display image), then hold still.
    constexpr int kWarmUp = 120;
    constexpr int kToggles = 300;
    // 1 KiB per toggle would be 300 KiB. What does not leak stays far below this, though not
    // below 64 KiB on a loaded machine: the caches still take a few KiB per hundred cycles after
    // the warm-up, and some runs hold a block of about 27 KiB for a hundred cycles or so.
    constexpr std::size_t kBound = 160 * 1024;
    // Just after a stop, some of the last run's memory may still be on its way out: the heap of
    // a span of cycles is the least seen after their stops, which a leak raises and memory in
    // flight does not.
    constexpr int kSpan = 10;
    std::size_t before = SIZE_MAX;
    std::size_t after = SIZE_MAX;
    session.Run([&](CQuorvelDlg& dlg, QDialog&) {
        VideoCapture& c = *dlg.m_capture;
        Select(dlg);
        for (int cycle = 0; cycle < kWarmUp + kToggles; ++cycle) {
            Click(dlg.m_startButton);
            ASSERT_TRUE(c.IsRunning());
            const std::uint64_t seen = probe.frames.load();
            ASSERT_TRUE(PumpUntil([&] { return probe.frames.load() > seen + 1; }, 20000));
            Click(dlg.m_startButton);
            ASSERT_FALSE(c.IsRunning());
            Pump(1);
            if (cycle >= kWarmUp && cycle < kWarmUp + kSpan) before = std::min(before, HeapInUse());
            if (cycle >= kWarmUp + kToggles - kSpan) after = std::min(after, HeapInUse());
        }
    });
    ASSERT_TRUE(session.ran);
    EXPECT_TRUE(session.boxes.empty());
    const long long grown = static_cast<long long>(after) - static_cast<long long>(before);
    std::printf("heap after %d starts and stops: %+lld bytes\n", kToggles, grown);
    EXPECT_LT(grown, static_cast<long long>(kBound));
}

// "Aktualisieren" lists the devices anew while the pipeline runs; the measurement goes on.
TEST_F(Stress, RefreshingTheDeviceListDuringMeasurements) {
    session.Run([&](CQuorvelDlg& dlg, QDialog&) {
        VideoCapture& c = *dlg.m_capture;
        auto* combo = qobject_cast<QComboBox*>(WidgetOf(dlg.m_deviceCombo));
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(round);
            Select(dlg);
            Click(dlg.m_startButton);
            ASSERT_TRUE(c.IsRunning());
            for (int press = 0; press < 10; ++press) {
                Click(dlg.m_refreshButton);
                Pump(int(random() % 15));
                EXPECT_TRUE(c.IsRunning());
                EXPECT_GE(combo->findText(QString::fromStdString(StressSensor(nullptr).name)), 0);
            }
            const float before = ElapsedOf(c);
            EXPECT_TRUE(PumpUntil([&] { return ElapsedOf(c) > before; }, 20000));
            Click(dlg.m_startButton);
            ASSERT_TRUE(Settled(c));
        }
    });
    ASSERT_TRUE(session.ran);
    EXPECT_TRUE(session.boxes.empty());
}

// Switching between "Bild" and "Alles" while frames arrive; afterwards each mode shows its map.
TEST_F(Stress, SwitchingTheDisplayModeWhileFramesArrive) {
    session.Run([&](CQuorvelDlg& dlg, QDialog&) {
        VideoCapture& c = *dlg.m_capture;
        QWidget* frameButton = WidgetOf(dlg.m_modeFrameButton);
        QWidget* allButton = QtBackend().Widget(GetDlgItem(dlg.m_hWnd, IDC_MODE_ALL));
        Select(dlg);
        Click(dlg.m_startButton);
        for (int toggle = 0; toggle < 300; ++toggle) {
            QWidget* button = toggle % 2 ? allButton : frameButton;
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_EQ(c.Mode(), toggle % 2 ? DisplayMode::All : DisplayMode::Frame);
            Pump(int(random() % 6));
        }
        Click(dlg.m_startButton);
        ASSERT_TRUE(Settled(c));
        const Results r = Snapshot(c);
        for (QWidget* button : {frameButton, allButton}) {
            QTest::mouseClick(button, Qt::LeftButton);
            const QImage image = GrabDisplayClient(dlg);
            const std::vector<std::int32_t>& map = button == allButton ? r.total : r.frame;
            std::set<std::pair<int, int>> lit;
            for (std::size_t i = 0; i < map.size(); ++i) {
                const int x = int(i % 320), y = int(i / 320);
                if (map[i] != 0 && x < image.width() && y < image.height()) lit.emplace(x, y);
            }
            EXPECT_FALSE(lit.empty());
            EXPECT_EQ(WhitePixels(image), lit);
        }
    });
    ASSERT_TRUE(session.ran);
}

// The dialog closes (Escape, or the window's close) while a measurement runs: the measurement
// object stops the graph before it goes, and no frame flows afterwards.
TEST_F(Stress, ClosingTheDialogWhileAMeasurementRuns) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QtSession closing;
        closing.Run([&](CQuorvelDlg& dlg, QDialog& dialog) {
            Select(dlg);
            Click(dlg.m_startButton);
            ASSERT_TRUE(dlg.m_capture->IsRunning());
            ASSERT_TRUE(SpinUntilFrames(probe, probe.frames.load() + 1 + random() % 4));
            Spin(std::chrono::microseconds(random() % 2000));
            if (round % 2)
                QTest::keyClick(&dialog, Qt::Key_Escape);
            else
                dialog.close();
        });
        ASSERT_TRUE(closing.ran);
        const std::uint64_t after = probe.frames.load();
        Pump(30);
        EXPECT_EQ(probe.frames.load(), after);
    }
}

}  // namespace
