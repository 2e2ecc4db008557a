// The Qt backend: its window table, the controls' state, geometry, invalidation from other
// threads, posted messages, keys, menus, file names, message boxes and icons. GUI thread, except
// InvalidateRect and PostMessage.
#include "platform/window/window_backend_qt.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>

#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/window/window_api.h"
#include "platform/window/window_backend_qt_window.h"

// The eventfd is how other threads reach the GUI thread: Wake adds to its counter, and the
// notifier fires in the event loop while the counter is not zero. EFD_NONBLOCK keeps the read in
// the handler from ever stalling the loop.
QtWindowBackend::QtWindowBackend() : m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (m_wakeFd < 0) return;
    m_wakeNotifier = std::make_unique<QSocketNotifier>(m_wakeFd, QSocketNotifier::Read);
    QObject::connect(m_wakeNotifier.get(), &QSocketNotifier::activated, [this] {
        std::uint64_t count = 0;
        // The read sets the counter back to 0 and must come before the work. A request that
        // arrives during the work then raises it anew and brings another round; read afterwards,
        // that wake would be swallowed. Three wakes before the read make one round.
        [[maybe_unused]] const ssize_t n = read(m_wakeFd, &count, sizeof(count));
        UpdateInvalidated();
        DeliverPosted();
    });
}

// The notifier goes first, as it watches the descriptor and its handler uses this object.
QtWindowBackend::~QtWindowBackend() {
    m_wakeNotifier.reset();
    if (m_wakeFd >= 0) close(m_wakeFd);
}

void QtWindowBackend::UpdateInvalidated() {
    std::vector<QWidget*> widgets;
    {
        std::lock_guard lock(m_windowsGuard);
        // The flag is lowered before the repaint is asked for, so an invalidation that comes later
        // raises it again and sends a new wake.
        for (const auto& [handle, w] : m_windows)
            if (w->updatePending.exchange(false)) widgets.push_back(w->widget);
    }
    // Runs after the guard is released, so threads calling InvalidateRect do not wait for the
    // toolkit.
    for (QWidget* widget : widgets) widget->update();
}

// The guard covers the lookup, not the use of the pointer afterwards. That is good enough on the
// GUI thread, but another thread must do as InvalidateRect does and keep the guard while it uses
// the entry.
QtWindowBackend::Window* QtWindowBackend::Find(HWND window) const {
    std::lock_guard lock(m_windowsGuard);
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : it->second.get();
}

QWidget* QtWindowBackend::Widget(HWND window) const {
    Window* w = Find(window);
    return w ? w->widget : nullptr;
}

// Null when no dialog is there, and menus and file dialogs then open without a parent. The cast is
// unchecked and relies on m_dialog naming a dialog.
QDialog* QtWindowBackend::RunningDialog() const { return static_cast<QDialog*>(Widget(m_dialog)); }

// A handle that names no icon leaves the window's present icon in place.
void QtWindowBackend::SetIcons(HWND dialog, HICON big, HICON small) {
    Window* w = Find(dialog);
    // One Qt icon carries every size; the window takes the large one if set.
    if (w && w->isDialog)
        if (const QIcon* q = IconOf(big ? big : small)) w->widget->setWindowIcon(*q);
}

void QtWindowBackend::SetCheck(HWND radio, bool checked) {
    auto* button = qobject_cast<QAbstractButton*>(Widget(radio));
    if (!button) return;
    // An exclusive group keeps one button checked; the platform's radio buttons may all be clear.
    QButtonGroup* group = checked ? nullptr : button->group();
    if (group) group->setExclusive(false);
    button->setChecked(checked);
    if (group) group->setExclusive(true);
}

void QtWindowBackend::SetReadOnly(HWND edit, bool readOnly) {
    if (auto* line = qobject_cast<QLineEdit*>(Widget(edit))) line->setReadOnly(readOnly);
}

void QtWindowBackend::ResetContent(HWND combo) {
    if (auto* box = qobject_cast<QComboBox*>(Widget(combo))) {
        box->clear();
        box->setEditText(QString());
        // AddString can only widen the list, so without this reset a list of short entries would
        // stay as wide as the longest one before it.
        box->view()->setMinimumWidth(0);
    }
}

int QtWindowBackend::AddString(HWND combo, std::wstring_view text) {
    auto* box = qobject_cast<QComboBox*>(Widget(combo));
    if (!box) return static_cast<int>(CB_ERR);
    box->addItem(ToQt(text));
    // The drop-down list shows every entry whole, however narrow the box: device names often
    // differ only at their end.
    QAbstractItemView* list = box->view();
    const int entry = list->fontMetrics().horizontalAdvance(box->itemText(box->count() - 1));
    // The frame on both sides, the scroll bar and a fixed 12 px come on top of the text. With a
    // frame of 1 and a bar of 16 that is 30, so an entry of 300 px asks for 330, and a later one
    // of 200 px leaves the width at 330.
    const int chrome = 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width() + 12;
    list->setMinimumWidth(std::max(list->minimumWidth(), entry + chrome));
    return box->count() - 1;
}

