// The Qt backend's record of one window and of one paint in progress, shared by the files of
// the backend. GUI thread, except `updatePending`.
#pragma once

#include <QFrame>
#include <QImage>
#include <QString>
#include <QWidget>
#include <atomic>
#include <string_view>

#include "platform/window/paint_surface_qt.h"
#include "platform/window/window_backend_qt.h"

struct QtWindowBackend::Window {
    HWND handle = nullptr;
    int id = 0;
    ControlClass windowClass = ControlClass::Static;
    DWORD style = 0;
    QWidget* widget = nullptr;
    bool isDialog = false;
    bool picture = false;  // a static that paints through the window procedure
    std::atomic<bool> updatePending{false};
    QImage canvas;  // kept between paints, so a paint at video rate allocates nothing
};

struct QtWindowBackend::PaintState {
    QWidget* widget = nullptr;
    QPoint origin;  // of the client area in the widget
    QImage canvas;  // drawn on, then shown; null when drawing straight into the backing store
    PaintSurface surface;
};

// The client area: inside the frame of framed widgets.
inline QRect ClientArea(const QWidget* w) {
    if (auto* f = qobject_cast<const QFrame*>(w)) return f->contentsRect();
    return w->rect();
}

inline QString ToQt(std::wstring_view text) {
    return QString::fromWCharArray(text.data(), static_cast<qsizetype>(text.size()));
}

inline QRgb ToQRgb(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }
