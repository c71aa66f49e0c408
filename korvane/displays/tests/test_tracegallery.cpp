// The trace view as the trace window shows it after a simulated pulse
// acquisition, and in envelope mode with the readings on the right. Under
// Xvfb the pictures are kept in KVN_SCREENSHOT_DIR for review.
#include "displays/cwidgettrace.h"
#include "gallerysupport.h"
#include "tracetestsupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include <cmath>
#include <random>
#include <vector>

namespace {

// A window holding only the view, as a trace window's plot area.
struct TraceWindow {
    QWidget window;
    // The view is created without a parent. The layout in the constructor hands it to window,
    // which then deletes it, so this pointer must not be deleted or used after the window is gone.
    CWidgetTrace* view = new CWidgetTrace;

    explicit TraceWindow(const char* title)
    {
        window.setWindowTitle(title);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
    }

    // Passes the view as the one panel to check. The two lower bounds, more than 20 texts and more
    // than 500 inked pixels, make an empty or nearly empty view fail without tying the test to
    // exact pixels.
    void shoot(const QList<GalleryShot>& shots)
    {
        shootGallery(window, shots, {view}, [&](QWidget* panel, const QImage& shot) {
            EXPECT_GT(expectTextsInside(panel), 20);
            EXPECT_GT(inkedPixels(shot, panel, &window), 500);
        });
    }
};

} // namespace

TEST(TraceGalleryTest, SimulatedPulseWithGateMarkersAndPulseTable)
{
    // Filled in by the measurement, so that the view gets the same time window, offset and trigger
    // level as the trace it shows.
    CTraceSettings s;
    auto result = measureSimulatedPulse(&s);
    TraceWindow w("Trace view: simulated pulse");
    CWidgetTrace* view = w.view;
    showSimulatedPulse(*view, *result, s);
    w.shoot({{QSize(1280, 1000), "displays_trace_pulse.png"}, {QSize(800, 600), "displays_trace_pulse_small.png"}});
    double average = 0, peak = 0;
    EXPECT_TRUE(view->getGateResults(&average, &peak));
    EXPECT_TRUE(view->markerSettings().refFound);
    EXPECT_TRUE(view->markerSettings().deltaFound[0]);
}

TEST(TraceGalleryTest, EnvelopeWithReadingsOnTheRight)
{
    TraceWindow w("Trace view: envelope");
    CWidgetTrace* view = w.view;

    // The seed is fixed, so repeated runs draw the same noise.
    std::mt19937 gen(3);
    std::normal_distribution<double> noise(0, 1);
    const int n = 4000;
    std::vector<double> v0(n), v1(n), v2(n);
    for (int t = 0; t < 40; ++t) {
        for (int i = 0; i < n; ++i) {
            const double x = double(i) / n;
            // A Gaussian bump in dBm: -30 at the edges and -30 + 12 = -18 at x = 0.45, before the
            // noise. The next line turns this into watts, where -18 dBm is 10^-4.8, about 1.6e-5
            // W.
            const double dbm = -30 + 12 * std::exp(-std::pow((x - 0.45) / 0.12, 2)) + 1.5 * noise(gen);
            v0[size_t(i)] = std::pow(10.0, (dbm - 30) / 10);
            // The absolute value keeps this trace at least 3 dB above v0, as a peak lies above its
            // average. The noise on v2 has both signs, so that trace falls on either side of v0.
            v1[size_t(i)] = v0[size_t(i)] * std::pow(10.0, (3 + std::fabs(noise(gen))) / 10);
            v2[size_t(i)] = v0[size_t(i)] * std::pow(10.0, noise(gen) / 10);
        }
        view->addTrace(n, v0.data(), v1.data(), v2.data());
    }
    view->setRunning(true);
    view->setViewMode(1);
    const bool enables[3] = {true, true, false};
    view->setTraceEnables(enables);
    view->setYMax(0);
    view->setYMin(-50);
    view->setLevelLines(-15, -28);
    view->action("Level")->trigger();
    view->action("Measure Mod. Depth")->trigger();
    view->action("Time Gate")->trigger();
    view->action("Right Side")->trigger();
    view->setTriggerOffset(-2e-4);
    view->setTriggerLevel(-25);
    view->setDropoutTime(5e-5);

    w.shoot({{QSize(1100, 700), "displays_trace_envelope_right.png"}});
    EXPECT_TRUE(view->readingRows().contains(QStringLiteral("Modulation Depth|") + view->modulationDepthText()));
}
