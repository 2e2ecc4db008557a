#include "plots/run_plots.h"

#include <QApplication>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QValueAxis>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "count/files/atomic_file.h"
#include "count/files/impact_crops.h"
#include "count/files/number_text.h"
#include "count/files/png_writer.h"
#include "count/files/small_file.h"
#include "count/files/utf8_text.h"
#include "count/statistics/statistics.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 500;
// More intervals than this get their points without error bars (a series each).
constexpr std::size_t kMostErrorBars = 500;

// Names are bytes (a file name need not be UTF-8): shown as the summary writes them, with the
// bytes that are no UTF-8 read as Latin-1.
QString Shown(const std::string& name) { return QString::fromStdString(ValidUtf8(name)); }

// Qt Charts draws through a widget; the counter has no window, so the plots come from an
// application on the offscreen platform unless the caller chose one.
void EnsureApplication() {
    // An application that already exists is used as it is, which also makes repeated calls
    // harmless.
    if (QApplication::instance() != nullptr) return;
    // Must come before the QApplication is constructed, because the platform plugin is chosen
    // there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its whole life, so they are static like
    // the application itself.
    static int argc = 1;
    static char name[] = "quorvel-count";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
}

class Writer {
public:
    // `dir` as the command line spells it: a name that is not UTF-8 stays the same bytes.
    Writer(const std::string& dir, std::string& error) : m_dir(dir), m_error(error) {}

    // One picture as PNG and SVG, drawn by `paint` onto a kWidth × kHeight surface.
    bool Picture(const QString& name, const std::function<void(QPainter&)>& paint) {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            paint(painter);
        }
        // Each drawn in memory, then written as one file: a write that fails (a full disk) is
        // then the file's, with its reason, not the image writer's "unknown error".
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            if (!image.save(&buffer, "PNG")) {
                m_error = "cannot write " + Path(name + ".png") + ": the image couldn't be encoded";
                return false;
            }
        }
        QByteArray svg;
        {
            QBuffer buffer(&svg);
            buffer.open(QIODevice::WriteOnly);
            QSvgGenerator generator;
            generator.setOutputDevice(&buffer);
            generator.setSize(QSize(kWidth, kHeight));
            generator.setViewBox(QRect(0, 0, kWidth, kHeight));
            generator.setTitle(name);
            QPainter painter(&generator);
            // The SVG engine gives a text the colour of the pen's last change: with the pen still
            // the painter's first one it writes fill="", which browsers draw as no colour at all.
            painter.setPen(Qt::NoPen);
            painter.setPen(Qt::black);
            paint(painter);
        }
        return Text(name + ".png", png) && Text(name + ".svg", svg);
    }

    bool Chart(const QString& name, QChart* chart) {
        QChartView view(chart);  // owns the chart
        view.setRenderHint(QPainter::Antialiasing);
        view.resize(kWidth, kHeight);
        view.grab();  // lays the chart out at its size
        // Capturing the view by reference is fine here because Picture calls the function before
        // it returns. Rendering from the view again for each format keeps the SVG made of vectors
        // instead of a copied bitmap.
        return Picture(name, [&](QPainter& painter) {
            view.render(&painter, QRectF(0, 0, kWidth, kHeight), view.rect());
        });
    }

    // Written whole or not at all, as the counter's other results, with the reason of a failure.
    bool Text(const QString& name, const QByteArray& content) {
        return WriteFileAtomically(Path(name), content.toStdString(), m_error);
    }

private:
    std::string Path(const QString& name) const { return m_dir + "/" + name.toStdString(); }

    std::string m_dir;
    std::string& m_error;
};

QValueAxis* Axis(QChart* chart, Qt::Alignment side, const QString& title, double low, double high) {
    auto* axis = new QValueAxis;
    axis->setTitleText(title);
    const AxisTicks ticks = NiceTicks(low, high);
    axis->setRange(ticks.low, ticks.high);
    axis->setTickCount(ticks.ticks);
    axis->setLabelFormat("%." + QString::number(ticks.decimals) + "f");
    chart->addAxis(axis, side);
    return axis;
}

