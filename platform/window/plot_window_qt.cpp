// The Qt backend's plot window: a chart of rates with error bars (Qt Charts), a top-level window
// of the running dialog's, so that it stays usable beside it and goes with it. GUI thread.
#include <QChart>
#include <QChartView>
#include <QDialog>
#include <QLineSeries>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "platform/window/window_backend_qt.h"
#include "platform/window/window_backend_qt_window.h"

namespace {

class RatePlotWindow final : public QWidget {
public:
    // The view owns the chart, the chart its axes and series.
    explicit RatePlotWindow(QWidget* owner)
        : QWidget(owner, Qt::Window),
          m_view(new QChartView(this)),
          m_chart(new QChart),
          m_x(new QValueAxis),
          m_y(new QValueAxis),
          m_points(new QScatterSeries) {
        m_chart->legend()->hide();
        m_chart->addAxis(m_x, Qt::AlignBottom);
        m_chart->addAxis(m_y, Qt::AlignLeft);
        m_chart->addSeries(m_points);
        m_points->attachAxis(m_x);
        m_points->attachAxis(m_y);
        m_points->setMarkerSize(7);
        m_view->setChart(m_chart);
        m_view->setRenderHint(QPainter::Antialiasing);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        resize(640, 360);
    }

    void Show(const RatePlot& plot) {
        setWindowTitle(ToQt(plot.title));
        m_x->setTitleText(ToQt(plot.xTitle));
        m_y->setTitleText(ToQt(plot.yTitle));
        // A bar per interval, kept from plot to plot: a measurement adds one now and then.
        while (m_bars.size() < plot.points.size()) {
            auto* bar = new QLineSeries;
            bar->setColor(m_points->color());
            m_chart->addSeries(bar);
            bar->attachAxis(m_x);
            bar->attachAxis(m_y);
            m_bars.push_back(bar);
        }
        QList<QPointF> points;
        double right = 1, top = 1;
        for (std::size_t i = 0; i < m_bars.size(); ++i) {
            if (i >= plot.points.size()) {
                m_bars[i]->clear();
                continue;
            }
            const RatePlotPoint& p = plot.points[i];
            const double middle = (p.start + p.end) / 2;
            points.append(QPointF(middle, p.rate));
            m_bars[i]->replace(QList<QPointF>{{middle, p.low}, {middle, p.high}});
            right = std::max(right, p.end);
            top = std::max(top, p.high);
        }
        m_points->replace(points);
        m_x->setRange(0, right);
        m_y->setRange(0, top * 1.1);
        m_x->applyNiceNumbers();
        m_y->applyNiceNumbers();
    }

    // For tests: the points shown.
    QList<QPointF> Points() const { return m_points->points(); }

private:
    QChartView* m_view;
    QChart* m_chart;
    QValueAxis* m_x;
    QValueAxis* m_y;
    QScatterSeries* m_points;
    std::vector<QLineSeries*> m_bars;
};

}  // namespace

void QtWindowBackend::ShowPlotWindow(const RatePlot& plot) {
    QDialog* dialog = RunningDialog();
    if (!dialog) return;
    if (!m_plotWindow) m_plotWindow = new RatePlotWindow(dialog);
    static_cast<RatePlotWindow*>(m_plotWindow)->Show(plot);
    m_plotWindow->show();
    m_plotWindow->raise();
}

bool QtWindowBackend::UpdatePlotWindow(const RatePlot& plot) {
    if (!m_plotWindow || !m_plotWindow->isVisible()) return false;
    static_cast<RatePlotWindow*>(m_plotWindow)->Show(plot);
    return true;
}
