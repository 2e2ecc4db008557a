// The Qt backend's share of the modal dialog: the widgets made from the template, the nested
// event loop that runs the dialog, its keys and its end. GUI thread.
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QWindow>
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "platform/window/dialog_units.h"
#include "platform/window/window_backend_qt.h"
#include "platform/window/window_backend_qt_window.h"

namespace {

class DialogWidget final : public QDialog {
public:
    DialogWidget(QtWindowBackend& backend, QtWindowBackend::Window& window)
        : m_backend(backend), m_window(window) {}

protected:
    void paintEvent(QPaintEvent*) override { m_backend.PaintThroughProcedure(m_window); }
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
            case Qt::Key_Escape:
                ReportDialogInput(DialogInput::Escape, m_backend.HandleOf(focusWidget()));
                return;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                ReportDialogInput(DialogInput::Enter, m_backend.HandleOf(focusWidget()));
                return;
            default:
                QDialog::keyPressEvent(event);
        }
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        DialogContextMenu(POINT{event->globalPos().x(), event->globalPos().y()},
                          event->reason() == QContextMenuEvent::Keyboard);
    }
    void closeEvent(QCloseEvent* event) override {
        // The dialog ends through EndDialog, if its Cancel command says so.
        event->ignore();
        ReportDialogInput(DialogInput::Close, m_backend.HandleOf(focusWidget()));
    }

private:
    QtWindowBackend& m_backend;
    QtWindowBackend::Window& m_window;
};

class PictureWidget final : public QFrame {
public:
    PictureWidget(QWidget* parent, QtWindowBackend& backend, QtWindowBackend::Window& window)
        : QFrame(parent), m_backend(backend), m_window(window) {}

protected:
    void paintEvent(QPaintEvent*) override {
        m_backend.PaintThroughProcedure(m_window);
        QPainter painter(this);
        const int border = frameWidth();
        if (border <= 0) return;
        if (devicePixelRatioF() != 1.0) {
            drawFrame(&painter);
            return;
        }
        // The style draws a sunken panel line by line, a span per pixel of its edges: at full
        // HD that cost a sixth of the paint. Its pixels are drawn once and kept as four strips.
        const FrameKey key{size(), palette().cacheKey(), frameStyle(), lineWidth(), midLineWidth()};
        if (!(key == m_frameKey)) {
            m_frameKey = key;
            const int w = width(), h = height();
            m_strips.clear();
            for (const QRect r : {QRect(0, 0, w, border), QRect(0, h - border, w, border),
                                  QRect(0, border, border, h - 2 * border),
                                  QRect(w - border, border, border, h - 2 * border)}) {
                if (!r.isValid()) continue;
                QImage strip(r.size(), QImage::Format_ARGB32_Premultiplied);
                strip.fill(Qt::transparent);
                {
                    QPainter on(&strip);
                    on.translate(-r.topLeft());
                    drawFrame(&on);
                }
                m_strips.push_back({r.topLeft(), Opaque(std::move(strip))});
            }
        }
        for (const Strip& strip : m_strips) painter.drawImage(strip.at, strip.pixels);
    }

private:
    // A strip that the style covered wholly is drawn as a copy rather than blended.
    static QImage Opaque(QImage strip) {
        for (int y = 0; y < strip.height(); ++y)
            for (int x = 0; x < strip.width(); ++x)
                if (qAlpha(strip.pixel(x, y)) != 255) return strip;
        return strip.convertToFormat(QImage::Format_RGB32);
    }
    struct FrameKey {
        QSize size;
        qint64 palette = 0;
        int style = -1, line = -1, midLine = -1;
        bool operator==(const FrameKey&) const = default;
    };
    struct Strip {
        QPoint at;
        QImage pixels;
    };
    QtWindowBackend& m_backend;
    QtWindowBackend::Window& m_window;
    FrameKey m_frameKey;
    std::vector<Strip> m_strips;
};

// A group box drawn as an etched frame around its area with the title in its top line. (The
// style's own group box scales a large pixmap on Qt's helper threads at every paint.)
class GroupBoxWidget final : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        const int top = metrics.height() / 2;
        const QRect frame = rect().adjusted(0, top, -2, -2);
        const QPalette& p = palette();
        painter.setPen(p.color(QPalette::Mid));
        painter.drawRect(frame);
        painter.setPen(p.color(QPalette::Light));
        painter.drawRect(frame.translated(1, 1));
        const QString text = title();
        if (text.isEmpty()) return;
        const QRect label(8, 0, metrics.horizontalAdvance(text) + 4, metrics.height());
        painter.fillRect(label, p.color(QPalette::Window));
        painter.setPen(p.color(QPalette::WindowText));
        painter.drawText(label, Qt::AlignCenter, text);
    }
};