// The series has to be in the chart before axes can be attached to it, and the axes must have been
// added to the same chart, as Axis does.
void Attach(QChart* chart, QAbstractSeries* series, QValueAxis* x, QValueAxis* y) {
    chart->addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

// A histogram's outline as a step line.
QLineSeries* Steps(const Histogram& h, const QString& name) {
    auto* series = new QLineSeries;
    series->setName(name);
    // Each bin adds the rise or fall at its left edge and then its flat top, so `edges` must hold
    // one more value than `counts`. Edges 0, 1, 2 with counts 3, 5 give (0,0) (0,3) (1,3), then
    // (1,3) (1,5) (2,5), and the line after the loop closes the outline at (2,0).
    for (std::size_t i = 0; i < h.counts.size(); ++i) {
        const double count = static_cast<double>(h.counts[i]);
        series->append(h.edges[i], i == 0 ? 0.0 : static_cast<double>(h.counts[i - 1]));
        series->append(h.edges[i], count);
        series->append(h.edges[i + 1], count);
    }
    if (!h.counts.empty()) series->append(h.edges.back(), 0.0);
    return series;
}

QChart* NewChart(const QString& title) {
    auto* chart = new QChart;
    chart->setTitle(title);
    // With animations on, a picture grabbed straight away could show a chart that is only partly
    // drawn.
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    return chart;
}

// What a rate plot draws: points per interval with their 68 % bars, and the run's activity.
struct RateSeries {
    QString title;  // "Source: rate per 5 s (68 % interval)"
    double liveTime = 0.0;
    double length = 0.0;  // of the intervals
    std::vector<RatePoint> points;
    // A last interval of a few frames that had none before it to join: a rate without weight,
    // drawn apart, without its bar, and not setting the scale.
    std::optional<RatePoint> stub;
    double activity = 0.0;
    QString activityName = "activity of the run";
    bool zeroLine = false;
};

RateSeries SourceRates(const PlotData& data) {
    RateSeries series;
    series.title = Shown(data.title) + ": rate per " + QString::number(data.intervalLength) +
                   " s (68 % interval)";
    series.liveTime = data.liveTime;
    series.length = data.intervalLength;
    series.points = RatePoints(data.intervals);
    if (data.lastPartial && !series.points.empty() &&
        series.points.back().start == data.intervals.back().start) {
        series.stub = series.points.back();
        series.points.pop_back();
    }
    series.activity = PlotRate(data);
    return series;
}

// The background's rate points, from the plot-data.json its own run wrote in `dir`; none where
// it can't be read (a folder moved since, a run of an older counter).
std::optional<RateSeries> BackgroundRates(const std::string& dir, const BackgroundRun& b) {
    constexpr std::size_t kLimit = std::size_t{64} << 20;
    std::string text, error;
    if (!ReadSmallFile(dir + "/plot-data.json", "the background's plot data", kLimit, text, error))
        return std::nullopt;
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("rate") || !json["rate"].is_object())
        return std::nullopt;
    RateSeries series;
    try {
        const nlohmann::json& rate = json["rate"];
        series.length = rate.value("interval_length", 0.0);
        series.liveTime = json.value("live_time", 0.0);
        series.title =
            "Background: rate per " + QString::number(series.length) + " s (68 % interval)";
        for (const nlohmann::json& p : rate.at("points")) {
            RatePoint point;
            point.start = p.at("start").get<double>();
            point.end = p.at("end").get<double>();
            point.impacts = p.at("impacts").get<std::int64_t>();
            point.rate = p.at("rate").get<double>();
            point.sigma = p.at("sigma").get<double>();
            point.low = p.at("interval68").at(0).get<double>();
            point.high = p.at("interval68").at(1).get<double>();
            point.observed = point.rate > 0.0 ? point.impacts / point.rate : series.length;
            if (p.value("partial", false))
                series.stub = point;
            else
                series.points.push_back(point);
        }
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    series.activity = b.RateTime() > 0.0 ? static_cast<double>(b.impacts) / b.RateTime() : 0.0;
    series.activityName = "activity of the background run";
    return series;
}

// The source's rate per interval less the background's activity, its bar widened by the
// background's σ in quadrature, against the run's net activity.
RateSeries NetRates(const RateSeries& source, const Summary& s) {
    const BackgroundRun& b = *s.background;
    const RateEstimate background = EstimateRate(b.impacts, b.RateTime());
    const double rate = background.defined ? background.rate : 0.0;
    const double sigma = background.defined ? background.sigma : 0.0;
    RateSeries net = source;
    net.title = Shown(s.source) + ": net rate per " + QString::number(source.length) +
                " s, less the background's " + QString::number(rate, 'f', 3) + " Bq";
    const auto subtract = [&](RatePoint& p) {
        p.low = p.rate - std::hypot(p.rate - p.low, sigma) - rate;
        p.high = p.rate + std::hypot(p.high - p.rate, sigma) - rate;
        p.sigma = std::hypot(p.sigma, sigma);
        p.rate -= rate;
    };
    for (RatePoint& p : net.points) subtract(p);
    if (net.stub) subtract(*net.stub);
    net.activity = SubtractBackground(s.impacts, RateTime(s), b.impacts, b.RateTime()).net;
    net.activityName = "net activity of the run";
    net.zeroLine = true;
    return net;
}

// The rates a series' scale must show: an interval of a few frames (the last one, cut short by
// the end of the run) has an error bar that would squash the others: its point sets the scale,
// its bar may leave it.
std::pair<double, double> RateRange(const RateSeries& series) {
    double low = 0.0, high = 0.0;
    for (const RatePoint& p : series.points) {
        const bool weighty = p.observed >= 0.5 * series.length;
        low = std::min(low, weighty ? p.low : p.rate);
        high = std::max(high, weighty ? p.high : p.rate);
    }
    high = std::max(high, series.activity);
    return {low, high * 1.1};
}

QChart* RateChart(const RateSeries& series, std::pair<double, double> range) {
    QChart* chart = NewChart(series.title);
    const auto [low, high] = range;
    QValueAxis* x = Axis(chart, Qt::AlignBottom, "time (s)", 0.0, std::max(series.liveTime, 1e-9));
    QValueAxis* y = Axis(chart, Qt::AlignLeft, "impacts per second (Bq)", low, high);
    const auto line = [&](const QString& name, double value) {
        auto* level = new QLineSeries;
        level->setName(name);
        level->append(0.0, value);
        level->append(series.liveTime, value);
        Attach(chart, level, x, y);
        return level;
    };
    if (series.zeroLine) line("no activity", 0.0)->setPen(QPen(Qt::gray, 1.0, Qt::DashLine));
    auto* rates = new QScatterSeries;
    rates->setName("rate per interval");
    rates->setMarkerSize(7.0);
    for (const RatePoint& p : series.points) rates->append((p.start + p.end) / 2.0, p.rate);
    Attach(chart, rates, x, y);
    if (series.points.size() <= kMostErrorBars)
        for (const RatePoint& p : series.points) {
            auto* bar = new QLineSeries;
            bar->setColor(rates->color());
            bar->append((p.start + p.end) / 2.0, p.low);
            bar->append((p.start + p.end) / 2.0, p.high);
            Attach(chart, bar, x, y);
            chart->legend()->markers(bar).front()->setVisible(false);
        }
    if (series.stub) {
        auto* partial = new QScatterSeries;
        partial->setName("last interval, cut short");
        partial->setMarkerSize(7.0);
        partial->setColor(Qt::white);
        partial->setBorderColor(rates->color());
        partial->append((series.stub->start + series.stub->end) / 2.0,
                        std::clamp(series.stub->rate, low, high));
        Attach(chart, partial, x, y);
    }
    if (series.liveTime > 0.0) line(series.activityName, series.activity);
    return chart;
}

QChart* GapChart(const PlotData& data) {
    const double rate = PlotRate(data);
    const Histogram& h = data.gaps;
    QChart* chart = NewChart(Shown(data.title) + ": times between impacts");
    double top = 0.0;
    for (std::int64_t c : h.counts) top = std::max(top, static_cast<double>(c));
    for (double e : h.expected) top = std::max(top, e);
    const double low = h.edges.empty() ? 0.0 : h.edges.front();
    const double high = h.edges.empty() ? 1.0 : h.edges.back();
    QValueAxis* x = Axis(chart, Qt::AlignBottom, "time to the next impact (s)", low, high);
    QValueAxis* y = Axis(chart, Qt::AlignLeft, "impacts", 0.0, top * 1.1);
    Attach(chart, Steps(h, "measured"), x, y);
    if (!h.expected.empty()) {
        auto* model = new QLineSeries;
        model->setName("Poisson source of " + QString::number(rate, 'f', 3) + " Bq");
        for (std::size_t i = 0; i < h.expected.size(); ++i)
            model->append((h.edges[i] + h.edges[i + 1]) / 2.0, h.expected[i]);
        Attach(chart, model, x, y);
    }
    return chart;
}

// One histogram per shape of the impacts' pixels or grey sums.
QChart* SizeChart(const PlotData& data, bool greySum) {
    const std::map<std::string, Histogram>& histograms = greySum ? data.greySums : data.pixels;
    QChart* chart = NewChart(Shown(data.title) +
                             (greySum ? ": grey sum of the impacts" : ": pixels of the impacts"));
    double low = 0.0, high = 1.0, top = 1.0;
    if (!histograms.empty()) {
        low = histograms.begin()->second.edges.front();
        high = histograms.begin()->second.edges.back();
    }
    for (const auto& [shape, h] : histograms)
        for (std::int64_t c : h.counts) top = std::max(top, static_cast<double>(c));
    QValueAxis* x = Axis(chart, Qt::AlignBottom, greySum ? "grey sum" : "pixels", low, high);
    QValueAxis* y = Axis(chart, Qt::AlignLeft, "impacts", 0.0, top * 1.1);
    for (const auto& [shape, h] : histograms)
        Attach(chart, Steps(h, QString::fromStdString(shape)), x, y);
    return chart;
}

// From dark blue over green to yellow, for 0 … 1.
QColor ScaleColour(double v) {
    static const QColor stops[] = {QColor(68, 1, 84), QColor(59, 82, 139), QColor(33, 145, 140),
                                   QColor(94, 201, 98), QColor(253, 231, 37)};
    // Stretches 0 to 1 over the four gaps between the five stops. For 0.6 this gives 2.4, so i is
    // 2 and f is 0.4: two fifths of the way from the third stop to the fourth. At 1 the index is
    // held at 3 with f equal to 1, which gives the last stop without reading past the array.
    v = std::clamp(v, 0.0, 1.0) * 4.0;
    const int i = std::min(3, static_cast<int>(v));
    const double f = v - i;
    const QColor& a = stops[i];
    const QColor& b = stops[i + 1];
    return QColor::fromRgbF(a.redF() + f * (b.redF() - a.redF()),
                            a.greenF() + f * (b.greenF() - a.greenF()),
                            a.blueF() + f * (b.blueF() - a.blueF()));
}

void PaintMap(QPainter& painter, const PlotData& data) {
    const BinnedMap& map = data.map;
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 8, kWidth, 24), Qt::AlignCenter,
                     Shown(data.title) + ": impacts per " + QString::number(map.binSize) + "×" +
                         QString::number(map.binSize) + " pixels");
    if (map.columns == 0) return;
    QImage image(map.columns, map.rows, QImage::Format_RGB32);
    for (std::int32_t y = 0; y < map.rows; ++y)
        for (std::int32_t x = 0; x < map.columns; ++x) {
            const double count = map.perBinArea[y * map.columns + x];
            image.setPixelColor(
                x, y, ScaleColour(map.largestPerBinArea > 0 ? count / map.largestPerBinArea : 0.0));
        }
    // Each bin a whole number of pixels each way, the picture made at the size it is drawn: a
    // viewer that smooths a picture it scales (a browser showing the SVG) has nothing to smooth.
    const QRect area(60, 40, kWidth - 200, kHeight - 90);
    const int scale = std::max(1, std::min(area.width() / map.columns, area.height() / map.rows));
    const QRect target(area.left(), area.top(), map.columns * scale, map.rows * scale);
    painter.drawImage(target.topLeft(),
                      image.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation));
    painter.drawRect(target.adjusted(0, 0, -1, -1));
    painter.drawText(
        QRect(target.left(), target.bottom() + 4, target.width(), 20), Qt::AlignCenter,
        QString::number(data.map.width) + " × " + QString::number(data.map.height) + " pixels");
    // The scale: colours from 0 at the bottom to the largest bin at the top.
    const QRect bar(kWidth - 110, target.top(), 24, target.height());
    for (int i = 0; i < bar.height(); ++i)
        painter.fillRect(bar.left(), bar.bottom() - i, bar.width(), 1,
                         ScaleColour(static_cast<double>(i) / std::max(1, bar.height() - 1)));
    painter.drawRect(bar.adjusted(0, 0, -1, -1));
    // Round ticks up to the largest bin, the top of the bar.
    const double largest = map.largestPerBinArea > 0.0 ? map.largestPerBinArea : 1.0;
    const AxisTicks ticks = NiceTicks(0.0, largest, 5);
    for (int tick = 0; tick < ticks.ticks; ++tick) {
        const double value = tick * ticks.step;
        if (value > largest * (1.0 + 1e-9)) break;
        const int y =
            bar.bottom() - static_cast<int>(std::lround(value / largest * (bar.height() - 1)));
        painter.drawLine(bar.right(), y, bar.right() + 5, y);
        painter.drawText(QRect(bar.right() + 8, y - 10, 70, 20), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::number(value, 'f', ticks.decimals));
    }
    painter.drawText(QRect(bar.left() - 20, bar.top() - 22, 100, 20), Qt::AlignLeft, "impacts");
}

