// The main dialog on the real Qt backend (offscreen): its controls as the template gives them,
// the icon, the focus, and the display showing a map's impacts.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <thread>

#include "tests/window/qt_modal_script.h"
#include "ui/quorvel_dlg.h"
#include "ui/quorvel_resources.h"
#include "ui/video_capture.h"

namespace {

// Shows the main dialog modally on real Qt widgets and checks it from inside its own modal loop.
// Each test builds a CQuorvelDlg and then a DialogScript, and calls DoModal, which blocks until
// the script's body has run on the visible dialog and Escape has ended it. The body reaches
// widgets through the dialog's window handles, so those lookups belong inside it. Images and texts
// needed later are copied to locals and checked after DoModal. Done() is asked afterwards because
// a body that never ran would have checked nothing.
QString Text(QWidget* w) {
    // qobject_cast gives null for a widget of another class and for null itself, so a missing
    // control or a class not handled here ends as an empty string.
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    // The common base of push buttons and radio buttons, so one branch serves both.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    return {};
}

// Closes the message boxes whenever they come (questions with Yes); once the dialog shows, runs
// the body on it and ends it with Escape.
class DialogScript {
public:
    // Must be constructed before DoModal: the device list's error box comes before the dialog is
    // shown, and only the running timer can answer it.
    DialogScript(std::function<void(QDialog*)> body)
        : m_script([body](QWidget* modal) {
              auto* dialog = qobject_cast<QDialog*>(modal);
              // A QMessageBox is a QDialog too, so the cast alone would hand an error box to the
              // body. Visibility is asked for because the bodies check isVisible, focus and
              // geometry.
              if (!dialog || qobject_cast<QMessageBox*>(modal) || !dialog->isVisible())
                  return false;
              body(dialog);
              // Reached even when an ASSERT in the body fails, as that only returns from the body.
              // Without the key DoModal would go on waiting.
              QTest::keyClick(dialog, Qt::Key_Escape);
              return true;
          }) {
        // The box's own modal loop delivers the timer's ticks, so the box is closed although the
        // code that opened it is still blocked.
        QObject::connect(&m_boxCloser, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++boxes;
                // button() gives null when the box has no such button; a question without OK is
                // then answered with Yes. A box is expected to have one of the two.
                QAbstractButton* ok = box->button(QMessageBox::Ok);
                (ok ? ok : box->button(QMessageBox::Yes))->click();
            }
        });
        // The timer repeats, so several boxes in a row are each closed, at any time while the
        // script exists.
        m_boxCloser.start(10);
    }
    int boxes = 0;
    bool Done() const { return m_script.Done(); }

private:
    QTimer m_boxCloser;
    ModalScript m_script;
};