dialog_units::BaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int advance = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {dialog_units::AverageWidth(advance), metrics.height()};
}

}  // namespace

void QtWindowBackend::CreateDialog(HWND handle, const DialogTemplate& t,
                                   std::span<const ControlWindow> controls) {
    auto add = [&](HWND h) {
        auto w = std::make_unique<Window>();
        Window* raw = w.get();
        raw->handle = h;
        std::lock_guard lock(m_windowsGuard);
        m_windows.emplace(h, std::move(w));
        return raw;
    };

    Window* dialogWindow = add(handle);
    dialogWindow->isDialog = true;
    dialogWindow->style = t.style;
    auto* dialog = new DialogWidget(*this, *dialogWindow);
    dialogWindow->widget = dialog;
    m_dialog = handle;
    dialog->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    dialog->setWindowTitle(ToQt(t.caption ? t.caption : L""));
    // The dialog's pixel layout (the readout placed at fixed offsets from the right edge) is
    // made for the platform's 8-point dialog font, whose average character is 6 pixels wide. The
    // desktop's font is usually wider at the same size, so it is taken a little smaller until its
    // characters are no wider than that.
    constexpr int kDialogFontAverageWidth = 6;
    QFont font = QApplication::font();
    double pointSize = t.pointSize ? t.pointSize : 8;
    font.setPointSizeF(pointSize);
    while (BaseUnitsOf(font).cx > kDialogFontAverageWidth && pointSize > 6) {
        pointSize -= 0.25;
        font.setPointSizeF(pointSize);
    }
    dialog->setFont(font);
    const dialog_units::BaseUnits base = BaseUnitsOf(font);
    auto px = [&](int u) { return dialog_units::ToPixelsX(u, base); };
    auto py = [&](int u) { return dialog_units::ToPixelsY(u, base); };

    std::unordered_map<int, QButtonGroup*> radioGroups;
    std::vector<QWidget*> order;
    for (const ControlWindow& control : controls) {
        const ControlTemplate& c = *control.control;
        Window& w = *add(control.handle);
        w.id = c.id;
        w.windowClass = c.windowClass;
        w.style = c.style;
        const QString text = ToQt(c.text ? c.text : L"");
        QWidget* widget = nullptr;
        switch (c.windowClass) {
            case ControlClass::Static:
                if ((c.style & SS_TYPEMASK) == SS_BLACKRECT) {
                    auto* picture = new PictureWidget(dialog, *this, w);
                    // It covers itself wholly, so Qt need not draw what lies beneath.
                    picture->setAttribute(Qt::WA_OpaquePaintEvent);
                    if (c.exStyle & WS_EX_CLIENTEDGE) {
                        picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                        picture->setLineWidth(2);
                    }
                    w.picture = true;
                    widget = picture;
                } else {
                    auto* label = new QLabel(text, dialog);
                    label->setAlignment(
                        ((c.style & SS_TYPEMASK) == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft) |
                        Qt::AlignTop);
                    widget = label;
                }
                break;
            case ControlClass::Button:
                switch (c.style & BS_TYPEMASK) {
                    case BS_GROUPBOX:
                        widget = new GroupBoxWidget(text, dialog);
                        break;
                    case BS_AUTORADIOBUTTON: {
                        auto* radio = new QRadioButton(text, dialog);
                        QButtonGroup*& group = radioGroups[control.radioGroup];
                        if (!group) group = new QButtonGroup(dialog);
                        group->addButton(radio);
                        widget = radio;
                        break;
                    }
                    default: {
                        auto* button = new QPushButton(text, dialog);
                        button->setAutoDefault(false);
                        widget = button;
                    }
                }
                if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                    QObject::connect(button, &QAbstractButton::clicked, dialog,
                                     [id = c.id, h = control.handle] { DialogCommand(id, h); });
                }
                break;
            case ControlClass::Edit: {
                auto* edit = new QLineEdit(text, dialog);
                edit->setAlignment((c.style & ES_RIGHT ? Qt::AlignRight : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
                edit->setFrame((c.style & WS_BORDER) != 0);
                widget = edit;
                break;
            }
            case ControlClass::ComboBox: {
                auto* combo = new QComboBox(dialog);
                combo->setEditable((c.style & CBS_DROPDOWN) != 0);
                combo->setInsertPolicy(QComboBox::NoInsert);
                // A long name shows from its start, as the platform's edit field does, and
                // whole as the box's tooltip: names often differ only at their end.
                QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo] {
                    if (QLineEdit* edit = combo->lineEdit()) edit->setCursorPosition(0);
                    combo->setToolTip(combo->currentText());
                });
                // Text typed into the field selects nothing: the platform's selection is the
                // list's. Qt would select a matching entry on Enter, on leaving the field and
                // through its completer.
                if (QLineEdit* edit = combo->lineEdit()) {
                    combo->setCompleter(nullptr);
                    QObject::disconnect(edit, &QLineEdit::editingFinished, combo, nullptr);
                    QObject::disconnect(edit, &QLineEdit::returnPressed, combo, nullptr);
                }
                widget = combo;
                break;
            }
        }
        // Tab stops take the focus by keyboard too; other controls a user works only by mouse.
        const bool takesInput = c.windowClass == ControlClass::Edit ||
                                c.windowClass == ControlClass::ComboBox ||
                                qobject_cast<QAbstractButton*>(widget);
        widget->setFocusPolicy(c.style & WS_TABSTOP ? Qt::StrongFocus
                               : takesInput         ? Qt::ClickFocus
                                                    : Qt::NoFocus);
        int height = py(c.cy);
        // A drop-down list's template height includes the list; the closed box is Qt's own.
        if (c.windowClass == ControlClass::ComboBox) height = widget->sizeHint().height();
        int width = px(c.cx);
        // The toolkit's radio indicator is wider than the platform's; the label keeps its room.
        if (qobject_cast<QRadioButton*>(widget))
            width = std::max(width, widget->sizeHint().width());
        widget->setGeometry(px(c.x), py(c.y), width, height);
        if (!(c.style & WS_VISIBLE)) widget->hide();
        // Group boxes and static controls let clicks through to what lies under them, as on
        // the platform: the group box lies on top of the radio buttons inside it.
        if (c.windowClass == ControlClass::Static ||
            (c.windowClass == ControlClass::Button && (c.style & BS_TYPEMASK) == BS_GROUPBOX))
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        w.widget = widget;
        order.push_back(widget);
    }
    // The first control of the template lies on top.
    for (auto it = order.rbegin(); it != order.rend(); ++it) (*it)->raise();
    dialog->resize(px(t.cx), py(t.cy));
    dialog->move(px(t.x), py(t.y));
}

