// End to end: continuous-average readings of the built-in simulated sensor
// shown by the numeric readout in every unit mode, and by the bar and the
// trend panel.
#include "displays/creadingformat.h"
#include "displays/cwidgetbar.h"
#include "displays/cwidgetnumeric.h"
#include "displays/cwidgettrend.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "displaytestsupport.h"
#include "foundation/tracer.h"
#include "recordingpaintdevice.h"
#include "sensor/records/ccontavsettings.h"
#include "sensor/device/cdevicevisa.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace {

// The number a readout text stands for, with its SI prefix, and half a unit
// of its last digit.
struct Shown {
    // Stays NaN when the text cannot be parsed, so the EXPECT_NEAR on it fails instead of
    // comparing with a made-up zero.
    double value = std::nan("");
    double tolerance = 0;
};

// Undoes the readout's formatting. "  50.0" with "mW" has one decimal and prefix index 5, so the
// factor is 10^(3 * (5 - 6)) = 0.001, the value 0.05 and the tolerance 0.05 * 0.001 = 0.00005,
// slightly widened.
Shown readBack(const QString& number, const QString& unit)
{
    QString text = number.trimmed();
    text.replace(QChar(0x2212), QLatin1Char('-'));
    bool ok = false;
    Shown s;
    const double v = text.toDouble(&ok);
    if (!ok)
        return s;
    const int point = text.indexOf(QLatin1Char('.'));
    const int decimals = point < 0 ? 0 : text.size() - point - 1;
    double factor = 1;
    // Only two-character units carry a prefix here. "dBm" and "dBW" are longer, "dB" ends in
    // neither letter and "%" is shorter, so their factor stays 1.
    if (unit.size() == 2 && (unit.endsWith(QLatin1Char('W')) || unit.endsWith(QLatin1Char('V')))) {
        // Each place is a step of a thousand. The blank at index 6 gives " W" and " V" a factor of
        // 1, so neither it nor the order may change.
        const QString prefixes = QStringLiteral("afpn") + QChar(0x03BC) + QStringLiteral("m kMGT");
        const int i = prefixes.indexOf(unit[0]);
        if (i >= 0)
            factor = std::pow(10.0, 3 * (i - 6));
    }
    s.value = v * factor;
    // The extra 1.0001 keeps a value rounded by exactly half a digit from failing through
    // floating-point noise.
    s.tolerance = 0.5 * std::pow(10.0, -decimals) * factor * 1.0001;
    return s;
}

class ContAvReadingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        m_tracer.setTraceMask(Tracer::Error);
    }
    void TearDown() override { CDeviceWmxZ::resetForTesting(); }

    // Starts from default settings on each call and overrides only the offset and the averaging;
    // the fixed count of 256 makes the "Av 256" text predictable. The checks are EXPECT because
    // ASSERT needs a void function, so a result is returned even after a failure.
    CContAvResult measure(double offset)
    {
        CContAvSettings s;
        s.offset = offset;
        s.autoAveraging = false;
        s.averageCount = 256;
        EXPECT_TRUE(device.SetupContav(s));
        CContAvResult r;
        EXPECT_EQ(device.MeasureContav(&r, &stop, &changed, &timer), 0);
        return r;
    }

    Tracer m_tracer;
    CDeviceVisa device;
    std::atomic<bool> stop{false};
    std::atomic<bool> changed{false};
    CPrecisionTimer timer;
};

} // namespace

