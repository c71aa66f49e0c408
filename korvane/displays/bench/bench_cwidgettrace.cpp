// Frames per second of the trace view's drawing.
//
// BM_MillionPointTrace: one 1,000,000-point trace drawn into the plot area
// of a 1280 x 720 trace view, antialiased with the view's 1-pixel pen,
// through the decimating renderer. The counters give the frames per second
// and, measured in the same run, those of a plain QPainter::drawPolyline of
// the same points and the ratio between the two.
//
// BM_PaintToViewMode: paintTo of the whole 1280 x 720 view with 10000-point
// traces (three values, 32 stored traces) in view mode 0..4, the display
// trace rebuilt for every frame.

#include "benchsupport.h"
#include "displays/cwidgettrace.h"
#include "displays/tracerenderer.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace {

const QSize kView(1280, 720);

// A noisy pulse in dBm, as the view holds a converted trace.
std::vector<float> pulseLevels(int n)
{
    std::mt19937 gen(11);
    std::normal_distribution<float> noise(0, 2);
    std::vector<float> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const bool on = (i / (n / 8)) % 2 == 1;
        v[size_t(i)] = (on ? 5.0f : -45.0f) + noise(gen);
    }
    return v;
}

// The plot area of a 1280 x 720 view with its reading boxes below.
QRect viewPlotArea()
{
    CWidgetTrace view;
    view.resize(kView);
    QImage image(kView, QImage::Format_ARGB32_Premultiplied);
    view.render(&image);
    return QRect(view.iMarginLeft, view.iMarginTop, kView.width() - view.iMarginLeft - view.iMarginRight,
                 kView.height() - view.iMarginTop - view.iMarginBottom);
}

struct Scene {
    QImage image{kView, QImage::Format_ARGB32_Premultiplied};
    QRect plot = viewPlotArea();
    std::vector<float> levels;
    double top = 20;
    double bottom = -60;
    QColor background = CColorRepository().getColor(ColorSlot::PanelBackground, true);
    QPen pen{CColorRepository().getColor(ColorSlot::AverageTrace, true), 1, Qt::SolidLine, Qt::SquareCap,
             Qt::BevelJoin};

    double yOf(double v) const { return plot.top() + (top - v) * plot.height() / (top - bottom); }
    double dx() const { return double(plot.width()) / (levels.size() - 1); }

    // Background, clip and pen as the view sets them for its traces.
    void begin(QPainter& p) const
    {
        p.fillRect(plot, background);
        p.setClipRect(QRect(plot.left(), plot.top(), plot.width() + 1, plot.height() + 1));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(pen);
    }

    void drawDecimated()
    {
        QPainter p(&image);
        begin(p);
        TraceRenderer renderer(&p, plot, 2);
        const float* v = levels.data();
        renderer.drawPolyline(&p, qint64(levels.size()), plot.left(), dx(),
                              [&](qint64 i) { return yOf(double(v[i])); });
    }

    void drawPlain()
    {
        QPainter p(&image);
        begin(p);
        QPolygonF line;
        line.reserve(int(levels.size()));
        const double step = dx();
        for (size_t i = 0; i < levels.size(); ++i)
            line << QPointF(plot.left() + double(i) * step, yOf(double(levels[i])));
        p.drawPolyline(line);
    }
};

double secondsOf(const std::chrono::steady_clock::time_point& since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_MillionPointTrace(benchmark::State& state)
{
    benchApplication();
    Scene scene;
    scene.levels = pulseLevels(1000000);

    // The reference in the same run: the plain polyline, twice.
    const int plainFrames = 2;
    const auto plainStart = std::chrono::steady_clock::now();
    for (int i = 0; i < plainFrames; ++i)
        scene.drawPlain();
    const double plainSeconds = secondsOf(plainStart) / plainFrames;

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        scene.drawDecimated();
    const double seconds = secondsOf(start) / double(state.iterations());

    state.counters["fps"] = 1.0 / seconds;
    state.counters["plain_fps"] = 1.0 / plainSeconds;
    state.counters["x_faster_than_plain"] = plainSeconds / seconds;
    state.counters["points"] = double(scene.levels.size());
}

void BM_PaintToViewMode(benchmark::State& state)
{
    benchApplication();
    const int mode = int(state.range(0));
    CWidgetTrace view;
    view.resize(kView);
    const bool enables[3] = {true, true, true};
    view.setTraceEnables(enables);
    std::mt19937 gen(5);
    std::normal_distribution<double> noise(0, 1);
    const int n = CTraceData::maxPoints;
    std::vector<double> v0(n), v1(n), v2(n);
    for (int t = 0; t < 32; ++t) {
        for (int i = 0; i < n; ++i) {
            const double dbm = ((i / 1250) % 2 ? 5 : -40) + noise(gen);
            v0[size_t(i)] = std::pow(10.0, (dbm - 30) / 10);
            v1[size_t(i)] = v0[size_t(i)] * 2;
            v2[size_t(i)] = v0[size_t(i)] * (1 + 0.2 * noise(gen));
        }
        view.addTrace(n, v0.data(), v1.data(), v2.data());
    }
    QImage image(kView, QImage::Format_ARGB32_Premultiplied);
    const QRect target(QPoint(0, 0), kView);
    for (auto _ : state) {
        // Marks the view changed: the display trace is converted again.
        view.setViewMode(mode);
        QPainter p(&image);
        view.paintTo(&p, target);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_MillionPointTrace)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PaintToViewMode)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