HWND QtWindowBackend::HandleOf(const QWidget* widget) const {
    std::lock_guard lock(m_windowsGuard);
    for (const auto& [handle, w] : m_windows)
        if (widget && w->widget == widget) return handle;
    return nullptr;
}

void QtWindowBackend::SetFocus(HWND control) {
    if (Window* w = Find(control)) w->widget->setFocus(Qt::OtherFocusReason);
}

INT_PTR QtWindowBackend::RunModal(HWND dialog) {
    Window* w = Find(dialog);
    if (!w || !w->isDialog) return IDCANCEL;
    auto* widget = static_cast<QDialog*>(w->widget);
    // Another screen, or the screen's work area changed (a panel, a new resolution): the
    // dialog is told, so that it fits itself again.
    widget->winId();  // makes the window whose screen is followed
    if (QWindow* window = widget->windowHandle()) {
        auto follow = [widget](QScreen* screen) {
            if (screen)
                QObject::connect(screen, &QScreen::availableGeometryChanged, widget,
                                 [] { DialogScreenChanged(); });
        };
        follow(window->screen());
        QObject::connect(window, &QWindow::screenChanged, widget, [follow](QScreen* screen) {
            follow(screen);
            DialogScreenChanged();
        });
    }
    return widget->exec();
}

void QtWindowBackend::EndModal(HWND dialog, INT_PTR result) {
    Window* w = Find(dialog);
    if (w && w->isDialog) static_cast<QDialog*>(w->widget)->done(static_cast<int>(result));
}

void QtWindowBackend::DestroyDialog(HWND dialog) {
    Window* w = Find(dialog);
    if (!w || !w->isDialog) return;
    QWidget* widget = w->widget;
    {
        std::lock_guard lock(m_windowsGuard);
        m_windows.clear();
        m_dialog = nullptr;
    }
    m_shortcuts.clear();     // before their parent, the dialog
    m_plotWindow = nullptr;  // the dialog's child
    delete widget;
}

void QtWindowBackend::PaintThroughProcedure(Window& window) {
    QWidget* previous = m_painting;
    m_painting = window.widget;
    window.updatePending = false;
    PaintWindow(window.handle);
    m_painting = previous;
}
