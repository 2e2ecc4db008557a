// The window messages and calls the program uses, held to one contract on the in-memory double
// and on the Qt backend (offscreen). Each test speaks only the window layer; a driver per backend
// runs the dialog and plays the user.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/window_backend_fake.h"
#include "tests/window/qt_modal_script.h"
#include "tests/window/test_dialog.h"

namespace {

struct SeenBox {
    std::wstring text;
    std::wstring caption;
    bool errorIcon = false;
    int result = 0;
};

// The double selected for the test; the Qt backend comes back after it.
class FakeDriver {
public:
    FakeDriver() : m_saved(GetWindowBackend()) { SetWindowBackend(&m_backend); }
    ~FakeDriver() { SetWindowBackend(&m_saved); }

    // The body acts while the dialog is shown; the dialog then gets Close unless it has ended.
    INT_PTR Run(CDialog& dialog, const std::function<void()>& body) {
        m_backend.WhileModal([&](HWND) { body(); });
        return dialog.DoModal();
    }
    void Click(int id) { m_backend.Click(id); }
    void Minimise() { m_backend.SetIconic(true); }
    bool Checked(int id) const { return m_backend.Checked(id); }
    bool ReadOnly(int id) const { return m_backend.ReadOnly(id); }
    int FocusId() const { return m_backend.FocusId(); }
    // Enter or Escape with the focus on the control; Close by letting the script end.
    void Input(DialogInput input, int focusId) {
        m_backend.Focus(focusId);
        if (input == DialogInput::Enter) m_backend.PressEnter();
        if (input == DialogInput::Escape) m_backend.PressEscape();
    }
    void PressControlKey(WORD key, int focusId) {
        m_backend.Focus(focusId);
        m_backend.PressAccelerator(FVIRTKEY | FCONTROL, key);
    }
    // Runs the user-interface thread's loop for posted messages until `done` holds.
    void DeliverPosted(const std::function<bool()>&) { m_backend.DeliverPosted(); }
    void RightClick(int id) { m_backend.RightClick(id); }
    // The user's answer to the next popup menu (an item's index, or none) and save dialog.
    void ChooseInNextMenu(std::optional<int> index, const std::vector<UINT>& ids) {
        m_backend.ScriptMenuChoices({index ? ids[static_cast<std::size_t>(*index)] : 0u});
    }
    void AnswerNextSaveDialog(std::optional<std::wstring> path) {
        m_backend.ScriptSaveFileNames({std::move(path)});
    }
    // The client area of the window after a paint, row by row.
    std::vector<COLORREF> Painted(HWND window) { return m_backend.RunPaint(window).pixels; }
    SeenBox CatchMessageBox(const std::function<int()>& show) {
        SeenBox seen;
        seen.result = show();
        const auto& box = m_backend.MessageBoxes().back();
        seen.text = box.text;
        seen.caption = box.caption;
        seen.errorIcon = (box.type & 0xF0) == MB_ICONERROR;
        return seen;
    }

private:
    WindowBackend& m_saved;
    FakeWindowBackend m_backend;
};

// The Qt backend the test main selected.
class QtDriver {
public:
    INT_PTR Run(CDialog& dialog, const std::function<void()>& body) {
        m_dialog = &dialog;
        ModalScript script([&](QWidget* modal) {
            if (modal != QtBackend().RunningDialog()) return false;
            // The user acts on the dialog once it is shown and has the keyboard.
            EXPECT_TRUE(QTest::qWaitForWindowActive(modal));
            body();
            if (modal->isVisible()) modal->close();
            return true;
        });
        return dialog.DoModal();
    }
    void Click(int id) { Button(id)->click(); }
    void Minimise() { QtBackend().RunningDialog()->showMinimized(); }
    bool Checked(int id) const { return Button(id)->isChecked(); }
    bool ReadOnly(int id) const {
        auto* edit = qobject_cast<QLineEdit*>(Widget(id));
        return edit && edit->isReadOnly();
    }
    int FocusId() const {
        QWidget* focus = QtBackend().RunningDialog()->focusWidget();
        for (int id : {kButton, kRadioA, kRadioB, kEdit, kCombo})
            if (Widget(id) == focus) return id;
        return 0;
    }
    void Input(DialogInput input, int focusId) {
        QWidget* target = Widget(focusId);
        target->setFocus();
        if (input == DialogInput::Close)
            QtBackend().RunningDialog()->close();
        else
            QTest::keyClick(target, input == DialogInput::Enter ? Qt::Key_Return : Qt::Key_Escape);
    }
    void PressControlKey(WORD key, int focusId) {
        QWidget* target = Widget(focusId);
        target->setFocus();
        QTest::keyClick(target, static_cast<Qt::Key>(key), Qt::ControlModifier);
    }
    void DeliverPosted(const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    void RightClick(int id) {
        QWidget* widget = Widget(id);
        const QPoint centre = widget->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, centre, widget->mapToGlobal(centre));
        QApplication::sendEvent(widget, &event);
    }
    // Picks in the menu as the user would, with the keys, once it is up.
    void ChooseInNextMenu(std::optional<int> index, const std::vector<UINT>&) {
        m_menuTimer = std::make_unique<QTimer>();
        QObject::connect(m_menuTimer.get(), &QTimer::timeout, [this, index] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            m_menuTimer->stop();
            if (!index) {
                QTest::keyClick(menu, Qt::Key_Escape);
                return;
            }
            for (int i = 0; i <= *index; ++i) QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        m_menuTimer->start(10);
    }
    void AnswerNextSaveDialog(std::optional<std::wstring> path) {
        m_saveScript = std::make_unique<ModalScript>([path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) return false;
            if (!path) {
                dialog->reject();
                return true;
            }
            return AnswerFileDialog(dialog, QString::fromStdWString(*path));
        });
    }
    std::vector<COLORREF> Painted(HWND window) {
        QWidget* widget = QtBackend().Widget(window);
        const QRect client = static_cast<QFrame*>(widget)->contentsRect();
        const QImage image = widget->grab().toImage().copy(client);
        std::vector<COLORREF> pixels;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                pixels.push_back(RGB(qRed(c), qGreen(c), qBlue(c)));
            }
        return pixels;
    }
    SeenBox CatchMessageBox(const std::function<int()>& show) {
        SeenBox seen;
        ModalScript script([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) return false;
            seen.text = box->text().toStdWString();
            seen.caption = box->windowTitle().toStdWString();
            seen.errorIcon = box->icon() == QMessageBox::Critical;
            if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
            return true;
        });
        seen.result = show();
        return seen;
    }