TEST(DialogQtTest, ControlsIconAndFocusAreAsTheTemplateSays) {
    CQuorvelDlg dlg;
    DialogScript script([&](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Quorvel"));
        EXPECT_FALSE(dialog->windowIcon().isNull());
        for (const ControlTemplate& c : MainDialogTemplate().controls) {
            // Controls without an id of their own share IDC_STATIC, so a lookup by it could not
            // tell them apart.
            if (c.id == IDC_STATIC) continue;
            QWidget* w = QtBackend().Widget(GetDlgItem(dlg.m_hWnd, c.id));
            ASSERT_NE(w, nullptr) << c.id;
            // isVisible is true only if the parents are shown as well, so this comparison has a
            // meaning only while the dialog is up.
            EXPECT_EQ(w->isVisible(), (c.style & WS_VISIBLE) != 0) << c.id;
        }
        // Goes through the member's handle, not the control's id, so the checks below also fail if
        // a member is bound to the wrong control.
        auto widget = [&](CWnd& member) { return QtBackend().Widget(member.m_hWnd); };
        // The dialog's own focus widget is asked for, which does not depend on the window being
        // the active one.
        EXPECT_EQ(dialog->focusWidget(), widget(dlg.m_startButton));
        EXPECT_TRUE(qobject_cast<QPushButton*>(widget(dlg.m_startButton)));
        EXPECT_EQ(Text(widget(dlg.m_impactsLabel)), QString::fromUtf8("Einschläge:"));
        EXPECT_EQ(Text(widget(dlg.m_activityLabel)), QString::fromUtf8("Aktivität:"));
        EXPECT_EQ(Text(widget(dlg.m_measurementGroup)), QStringLiteral("Messung"));
        EXPECT_TRUE(qobject_cast<QGroupBox*>(widget(dlg.m_measurementGroup)));
        EXPECT_EQ(Text(widget(dlg.m_durationEdit)), QStringLiteral("0"));
        EXPECT_EQ(Text(widget(dlg.m_refreshIntervalEdit)), QStringLiteral("1"));
        // The field is hidden but still holds its "1" from the check above.
        EXPECT_FALSE(widget(dlg.m_refreshIntervalEdit)->isVisible());
        EXPECT_EQ(Text(widget(dlg.m_timeText)), QStringLiteral("0.000"));
        // The alignment also holds a vertical flag, so the one bit is tested and not the whole
        // value.
        EXPECT_TRUE(qobject_cast<QLabel*>(widget(dlg.m_timeText))->alignment() & Qt::AlignRight);
        auto* combo = qobject_cast<QComboBox*>(widget(dlg.m_deviceCombo));
        ASSERT_NE(combo, nullptr);
        EXPECT_TRUE(combo->isEditable());
        auto* frame = qobject_cast<QRadioButton*>(widget(dlg.m_modeFrameButton));
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->isChecked());
        // "Alles" is the other radio button of the group.
        QRadioButton* all = nullptr;
        // Found by its text among all radio buttons, not through a member as the frame button is.
        for (auto* r : dialog->findChildren<QRadioButton*>())
            if (r->text() == QStringLiteral("Alles")) all = r;
        ASSERT_NE(all, nullptr);
        // A real mouse event covers both halves: Qt moves the check mark within the group, and the
        // dialog is told and changes the capture's mode.
        QTest::mouseClick(all, Qt::LeftButton);
        EXPECT_TRUE(all->isChecked());
        EXPECT_FALSE(frame->isChecked());
        EXPECT_EQ(dlg.m_capture->Mode(), DisplayMode::All);
        // Read-only state follows the messages.
        dlg.m_durationEdit.SendMessageW(EM_SETREADONLY, TRUE, 0);
        EXPECT_TRUE(qobject_cast<QLineEdit*>(widget(dlg.m_durationEdit))->isReadOnly());
    });
    // The script's Escape arrives as a cancel.
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(script.Done());
    EXPECT_GE(script.boxes, 1);  // no capture classes: the device list's error
}

// The group box lies on top of the controls inside it; clicks must still reach them.
TEST(DialogQtTest, ClicksReachTheControlsInsideTheGroupBox) {
    CQuorvelDlg dlg;
    DialogScript script([&](QDialog* dialog) {
        // Looks controls up by id, which also reaches those that the test has no member for.
        auto widget = [&](int id) { return QtBackend().Widget(GetDlgItem(dlg.m_hWnd, id)); };
        for (int id : {IDC_MODE_ALL, IDC_MODE_FRAME, IDC_START, IDC_DURATION}) {
            QWidget* control = widget(id);
            // geometry() is in the parent's coordinates and childAt takes the dialog's; the two
            // agree for direct children of the dialog.
            const QPoint centre = control->geometry().center();
            // childAt returns the child that a click at this point would reach, so a group box
            // catching the mouse would show up here.
            EXPECT_EQ(dialog->childAt(centre), control) << id;
        }
        QWidget* all = widget(IDC_MODE_ALL);
        // The click goes to whatever childAt finds, not straight to the button, so the mode
        // changes only if nothing is in the way.
        QTest::mouseClick(dialog->childAt(all->geometry().center()), Qt::LeftButton);
        EXPECT_EQ(dlg.m_capture->Mode(), DisplayMode::All);
    });
    dlg.DoModal();
    EXPECT_TRUE(script.Done());
}

