// The display's paint on the Qt backend (offscreen) at a full-HD frame: one scan of the selected
// map, one pixel call per impact, the readout texts. Runs inside the dialog, as the program does.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <random>

#include "app/quorvel_app.h"
#include "measure/video_capture.h"
#include "platform/window/window_backend_qt.h"
#include "ui/quorvel_dlg.h"

namespace {

CQuorvelDlg* g_dialog = nullptr;
QtWindowBackend* g_backend = nullptr;

void PaintDisplay(benchmark::State& state) {
    VideoCapture& c = *g_dialog->m_capture;
    c.m_width = 1920;
    c.m_height = 1080;
    c.FitWindowToVideo();
    if (!c.ReplaceMaps()) {
        state.SkipWithError("no maps");
        return;
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pixel(0, 1920 * 1080 - 1);
    for (int i = 0; i < state.range(0); ++i) c.m_totalMap[pixel(random)] = 1;
    c.m_displayMode = DisplayMode::All;
    QWidget* display = g_backend->Widget(g_dialog->m_impactDisplay.m_hWnd);
    for (auto _ : state) display->repaint();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PaintDisplay)->Arg(20)->Arg(20000)->Arg(500000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    QtWindowBackend backend;
    SetWindowBackend(&backend);
    g_backend = &backend;
    CQuorvelDlg dialog;
    g_dialog = &dialog;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* d = qobject_cast<QDialog*>(modal);
            d && d->isVisible() && modal == backend.RunningDialog()) {
            poll.stop();
            benchmark::RunSpecifiedBenchmarks();
            dialog.EndDialog(IDCANCEL);
        } else if (modal) {
            modal->close();  // the device list's error box
        }
    });
    poll.start(10);
    dialog.DoModal();
    benchmark::Shutdown();
    SetWindowBackend(nullptr);
    return 0;
}
