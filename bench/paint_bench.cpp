// The display's paint on the Qt backend (offscreen), and the run of the whole suite inside the
// program's dialog, since a paint needs the dialog to be up. GUI thread.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWindow>
#include <random>

#include "bench/suite.h"
#include "platform/window/window_backend_qt.h"
#include "ui/quorvel_dlg.h"
#include "ui/video_capture.h"

namespace {

constexpr int kImpactPixels = 100000;

CQuorvelDlg* g_dialog = nullptr;
QtWindowBackend* g_backend = nullptr;

}  // namespace

// One PaintDisplay of the accumulated map with kImpactPixels non-zero counters: the display's
// repaint runs the paint through the window procedure, as a frame's invalidation does.
void RegisterPaintAllMap(int width, int height) {
    const std::string name =
        "BM_PaintAllMap/" + std::to_string(width) + "x" + std::to_string(height);
    benchmark::RegisterBenchmark(name.c_str(), [width, height](benchmark::State& state) {
        VideoCapture& capture = *g_dialog->m_capture;
        capture.SetFrameSize(width, height);
        capture.FitWindowToVideo();
        if (!capture.ReplaceMaps()) {
            state.SkipWithError("no maps");
            return;
        }
        std::mt19937 rng(20261222u);
        std::uniform_int_distribution<int> pixel(0, width * height - 1);
        for (int set = 0; set < kImpactPixels;) {
            std::int32_t& counter = capture.TotalMap()[pixel(rng)];
            if (counter == 0) ++set;
            counter += 1 + set % 3;
        }
        capture.SetMode(DisplayMode::All);
        QWidget* display = g_backend->Widget(g_dialog->m_impactDisplay.m_hWnd);
        // A hidden or unexposed widget's repaint paints nothing: such a figure would time nothing.
        if (display == nullptr || !display->isVisible() || !display->window()->windowHandle() ||
            !display->window()->windowHandle()->isExposed()) {
            state.SkipWithError("the display is not shown");
            return;
        }
        for (auto _ : state) display->repaint();
        state.counters["lit"] = kImpactPixels;
    })->Unit(benchmark::kMicrosecond);
}

// Shows the program's dialog on the offscreen platform and runs every registered benchmark once
// it is up; the device list's error box (no camera) is closed as it comes.
int RunSuite(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QtWindowBackend backend;
    SetWindowBackend(&backend);
    g_backend = &backend;
    CQuorvelDlg dialog;
    g_dialog = &dialog;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // Not before the window is exposed: until then Qt skips every repaint.
        if (auto* d = qobject_cast<QDialog*>(modal);
            d && d->isVisible() && modal == backend.RunningDialog() && d->windowHandle() &&
            d->windowHandle()->isExposed()) {
            poll.stop();
            benchmark::RunSpecifiedBenchmarks();
            dialog.EndDialog(IDCANCEL);
        } else if (modal) {
            modal->close();
        }
    });
    poll.start(10);
    dialog.DoModal();
    SetWindowBackend(nullptr);
    return 0;
}