// A map holds one counter per pixel at y * width + x: 5 * 64 + 17 = 337 is pixel (17, 5), and 47 *
// 64 + 63 = 3071 is the last of 64 * 48 = 3072. Counters of 1 and of 3 must both come out plain
// white.
TEST(DialogQtTest, DisplayShowsWhitePixelsExactlyAtTheMapsCounters) {
    CQuorvelDlg dlg;
    QImage grabbed;
    QRect client;
    DialogScript script([&](QDialog*) {
        VideoCapture& c = *dlg.m_capture;
        c.SetFrameSize(64, 48);
        c.FitWindowToVideo();
        ASSERT_TRUE(c.ReplaceMaps());
        c.SetMode(DisplayMode::All);
        c.TotalMap()[0] = 1;
        c.TotalMap()[5 * 64 + 17] = 3;
        c.TotalMap()[47 * 64 + 63] = 1;  // the last pixel, inside the sunken edge
        // Pixel (1, 0) of the other map: it must stay black while mode All is selected.
        c.FrameMap()[1] = 1;             // not the selected map
        QWidget* display = QtBackend().Widget(dlg.m_impactDisplay.m_hWnd);
        EXPECT_EQ(display->size(), QSize(68, 52));  // the frame and the edge around it
        // Further starts leave the display where it is, whatever the frame.
        const QPoint at = display->pos();
        // A display moved by a fixed step at each fit would drift; three repeats make that
        // visible.
        for (int start = 0; start < 3; ++start) c.FitWindowToVideo();
        EXPECT_EQ(display->pos(), at);
        // The grab includes the sunken edge, which is why the pixels are read at x + 2, y + 2
        // below.
        grabbed = display->grab().toImage();
        client = static_cast<QFrame*>(display)->contentsRect();
    });
    dlg.DoModal();
    ASSERT_TRUE(script.Done());
    // Fatal, because the loops take their bounds from this rectangle: an empty one would pass
    // without comparing a pixel.
    ASSERT_EQ(client, QRect(2, 2, 64, 48));
    for (int y = 0; y < client.height(); ++y)
        for (int x = 0; x < client.width(); ++x) {
            const bool white = (x == 0 && y == 0) || (x == 17 && y == 5) || (x == 63 && y == 47);
            // The mask drops the alpha byte, so only the colour is compared.
            ASSERT_EQ(grabbed.pixel(x + 2, y + 2) & 0xFFFFFF, white ? 0xFFFFFFu : 0u)
                << x << "," << y;
        }
}