int QtWindowBackend::ItemCount(HWND combo) {
    auto* box = qobject_cast<QComboBox*>(Widget(combo));
    return box ? box->count() : 0;
}

void QtWindowBackend::SetCurSel(HWND combo, int index) {
    auto* box = qobject_cast<QComboBox*>(Widget(combo));
    if (!box) return;
    box->setCurrentIndex(index);
    // Setting the text leaves the cursor at its end, which would scroll a long entry in a narrow
    // box to its tail. At 0 the beginning shows. A box that is not editable has no line edit and
    // needs nothing.
    if (QLineEdit* edit = box->lineEdit(); edit && index >= 0) edit->setCursorPosition(0);
}

int QtWindowBackend::GetCurSel(HWND combo) {
    auto* box = qobject_cast<QComboBox*>(Widget(combo));
    return box ? box->currentIndex() : -1;
}

// Qt keeps the text under a different name in each class, so the widget's class picks the getter;
// a widget of none of these classes gives an empty string. For an editable combo box this is what
// stands in the edit line, which need not be an entry.
std::wstring QtWindowBackend::GetWindowText(HWND window) {
    Window* w = Find(window);
    if (!w) return {};
    QWidget* widget = w->widget;
    QString text;
    if (w->isDialog)
        text = widget->windowTitle();
    else if (auto* label = qobject_cast<QLabel*>(widget))
        text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        text = button->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        text = edit->text();
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        text = combo->currentText();
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        text = group->title();
    return text.toStdWString();
}

// Goes through the same classes as GetWindowText and has to be kept in step with it. For a combo
// box it changes the edit line and not the list of entries.
void QtWindowBackend::SetWindowText(HWND window, std::wstring_view text) {
    Window* w = Find(window);
    if (!w) return;
    QWidget* widget = w->widget;
    const QString t = ToQt(text);
    if (w->isDialog)
        widget->setWindowTitle(t);
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(t);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(t);
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(t);
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        combo->setEditText(t);
    else if (auto* group = qobject_cast<QGroupBox*>(widget))
        group->setTitle(t);
}

RECT QtWindowBackend::GetWindowRect(HWND window) {
    Window* w = Find(window);
    if (!w) return RECT{};
    // A dialog is measured with its title bar and borders. A control's own geometry is relative to
    // its parent, so its corner is mapped to the screen instead.
    QRect r = w->isDialog ? w->widget->frameGeometry()
                          : QRect(w->widget->mapToGlobal(QPoint(0, 0)), w->widget->size());
    // RECT's right and bottom are exclusive, while QRect::right() is the last pixel inside. For
    // left 100 and width 50 the sum gives the 150 wanted here, where right() would give 149.
    return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

RECT QtWindowBackend::GetClientRect(HWND window) {
    Window* w = Find(window);
    if (!w) return RECT{};
    const QRect c = ClientArea(w->widget);
    return RECT{0, 0, c.width(), c.height()};
}

POINT QtWindowBackend::ClientToScreen(HWND window, POINT point) {
    Window* w = Find(window);
    if (!w) return point;
    // Client coordinates start at the corner of the client area, which may lie inside the widget,
    // so that offset is added before mapping.
    const QPoint p =
        w->widget->mapToGlobal(ClientArea(w->widget).topLeft() + QPoint(point.x, point.y));
    return POINT{p.x(), p.y()};
}

void QtWindowBackend::MoveWindow(HWND window, int x, int y, int width, int height, bool repaint) {
    Window* w = Find(window);
    if (!w) return;
    QWidget* widget = w->widget;
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (w->isDialog) {
        // The size includes the frame; Qt sizes the client area.
        const QRect frame = widget->frameGeometry();
        const QRect client = widget->geometry();
        // For a top-level widget move() places the outer corner, frame included, which matches the
        // x and y given here; setGeometry() would place the client area there.
        widget->move(x, y);
        // The frame's share is the difference between outer and inner size. With 306 by 230
        // outside and 300 by 200 inside, a request for 400 by 300 makes the client area 394 by
        // 270. A request smaller than the frame gives 0.
        widget->resize(std::max(0, width - (frame.width() - client.width())),
                       std::max(0, height - (frame.height() - client.height())));
    } else {
        // In Win32 the height given for a drop-down combo box includes its opened list, so it is
        // not the height of the box itself; Qt's preferred height is used instead.
        if (w->windowClass == ControlClass::ComboBox) height = widget->sizeHint().height();
        widget->setGeometry(x, y, width, height);
    }
    if (repaint) widget->update();
}

bool QtWindowBackend::IsIconic(HWND window) {
    Window* w = Find(window);
    return w && w->isDialog && w->widget->isMinimized();
}

int QtWindowBackend::ScreenOf(HWND window) {
    Window* w = Find(window);
    const QScreen* screen = w ? w->widget->screen() : QGuiApplication::primaryScreen();
    const int index = static_cast<int>(QGuiApplication::screens().indexOf(screen));
    return index;
}

bool QtWindowBackend::ScreenAreas(int screen, RECT& whole, RECT& work) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screen < 0 || screen >= screens.size()) return false;
    auto toRect = [](const QRect& r) {
        return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    };
    whole = toRect(screens[screen]->geometry());
    work = toRect(screens[screen]->availableGeometry());
    return true;
}

