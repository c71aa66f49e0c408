// End to end: results of the simulated SCPI sensors, read through the
// sensor device and the stand-in VISA library, in the analysis plots.
#include "plots/cwidgetccdf.h"
#include "plots/qtwidgetspectrumex.h"

#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "recordingpaintdevice.h"
#include "sensor/device/cdevicevisa.h"
#include "sensortestsupport.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

using scpisim::SimulatedScpiSensor;

namespace {

// Both simulated sensors are served for each case, and open() then picks one by type and serial
// number. Cases call it before they touch device, which is null until then.
class PlotsEndToEndTest : public sensortest::ScpiSimFixture
{
protected:
    // The cases measure through the device themselves, as a worker would.
    const deviceio::AllowOnThisThread m_casesAreTheWorker;
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        // The cases find curves by exact colour, so shared colour state left by another test must
        // not remain.
        CColorRepository::resetSharedState();
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
        powerSensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"));
        serveUsb(powerSensor);
        selective = std::make_shared<SimulatedScpiSensor>(sensortest::identity("SQMS-6", "0x0090", "900001"),
                                                          std::make_shared<sensortest::FastSimClock>());
        serveUsb(selective);
        startServer();
        m_tracer.setTraceMask(Tracer::Error);
    }
    void TearDown() override
    {
        // The device is released before the base fixture takes down the server behind it.
        device.reset();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    void open(const char* type, const char* serial)
    {
        device = std::make_unique<CDeviceVisa>();
        ASSERT_TRUE(device->SetSensorType(QLatin1String(type)));
        device->SetSerialNumber(QLatin1String(serial));
        bool inUse = false;
        // A refused connection prints the recorded traces, since the bare result would not tell
        // why it failed.
        ASSERT_TRUE(device->device_connect(&inUse)) << traces().join('\n').toStdString();
    }

    std::shared_ptr<SimulatedScpiSensor> powerSensor;
    std::shared_ptr<SimulatedScpiSensor> selective;
    std::unique_ptr<CDeviceVisa> device;
    CPrecisionTimer timer;
    // Neither flag is set by a case; the measurement call just needs them, and they live in the
    // fixture so that they outlast it.
    std::atomic<bool> stop{false};
    std::atomic<bool> changed{false};
};

// Antialiased segments in a colour, keyed by the pixel column they start at.
QMap<int, QLineF> segmentsByColumn(const QVector<PaintRecord>& records, const QColor& colour)
{
    // The pen colour is compared with its alpha, and the antialiasing flag leaves out plain lines
    // of the same colour. insert() replaces an existing entry, so of several segments starting in
    // one column the last one drawn is kept.
    QMap<int, QLineF> out;
    for (const PaintRecord& r : records)
        if (r.kind == PaintRecord::Lines && r.antialiasing && r.pen.color() == colour)
            out.insert(int(r.points[0].x()), QLineF(r.points[0], r.points[1]));
    return out;
}

} // namespace

TEST_F(PlotsEndToEndTest, IqRecordToneInTheSpectrum)
{
    open("WMX-Z90", "900001");
    CSQMSettings sqm;
    CSQMSignalCheckSettings check;
    check.recordLength = 4096;
    check.iqData = true;
    ASSERT_TRUE(device->SetupSQMSignalCheck(&check, &sqm));
    CSQMSignalCheckResult result;
    ASSERT_EQ(device->MeasureSQMSignalCheck(&result, &stop, &changed, &timer, nullptr), 0)
        << traces().join('\n').toStdString();
    ASSERT_EQ(result.iqSamples.size(), 4096);

    QVector<complex> samples;
    for (const auto& s : result.iqSamples)
        samples << complex(s.first, s.second);
    QtWidgetSpectrumEx spectrum;
    spectrum.setFftLength(1024);
    spectrum.setSampleRate(result.sampleRate);
    spectrum.setIQData(samples);
    // The 4096 samples are expected to yield a single spectrum of 1024 bins; last() below needs at
    // least that one.
    ASSERT_EQ(spectrum.spectrumHistory().size(), 1);
    const QVector<double>& levels = spectrum.spectrumHistory().last();
    const int peak = int(std::max_element(levels.begin(), levels.end()) - levels.begin());
    // +rate/8: bin N/2 + N/8, at the window's gain for the tone's amplitude.
    EXPECT_EQ(peak, 512 + 128);
    // Zero frequency lies at bin 512, so bin 640 is 128 bins of rate / 1024 above it, which is
    // rate / 8.
    EXPECT_DOUBLE_EQ((peak - 512) * result.sampleRate / 1024, result.sampleRate / 8);
    // The tone completes exactly 128 periods in 1024 samples, so it falls on a bin centre and
    // loses no level between bins. 0.01 gives -40 dB and the factor 0.35875 another -8.9 dB,
    // together about -48.9 dB.
    EXPECT_NEAR(levels[peak], 20 * std::log10(0.01 * 0.35875), 1e-4);

    // The waterfall's top row shows the tone in its column.
    spectrum.setDisplayMode(QtWidgetSpectrumEx::WaterfallView);
    // The colours span -40 dB down to -140 dB, so one percent of the range is 1 dB.
    spectrum.setReferenceLevel(-40);
    spectrum.setLevelRange(100);
    spectrum.rebuildWaterfallImage(1024, 10);
    const int column = peak;   // 1024 columns: one per bin
    // -48.9 dB truncates to -48: 8 % below the reference level.
    EXPECT_EQ(spectrum.waterfallImage().pixel(column, 0), spectrum.colourTable()[8]);
    // With one spectrum in the history the second row has no data and takes the colour of the
    // lowest level.
    EXPECT_EQ(spectrum.waterfallImage().pixel(column, 1), spectrum.colourTable()[100]);
}