// BufferCB is called from a second thread while this one keeps handling events, as with a live
// source. The number of impacts and the last picture must both be right afterwards.
TEST(DialogQtTest, FramesFromAStreamingThreadRepaintTheDisplayOnTheGuiThread) {
    CQuorvelDlg dlg;
    QImage grabbed;
    QString impacts;
    DialogScript script([&](QDialog*) {
        VideoCapture& c = *dlg.m_capture;
        c.SetFrameSize(32, 24);
        c.FitWindowToVideo();
        ASSERT_TRUE(c.ReplaceMaps());
        // Written by the streaming thread and read by this one, hence atomic.
        std::atomic<bool> done{false};
        std::thread streaming([&] {
            std::vector<BYTE> frame(32 * 24 * 3);
            for (int i = 0; i < 100; ++i) {
                // Wipes the previous frame's pixel, so each frame holds exactly one impact.
                std::fill(frame.begin(), frame.end(), BYTE{0});
                // The bright pixel walks along row 5 and starts again after 20 frames, so
                // neighbouring frames never light the same one. For i = 19 it is (5 * 32 + 19) * 3
                // = byte 537.
                const std::size_t at = (5 * 32 + static_cast<std::size_t>(i % 20)) * 3;
                frame[at] = frame[at + 1] = frame[at + 2] = 255;
                c.BufferCB(i * 0.04, frame.data(), static_cast<LONG>(frame.size()));
                // The pause spreads the frames out, so the event loop gets to run between them.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        streaming.join();
        // Work posted by the last frames may still be queued when the flag is seen; these passes
        // let it reach the widgets before the grab.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QWidget* display = QtBackend().Widget(dlg.m_impactDisplay.m_hWnd);
        grabbed = display->grab().toImage();
        impacts = Text(QtBackend().Widget(dlg.m_impactsText.m_hWnd));
    });
    dlg.DoModal();
    ASSERT_TRUE(script.Done());
    // One impact in each of 100 frames: a lost or doubly counted frame would change the sum.
    EXPECT_EQ(impacts, QStringLiteral("100"));
    // Mode "Bild": only the last frame's impact, at (99 mod 20, 5).
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 28; ++x)
            ASSERT_EQ(grabbed.pixel(x + 2, y + 2) & 0xFFFFFF, x == 19 && y == 5 ? 0xFFFFFFu : 0u)
                << x << "," << y;
}

// The readout values show their whole text for ten digits before the point (about 317 years, or
// a count near the 32-bit limit), without running into their labels; the drop-down list shows
// whole device names that differ only at their end.
TEST(DialogQtTest, LongValuesAndLongDeviceNamesShowWhole) {
    CQuorvelDlg dlg;
    DialogScript script([&](QDialog*) {
        VideoCapture& c = *dlg.m_capture;
        c.SetFrameSize(640, 480);
        c.FitWindowToVideo();
        auto label = [&](CWnd& member) {
            return qobject_cast<QLabel*>(QtBackend().Widget(member.m_hWnd));
        };
        struct Value {
            CStatic& text;
            CStatic& name;
            // Floats between 2^33 and 2^34 lie 1024 apart, so the one just below 10^10 is 10^10 -
            // 1024 = 9999998976.
            const wchar_t* longest;
        };
        // The longest texts a run can reach with ten digits (a float's largest below 10^10).
        for (const Value v : {Value{dlg.m_timeText, dlg.m_timeLabel, L"9999998976.000"},
                              Value{dlg.m_impactsText, dlg.m_impactsLabel, L"2147483647"},
                              Value{dlg.m_activityText, dlg.m_activityLabel, L"9999998976.000"}}) {
            v.text.SetWindowTextW(v.longest);
            QLabel* value = label(v.text);
            QLabel* name = label(v.name);
            SCOPED_TRACE(name->text().toStdString());
            // Measured in the label's own font, so the check follows the font in use.
            const int needed = value->fontMetrics().horizontalAdvance(value->text());
            EXPECT_LE(needed, value->contentsRect().width());
            // The value is right-aligned, so its text starts its own width before the right edge.
            // right() is the last column inside: for a label over columns 100 to 179 and 70
            // needed, the text starts at 180 - 70 = 110.
            const int textLeft = value->geometry().right() + 1 - needed;
            // Compares the end of the name's text, not of its widget: the two labels may overlap
            // where neither draws.
            EXPECT_LE(name->x() + name->fontMetrics().horizontalAdvance(name->text()), textLeft);
        }
        auto* combo = qobject_cast<QComboBox*>(QtBackend().Widget(dlg.m_deviceCombo.m_hWnd));
        const wchar_t* names[] = {L"Quorvel simulated sensor 640x480",
                                  L"Quorvel simulated sensor 640x480 60 fps",
                                  L"Quorvel simulated sensor 1920x1080 60 fps"};
        for (const wchar_t* name : names)
            dlg.m_deviceCombo.SendMessageW(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        // The list is measured only once it is open, as its width is settled when it is shown.
        combo->showPopup();
        // names[2] has the most characters of the three, so it stands for the others.
        const int longest =
            combo->view()->fontMetrics().horizontalAdvance(QString::fromWCharArray(names[2]));
        EXPECT_GT(combo->view()->viewport()->width(), longest);
        EXPECT_LT(combo->width(), longest);  // the closed box keeps its size
        // The popup is a window of its own and is closed before the script ends the dialog beneath
        // it.
        combo->hidePopup();
    });
    dlg.DoModal();
    EXPECT_TRUE(script.Done());
}

}  // namespace