private:
    QWidget* Widget(int id) const { return QtBackend().Widget(GetDlgItem(m_dialog->m_hWnd, id)); }
    QAbstractButton* Button(int id) const { return qobject_cast<QAbstractButton*>(Widget(id)); }

    CDialog* m_dialog = nullptr;
    std::unique_ptr<QTimer> m_menuTimer;
    std::unique_ptr<ModalScript> m_saveScript;
};

template <typename Driver>
class WindowContractTest : public ::testing::Test {
protected:
    LRESULT Send(CWnd& window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return window.SendMessageW(message, wParam, lParam);
    }
    static LPARAM Text(const wchar_t* text) { return reinterpret_cast<LPARAM>(text); }
    static std::wstring TextOf(HWND window) {
        return window ? GetWindowBackend().GetWindowText(window) : std::wstring();
    }

    Driver driver;
};

using Backends = ::testing::Types<FakeDriver, QtDriver>;
class BackendNames {
public:
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, FakeDriver> ? "Fake" : "Qt";
    }
};
TYPED_TEST_SUITE(WindowContractTest, Backends, BackendNames);

// The cases with a real second thread, in a suite of their own (they run under ThreadSanitizer).
template <typename Driver>
class WindowContractThreads : public WindowContractTest<Driver> {};
TYPED_TEST_SUITE(WindowContractThreads, Backends, BackendNames);

TYPED_TEST(WindowContractTest, TextsFromTheTemplateAndTheProgramReadBack) {
    TestDialog dialog;
    this->driver.Run(dialog, [&] {
        EXPECT_EQ(this->TextOf(dialog.m_hWnd), L"Probe");
        EXPECT_EQ(this->TextOf(GetDlgItem(dialog.m_hWnd, kLabel)), L"Gr\u00f6\u00dfe:");
        EXPECT_EQ(this->TextOf(dialog.m_button.m_hWnd), L"Los");
        EXPECT_EQ(this->TextOf(dialog.m_edit.m_hWnd), L"");
        CWnd* windows[] = {&dialog, &dialog.m_button, &dialog.m_edit, &dialog.m_combo};
        for (CWnd* window : windows)
            for (const wchar_t* text : {L"Einschl\u00e4ge: 12", L"", L"0.125"}) {
                window->SetWindowTextW(text);
                CString read;
                EXPECT_EQ(window->GetWindowTextW(read), static_cast<int>(std::wcslen(text)));
                EXPECT_EQ(read, text);
            }
    });
}

