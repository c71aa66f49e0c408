// End to end: the I/Q record that the device layer reads from the simulated
// frequency-selective sensor (a tone at an eighth of the sample rate) in
// every view of the I/Q trace and in the constellation, and a host window
// with both, kept as a picture under Xvfb (KVN_SCREENSHOT_DIR).
#include "plots/cwidgetconstellation.h"
#include "plots/cwidgetiqtrace.h"

#include "iqplottestsupport.h"
#include "recordingpaintdevice.h"
#include "sensor/device/cdevicevisa.h"
#include "sensortestsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <memory>

using scpisim::SimulatedScpiSensor;

namespace {

// The full scale the I/Q analyzer would pick for the tone of 0.01 V.
constexpr double kFullScale = 0.0125;

// Each case first calls readRecord, which leaves the record in samples and its rate in rate;
// configure and normalised then turn these into widget input. The order matters, as rate starts at
// 0 and configure divides by it.
class IqPlotsSensorTest : public sensortest::ScpiSimFixture
{
protected:
    // The cases measure through the device themselves, as a worker would.
    const deviceio::AllowOnThisThread m_casesAreTheWorker;
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
        sensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("SQMS-6", "0x0090", "900001"),
                                                       std::make_shared<sensortest::FastSimClock>());
        // The sensor is registered before the server starts, and its serial number 900001 is the
        // one the device is told to look for below.
        serveUsb(sensor);
        startServer();
        device = std::make_unique<CDeviceVisa>();
        // A fatal failure in SetUp makes gtest skip the test body, so no case runs with a device
        // of the wrong type. TearDown still runs.
        ASSERT_TRUE(device->SetSensorType(QStringLiteral("WMX-Z90")));
        device->SetSerialNumber(QStringLiteral("900001"));
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse: the device goes first, while the simulated server it talks to
        // is still owned by the base fixture.
        device.reset();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // One I/Q record of the given length, as the I/Q analyzer's thread
    // reads it.
    void readRecord(int length)
    {
        bool inUse = false;
        // The ASSERT macros need a function that returns void, which is why the record is handed
        // over through members and not as a return value.
        ASSERT_TRUE(device->device_connect(&inUse));
        CSQMSignalCheckSettings check;
        check.recordLength = length;
        check.iqData = true;
        CSQMSettings sqm;
        ASSERT_TRUE(device->SetupSQMSignalCheck(&check, &sqm));
        CSQMSignalCheckResult result;
        CPrecisionTimer timer;
        std::atomic<bool> stop{false}, changed{false};
        ASSERT_EQ(device->MeasureSQMSignalCheck(&result, &stop, &changed, &timer, nullptr), 0);
        ASSERT_EQ(result.iqSamples.size(), length);
        rate = result.sampleRate;
        // Cleared first, so that a second call replaces the record instead of appending to it.
        samples.clear();
        for (const auto& s : result.iqSamples)
            samples << complex(s.first, s.second);
    }

    // The trace as the I/Q analyzer sets it up for a block.
    void configure(CWidgetIQTrace& w, const QVector<char>& markers) const
    {
        w.setFirstSampleNumber(1);
        w.setTimeDivInSeconds(true);
        w.setDragReadoutExtended(true);
        w.setCaption("CLK " + formatSiValue(rate, "Hz", 3, true));
        w.setIQData(samples, markers);
        w.setSampleRate(rate);
        w.setTimeStart(0);
        // The time axis ends where the record does: 4096 samples at 12288000 per second last about
        // 333.3 µs.
        w.setTimeStop(samples.size() / rate);
        w.setFrequencyRange(rate / 2);
        // With this full scale the tone of 0.01 V reaches 0.01 / 0.0125 = 0.8 of the axis, which
        // leaves a margin above the curve.
        w.setFullScale(kFullScale);
    }

    QVector<complex> normalised() const
    {
        // Scales volts to fractions of full scale for the constellation, so the tone lies on a
        // circle of radius 0.8.
        QVector<complex> out;
        for (const complex& s : samples)
            out << s / kFullScale;
        return out;
    }

    std::shared_ptr<SimulatedScpiSensor> sensor;
    std::unique_ptr<CDeviceVisa> device;
    QVector<complex> samples;
    double rate = 0;
};

// Markers from the record itself: the signs of I and Q, so that the lanes
// have something to show.
QVector<char> quadrantMarkers(const QVector<complex>& samples)
{
    QVector<char> markers;
    for (const complex& s : samples)
        markers << char((s.real() > 1e-6 ? 1 : 0) | (s.imag() > 1e-6 ? 2 : 0));
    return markers;
}

} // namespace