void QtWindowBackend::InvalidateRect(HWND window, const RECT*, bool) {
    // Any thread. Only a flag crosses to the GUI thread, under the table guard; the eventfd wakes
    // it. Nothing the toolkit allocates changes threads, and requests coalesce until served.
    std::lock_guard lock(m_windowsGuard);
    auto it = m_windows.find(window);
    // A flag that was already up means an earlier request has sent its wake and is not yet served,
    // so there is nothing to add. A window that is no longer in the table is ignored.
    if (it == m_windows.end() || it->second->updatePending.exchange(true)) return;
    Wake();
}

// An eventfd takes exactly eight bytes and adds them to its counter. The write is refused when the
// counter is full, but then it is not zero and the reader wakes all the same.
void QtWindowBackend::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(m_wakeFd, &one, sizeof(one));
}

void QtWindowBackend::PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Any thread. The message waits in the queue; the eventfd wakes the GUI thread for it.
    {
        std::lock_guard lock(m_postedGuard);
        m_posted.push_back(Posted{window, message, wParam, lParam});
    }
    // The wake must follow the push. In the other order the GUI thread could read the counter,
    // find the queue empty and leave the message lying until some later wake.
    Wake();
}

void QtWindowBackend::DeliverPosted() {
    // One message at a time off the shared queue: a handler that runs a modal loop (a message
    // box) delivers the later ones there, still in order, and none twice. The messages already
    // waiting bound the round, so a steady stream of posts cannot hold the loop here.
    std::size_t waiting = 0;
    {
        std::lock_guard lock(m_postedGuard);
        waiting = m_posted.size();
    }
    // With three waiting, a first handler that opens a message box may see the other two delivered
    // in the box's loop; the queue is then empty here and the function returns. A message posted
    // during the round has sent its own wake and is served by that.
    for (; waiting > 0; --waiting) {
        Posted p{};
        {
            std::lock_guard lock(m_postedGuard);
            if (m_posted.empty()) return;
            p = m_posted.front();
            m_posted.pop_front();
        }
        // Called without the guard, since the handler may post messages itself.
        AfxWndProc(p.window, p.message, p.wParam, p.lParam);
    }
}

void QtWindowBackend::SetAccelerators(HWND dialog, std::span<const ACCEL> keys) {
    // The old shortcuts go first, so a call with an unknown dialog still removes them.
    m_shortcuts.clear();
    Window* w = Find(dialog);
    if (!w || !w->isDialog) return;
    for (const ACCEL& key : keys) {
        // Entries without FVIRTKEY hold a character code rather than a virtual key, and they get
        // no shortcut.
        if (!(key.fVirt & FVIRTKEY)) continue;
        Qt::KeyboardModifiers modifiers;
        if (key.fVirt & FCONTROL) modifiers |= Qt::ControlModifier;
        if (key.fVirt & FSHIFT) modifiers |= Qt::ShiftModifier;
        if (key.fVirt & FALT) modifiers |= Qt::AltModifier;
        // The key code is handed to Qt unchanged, which works for letters and digits because both
        // sides use the same numbers: 0x43 is C in either.
        auto shortcut = std::make_unique<QShortcut>(
            QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(key.key))), w->widget);
        shortcut->setContext(Qt::WindowShortcut);
        // Copied out because key refers to the caller's span, which may be gone when the shortcut
        // fires.
        const WORD id = key.cmd;
        QObject::connect(shortcut.get(), &QShortcut::activated, w->widget,
                         [id] { DialogCommand(id, nullptr); });
        m_shortcuts.push_back(std::move(shortcut));
    }
}

