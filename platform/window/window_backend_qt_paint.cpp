// The Qt backend's share of painting: where a paint draws and how its pixels reach the window.
// GUI thread.
#include <QIcon>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>

#include "platform/window/window_backend_qt.h"
#include "platform/window/window_backend_qt_window.h"

namespace {

// Inside a picture's own paint event the paint can go straight into the window's backing store,
// which saves copying a kept image of the client area at the end: when the store's pixels are
// 32-bit words, the widget lies on them unscaled and the paint's region holds the client area.
// The area outside that region may be covered by windows that this paint does not redraw.
PaintSurface BackingStoreArea(QWidget* widget, QRect client) {
    QPainter probe(widget);
    QPaintEngine* engine = probe.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image) return {};
    auto* store = static_cast<QImage*>(device);
    const QImage::Format format = store->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return {};
    if (!store->isDetached()) return {};  // writing to a shared image would copy it
    const QTransform toDevice = probe.deviceTransform();
    if (toDevice.type() > QTransform::TxTranslate) return {};
    const QRect area = client.translated(qRound(toDevice.dx()), qRound(toDevice.dy()));
    if (!store->rect().contains(area)) return {};
    const QRegion region = engine->systemClip();
    if (!region.isEmpty() && !QRegion(area).subtracted(region).isEmpty()) return {};
    probe.end();
    const int stride = static_cast<int>(store->bytesPerLine() / 4);
    auto* bits = reinterpret_cast<QRgb*>(store->bits()) +
                 static_cast<std::size_t>(area.top()) * stride + area.left();
    return PaintSurface(bits, stride, area.width(), area.height(), qRgb(0, 0, 0), format);
}

}  // namespace

PaintToken QtWindowBackend::BeginPaint(HWND window) {
    Window* w = Find(window);
    auto state = std::make_unique<PaintState>();
    const QRect client = w ? ClientArea(w->widget) : QRect();
    if (w && !client.isEmpty()) {
        state->widget = w->widget;
        state->origin = client.topLeft();
        if (w->picture && m_painting == w->widget)
            state->surface = BackingStoreArea(w->widget, client);
        if (!state->surface.Empty()) {
            w->canvas = QImage();  // not needed while the paint goes to the backing store
        } else {
            // A picture static starts from its own black and is opaque, so showing it is a
            // copy; other windows start transparent over what Qt drew.
            const bool picture = w->picture;
            const QImage::Format format =
                picture ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
            state->canvas = std::move(w->canvas);  // sole owner: writing its bits copies nothing
            if (state->canvas.size() != client.size() || state->canvas.format() != format)
                state->canvas = QImage(client.size(), format);
            if (!state->canvas.isNull())
                state->surface = PaintSurface(reinterpret_cast<QRgb*>(state->canvas.bits()),
                                              static_cast<int>(state->canvas.bytesPerLine() / 4),
                                              state->canvas.width(), state->canvas.height(),
                                              picture ? qRgb(0, 0, 0) : 0u, format);
        }
    }
    m_paints.push_back(std::move(state));
    return reinterpret_cast<PaintToken>(m_paints.back().get());
}

void QtWindowBackend::EndPaint(HWND window, PaintToken paint) {
    auto* state = reinterpret_cast<PaintState*>(paint);
    state->surface.Flush();
    // A kept image is shown only inside the widget's own paint event; a paint begun elsewhere
    // draws nothing.
    if (state->widget && state->widget == m_painting && !state->canvas.isNull()) {
        QPainter painter(state->widget);
        painter.drawImage(state->origin, state->canvas);
    }
    if (Window* w = Find(window)) w->canvas = std::move(state->canvas);
    std::erase_if(m_paints, [state](const auto& p) { return p.get() == state; });
}

void QtWindowBackend::Rectangle(PaintToken paint, RECT a, COLORREF brush) {
    // Filled word by word: cheap, and without the toolkit's helper threads.
    reinterpret_cast<PaintState*>(paint)->surface.Rectangle(a, ToQRgb(brush), qRgb(0, 0, 0));
}

void QtWindowBackend::SetPixels(PaintToken paint, const POINT* pixels, std::size_t count,
                                COLORREF colour) {
    reinterpret_cast<PaintState*>(paint)->surface.SetPixels(pixels, count, ToQRgb(colour));
}

void QtWindowBackend::DrawPixels(PaintToken paint, int x, int y, int width, int height,
                                 const std::uint32_t* pixels) {
    reinterpret_cast<PaintState*>(paint)->surface.DrawPixels(x, y, width, height, pixels);
}

void QtWindowBackend::DrawIcon(PaintToken paint, int x, int y, HICON icon) {
    auto* state = reinterpret_cast<PaintState*>(paint);
    const QIcon* q = IconOf(icon);
    if (!q || state->surface.Empty()) return;
    QImage pixels = state->surface.Flush();
    QPainter painter(&pixels);
    q->paint(&painter, QRect(x, y, 32, 32));
}