// The device list's sequence: emptied, filled, the first entry selected; a selection out of
// range selects nothing.
TYPED_TEST(WindowContractTest, ComboBoxListsSelectsAndEmpties) {
    TestDialog dialog;
    this->driver.Run(dialog, [&] {
        CComboBox& combo = dialog.m_combo;
        EXPECT_EQ(this->Send(combo, CB_GETCURSEL), CB_ERR);
        EXPECT_EQ(this->Send(combo, CB_ADDSTRING, 0, this->Text(L"Camera A")), 0);
        EXPECT_EQ(this->Send(combo, CB_ADDSTRING, 0, this->Text(L"Camera B")), 1);
        EXPECT_EQ(this->Send(combo, CB_ADDSTRING, 0, 0), CB_ERR);
        EXPECT_EQ(this->Send(combo, CB_SETCURSEL, 1), 1);
        EXPECT_EQ(this->Send(combo, CB_GETCURSEL), 1);
        EXPECT_EQ(this->TextOf(combo.m_hWnd), L"Camera B");
        EXPECT_EQ(this->Send(combo, CB_SETCURSEL, 0), 0);
        EXPECT_EQ(this->TextOf(combo.m_hWnd), L"Camera A");

        for (WPARAM outside : {WPARAM{2}, static_cast<WPARAM>(-1)}) {
            SCOPED_TRACE(static_cast<std::intptr_t>(outside));
            this->Send(combo, CB_SETCURSEL, 1);
            EXPECT_EQ(this->Send(combo, CB_SETCURSEL, outside), CB_ERR);
            EXPECT_EQ(this->Send(combo, CB_GETCURSEL), CB_ERR);
            EXPECT_EQ(this->TextOf(combo.m_hWnd), L"");
        }

        this->Send(combo, CB_SETCURSEL, 1);
        EXPECT_EQ(this->Send(combo, CB_RESETCONTENT), 0);
        EXPECT_EQ(this->Send(combo, CB_GETCURSEL), CB_ERR);
        EXPECT_EQ(this->TextOf(combo.m_hWnd), L"");
        EXPECT_EQ(this->Send(combo, CB_SETCURSEL, 0), CB_ERR);
        EXPECT_EQ(this->Send(combo, CB_ADDSTRING, 0, this->Text(L"Camera C")), 0);
        EXPECT_EQ(this->Send(combo, CB_SETCURSEL, 0), 0);
        EXPECT_EQ(this->TextOf(combo.m_hWnd), L"Camera C");

        // The list messages mean nothing to other controls.
        for (UINT message : {CB_RESETCONTENT, CB_ADDSTRING, CB_SETCURSEL, CB_GETCURSEL})
            EXPECT_EQ(this->Send(dialog.m_edit, message, 0, this->Text(L"x")), CB_ERR) << message;
    });
}

TYPED_TEST(WindowContractTest, ReadOnlyIsForEditFields) {
    TestDialog dialog;
    this->driver.Run(dialog, [&] {
        EXPECT_EQ(this->Send(dialog.m_edit, EM_SETREADONLY, TRUE), TRUE);
        EXPECT_TRUE(this->driver.ReadOnly(kEdit));
        EXPECT_EQ(this->Send(dialog.m_edit, EM_SETREADONLY, FALSE), TRUE);
        EXPECT_FALSE(this->driver.ReadOnly(kEdit));
        EXPECT_EQ(this->Send(dialog.m_button, EM_SETREADONLY, TRUE), FALSE);
        EXPECT_EQ(this->Send(dialog.m_combo, EM_SETREADONLY, TRUE), FALSE);
    });
}