UINT QtWindowBackend::TrackPopupMenu(std::span<const MenuItem> items, POINT screen) {
    QMenu menu(RunningDialog());
    for (const MenuItem& item : items) {
        if (item.separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(ToQt(item.text));
        action->setData(item.id);
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
    }
    const QAction* chosen = menu.exec(QPoint(screen.x, screen.y));
    return chosen != nullptr ? chosen->data().toUInt() : 0;
}

bool QtWindowBackend::GetSaveFileName(const SaveFileRequest& request, std::wstring& path) {
    QStringList filters;
    // The platform's descriptions name their pattern ("Ergebnis (*.json)") as a rule; Qt shows a
    // filter's description as given and reads the patterns from its parentheses.
    for (const auto& [description, pattern] : request.filters) {
        const QString named = ToQt(description);
        const QString suffix = QStringLiteral("(") + ToQt(pattern) + QStringLiteral(")");
        filters << (named.endsWith(suffix) ? named : named + QStringLiteral(" ") + suffix);
    }
    QFileDialog dialog(RunningDialog(), ToQt(request.title), ToQt(request.proposed));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The toolkit's own dialog behaves the same on every desktop (and under test).
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.overwritePrompt);
    if (!filters.isEmpty()) dialog.setNameFilters(filters);
    if (!request.defaultExtension.empty()) dialog.setDefaultSuffix(ToQt(request.defaultExtension));
    dialog.setWindowModality(Qt::ApplicationModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    path = dialog.selectedFiles().front().toStdWString();
    return true;
}

int QtWindowBackend::MessageBox(std::wstring_view text, std::wstring_view caption, UINT type) {
    const UINT icon = type & MB_ICONMASK;
    const bool yesNo = (type & MB_TYPEMASK) == MB_YESNO;
    QMessageBox::StandardButtons buttons =
        yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::StandardButtons(QMessageBox::Ok);
    if (type & MB_SAVEBUTTON) buttons |= QMessageBox::Save;
    QMessageBox box(icon == MB_ICONERROR      ? QMessageBox::Critical
                    : icon == MB_ICONQUESTION ? QMessageBox::Question
                                              : QMessageBox::NoIcon,
                    ToQt(caption), ToQt(text), buttons);
    // Escape and the window's close answer No, the safe choice.
    if (yesNo) {
        box.setEscapeButton(QMessageBox::No);
        box.setDefaultButton(type & MB_DEFBUTTON2 ? QMessageBox::No : QMessageBox::Yes);
    }
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        case QMessageBox::Save:
            return IDSAVE;
        default:
            return yesNo ? IDNO : IDOK;
    }
}

// A handle is the icon's position plus one, so handle 3 is m_icons[2]. Null and numbers past the
// end give no icon.
const QIcon* QtWindowBackend::IconOf(HICON icon) const {
    const auto i = reinterpret_cast<std::uintptr_t>(icon);
    return i >= 1 && i <= m_icons.size() ? m_icons[i - 1].get() : nullptr;
}

// Asking again for the same resource, told by its address, returns the first handle. m_icons and
// m_iconSources run in parallel and must grow together, or handles would lead to the wrong icon.
HICON QtWindowBackend::CreateIcon(const IconResource& icon) {
    for (std::size_t i = 0; i < m_iconSources.size(); ++i)
        if (m_iconSources[i] == &icon) return reinterpret_cast<HICON>(i + 1);
    auto q = std::make_unique<QIcon>();
    // Per size, the deepest image.
    for (const IconImage& image : icon.images) {
        bool deeper = false;
        // Of three images 32 px wide with 4, 8 and 24 bits, just the last is added. Images are
        // compared by width alone, and two of equal depth are both kept.
        for (const IconImage& other : icon.images)
            if (other.width == image.width && other.bitsPerPixel > image.bitsPerPixel)
                deeper = true;
        if (deeper) continue;
        QImage out(image.width, image.height, QImage::Format_ARGB32);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * image.width + x;
                // The mask may be empty or shorter than the image; pixels beyond its end count as
                // opaque.
                const bool transparent = i < image.mask.size() && image.mask[i];
                // Format_ARGB32 has its alpha in the top byte, so an opaque pixel needs 0xFF
                // there, and 0 is fully transparent.
                out.setPixel(x, y, transparent ? 0u : (0xFF000000u | image.Rgb(x, y)));
            }
        q->addPixmap(QPixmap::fromImage(out));
    }
    m_icons.push_back(std::move(q));
    m_iconSources.push_back(&icon);
    return reinterpret_cast<HICON>(static_cast<std::uintptr_t>(m_icons.size()));
}

int QtWindowBackend::GetSystemMetrics(int index) {
    return index == SM_CXICON || index == SM_CYICON ? 32 : 0;
}

// Qt's widgets need no registration of control classes before use.
void QtWindowBackend::InitCommonControls(DWORD) {}
