// The main dialog on the Qt backend (offscreen) with the GStreamer capture classes and the test's
// simulated sensors, driven as a user would: choose a device in the list, press the buttons, let
// frames pass. Everything here runs on the GUI (user-interface) thread.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture/capture_gst.h"
#include "tests/e2e/sim_devices.h"
#include "tests/window/qt_modal_script.h"
#include "ui/quorvel_dlg.h"
#include "ui/video_capture.h"

// The GStreamer capture classes and the test's device provider; once per process.
inline void UseSimulatedSensors(std::vector<SimDevice> devices) {
    static const bool registered = [] {
        RegisterGstCaptureClasses();  // initialises GStreamer
        RegisterSimDeviceProvider();
        return true;
    }();
    (void)registered;
    SetSimDevices(std::move(devices));
}

inline QWidget* WidgetOf(CWnd& control) { return QtBackend().Widget(control.m_hWnd); }

// Lets the GUI thread run (paints, invalidations, clicks) for a while.
inline void Pump(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.elapsed() < milliseconds);
}

// Pumps until the condition holds or the time is up; returns the condition.
inline bool PumpUntil(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// What the measurement object shows, read under its results guard.
struct Results {
    std::int32_t count = 0;
    float elapsed = 0;
    int width = 0, height = 0;
    bool running = false;
    std::vector<std::int32_t> total, frame;
};

inline Results Snapshot(const VideoCapture& c) {
    auto lock = c.LockResults();
    Results r;
    r.count = c.ImpactCount();
    r.elapsed = c.ElapsedSeconds();
    r.width = c.Width();
    r.height = c.Height();
    r.running = c.IsRunning();
    const std::size_t n =
        c.Width() > 0 && c.Height() > 0 ? std::size_t(c.Width()) * std::size_t(c.Height()) : 0;
    if (c.TotalMap()) r.total.assign(c.TotalMap(), c.TotalMap() + n);
    if (c.FrameMap()) r.frame.assign(c.FrameMap(), c.FrameMap() + n);
    return r;
}

inline float ElapsedOf(const VideoCapture& c) {
    auto lock = c.LockResults();
    return c.ElapsedSeconds();
}

// Runs the dialog modally; the body runs once it shows, then the dialog is ended (unless the
// body ended it). Message boxes are closed with OK (questions with Yes) whenever they come, and
// their texts kept.
class QtSession {
public:
    using Body = std::function<void(CQuorvelDlg&, QDialog&)>;

    void Run(const Body& body) {
        CQuorvelDlg dlg;
        QTimer boxCloser;
        QObject::connect(&boxCloser, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes.push_back(box->text().toStdWString());
                // A question (closing with results) is answered yes.
                QAbstractButton* ok = box->button(QMessageBox::Ok);
                (ok ? ok : box->button(QMessageBox::Yes))->click();
            }
        });
        boxCloser.start(10);
        ModalScript script([&](QWidget* modal) {
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (!dialog || qobject_cast<QMessageBox*>(modal) || !dialog->isVisible()) return false;
            body(dlg, *dialog);
            // Ended as the program ends it, without the question Escape may ask.
            if (QtBackend().RunningDialog() == dialog && dialog->isVisible())
                dlg.EndDialog(IDCANCEL);
            return true;
        });
        dlg.DoModal();
        ran = script.Done();
    }

    std::vector<std::wstring> boxes;
    bool ran = false;
};

// The user's actions on the dialog.
inline void Click(CWnd& button) { QTest::mouseClick(WidgetOf(button), Qt::LeftButton); }

// Opens the display's context menu as a right click at its centre does; returns when the menu
// has closed (a timer of the caller's picks its entry).
inline void OpenDisplayMenu(CQuorvelDlg& dlg) {
    QWidget* display = WidgetOf(dlg.m_impactDisplay);
    const QPoint centre = display->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, centre, display->mapToGlobal(centre));
    QApplication::sendEvent(display, &event);
}

inline bool SelectDevice(CQuorvelDlg& dlg, const QString& name) {
    auto* combo = qobject_cast<QComboBox*>(WidgetOf(dlg.m_deviceCombo));
    const int index = combo != nullptr ? combo->findText(name, Qt::MatchExactly) : -1;
    if (index < 0) return false;
    combo->setCurrentIndex(index);
    return true;
}

inline void SetDuration(CQuorvelDlg& dlg, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(WidgetOf(dlg.m_durationEdit));
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Typed one character at a time; keyClicks knows ASCII only.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

inline QString ButtonText(CQuorvelDlg& dlg) {
    return qobject_cast<QPushButton*>(WidgetOf(dlg.m_startButton))->text();
}

// The client area of the display as the user sees it: client pixel (x, y) at (x, y), the
// sunken edge cut away.
inline QImage GrabDisplayClient(CQuorvelDlg& dlg) {
    auto* display = static_cast<QFrame*>(WidgetOf(dlg.m_impactDisplay));
    return display->grab().toImage().copy(display->contentsRect());
}

// What the screen shows of the display's client area: the window's last painted picture, not a
// fresh rendering of the display as GrabDisplayClient makes it.
inline QImage OnScreen(CQuorvelDlg& dlg, QDialog& dialog) {
    auto* display = static_cast<QFrame*>(WidgetOf(dlg.m_impactDisplay));
    const QRect client = display->contentsRect().translated(display->mapTo(&dialog, QPoint(0, 0)));
    return dialog.screen()->grabWindow(dialog.winId()).toImage().copy(client);
}

inline void ClickMode(CQuorvelDlg& dlg, int id) {
    QTest::mouseClick(QtBackend().Widget(GetDlgItem(dlg.m_hWnd, id)), Qt::LeftButton);
}

// The pixels a map lights within the display's client area.
inline std::set<std::pair<int, int>> Lit(const std::vector<std::int32_t>& map, int width,
                                         QSize client) {
    std::set<std::pair<int, int>> lit;
    for (std::size_t i = 0; i < map.size(); ++i) {
        const int x = int(i % width), y = int(i / width);
        if (map[i] != 0 && x < client.width() && y < client.height()) lit.emplace(x, y);
    }
    return lit;
}

inline std::set<std::pair<int, int>> WhitePixels(const QImage& image) {
    std::set<std::pair<int, int>> white;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y) & 0xFFFFFF;
            if (p == 0xFFFFFF) white.emplace(x, y);
        }
    return white;
}
