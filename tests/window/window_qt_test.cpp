// The window layer on the real Qt backend (offscreen): message boxes, paints, thread-safe
// invalidation.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFrame>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <thread>

#include <QScreen>
#include <random>

#include "platform/window/window_backend.h"
#include "tests/window/paint_ops.h"
#include "tests/window/qt_modal_script.h"
#include "tests/window/test_dialog.h"

namespace {

// MessageBoxW blocks until its box is answered, so the script works on the box from inside that
// call. The callback returns false for a widget of another type and true once it has answered.
// What it reads is copied into locals, and the checks that need no widget run after the call has
// returned.
TEST(WindowQtTest, MessageBoxIsModalWithErrorTitleIconAndOk) {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    ModalScript script([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) return false;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        // An EXPECT and not an ASSERT, because ASSERT returns without a value and would not
        // compile in a lambda that returns bool. The null test below keeps the click from crashing
        // the run.
        EXPECT_NE(ok, nullptr);
        if (ok) ok->click();
        return true;
    });
    // The click on OK is what ends this call; its id comes back as IDOK.
    EXPECT_EQ(MessageBoxW(nullptr, L"Kein Gerät.", L"Error", MB_ICONERROR), IDOK);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(title, QStringLiteral("Error"));
    EXPECT_EQ(text, QString::fromUtf8("Kein Gerät."));
    EXPECT_EQ(icon, QMessageBox::Critical);
}

// The question of Yes, No and Save: the toolkit's German buttons, each answering its own id;
// Escape answers No, and so does Enter where No is the default.
TEST(WindowQtTest, QuestionBoxAnswersWithTheButtonPressedInGerman) {
    // One way to answer the box and the id MessageBoxW must return for it.
    struct Case {
        const char* name;
        UINT type;
        std::function<void(QMessageBox*)> answer;
        int result;
    };
    auto press = [](QMessageBox::StandardButton b) {
        // The button is captured by value, since press has long returned when the click is made.
        return [b](QMessageBox* box) { box->button(b)->click(); };
    };
    const UINT kAll = MB_YESNO | MB_ICONQUESTION | MB_SAVEBUTTON;
    const Case cases[] = {
        {"Ja", kAll, press(QMessageBox::Yes), IDYES},
        {"Nein", kAll, press(QMessageBox::No), IDNO},
        {"Speichern", kAll, press(QMessageBox::Save), IDSAVE},
        {"Escape", kAll, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, IDNO},
        {"Enter, No the default", kAll | MB_DEFBUTTON2,
         [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, IDNO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList buttons;
        // Each case gets a script of its own, because each opens a box of its own.
        ModalScript script([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) return false;
            // The labels are read before the answer, which closes the box. The '&' marks the
            // keyboard shortcut and is taken out of a copy; the button keeps its text.
            for (QAbstractButton* b : box->buttons()) buttons << b->text().remove('&');
            c.answer(box);
            return true;
        });
        EXPECT_EQ(MessageBoxW(nullptr, L"Beenden?", L"Quorvel", c.type), c.result);
        EXPECT_TRUE(script.Done());
        // The order of buttons in a box depends on the platform's layout, so the labels are
        // compared sorted.
        buttons.sort();
        EXPECT_EQ(buttons, (QStringList{"Ja", "Nein", "Speichern"}));
    }
}

// The save dialog speaks German, and a description that names its pattern is shown once.
TEST(WindowQtTest, SaveDialogIsGermanWithTheFilterAsNamed) {
    QStringList filters, buttons;
    ModalScript script([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) return false;
        filters = dialog->nameFilters();
        // Only visible buttons count, since the dialog may hold child buttons that the user does
        // not see.
        for (auto* b : dialog->findChildren<QPushButton*>())
            if (b->isVisible()) buttons << b->text().remove('&');
        // Rejecting is the user's cancel: GetSaveFileNameW then returns FALSE, which is expected
        // below.
        dialog->reject();
        return true;
    });
    wchar_t path[256] = L"run.json";
    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    // Pairs of description and pattern, each ended by a null; the literal's own terminator adds
    // the second null that ends the list. The first description already contains its pattern and
    // must stay as it is, while "Alles" with the pattern "*" must become "Alles (*)".
    request.lpstrFilter = L"Ergebnis (*.json)\0*.json\0Alles\0*\0";
    request.lpstrFile = path;
    // The size counts characters, not bytes, and must match the array above.
    request.nMaxFile = 256;
    request.lpstrTitle = L"Ergebnis speichern";
    EXPECT_FALSE(GetSaveFileNameW(&request));
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(filters, (QStringList{"Ergebnis (*.json)", "Alles (*)"}));
    EXPECT_TRUE(buttons.contains("Speichern")) << buttons.join(",").toStdString();
    EXPECT_TRUE(buttons.contains("Abbrechen")) << buttons.join(",").toStdString();
}