QString Html(const std::string& text) { return Shown(text).toHtmlEscaped(); }

// Infinite and undefined values show as a dash.
QString Figure(double value, int decimals) {
    return std::isfinite(value) ? QString::number(value, 'f', decimals) : QString("-");
}

// The summary's figures of the run (and of the net activity) as table rows.
QString FigureRows(const Summary& s) {
    const RateEstimate rate = EstimateRate(s.impacts, s.liveTime);
    QString rows;
    // Puts both strings into the page unescaped, so any free text must have gone through Html
    // first.
    const auto row = [&](const QString& name, const QString& value) {
        rows += "<tr><th>" + name + "</th><td>" + value + "</td></tr>\n";
    };
    row("source", Html(s.source));
    row("frames", QString::number(s.width) + "×" + QString::number(s.height) + ", " +
                      QString::number(s.frames) + " analysed");
    if (s.start) {
        row("start (UTC)", Html(UtcText(*s.start)));
        // The end isn't stored: it is the start plus the live time.
        row("end (UTC)", Html(UtcText(UtcAfter(*s.start, s.liveTime))));
    }
    row("live time", Figure(s.liveTime, 3) + " s");
    row("impacts", QString::number(s.impacts));
    if (rate.defined) {
        row("activity", Figure(rate.rate, 4) + " ± " + Figure(rate.sigma, 4) + " Bq");
        row("95 % interval", Figure(rate.low, 4) + " to " + Figure(rate.high, 4) + " Bq");
    }
    // Frames lost or taken at a camera's own pace: the rate over the time the frames observed,
    // which the background is subtracted over.
    if (const RateEstimate observed = EstimateRate(s.impacts, RateTime(s));
        s.observedTime && observed.defined)
        row("observed time", Figure(*s.observedTime, 3) + " s: " + Figure(observed.rate, 4) +
                                 " ± " + Figure(observed.sigma, 4) + " Bq");
    // The comparison needs both a background run and a defined rate for this run; otherwise these
    // rows are left out.
    if (s.background && rate.defined) {
        const BackgroundRun& b = *s.background;
        // Over the times both runs observed, as the summary takes them.
        const NetRate net = SubtractBackground(s.impacts, RateTime(s), b.impacts, b.RateTime());
        const RateEstimate bg = EstimateRate(b.impacts, b.RateTime());
        row("background", Figure(bg.rate, 4) + " ± " + Figure(bg.sigma, 4) + " Bq (" +
                              QString::number(b.impacts) + " in " + Figure(b.RateTime(), 3) +
                              " s)");
        row("net activity", Figure(net.net, 4) + " ± " + Figure(net.sigma, 4) + " Bq");
        row("excess", net.significanceKnown ? Figure(net.significance, 2) + " σ (p = " +
                                                  QString::number(net.pValue, 'g', 3) + ")"
                                            : QString("-"));
        // The label and the value are chosen by the same flag and must stay in step: with an upper
        // limit only net.high is shown, otherwise both ends of the interval.
        row(net.upperLimit ? "net activity, 95 % upper limit" : "net activity, 95 % interval",
            net.upperLimit ? "below " + Figure(net.high, 4) + " Bq"
                           : Figure(net.low, 4) + " to " + Figure(net.high, 4) + " Bq");
        row("decision threshold", Figure(net.decisionThreshold, 4) + " Bq");
        row("detection limit", Figure(net.detectionLimit, 4) + " Bq");
    }
    return rows;
}