TEST_F(PlotsEndToEndTest, StatisticsResultFollowsTheAwgnReference)
{
    open("WMX-Z51", "101234");
    const double powerDbm = -20;
    powerSensor->setMeasuredPowerDbm(powerDbm);
    // Without noise the curve depends on the set power alone, so the comparison with the reference
    // can be tight.
    powerSensor->setMeasurementNoise(0);
    CStatisticsSettings settings;
    // The reference level is the lower end of the range here: the axis set up below runs from -40
    // to 0 dBm, with the mean of -20 dBm in its middle.
    settings.referenceLevel = -40;
    settings.range = 40;
    ASSERT_TRUE(device->SetupStatistics(settings));
    CStatisticsResult result;
    ASSERT_TRUE(device->MeasureStatistics(&result, &timer)) << traces().join('\n').toStdString();
    ASSERT_EQ(result.yValues.size(), 500);
    EXPECT_DOUBLE_EQ(result.meanPower, 0) << "the sensor reports no average";

    CWidgetCcdf plot;
    plot.setAwgnReferenceVisible(true);
    plot.setMode(CWidgetCcdf::Ccdf);
    plot.setXMin(settings.referenceLevel);
    plot.setXMax(settings.referenceLevel + settings.range);
    plot.setXDivision(5);
    // From 100 down to 1e-5 the axis covers seven powers of ten, so the rare peaks at the tail are
    // compared too.
    plot.setYMax(100);
    plot.setYMin(1e-5);
    plot.setYStep(10);
    // The simulator's power as the average.
    plot.setData(result.yValues, result.powerLevels, std::pow(10.0, powerDbm / 10) / 1000);
    // The average goes in as watts and comes back in dBm: -20 dBm is 0.01 mW, or 1e-5 W.
    EXPECT_NEAR(plot.averagePower(), powerDbm, 1e-12);

    const QSize size(900, 700);
    RecordingPaintDevice device(size);
    QPainter painter(&device);
    plot.paintTo(&painter, QRect(QPoint(), size));
    painter.end();
    const CColorRepository colours;
    // Must match the pen of the reference curve exactly, alpha included, or segmentsByColumn finds
    // nothing.
    QColor awgnColour = colours.getColor(ColorSlot::GridLines, true);
    awgnColour.setAlpha(100);
    const QMap<int, QLineF> measured =
        segmentsByColumn(device.records(), colours.getColor(ColorSlot::AverageTrace, true));
    const QMap<int, QLineF> awgn = segmentsByColumn(device.records(), awgnColour);
    ASSERT_GT(measured.size(), 300);
    int compared = 0;
    for (auto it = measured.begin(); it != measured.end(); ++it) {
        // Columns that have a segment in only one of the curves are skipped, as there is nothing
        // to compare.
        const auto other = awgn.find(it.key());
        if (other == awgn.end())
            continue;
        ++compared;
        // Both ends of the segment may differ by one pixel at most, so slope and height have to
        // agree.
        EXPECT_LE(std::abs(it.value().y1() - other.value().y1()), 1.0) << "column " << it.key();
        EXPECT_LE(std::abs(it.value().y2() - other.value().y2()), 1.0) << "column " << it.key();
    }
    // Keeps the skipping above from emptying the test: more than 300 columns must really have been
    // compared.
    EXPECT_GT(compared, 300);
}