// Checked by the program or clicked by the user, one radio button of a group is checked.
TYPED_TEST(WindowContractTest, RadioButtonsOfAGroupExcludeEachOther) {
    TestDialog dialog;
    this->driver.Run(dialog, [&] {
        const HWND a = GetDlgItem(dialog.m_hWnd, kRadioA);
        const HWND b = GetDlgItem(dialog.m_hWnd, kRadioB);
        EXPECT_FALSE(this->driver.Checked(kRadioA));
        EXPECT_EQ(SendMessageW(a, BM_SETCHECK, BST_CHECKED), 0);
        EXPECT_TRUE(this->driver.Checked(kRadioA));
        SendMessageW(b, BM_SETCHECK, BST_CHECKED);
        EXPECT_FALSE(this->driver.Checked(kRadioA));
        EXPECT_TRUE(this->driver.Checked(kRadioB));

        this->driver.Click(kRadioA);
        EXPECT_TRUE(this->driver.Checked(kRadioA));
        EXPECT_FALSE(this->driver.Checked(kRadioB));
        EXPECT_EQ(dialog.radioAClicks, 1);
        this->driver.Click(kRadioB);  // no handler of its own
        EXPECT_TRUE(this->driver.Checked(kRadioB));
        EXPECT_EQ(dialog.radioAClicks, 1);
        // The program may clear the group's checked button, leaving none checked.
        SendMessageW(b, BM_SETCHECK, BST_UNCHECKED);
        EXPECT_FALSE(this->driver.Checked(kRadioA));
        EXPECT_FALSE(this->driver.Checked(kRadioB));
        this->driver.Click(kRadioA);
        EXPECT_TRUE(this->driver.Checked(kRadioA));

        // A push button has no check.
        EXPECT_EQ(this->Send(dialog.m_button, BM_SETCHECK, BST_CHECKED), 0);
        EXPECT_FALSE(this->driver.Checked(kButton));
    });
}

TYPED_TEST(WindowContractTest, IconMessagesAnswerTheDialogsPreviousIcon) {
    TestDialog dialog;
    const HICON icon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kTestIcon));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(kTestIcon)), icon);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    EXPECT_EQ(GetSystemMetrics(SM_CYICON), 32);
    this->driver.Run(dialog, [&] {
        const LPARAM i = reinterpret_cast<LPARAM>(icon);
        EXPECT_EQ(this->Send(dialog, WM_SETICON, ICON_BIG, i), 0);
        EXPECT_EQ(this->Send(dialog, WM_SETICON, ICON_SMALL, i), 0);
        EXPECT_EQ(this->Send(dialog, WM_SETICON, ICON_BIG, i), i);
        EXPECT_EQ(this->Send(dialog, WM_SETICON, ICON_BIG, 0), i);
        EXPECT_EQ(this->Send(dialog.m_button, WM_SETICON, ICON_BIG, i), 0);
        EXPECT_EQ(this->Send(dialog.m_button, WM_SETICON, ICON_BIG, i), 0);
    });
}

// The dialog's commands, its end, and what is left of it: dead handles with which calls do
// nothing.
TYPED_TEST(WindowContractTest, CommandsReachTheDialogUntilItEnds) {
    TestDialog dialog;
    const INT_PTR result = this->driver.Run(dialog, [&] {
        EXPECT_EQ(this->driver.FocusId(), kButton);  // the first tab stop
        EXPECT_EQ(GetDlgItem(dialog.m_hWnd, kButton), dialog.m_button.m_hWnd);
        EXPECT_EQ(GetDlgItem(dialog.m_hWnd, 999), nullptr);
        this->driver.Click(kButton);
        this->driver.Click(kButton);
        dialog.EndDialog(IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dialog.buttonClicks, 2);
    EXPECT_EQ(GetDlgItem(dialog.m_hWnd, kButton), nullptr);
    EXPECT_EQ(this->TextOf(dialog.m_button.m_hWnd), L"");
    EXPECT_EQ(this->Send(dialog.m_combo, CB_ADDSTRING, 0, this->Text(L"x")), 0);
    RECT r{1, 2, 3, 4};
    EXPECT_EQ(GetClientRect(dialog.m_edit.m_hWnd, &r), TRUE);
    EXPECT_EQ(r.right, 0);

    // Closed by the user, it ends with Cancel.
    TestDialog second;
    EXPECT_EQ(this->driver.Run(second, [] {}), IDCANCEL);
}

// The streaming thread's notices: posted from another thread, delivered later on the
// user-interface thread, all of them and in order; a window gone by then ignores them.
TYPED_TEST(WindowContractThreads, PostedMessagesArriveLaterInOrderOnTheUserInterfaceThread) {
    TestDialog earlier;
    this->driver.Run(earlier, [] {});
    const HWND dead = earlier.m_hWnd;
    TestDialog dialog;
    constexpr WPARAM kCount = 200;
    this->driver.Run(dialog, [&] {
        EXPECT_FALSE(PostMessageW(nullptr, kPosted, 1));
        EXPECT_TRUE(PostMessageW(dead, kPosted, 1));
        std::thread streaming([&] {
            for (WPARAM i = 0; i < kCount; ++i)
                EXPECT_TRUE(PostMessageW(dialog.m_hWnd, kPosted, i));
        });
        streaming.join();
        EXPECT_TRUE(dialog.posted.empty());
        this->driver.DeliverPosted([&] { return dialog.posted.size() >= kCount; });
        ASSERT_EQ(dialog.posted.size(), kCount);
        for (WPARAM i = 0; i < kCount; ++i) EXPECT_EQ(dialog.posted[i], i);
        for (std::thread::id id : dialog.postedThreads) EXPECT_EQ(id, std::this_thread::get_id());
    });
    EXPECT_TRUE(earlier.posted.empty());
}

// The default commands: Enter on a push button clicks it, elsewhere it is OK, which exchanges the
// data again; Escape and Close are Cancel.
TYPED_TEST(WindowContractTest, EnterEscapeAndCloseAreTheDefaultCommands) {
    struct Case {
        const char* name;
        DialogInput input;
        int focus;
        INT_PTR result;
        int clicks;
        int exchanges;
    };
    const Case cases[] = {
        {"Escape", DialogInput::Escape, kButton, IDCANCEL, 0, 1},
        {"Close", DialogInput::Close, kEdit, IDCANCEL, 0, 1},
        // The dialog stays open; the Close after the script ends it.
        {"Enter on the push button clicks it", DialogInput::Enter, kButton, IDCANCEL, 1, 1},
        {"Enter in the edit field is OK", DialogInput::Enter, kEdit, IDOK, 0, 2},
        {"Enter on a radio button is OK", DialogInput::Enter, kRadioA, IDOK, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDialog dialog;
        const INT_PTR result = this->driver.Run(dialog, [&] {
            EXPECT_EQ(this->driver.FocusId(), kButton);  // the first tab stop
            this->driver.Input(c.input, c.focus);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(dialog.buttonClicks, c.clicks);
        EXPECT_EQ(dialog.exchanges, c.exchanges);
    }
}

// Ctrl and a letter, from any control of the dialog, as its command.
TYPED_TEST(WindowContractTest, AcceleratorsBecomeTheDialogsCommands) {
    TestDialog dialog;
    this->driver.Run(dialog, [&] {
        const ACCEL keys[] = {{FVIRTKEY | FCONTROL, 'S', kButton}};
        EXPECT_TRUE(SetDialogAccelerators(dialog.m_hWnd, keys, 1));
        EXPECT_FALSE(SetDialogAccelerators(dialog.m_hWnd, nullptr, 1));
        this->driver.PressControlKey('S', kEdit);
        this->driver.PressControlKey('S', kButton);
        this->driver.PressControlKey('D', kEdit);
        EXPECT_EQ(dialog.buttonClicks, 2);
        EXPECT_TRUE(SetDialogAccelerators(dialog.m_hWnd, nullptr, 0));
        this->driver.PressControlKey('S', kEdit);
        EXPECT_EQ(dialog.buttonClicks, 2);
    });
}

TYPED_TEST(WindowContractTest, ControlsMoveInTheDialogsClientAreaInsideTheirEdges) {
    TestDialog dialog;
    this->driver.Run(dialog, [&] {
        RECT client;
        dialog.GetClientRect(&client);
        EXPECT_EQ(client.left, 0);
        EXPECT_EQ(client.top, 0);
        EXPECT_GT(client.right, 0);

        TestPicture& picture = dialog.m_picture;
        picture.MoveWindow(5, 6, 100, 80);
        RECT window, inside;
        picture.GetWindowRect(&window);
        picture.GetClientRect(&inside);
        POINT origin{5, 6};
        dialog.ClientToScreen(&origin);
        EXPECT_EQ(window.left, origin.x);
        EXPECT_EQ(window.top, origin.y);
        EXPECT_EQ(window.right - window.left, 100);
        EXPECT_EQ(window.bottom - window.top, 80);
        // The sunken client edge: 2 pixels on each side.
        EXPECT_EQ(inside.left, 0);
        EXPECT_EQ(inside.top, 0);
        EXPECT_EQ(inside.right, 96);
        EXPECT_EQ(inside.bottom, 76);
        POINT corner{0, 0};
        picture.ClientToScreen(&corner);
        EXPECT_EQ(corner.x, window.left + 2);
        EXPECT_EQ(corner.y, window.top + 2);

        // Moved keeping the size of its client area, as the layout moves them, a control keeps
        // its size.
        CStatic label;
        label.Attach(GetDlgItem(dialog.m_hWnd, kLabel));
        CWnd* controls[] = {&label, &dialog.m_button, &dialog.m_edit, &dialog.m_combo};
        for (CWnd* control : controls) {
            SCOPED_TRACE(control->GetRuntimeClass()->m_lpszClassName);
            RECT before, size;
            control->GetWindowRect(&before);
            control->GetClientRect(&size);
            control->MoveWindow(7, 9, size.right, size.bottom);
            RECT after;
            control->GetWindowRect(&after);
            POINT at{7, 9};
            dialog.ClientToScreen(&at);
            EXPECT_EQ(after.left, at.x);
            EXPECT_EQ(after.top, at.y);
            EXPECT_EQ(after.right - after.left, before.right - before.left);
            EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
        }

        // The dialog's size includes its frame, around the client area.
        dialog.MoveWindow(40, 30, 300, 200);
        dialog.GetWindowRect(&window);
        EXPECT_EQ(window.left, 40);
        EXPECT_EQ(window.top, 30);
        EXPECT_EQ(window.right, 340);
        EXPECT_EQ(window.bottom, 230);
        dialog.GetClientRect(&client);
        POINT clientOrigin{0, 0};
        dialog.ClientToScreen(&clientOrigin);
        EXPECT_GE(clientOrigin.x, window.left);
        EXPECT_GE(clientOrigin.y, window.top);
        EXPECT_LE(clientOrigin.x + client.right, window.right);
        EXPECT_LE(clientOrigin.y + client.bottom, window.bottom);

        EXPECT_FALSE(dialog.IsIconic());
        this->driver.Minimise();
        EXPECT_TRUE(dialog.IsIconic());
        EXPECT_FALSE(picture.IsIconic());
    });
}

TYPED_TEST(WindowContractTest, APictureShowsItsPaintAndBlackWithoutOne) {
    TestDialog dialog;
    dialog.m_picture.whitePixels = {{0, 0}, {3, 2}, {-1, 0}, {500, 1}};
    this->driver.Run(dialog, [&] {
        RECT c;
        dialog.m_picture.GetClientRect(&c);
        const std::size_t width = static_cast<std::size_t>(c.right);
        std::vector<COLORREF> expected(width * c.bottom, 0);
        expected[0] = expected[2 * width + 3] = 0x00FFFFFF;
        EXPECT_EQ(this->driver.Painted(dialog.m_picture.m_hWnd), expected);
        dialog.m_picture.Detach();
        EXPECT_EQ(this->driver.Painted(GetDlgItem(dialog.m_hWnd, kPicture)),
                  std::vector<COLORREF>(width * c.bottom, 0));
    });
}

TYPED_TEST(WindowContractTest, TheErrorBoxIsModalWithErrorCaptionIconAndOk) {
    const SeenBox box = this->driver.CatchMessageBox([] {
        ShowError(L"Kein Ger\u00e4t.");
        return IDOK;
    });
    EXPECT_EQ(box.text, L"Kein Ger\u00e4t.");
    EXPECT_EQ(box.caption, L"Error");
    EXPECT_TRUE(box.errorIcon);
    const SeenBox plain =
        this->driver.CatchMessageBox([] { return MessageBoxW(nullptr, L"Text", L"Titel", MB_OK); });
    EXPECT_EQ(plain.result, IDOK);
    EXPECT_EQ(plain.caption, L"Titel");
    EXPECT_FALSE(plain.errorIcon);
}

// A right click asks the dialog for its menu at the screen point, with the dialog as the window
// (static controls let the click through); the program tells from the point what lies under it.
TYPED_TEST(WindowContractTest, ARightClickAsksTheDialogForItsMenuAtTheScreenPoint) {
    TestDialog dialog;
    this->driver.Run(dialog, [&] {
        this->driver.RightClick(kPicture);
        ASSERT_EQ(dialog.contextMenus.size(), 1u);
        EXPECT_EQ(dialog.contextMenus[0].window, dialog.m_hWnd);
        RECT picture;
        dialog.m_picture.GetWindowRect(&picture);
        const POINT p = dialog.contextMenus[0].screen;
        EXPECT_TRUE(p.x >= picture.left && p.x < picture.right && p.y >= picture.top &&
                    p.y < picture.bottom)
            << p.x << "," << p.y;
    });
}

// A popup menu answers the item chosen, or 0 when the user closes it without a choice.
TYPED_TEST(WindowContractTest, APopupMenuAnswersTheChosenItemOrNone) {
    TestDialog dialog;
    this->driver.Run(dialog, [&] {
        const std::vector<UINT> ids = {101, 102};
        HMENU menu = CreatePopupMenu();
        EXPECT_TRUE(AppendMenuW(menu, MF_STRING, ids[0], L"Eins"));
        EXPECT_TRUE(AppendMenuW(menu, MF_STRING, ids[1], L"Ergebnis speichern \u2026"));
        EXPECT_FALSE(AppendMenuW(menu, MF_STRING, 103, nullptr));
        RECT r;
        dialog.m_picture.GetWindowRect(&r);
        for (const std::optional<int> choice : {std::optional<int>(1), std::optional<int>()}) {
            this->driver.ChooseInNextMenu(choice, ids);
            const BOOL chosen = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, r.left, r.top,
                                               0, dialog.m_hWnd, nullptr);
            EXPECT_EQ(chosen, choice ? BOOL(ids[1]) : FALSE);
        }
        EXPECT_TRUE(DestroyMenu(menu));
        EXPECT_FALSE(DestroyMenu(menu));
        EXPECT_FALSE(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, dialog.m_hWnd, nullptr));
    });
}

// The save-file dialog answers the chosen path, with the default extension where the name has
// none, or FALSE when cancelled; a path longer than the caller's buffer is refused.
TYPED_TEST(WindowContractTest, TheSaveDialogAnswersThePathOrCancel) {
#if defined(__SANITIZE_THREAD__)
    // Qt's file dialog lists folders on a thread of its own, synchronised where ThreadSanitizer
    // cannot see; the double's side of the contract still runs.
    if (std::is_same_v<TypeParam, QtDriver>) GTEST_SKIP() << "Qt's file dialog thread";
#endif
    const std::wstring dir = QDir::tempPath().toStdWString();
    TestDialog dialog;
    this->driver.Run(dialog, [&] {
        struct Case {
            std::optional<std::wstring> answer;
            DWORD bufferSize;
            BOOL saved;
            std::wstring path;
        };
        const Case cases[] = {
            {dir + L"/quorvel-contract.json", 4096, TRUE, dir + L"/quorvel-contract.json"},
            {dir + L"/quorvel-contract", 4096, TRUE, dir + L"/quorvel-contract.json"},
            {std::nullopt, 4096, FALSE, L""},
            {dir + L"/quorvel-contract.json", 8, FALSE, L""},
        };
        for (const Case& c : cases) {
            std::vector<wchar_t> buffer(c.bufferSize, L'\0');
            OPENFILENAMEW request{};
            request.lStructSize = sizeof request;
            request.hwndOwner = dialog.m_hWnd;
            request.lpstrFilter = L"Ergebnis (*.json)\0*.json\0";
            request.lpstrFile = buffer.data();
            request.nMaxFile = c.bufferSize;
            request.lpstrTitle = L"Ergebnis speichern";
            request.Flags = OFN_OVERWRITEPROMPT;
            request.lpstrDefExt = L"json";
            this->driver.AnswerNextSaveDialog(c.answer);
            EXPECT_EQ(GetSaveFileNameW(&request), c.saved);
            if (c.saved) {
                EXPECT_EQ(std::wstring(buffer.data()), c.path);
            }
        }
    });
}

}  // namespace