TEST_F(IqPlotsSensorTest, RecordInEveryView)
{
    readRecord(4096);
    EXPECT_DOUBLE_EQ(rate, 12288000);
    for (bool markerPane : {false, true}) {
        for (int view = 0; view <= 10; ++view) {
            SCOPED_TRACE(view);
            SCOPED_TRACE(markerPane);
            // A new widget for each of the 22 combinations, so no view or scale setting carries
            // over from the previous pass.
            CWidgetIQTrace w;
            configure(w, QVector<char>(samples.size(), 0));
            w.setMarkerPaneVisible(markerPane);
            // Real values scale themselves, as in a script's graph panel.
            w.setAutoScale(view == 9);
            w.setViewMode(view);
            iqtest::renderTo(w, QSize(800, 601));
            EXPECT_EQ(w.binCount(), 4096);
            const int signalPanes = view == 0 ? 2 : 1;
            for (int p = 0; p < signalPanes; ++p) {
                const CIQPane& pane = w.panes()[p];
                // The curve must stay between the top and bottom pixel of its pane. An empty list
                // would mean that nothing was drawn, and first() and last() need at least one row.
                const QVector<int> rows = iqtest::inkedRows(pane.pixCache.toImage());
                ASSERT_FALSE(rows.isEmpty()) << p;
                EXPECT_GE(rows.first(), pane.topPixel()) << p;
                EXPECT_LE(rows.last(), pane.bottomPixel()) << p;
            }
        }
    }

    // Magnitude 0.01 V: -40 dB in view 3, a flat line.
    CWidgetIQTrace w;
    configure(w, {});
    w.setViewMode(3);
    iqtest::renderTo(w, QSize(800, 601));
    // The level refers to 1 V, not to full scale: 20 * log10(0.01) = -40, whereas 0.8 of full
    // scale would be about -1.9 dB. The line is expected at pane value 0.6.
    const int y = w.panes()[0].yOfValue(0.6);
    const QVector<int> rows = iqtest::inkedRows(w.panes()[0].pixCache.toImage());
    ASSERT_FALSE(rows.isEmpty());
    // Together the two limits confine the ink to three pixel rows, which is what makes the line
    // flat and not merely centred on the level.
    EXPECT_GE(rows.first(), y - 1);
    EXPECT_LE(rows.last(), y + 1);
}

TEST_F(IqPlotsSensorTest, FrequencyViewReportsTheTone)
{
    readRecord(1024);
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* w = new CWidgetIQTrace;
    layout->addWidget(w);
    configure(*w, QVector<char>(samples.size(), 0));
    w->setViewMode(2);
    host.resize(700, 451);
    host.show();
    // The click below goes through windowHandle(), which needs the native window that show()
    // creates.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    w->repaint();
    double frequency = 0;
    qint64 sample = 0;
    int reports = 0;
    // The lambda writes to locals of this case, so it must not be called after they are gone;
    // host, declared before them, gets no further events once the case ends. The counter shows
    // that one click gives exactly one report.
    QObject::connect(w, &CWidgetIQTrace::mouseCsrData, [&](qint64 s, complex, double f) {
        sample = s;
        frequency = f;
        ++reports;
    });
    const CIQPane& pane = w->panes().first();
    // The click is sent to the host window, so the point is mapped from the widget. The middle of
    // the pane is not the tone's row, so the expected frequency has to come from the data and not
    // from the height of the click.
    const QPoint at = w->mapTo(&host, QPoint(300, (pane.topPixel() + pane.bottomPixel()) / 2));
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(reports, 1);
    // Numbering starts at 1, so a click at x = 300 has to land on a later sample.
    EXPECT_GT(sample, 1);
    // An eighth of the rate, within one pixel row of the pane.
    EXPECT_NEAR(frequency, rate / 8, 2 * (rate / 2) / pane.dataHeight());
}

TEST_F(IqPlotsSensorTest, RecordInTheConstellation)
{
    readRecord(4096);
    CWidgetConstellation w;
    w.setFullScale(kFullScale);
    w.setData(normalised());
    iqtest::renderTo(w, QSize(400, 400));
    // Eight phases at 0.8 of full scale, equally often: eight full cells.
    int full = 0;
    for (int i = 0; i < CWidgetConstellation::GridSize; ++i)
        for (int j = 0; j < CWidgetConstellation::GridSize; ++j)
            if (w.gridCell(i, j) > 0)
                ++full;
    // 4096 samples spread over eight phases give 512 per cell, so no cell is fuller than another
    // and each is expected at 1.0 below.
    EXPECT_EQ(full, 8);
    for (int k = 0; k < 8; ++k) {
        const complex p = std::polar(0.8, k * iqtest::kPi / 4);
        // Rounds to the nearest of 25 steps either side of the centre cell 25. For 45 degrees
        // 0.5657 * 25 = 14.14 gives column 39; for 135 degrees -14.14 gives 11. A plain int cast
        // would truncate towards zero and give 12.
        const int column = int(std::floor(p.real() * 25 + 0.5)) + 25;
        const int row = int(std::floor(p.imag() * 25 + 0.5)) + 25;
        EXPECT_DOUBLE_EQ(w.gridCell(column, row), 1.0) << k;
    }
}