constexpr char kGallery[] = "gallery";

// Crops of the largest impacts and a sample of each class, to check by eye what was counted.
QString GalleryHtml(const PlotData& d) {
    if (d.largestCrops.empty() && d.sampleCrops.empty()) return {};
    const auto row = [](const QString& title, const std::vector<const ImpactCrop*>& crops) {
        QString html = "<h3>" + title + "</h3>\n<p>";
        for (const ImpactCrop* c : crops) {
            const QString file = QString(kGallery) + "/" + QString::fromStdString(CropFileName(*c));
            html += "<a href=\"" + file + "\"><img class=\"crop\" src=\"" + file +
                    "\" title=\"frame " + QString::number(c->frame) + " at " +
                    QString::number(c->x) + ", " + QString::number(c->y) + ": " +
                    QString::fromStdString(CountText(c->pixels, "pixel", "pixels")) + ", " +
                    ImpactShapeName(c->shape) + "\" alt=\"" + ImpactShapeName(c->shape) + "\"></a>";
        }
        return html + "</p>\n";
    };
    QString html = "<h2>Impacts</h2>\n<p>Each " + QString::number(kCropSide) + "×" +
                   QString::number(kCropSide) +
                   " pixels around an impact, as the camera gave them: the largest, and of each "
                   "class a sample drawn evenly from the whole run.</p>\n";
    std::vector<const ImpactCrop*> largest;
    for (const ImpactCrop& c : d.largestCrops) largest.push_back(&c);
    if (!largest.empty()) html += row("The largest", largest);
    for (const ImpactShape shape :
         {ImpactShape::Spot, ImpactShape::Track, ImpactShape::Worm, ImpactShape::Artefact}) {
        std::vector<const ImpactCrop*> of;
        for (const ImpactCrop& c : d.sampleCrops)
            if (c.shape == shape) of.push_back(&c);
        if (!of.empty()) html += row(ImpactShapeName(shape), of);
    }
    return html;
}

