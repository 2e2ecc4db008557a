// Acts on modal windows while they run: a timer polls the active modal widget and hands it to the
// script until the script says it is done.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "platform/window/window_backend_qt.h"

class ModalScript {
public:
    // The step returns true when the script is finished.
    explicit ModalScript(std::function<bool(QWidget* modal)> step) : m_step(std::move(step)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_done) return;
            if (QWidget* modal = QApplication::activeModalWidget()) m_done = m_step(modal);
        });
        m_timer.start(10);
    }
    bool Done() const { return m_done; }

private:
    std::function<bool(QWidget*)> m_step;
    QTimer m_timer;
    bool m_done = false;
};

inline QtWindowBackend& QtBackend() { return static_cast<QtWindowBackend&>(GetWindowBackend()); }

// Answers a file dialog as the user does: the name typed into its name field, then its accept
// button. Its selectFile leaves the field alone once the field has the keyboard, which depends on
// how soon the window was activated, and the dialog would then stay open on its folder. True once
// the dialog has closed; a script calls it again at its next tick while it has not.
inline bool AnswerFileDialog(QFileDialog* dialog, const QString& path) {
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr) return false;
    name->setText(path);
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own, as its accept button
    return !dialog->isVisible();
}