TEST_F(IqPlotsSensorTest, ScreenshotOfTheTraceAndTheConstellation)
{
    readRecord(4096);
    QWidget window;
    window.setWindowTitle("I/Q analysis");
    auto* grid = new QGridLayout(&window);
    // Adding to the layouts passes ownership on: the box goes to the window and the plot to its
    // box, so the window on the stack deletes them all.
    const auto place = [&](QWidget* plot, const QString& title, int row, int column) {
        auto* box = new QGroupBox(title);
        auto* layout = new QVBoxLayout(box);
        layout->addWidget(plot);
        grid->addWidget(box, row, column);
    };
    auto* iq = new CWidgetIQTrace;
    configure(*iq, QVector<char>(samples.size(), 0));
    iq->setCursorVisible(true);
    iq->setCursorPosition(samples.size() / rate * 0.3);
    place(iq, "I/Q trace: I and Q (view 0)", 0, 0);

    auto* power = new CWidgetIQTrace;
    configure(*power, quadrantMarkers(samples));
    power->setViewMode(5);
    power->setMarkerPaneVisible(true);
    power->setAxisTitleVisible(true);
    power->setBracketsVisible(true);
    power->setMarkerPaneBracketsVisible(true);
    power->slotCenterBr1();
    place(power, "I/Q trace: power in W (view 5), marker lanes", 0, 1);

    auto* points = new CWidgetConstellation;
    points->setFullScale(kFullScale);
    // This plot and the next differ only in the number of points they get, 400 against the whole
    // record.
    points->setData(normalised().mid(0, 400));
    place(points, "Constellation: 400 points", 1, 0);

    auto* density = new CWidgetConstellation;
    density->setFullScale(kFullScale);
    density->setData(normalised());
    place(density, "Constellation: density grid, 4096 points", 1, 1);
    grid->setRowStretch(0, 1);
    grid->setRowStretch(1, 1);

    const QList<QWidget*> plots{iq, power, points, density};
    const struct {
        QSize size;
        const char* file;
    } shots[] = {{QSize(1260, 980), "plots_iq_window.png"}, {QSize(900, 700), "plots_iq_window_small.png"}};
    for (const auto& s : shots) {
        SCOPED_TRACE(s.file);
        window.resize(s.size);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Lets the resize reach the plots through their layouts before the picture is taken; on
        // the second pass the window is already exposed, so the wait above may return at once.
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        // Without the variable no file is written, but the checks on the texts still run.
        const QString dir = qEnvironmentVariable("KVN_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + QLatin1String(s.file)));
        }
        // Every text lies inside its plot; the trace panes hold their
        // curves (checked above) and their labels.
        for (QWidget* plot : plots) {
            // Renders the plot by itself at its current size, so the recorded boxes are in the
            // plot's own coordinates and can be compared with a rectangle at the origin.
            RecordingPaintDevice device(plot->size());
            plot->render(&device);
            const QRectF inside = QRectF(QPointF(0, 0), QSizeF(plot->size())).adjusted(-0.5, -0.5, 0.5, 0.5);
            int texts = 0;
            for (const PaintRecord& r : device.ofKind(PaintRecord::Text)) {
                if (r.text.trimmed().isEmpty() || r.font.stretch() == 120)
                    continue;   // the rotated axis titles are checked by their strip
                ++texts;
                EXPECT_TRUE(inside.contains(r.box)) << r.text.toStdString();
            }
            // Guards the loop above, which would pass without checking anything if a plot drew no
            // text.
            EXPECT_GT(texts, 1) << plot->metaObject()->className();
        }
        const QStringList iqTexts = [&] {
            RecordingPaintDevice device(iq->size());
            iq->render(&device);
            return device.texts();
        }();
        EXPECT_TRUE(iqTexts.contains("-1.0"));
        // A tenth of the record per division: 333.3 µs / 10 is about 33.3 µs.
        EXPECT_TRUE(iqTexts.contains(formatSiValue(samples.size() / rate / 10, "s", 3, true) + "/div"));
    }
}
