// End to end: the built-in simulated sensor's timeslot measurement feeds the
// timeslot view, and its continuous-average readings fill a five-channel
// table and two data-log feeds.
#include "displays/cwidgetlog.h"
#include "displays/cwidgetmulti.h"
#include "displays/cwidgettimeslot.h"
#include "displaytestsupport.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "foundation/tracer.h"
#include "recordingpaintdevice.h"
#include "sensor/records/ccontavsettings.h"
#include "sensor/device/cdevicevisa.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>

namespace {

// Converts watts to dBm: 0.001 W gives -30 + 30 = 0. The absolute value lets noise readings below
// zero through, and the tiny addend keeps a reading of zero finite, at -320 + 30 = -290 dBm.
double dbm(double watts) { return 10 * std::log10(std::fabs(watts) + 1e-32) + 30; }

// The number a readout text stands for.
double numberOf(QString text)
{
    // Readouts write the typographic minus; it is swapped for a hyphen before the text is parsed.
    text.replace(QChar(0x2212), QLatin1Char('-'));
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // Titles and other words become NaN, which lets the caller skip them without a separate flag.
    return ok ? v : std::nan("");
}

// Holds a device on the simulated sensor together with the flags and the timer that its
// measurements take. Both tests measure first and then hand the results to the widgets.
class SimulatedFeedsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The time scale is set for the whole class, not for one device, which is why the teardown
        // has to reset it for the tests that follow.
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        m_tracer.setTraceMask(Tracer::Error);
        ASSERT_TRUE(device.SetSensorType(QStringLiteral("WMX-Z00")));
        ASSERT_FALSE(device.isKnownSensorType()) << "the built-in simulation";
    }
    void TearDown() override { CDeviceWmxZ::resetForTesting(); }

    // Runs one continuous-average measurement at the given offset and returns it. Averaging is
    // fixed at 64, and the table test looks for that very number. The checks here are expectations
    // because a fatal assertion cannot be used in a function that returns a value.
    CContAvResult measure(double offset)
    {
        CContAvSettings s;
        s.offset = offset;
        s.autoAveraging = false;
        s.averageCount = 64;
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

TEST_F(SimulatedFeedsTest, TimeslotMeasurementFeedsTheBars)
{
    CTimeslotSettings settings;
    settings.averageCount = 4;
    ASSERT_TRUE(device.SetupTimeslot(settings));
    CTimeslotResult result;
    ASSERT_EQ(device.MeasureTimeslot(&result, &timer), 0);
    ASSERT_EQ(result.averages.size(), 16);
    ASSERT_EQ(result.peaks.size(), 16);

    CWidgetTimeslot view;
    view.resize(800, 500);
    view.setPeakVisible(true);
    view.setData(result);
    ASSERT_EQ(view.averageLevels().size(), 16);
    for (int i = 0; i < 16; ++i) {
        // The view must use the same formula as the helper, floor included, or slots with almost
        // no power would differ.
        EXPECT_DOUBLE_EQ(view.averageLevels()[i], dbm(result.averages[i])) << i;
        EXPECT_DOUBLE_EQ(view.peakLevels()[i], dbm(result.peaks[i])) << i;
    }
    // The simulation puts signals into slots 3, 4 and 5 (about 10, 0 and
    // -20 dBm); the others hold noise far below the scale.
    EXPECT_NEAR(view.averageLevels()[2], 10, 3);
    EXPECT_NEAR(view.averageLevels()[3], 0, 3);
    EXPECT_NEAR(view.averageLevels()[4], -20, 3);

    QTemporaryDir dir;
    QSettings stored(dir.filePath("s.ini"), QSettings::IniFormat);
    // The marker is put on slot 4 through the settings, so they have to be read before the view is
    // rendered. Slots count from 1 and the level lists from 0, so its readings are those at index
    // 3.
    stored.setValue("TimeslotView/tslv.val.m1", 4);
    view.readSettings(&stored);
    RecordingPaintDevice painted(view.size());
    view.render(&painted);
    int bars = 0;
    // Bars are told apart from other rectangles by their fill, the trace colour darkened. Only the
    // three slots with a signal reach into the scale, so three are expected.
    const QColor fill = CColorRepository().getColor(ColorSlot::AverageTrace, true).darker(140);
    for (const PaintRecord& r : painted.ofKind(PaintRecord::Rects))
        bars += r.brush.color() == fill ? 1 : 0;
    EXPECT_EQ(bars, 3);
    EXPECT_TRUE(painted.findText(QStringLiteral("M1|Tsl 4")));
    EXPECT_TRUE(painted.findText(view.formatLevel(view.averageLevels()[3], false, 3, false)));
    // Beside the average the marker shows how far the peak lies above it, as a difference in dB.
    EXPECT_TRUE(painted.findText(view.formatLevel(view.peakLevels()[3] - view.averageLevels()[3], true, 3, false)));
}

TEST_F(SimulatedFeedsTest, ContinuousAverageFillsATableAndTwoLogFeeds)
{
    // The first offset is zero and gets no icon, so four of the five channels show one.
    const double offsets[5] = {0, 3, 6, 10, -10};
    QVector<CContAvResult> readings;
    QVector<CWidgetMulti::CChannelData> channels;
    for (int i = 0; i < 5; ++i) {
        readings << measure(offsets[i]);
        // The reading must be above zero, since it is used as a divisor when the log file is
        // checked.
        ASSERT_GT(readings[i].average, 0);
        CWidgetMulti::CChannelData c;
        c.bEnabled = true;
        c.bReady = true;
        c.sTitle = QStringLiteral("Sensor %1").arg(i + 1);
        c.sType = QStringLiteral("WMX-Z00");
        c.sSerial = QStringLiteral("000000");
        c.sUnit = QStringLiteral("W");
        c.dValue = readings[i].average;
        // The device gives its lower limit in dBm while the table wants watts: -60 dBm would
        // become 10^-9 W.
        c.dRangeMin = std::pow(10.0, (device.getMinPower() - 30) / 10);
        c.iAverage = readings[i].averageCount;
        c.dAperture = readings[i].aperture;
        c.dFrequency = 1e9;
        c.bOffset = offsets[i] != 0;
        channels << c;
    }

    CWidgetMulti table;
    table.resize(1200, 600);
    table.setChannels(channels);
    RecordingPaintDevice painted(table.size());
    table.render(&painted);
    EXPECT_EQ(painted.texts().count(QStringLiteral("SIMUL")), 5);
    EXPECT_EQ(painted.texts().count(QStringLiteral("64")), 5);
    EXPECT_EQ(painted.ofKind(PaintRecord::Pixmap).size(), 5 + 4) << "lamps and offset icons";
    const PaintRecord* fifth = painted.findText(QStringLiteral("Sensor 5"));
    const PaintRecord* first = painted.findText(QStringLiteral("Sensor 1"));
    ASSERT_TRUE(fifth && first);
    // At this width the five channels stand side by side, so the first and the last title share
    // one line.
    EXPECT_EQ(fifth->box.top(), first->box.top());
    // Each cell's reading in dBm, to the 0.01 dB the table shows.
    int readingsShown = 0;
    const QStringList texts = painted.texts();
    for (int i = 0; i < 5; ++i) {
        const double expected = dbm(readings[i].average);
        for (const QString& t : texts) {
            // The reading may be painted with its unit or apart from it; the suffix is four
            // characters long, space included.
            const QString number = t.endsWith(QLatin1String(" dBm")) ? t.chopped(4) : t;
            const double shown = numberOf(number);
            // Rounding to 0.01 dB can move a value by up to 0.005, and the rest is slack for the
            // floating-point comparison.
            if (!std::isnan(shown) && std::fabs(shown - expected) <= 0.0051) {
                ++readingsShown;
                // One match is enough for a channel, so a number painted twice is not counted
                // twice.
                break;
            }
        }
    }
    EXPECT_EQ(readingsShown, 5);

    // Two log feeds: the levels in dBm and the powers in W, 100 ms apart.
    CWidgetLog log;
    log.setTraceEnabled(true, 1);
    log.setTraceUnit(QStringLiteral("dBm"), 0);
    log.setTraceUnit(QStringLiteral("W"), 1);
    for (int k = 0; k < 5; ++k) {
        EXPECT_TRUE(log.addValue(dbm(readings[k].average), 100 * k, 0));
        EXPECT_TRUE(log.addValue(readings[k].average, 100 * k, 1));
    }
    // A sixth reading at 600 ms follows the five at 0 to 400 ms. It is not among the five bins
    // expected in the file below.
    const CContAvResult last = measure(0);
    log.addValue(dbm(last.average), 600, 0);
    log.addValue(last.average, 600, 1);
    QTemporaryDir dir;
    const QString path = dir.filePath("log.csv");
    ASSERT_TRUE(log.saveData(path, QStringLiteral(";")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // The file ends with a line break, and skipping empty parts keeps that from counting as a
    // seventh line.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6) << "the header and five bins";
    for (int k = 0; k < 5; ++k) {
        const QStringList fields = lines[k + 1].split(QLatin1Char(';'));
        ASSERT_EQ(fields.size(), 8);
        EXPECT_NEAR(fields[1].toDouble(), dbm(readings[k].average), 1e-4);
        // Compared as a ratio, because the powers are so small that a fixed tolerance in watts
        // would accept nearly anything.
        EXPECT_NEAR(fields[4].toDouble() / readings[k].average, 1, 1e-5);
    }
    // The reading at index 3 has the largest offset, 10, and must be the maximum. The tight
    // tolerance shows that the log keeps the value unrounded, while the label in the chart below
    // is rounded to two places.
    EXPECT_NEAR(log.overallMaximum(0), dbm(readings[3].average), 1e-12);
    log.resize(900, 600);
    RecordingPaintDevice chart(log.size());
    log.render(&chart);
    EXPECT_TRUE(chart.findText(QString::asprintf("MAX %6.2f", dbm(readings[3].average))));
    EXPECT_FALSE(chart.findText(QStringLiteral("Waiting for data...")));
}