// `background` the folder of the background's plots relative to these, or empty; with
// `backgroundRate`, its rates are drawn here (background_rate) on the source's scale.
QString IndexHtml(const Summary& s, const std::vector<QString>& plots, const QString& background,
                  bool backgroundRate, const QString& gallery) {
    QString html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>quorvel-count: " +
        Html(s.source) +
        "</title>\n<style>body{font-family:sans-serif;margin:1em}table{border-collapse:collapse}"
        "th,td{text-align:left;padding:2px 10px}img{width:100%;max-width:800px}"
        "td.plot{vertical-align:top;width:50%}"
        "img.crop{width:120px;max-width:none;image-rendering:pixelated;margin:2px}"
        "</style></head><body>\n<h1>" +
        Html(s.source) + "</h1>\n<table>\n" + FigureRows(s) + "</table>\n";
    html += "<p>The numbers drawn: <a href=\"plot-data.json\">plot-data.json</a>.</p>\n";
    if (background.isEmpty()) {
        for (const QString& name : plots)
            html += "<p><a href=\"" + name + ".png\"><img src=\"" + name + ".svg\" alt=\"" + name +
                    "\"></a></p>\n";
    } else {
        html += "<table><tr><th>source</th><th>background</th></tr>\n";
        for (const QString& name : plots) {
            // The net rate has no background of its own: the cell beside it stays empty.
            const QString other = name == "net_rate"                 ? QString()
                                  : name == "rate" && backgroundRate ? QString("background_rate")
                                                                     : background + "/" + name;
            html += "<tr><td class=\"plot\"><img src=\"" + name + ".svg\" alt=\"" + name +
                    "\"></td><td class=\"plot\">";
            if (!other.isEmpty())
                html += "<img src=\"" + other.toHtmlEscaped() + ".svg\" alt=\"background " + name +
                        "\">";
            html += "</td></tr>\n";
        }
        html += "</table>\n";
    }
    return html + gallery + "<p>" + Html(s.program + " " + s.version) + "</p>\n</body></html>\n";
}

}  // namespace