TEST_F(ContAvReadingsTest, SimulatedReadingsInEveryUnitMode)
{
    ASSERT_TRUE(device.SetSensorType(QStringLiteral("WMX-Z00")));
    ASSERT_FALSE(device.isKnownSensorType()) << "the built-in simulation";
    // The relative modes divide the second reading by the first, so the first must be positive. A
    // ratio above 5 puts them beyond 6.99 dB and 400 %, well away from zero.
    const CContAvResult reference = measure(0);
    const CContAvResult reading = measure(10);
    ASSERT_GT(reference.average, 0);
    ASSERT_GT(reading.average, 5 * reference.average);
    ASSERT_GE(reading.peak, reading.average);

    CWidgetNumeric readout;
    // As the continuous-average window sets it up for this sensor.
    readout.setRangeMin(std::pow(10.0, (device.getMinPower() - 30) / 10));
    readout.setSimulation(!device.isKnownSensorType());
    readout.setPeakVisible(true);

    const double avg = reading.average;
    const double ratio = reading.average / reference.average;
    // Voltage across 50 ohms, from P = U * U / 50: 0.001 W gives 0.2236 V, which is 106.99 dB
    // above one microvolt.
    const double volts = std::sqrt(50 * avg);
    struct Mode {
        int unit;
        double expected;
        QString unitText;
    };
    // The unit texts are fixed, so the simulated level must also land where power is shown in
    // milliwatts and voltage in volts without a prefix.
    const Mode modes[] = {
        {0, avg, QStringLiteral("mW")},
        {1, 10 * std::log10(avg) + 30, QStringLiteral("dBm")},
        {2, 10 * std::log10(avg), QStringLiteral("dBW")},
        {3, 10 * std::log10(ratio), QStringLiteral("dB")},
        {4, (ratio - 1) * 100, QStringLiteral("%")},
        {5, volts, QStringLiteral(" V")},
        {6, 20 * std::log10(volts / 1e-6), QStringLiteral("dB") + micro() + "V"},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.unit);
        readout.setValid(true);
        switch (m.unit) {
        case 0:
            readout.setValueWatt(avg);
            readout.setPeakLineWatt(reading.peak, avg);
            break;
        case 1:
        case 2:
        case 6:
            readout.setValueLog(avg, m.unit);
            readout.setPeakLineLog(reading.peak, reading.peak / avg, m.unit);
            break;
        case 3:
            readout.setValueRelDb(ratio, reference.average, 1);
            break;
        // The reference comes first and the ratio second, the reverse of case 3. The arguments are
        // all doubles, so the compiler would not notice a swap.
        case 4:
            readout.setValueRelWatt(reference.average, ratio);
            break;
        case 5:
            readout.setValueVolt(volts);
            readout.setPeakLineVolt(std::sqrt(50 * reading.peak), volts);
            break;
        }
        readout.setAveraging(reading.averageCount);
        readout.setAperture(reading.aperture);

        EXPECT_EQ(readout.unitText(), m.unitText);
        const Shown shown = readBack(readout.valueText(), readout.unitText());
        EXPECT_NEAR(shown.value, m.expected, shown.tolerance) << readout.valueText().toStdString();
        EXPECT_EQ(readout.averagingText(), QStringLiteral("Av 256"));
        EXPECT_EQ(readout.apertureText(), QStringLiteral("Aper  1 ms"));
        if (m.unit == 3 || m.unit == 4) {
            const QString referenceText = readout.referenceText();
            EXPECT_TRUE(referenceText.startsWith(QStringLiteral("Ref "))) << referenceText.toStdString();
        } else {
            EXPECT_TRUE(readout.line2LeftText().startsWith(QStringLiteral("Pk ")));
            EXPECT_TRUE(readout.line2RightText().endsWith(QStringLiteral(" Pk/Av")));
        }

        readout.resize(440, 160);
        // Inside the loop this name hides the fixture's sensor device; the findText calls below
        // ask the recorded picture.
        RecordingPaintDevice device(readout.size());
        readout.render(&device);
        EXPECT_TRUE(device.findText(readout.valueText()));
        EXPECT_TRUE(device.findText(QLatin1Char(' ') + m.unitText));
        EXPECT_TRUE(device.findText(QStringLiteral("SIMULATION")));
        EXPECT_TRUE(device.findText(QStringLiteral("Av 256")));
    }

    // The peak-to-average ratio in dB, as the readout shows it in dBm.
    readout.setValueLog(avg, 1);
    readout.setPeakLineLog(reading.peak, reading.peak / avg, 1);
    // Cuts off the last two blank-separated fields, the unit and "Pk/Av", and leaves the number.
    // Passing "dB" keeps the factor at 1, since the ratio has no SI prefix.
    const Shown peakRatio = readBack(readout.line2RightText().section(QLatin1Char(' '), 0, -3), "dB");
    EXPECT_NEAR(peakRatio.value, 10 * std::log10(reading.peak / avg), peakRatio.tolerance);

    // A stopped measurement: hold and no valid reading.
    readout.setValid(false);
    // The average passed next is a good number, yet the text must be dashes: validity decides, not
    // the value. These dashes are spaced, unlike the formatter's "---" for values that are not
    // finite.
    readout.setHold(true);
    readout.setValueLog(avg, 1);
    EXPECT_EQ(readout.valueText(), QStringLiteral("- - - "));
}

TEST_F(ContAvReadingsTest, SimulatedReadingsFeedTheBarAndTheTrend)
{
    ASSERT_TRUE(device.SetSensorType(QStringLiteral("WMX-Z00")));
    CWidgetBar bar;
    CWidgetTrend trend;
    // The window's scale for the sensor's power range.
    const double rangeMin = device.getMinPower();
    const double rangeMax = device.getMaxPower();
    // Rounds down to a multiple of ten: -67 gives -10 * ceil(6.7) = -70.
    double low = -10 * std::ceil(-rangeMin / 10);
    // A minimum on a ten gets one more division below it, so -70 gives -80. Because of the
    // truncation -70.5 counts as well and goes from -80 to -90.
    if (int(std::trunc(rangeMin)) % 10 == 0)
        low -= 10;
    const double high = 10 * std::ceil(rangeMax / 10);
    bar.setScaleMin(low);
    bar.setScaleMax(high);
    bar.setRangeMax(rangeMax);
    bar.setScaleDiv(10);
    bar.setShowOverRange(true);
    bar.setPeakVisible(true);
    trend.setYMin(low);
    trend.setYMax(high);
    trend.setGridStep(10);
    trend.setPeakShown(true);

    const CColorRepository colours;
    CContAvResult last;
    // The last result is kept after the loop because the bar is checked against the newest
    // reading, while the trend must hold all 60.
    for (int i = 0; i < 60; ++i) {
        last = measure(0);
        ASSERT_GT(last.average, 0);
        trend.addValues(last.average, last.peak);
        bar.setValues(last.average, last.peak);
    }
    EXPECT_EQ(trend.pairCount(), 60);

    RecordingPaintDevice barPicture(QSize(440, 100));
    bar.resize(440, 100);
    bar.render(&barPicture);
    const double average = 10 * std::log10(last.average) + 30;
    const int margin = 22;
    // Maps dBm to a pixel between the two margins, rounding to the nearest one. On a scale from
    // -80 to 20, an average of -30 gives 22 + 50 * 396 / 100 = 220, the middle of the 440 pixels.
    const int expectedX = margin + int((average - low) * (440 - 2 * margin) / (high - low) + 0.5);
    bool pointer = false;
    // The pointer is recognised as a three-point polygon in the average colour whose third point
    // lies at the expected x. Its y is 33, because 100 / 3 is an integer division.
    for (const PaintRecord& r : barPicture.ofKind(PaintRecord::Polygon))
        if (r.brush.color() == colours.getColor(ColorSlot::AverageTrace, true) && r.points.size() == 3)
            pointer = pointer || r.points[2] == QPointF(expectedX, 100 / 3);
    EXPECT_TRUE(pointer) << "average pointer at " << average << " dBm";
    EXPECT_TRUE(barPicture.findText(QStringLiteral("dBm")));

    RecordingPaintDevice trendPicture(QSize(400, 200));
    trend.resize(400, 200);
    trend.render(&trendPicture);
    // Each comparison adds 0 or 1, so the count of 2 means that the 60 pairs are drawn as whole
    // traces and not as separate segments.
    int lines = 0;
    for (const PaintRecord& r : trendPicture.ofKind(PaintRecord::Polygon))
        lines += r.pen.color() == colours.getColor(ColorSlot::AverageTrace, true)
                 || r.pen.color() == colours.getColor(ColorSlot::PeakTrace, true);
    EXPECT_EQ(lines, 2);

    // No values are added between the two pictures, so the histogram has to come from the pairs
    // already stored.
    trend.setView(1);
    RecordingPaintDevice histogram(QSize(400, 200));
    trend.render(&histogram);
    EXPECT_TRUE(histogram.findText(QStringLiteral("60")));
    EXPECT_TRUE(histogram.findText(QStringLiteral("Avg")));
}