// Text typed into a drop-down list's field chooses no entry, also one it names exactly: not on
// Enter, not on leaving the field. The whole name of the entry is the box's tooltip.
TEST(WindowQtTest, TypedTextInTheDropDownListSelectsNothing) {
    TestDialog dialog;
    // Neither an index nor CB_ERR, which is -1, so a script that never ran cannot pass for a
    // result.
    int selected = -2;
    QString tooltip;
    ModalScript script([&](QWidget* modal) {
        if (!qobject_cast<QDialog*>(modal)) return false;
        dialog.m_combo.SendMessageW(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Camera A"));
        dialog.m_combo.SendMessageW(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Camera B"));
        dialog.m_combo.SendMessageW(CB_SETCURSEL, 0, 0);
        // The program knows its controls by window handle; the backend gives the Qt widget behind
        // one, so that the test can type into it as a user would.
        auto* combo = qobject_cast<QComboBox*>(QtBackend().Widget(dialog.m_combo.m_hWnd));
        combo->setFocus();
        // With the old text selected, typing replaces "Camera A" instead of adding to it, and the
        // field ends up with exactly the name of the other entry.
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo->lineEdit(), "Camera B");
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        // Moving the focus to another control tries the second way a typed text could be taken
        // over, after Enter.
        QtBackend().Widget(dialog.m_edit.m_hWnd)->setFocus();
        QCoreApplication::processEvents();
        // Read before the program itself selects entry 1 below; 0 means that "Camera A" is still
        // the selection.
        selected = static_cast<int>(dialog.m_combo.SendMessageW(CB_GETCURSEL));
        // A selection made by the program does count, and the tooltip must then carry the name of
        // the new entry.
        dialog.m_combo.SendMessageW(CB_SETCURSEL, 1, 0);
        tooltip = combo->toolTip();
        dialog.EndDialog(IDOK);
        return true;
    });
    dialog.DoModal();
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(tooltip, QStringLiteral("Camera B"));
}

// The plot window stands beside the running dialog, shows the plot's title and follows its
// updates while shown; once the user has closed it, an update does nothing.
TEST(WindowQtTest, ThePlotWindowShowsAndFollowsItsPlot) {
    TestDialog dialog;
    // Each flag starts at the opposite of what is expected, so the test also fails if the script
    // never gets to the dialog.
    bool shown = false, followed = false, afterClose = true;
    QString title;
    ModalScript script([&](QWidget* modal) {
        if (!qobject_cast<QDialog*>(modal)) return false;
        RatePlot plot{L"Verlauf", L"Zeit (sec)", L"Aktivit\u00e4t (Bq)", {{0, 5, 2, 1.5, 2.5}}};
        ShowPlotWindow(plot);
        QWidget* window = QtBackend().PlotWindow();
        // isWindow tells a window of its own from a child widget inside the dialog.
        shown = window && window->isVisible() && window->isWindow();
        if (window) title = window->windowTitle();
        // This changes only the test's plot; the window hears of it through UpdatePlotWindow,
        // which returns true while there is a window to update.
        plot.points.push_back({5, 10, 3, 2, 4});
        followed = UpdatePlotWindow(plot);
        // Closed as the user would do it, with the dialog still running, so the next update must
        // find no window and return false.
        if (window) window->close();
        afterClose = UpdatePlotWindow(plot);
        dialog.EndDialog(IDOK);
        return true;
    });
    dialog.DoModal();
    EXPECT_TRUE(shown);
    EXPECT_EQ(title, QStringLiteral("Verlauf"));
    EXPECT_TRUE(followed);
    EXPECT_FALSE(afterClose);
    EXPECT_EQ(QtBackend().PlotWindow(), nullptr);  // gone with the dialog
}

// Compares each pixel of the client area with the list the picture was told to draw: white where a
// point is listed, black elsewhere.
TEST(WindowQtTest, PaintShowsTheProgramsPixelsInsideTheSunkenEdge) {
    TestDialog dialog;
    // Three points inside the client area, one far to its right and one to its left. The outer two
    // must be clipped, neither wrapped into another row nor drawn on the edge.
    dialog.m_picture.whitePixels = {{0, 0}, {7, 3}, {20, 15}, {500, 10}, {-1, 2}};
    QImage grabbed;
    QRect client;
    ModalScript script([&](QWidget* modal) {
        if (!qobject_cast<QDialog*>(modal)) return false;
        QWidget* picture = QtBackend().Widget(dialog.m_picture.m_hWnd);
        grabbed = picture->grab().toImage();
        // The contents rectangle is the widget without its frame, which makes it the client area
        // whose corner is (0, 0) for the program.
        client = static_cast<QFrame*>(picture)->contentsRect();
        dialog.EndDialog(IDOK);
        return true;
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_FALSE(grabbed.isNull());
    // The edge is two pixels wide, so client pixel (0, 0) is found at (2, 2) of the grabbed image.
    ASSERT_EQ(client.topLeft(), QPoint(2, 2));
    int white = 0;
    for (int y = 0; y < client.height(); ++y)
        for (int x = 0; x < client.width(); ++x) {
            // The mask drops the alpha byte; only red, green and blue are compared.
            const QRgb c = grabbed.pixel(client.left() + x, client.top() + y) & 0xFFFFFF;
            bool expected = false;
            for (POINT p : dialog.m_picture.whitePixels) expected |= p.x == x && p.y == y;
            ASSERT_EQ(c, expected ? 0xFFFFFFu : 0u) << x << "," << y;
            white += expected;
        }
    EXPECT_EQ(white, 3);  // the last two lie beyond the client area
}

// The sunken edge is kept between paints: it must stay the style's own, also after a resize.
TEST(WindowQtTest, SunkenEdgeIsTheStylesFrameAtEverySize) {
    TestDialog dialog;
    std::vector<std::pair<QImage, QImage>> shots;  // the picture's and a plain frame's
    ModalScript script([&](QWidget* modal) {
        if (!qobject_cast<QDialog*>(modal)) return false;
        auto* picture = static_cast<QFrame*>(QtBackend().Widget(dialog.m_picture.m_hWnd));
        const QSize first = picture->size();
        // A size, a larger one, then the first again: an edge kept from the previous size would
        // show up at the second or the third step.
        for (const QSize size : {first, QSize(first.width() + 7, first.height() + 3), first}) {
            picture->resize(size);
            // The reference is a bare QFrame with the same frame settings and palette, drawn by
            // the same style, so no colours are written into the test and it holds under another
            // style.
            QFrame plain;
            plain.setFrameStyle(picture->frameStyle());
            plain.setLineWidth(picture->lineWidth());
            plain.setMidLineWidth(picture->midLineWidth());
            plain.setPalette(picture->palette());
            plain.resize(size);
            shots.emplace_back(picture->grab().toImage(), plain.grab().toImage());
        }
        dialog.EndDialog(IDOK);
        return true;
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_EQ(shots.size(), 3u);
    for (const auto& [shown, plain] : shots) {
        // The sizes must agree first, because the loops below use one width and height to index
        // both images.
        ASSERT_EQ(shown.size(), plain.size());
        const int w = shown.width(), h = shown.height(), edge = 2;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Skips the inside, which the program paints. In a picture of 100 by 50, x from 2
                // to 97 with y from 2 to 47 is left out, and the border two pixels wide is
                // compared.
                if (x >= edge && x < w - edge && y >= edge && y < h - edge) continue;
                ASSERT_EQ(shown.pixel(x, y), plain.pixel(x, y))
                    << w << "x" << h << " " << x << "," << y;
            }
    }
}

// What the window shows, read back from its backing store: a repaint of the whole picture, then
// one of a part of it, which leaves the rest as the earlier paint left it.
TEST(WindowQtTest, RepaintsShowTheDrawnPixelsInTheWindowAndAPartialOneOnlyItsPart) {
    TestDialog dialog;
    // A fixed seed gives the same drawing operations in each run, so a failure can be repeated.
    std::mt19937 rng(20261222u);
    std::vector<PaintOp> first, second;
    QImage wholeShown, partShown, rendered;
    QRect client, part;
    ModalScript script([&](QWidget* modal) {
        // The pixels are read back from the window itself, so it has to be exposed first; until
        // then the callback returns false.
        if (!qobject_cast<QDialog*>(modal) || !QTest::qWaitForWindowExposed(modal)) return false;
        auto* picture = static_cast<QFrame*>(QtBackend().Widget(dialog.m_picture.m_hWnd));
        client = picture->contentsRect();
        const auto shown = [&] {
            // The grab is taken from the dialog's window, so the client corner is converted from
            // the picture's coordinates to the dialog's.
            const QPoint at = picture->mapTo(modal, client.topLeft());
            return modal->screen()
                ->grabWindow(modal->winId(), at.x(), at.y(), client.width(), client.height())
                .toImage();
        };
        first = RandomPaintOps(rng, client.width(), client.height(), 40);
        // The paint script holds a reference to the operations, so they must stay in place and
        // unchanged for as long as the picture may paint with it.
        dialog.m_picture.script = [&](CDC& dc, RECT) { Draw(dc, first); };
        // repaint draws before it returns, whereas update would only queue a paint, and the
        // readback on the next line would come too early.
        picture->repaint();
        wholeShown = shown();
        second = RandomPaintOps(rng, client.width(), client.height(), 40);
        dialog.m_picture.script = [&](CDC& dc, RECT) { Draw(dc, second); };
        part = QRect(5, 4, 10, 8);
        // The part is kept in client coordinates, as the comparison below needs it, and moved into
        // widget coordinates here: with the client corner at (2, 2), its corner (5, 4) becomes (7,
        // 6).
        picture->repaint(part.translated(client.topLeft()));
        partShown = shown();
        // grab renders the entire widget anew, so all of this image shows the second drawing,
        // although the window shows it only in the part.
        rendered = picture->grab().toImage().copy(client);
        dialog.EndDialog(IDOK);
        return true;
    });
    dialog.DoModal();
    ASSERT_FALSE(wholeShown.isNull());
    ASSERT_EQ(wholeShown.size(), client.size());
    ASSERT_EQ(partShown.size(), client.size());
    const int w = client.width(), h = client.height();
    const std::vector<COLORREF> firstPixels = ReferencePixels(first, w, h, 0);
    const std::vector<COLORREF> secondPixels = ReferencePixels(second, w, h, 0);
    // QRgb and COLORREF keep red and blue in opposite places, so the colour is rebuilt from its
    // components before it is compared.
    const auto colour = [](const QImage& image, int x, int y) {
        const QRgb c = image.pixel(x, y);
        return RGB(qRed(c), qGreen(c), qBlue(c));
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The reference pixels lie row by row from the top, w to a row.
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            ASSERT_EQ(colour(wholeShown, x, y), firstPixels[i]) << x << "," << y;
            // True for x from 5 to 14 and y from 4 to 11; outside that, the window must still show
            // the first drawing.
            const bool repainted = part.contains(x, y);
            ASSERT_EQ(colour(partShown, x, y), repainted ? secondPixels[i] : firstPixels[i])
                << x << "," << y;
            ASSERT_EQ(colour(rendered, x, y), secondPixels[i]) << x << "," << y;
        }
}

TEST(WindowQtTest, InvalidateFromAnotherThreadRepaintsOnTheGuiThread) {
    TestDialog dialog;
    int before = -1;
    bool repainted = false;
    ModalScript script([&](QWidget* modal) {
        if (!qobject_cast<QDialog*>(modal)) return false;
        // Lets the paints from opening the dialog happen first, so that they are not counted as
        // answers to the thread.
        QCoreApplication::processEvents();
        before = dialog.m_picture.paints;
        std::thread streaming([&] {
            for (int i = 0; i < 200; ++i) dialog.m_picture.InvalidateRect(nullptr, TRUE);
        });
        // The GUI thread stands still here and handles no events, so the requests pile up. The
        // join also shows that InvalidateRect does not wait for the GUI thread, since that would
        // deadlock.
        streaming.join();
        QElapsedTimer waited;
        waited.start();
        // Ends at the first new paint, or after five seconds if none comes.
        while (dialog.m_picture.paints == before && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        repainted = dialog.m_picture.paints > before;
        dialog.EndDialog(IDOK);
        return true;
    });
    dialog.DoModal();
    EXPECT_TRUE(repainted);
    // DoModal ran on this thread, so this is the GUI thread; the paint must not have run on the
    // thread that asked for it.
    EXPECT_EQ(dialog.m_picture.paintThread, std::this_thread::get_id());
    // Requests coalesce: far fewer paints than requests.
    EXPECT_LT(dialog.m_picture.paints - before, 20);
}

// A thread keeps invalidating the picture before, during and after the end of the dialog. The test
// passes if nothing crashes or hangs and the dialog still returns IDOK.
TEST(WindowQtTest, InvalidationsWhileTheDialogEndsAreHarmless) {
    TestDialog dialog;
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    // Declared outside the script because the thread outlives the modal loop. It uses the dialog
    // and both atomics, so it is joined before they go out of scope.
    std::thread streaming;
    ModalScript script([&](QWidget* modal) {
        if (!qobject_cast<QDialog*>(modal)) return false;
        streaming = std::thread([&] {
            while (!stop) {
                dialog.m_picture.InvalidateRect(nullptr, TRUE);
                // Counted after the call, so each count stands for an invalidation that has
                // returned.
                ++sent;
            }
        });
        while (sent < 100) std::this_thread::yield();
        // At least 100 invalidations are through and the thread is still sending, so the dialog
        // ends in the middle of the stream.
        dialog.EndDialog(IDOK);
        return true;
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    // The windows are gone; invalidations go on until the measurement would stop.
    const int atEnd = sent;
    while (sent < atEnd + 100) std::this_thread::yield();
    // Delivers whatever the late invalidations may have queued, now that the windows no longer
    // exist.
    QCoreApplication::processEvents();
    // The thread's loop ends only on this flag, so it must be set before the join.
    stop = true;
    streaming.join();
}

}  // namespace