bool WritePlots(const std::string& dir, const PlotData& data, const Summary& summary,
                std::string& error) {
    EnsureApplication();
    const QString folder = QFile::decodeName(QByteArray::fromStdString(dir));
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (made) {
        error = "cannot make the folder " + dir + ": " + made.message();
        return false;
    }
    Writer writer(dir, error);
    // With a background: its rates on the source's scale, beside them, and the net rate.
    const RateSeries source = SourceRates(data);
    std::optional<RateSeries> background;
    if (summary.background && !summary.background->plotsDir.empty())
        background = BackgroundRates(summary.background->plotsDir, *summary.background);
    std::pair<double, double> range = RateRange(source);
    if (background) {
        const auto [low, high] = RateRange(*background);
        range = {std::min(range.first, low), std::max(range.second, high)};
    }
    std::vector<QString> plots{"rate", "gaps", "map"};
    if (!writer.Chart("rate", RateChart(source, range)) || !writer.Chart("gaps", GapChart(data)) ||
        !writer.Picture("map", [&](QPainter& painter) { PaintMap(painter, data); }))
        return false;
    if (background && !writer.Chart("background_rate", RateChart(*background, range))) return false;
    if (summary.background) {
        const RateSeries net = NetRates(source, summary);
        if (!writer.Chart("net_rate", RateChart(net, RateRange(net)))) return false;
        plots.insert(plots.begin() + 1, "net_rate");
    }
    if (!data.pixels.empty()) {
        if (!writer.Chart("pixels", SizeChart(data, false)) ||
            !writer.Chart("grey_sum", SizeChart(data, true)))
            return false;
        plots.insert(plots.end(), {"pixels", "grey_sum"});
    }
    // The background's own plots, where its summary says they are, beside these.
    QString backgroundDir;
    if (summary.background && !summary.background->plotsDir.empty()) {
        const QFileInfo other(QString::fromStdString(summary.background->plotsDir));
        if (other.isDir()) backgroundDir = QDir(folder).relativeFilePath(other.absoluteFilePath());
    }
    if (!data.largestCrops.empty() || !data.sampleCrops.empty()) {
        const std::string gallery = dir + "/" + kGallery;
        std::filesystem::create_directories(gallery, made);
        if (made) {
            error = "cannot make the folder " + gallery + ": " + made.message();
            return false;
        }
        for (const auto* crops : {&data.largestCrops, &data.sampleCrops})
            for (const ImpactCrop& c : *crops)
                if (!WriteFileAtomically(
                        gallery + "/" + CropFileName(c),
                        [&](std::FILE* file) {
                            return WriteRgbPng(file, c.width, c.height, c.rgb);
                        },
                        error))
                    return false;
    }
    nlohmann::ordered_json numbers = PlotDataJson(data);
    // The rate plots' scales as drawn (their axes' ends), and the net rates.
    const auto scale = [](std::pair<double, double> r) {
        const AxisTicks ticks = NiceTicks(r.first, r.second);
        return nlohmann::ordered_json::array({ticks.low, ticks.high});
    };
    numbers["rate"]["scale"] = scale(range);
    if (background)
        numbers["background_rate"] = {{"activity", RoundedRate(background->activity)},
                                      {"scale", scale(range)}};
    if (summary.background) {
        const RateSeries net = NetRates(source, summary);
        nlohmann::ordered_json points = nlohmann::ordered_json::array();
        for (const RatePoint& p : net.points)
            points.push_back({{"start", RoundedSeconds(p.start)},
                              {"end", RoundedSeconds(p.end)},
                              {"rate", RoundedRate(p.rate)},
                              {"sigma", RoundedRate(p.sigma)},
                              {"interval68", {RoundedRate(p.low), RoundedRate(p.high)}}});
        numbers["net_rate"] = {{"activity", RoundedRate(net.activity)},
                               {"points", points},
                               {"scale", scale(RateRange(net))}};
    }
    const std::string json =
        numbers.dump(1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    return writer.Text("plot-data.json", QByteArray::fromStdString(json)) &&
           writer.Text("index.html", IndexHtml(summary, plots, backgroundDir,
                                               background.has_value(), GalleryHtml(data))
                                         .toUtf8());
}
