// Continuous average, OTA single, statistics and timeslot in simulation (no
// known sensor model), and the checks that need no sensor.
#include "sensor/device/cdevicevisa.h"
#include "sensor/device/statisticssimulation.h"
#include "sensor/records/csensorpropdb.h"
#include "sensor/records/csqmsettings.h"
#include "sensor/records/ctracesettings.h"
#include "sensortestsupport.h"
#include "testdatadir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMap>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cmath>
#include <thread>

namespace {

// Runs the measurement modes of a CDeviceVisa that has no known sensor model, so that set-up,
// measurement, fetch and refusal can be checked without an instrument. Each test fills a settings
// object, hands it to a Setup call, then measures in one call or starts with Init and fetches.
// Errors reach the test through return values and through the tracer, which the fixture empties
// before the test body starts, so a test can compare the logged lines exactly. Tests further down
// call the reply parsers and the curve calculation directly, or load a changed property table to
// see which modes a row permits.
class ModesSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_tracer.setTraceMask(Tracer::Error);
        // The time scale is static state of CDeviceWmxZ and would outlast this test's device;
        // TearDown puts it back.
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        traces(); // what constructing the device logged
    }
    void TearDown() override { CDeviceWmxZ::resetForTesting(); }

    // Taking the entries also empties the tracer, so a second call returns just what was logged
    // since the first. The first 14 characters stand before the message and are cut off, which
    // lets tests compare the bare text.
    QStringList traces()
    {
        QStringList lines;
        for (const TraceEntry& e : m_tracer.takeTraceEntries())
            lines << e.text.mid(14);
        return lines;
    }

    // Must stay declared before the device: members are constructed in this order and destroyed in
    // reverse, so the tracer exists while the device's constructor logs.
    Tracer m_tracer;
    CDeviceVisa device;
    std::atomic<bool> stop{false};
    std::atomic<bool> changed{false};
    CPrecisionTimer timer;
};

} // namespace

TEST_F(ModesSimTest, ContinuousAverageFollowsTheOffset)
{
    CContAvSettings s;
    // An offset of 10 dB is a factor of 10^(10/10) = 10, which lifts the simulated level from
    // 0.001 to the 0.01 expected below.
    s.offset = 10;
    s.autoAveraging = false;
    s.averageCount = 256;
    ASSERT_TRUE(device.SetupContav(s));
    EXPECT_EQ(device.getModeCode(), 1);
    EXPECT_EQ(device.lastContAvSettings().offset, 0) << "a simulated setup keeps the last settings";
    CContAvResult r;
    ASSERT_EQ(device.MeasureContav(&r, &stop, &changed, &timer), 0);
    EXPECT_NEAR(r.average, 0.01, 1e-4);
    EXPECT_GE(r.peak, r.average);
    EXPECT_EQ(r.averageCount, 256);
    EXPECT_DOUBLE_EQ(r.aperture, 0.001);
    EXPECT_FALSE(r.overload);

    // The flags only need to be there; a stop does not stop a simulation.
    stop = true;
    EXPECT_EQ(device.MeasureContav(&r, &stop, &changed, &timer), 0);
    // Either flag pointer being null gives 1, where a finished measurement gives 0.
    EXPECT_EQ(device.MeasureContav(&r, nullptr, &changed, &timer), 1);
    EXPECT_EQ(device.MeasureContav(&r, &stop, nullptr, &timer), 1);

    s.sParaEnabled = true;
    s.offset = 0;
    ASSERT_TRUE(device.SetupContav(s));
    // The offset is back at 0, so the factor of ten can come from the S-parameter switch alone:
    // 0.001 * 10 = 0.01. One flag serves for both pointers, as stop is still set from above.
    ASSERT_EQ(device.MeasureContav(&r, &changed, &changed, &timer), 0);
    EXPECT_NEAR(r.average, 0.01, 1e-4) << "S-parameter correction multiplies by ten";
}

// At namespace scope because the counter's lambda captures nothing and can read only objects with
// static storage.
std::atomic<qint64> g_manualMs{0};

TEST_F(ModesSimTest, FetchIsNotReadyDuringTheFirstHundredMilliseconds)
{
    // The first function gives 1000 counts per second, so one count of the second is one
    // millisecond. The source is static because the timer class is given its address.
    static const CounterSource manual = {[] { return qint64(1000); }, [] { return g_manualMs.load(); }};
    CPrecisionTimer::setCounterSource(&manual);
    ASSERT_TRUE(device.SetupContav(CContAvSettings()));
    double average = 0, peak = 0, aperture = 0;
    int count = 0;
    // Set before InitContav, from which the wait is counted: 1099 - 1000 = 99 ms still gives 5
    // (not ready), 1100 - 1000 = 100 ms gives 0.
    g_manualMs = 1000;
    ASSERT_TRUE(device.InitContav());
    g_manualMs = 1099;
    EXPECT_EQ(device.FetchContavIfReady(&average, &peak, &count, &aperture), 5);
    g_manualMs = 1100;
    // Held in a variable so that the normal counter is back before the value is asserted; a
    // failing ASSERT leaves the test body at once, and later tests would then run on the manual
    // clock.
    const int ready = device.FetchContavIfReady(&average, &peak, &count, &aperture);
    CPrecisionTimer::setCounterSource(nullptr);
    ASSERT_EQ(ready, 0);
    EXPECT_NEAR(average, 5.1e-4, 2e-5);
    EXPECT_GE(peak, average);
    EXPECT_EQ(count, 16) << "auto averaging works with 16";
    EXPECT_DOUBLE_EQ(aperture, 0.001);
}

TEST_F(ModesSimTest, OtaSingleGivesNaNForAntennasThatAreOff)
{
    CContAvSettings s;
    // Bits 0 and 2 are set (binary 101), which switches on antennas 1 and 3; antenna 2 is off and
    // must read NaN rather than 0.
    s.otaFlags = 0x0005;
    s.autoAveraging = false;
    s.averageCount = 4096;
    ASSERT_TRUE(device.SetupOTASingle(s));
    EXPECT_EQ(device.getModeCode(), 7);
    COTASingleResult r;
    ASSERT_EQ(device.MeasureOTASingle(&r, &stop, &changed, &timer), 0);
    EXPECT_NEAR(r.power1, 2e-5, 2e-6);
    EXPECT_TRUE(std::isnan(r.power2));
    EXPECT_NEAR(r.power3, 5e-5, 2e-6);

    double p1 = 0, p2 = 0, p3 = 0, aperture = 0;
    int count = 0;
    // The start-and-fetch way simulates levels of its own: 1e-5 and 1e-6 here, against 2e-5 and
    // 5e-5 from the measurement in one call.
    ASSERT_TRUE(device.InitOTASingle());
    ASSERT_EQ(device.FetchOTASingleIfReady(&p1, &p2, &p3, &count, &aperture), 0);
    EXPECT_NEAR(p1, 1e-5, 2e-6);
    EXPECT_TRUE(std::isnan(p2));
    EXPECT_NEAR(p3, 1e-6, 2e-6);
    // A missing output pointer gives 1 and, as the next check shows, logs nothing.
    EXPECT_EQ(device.FetchOTASingleIfReady(&p1, nullptr, &p3, &count, &aperture), 1);
    EXPECT_TRUE(traces().isEmpty());
}

TEST_F(ModesSimTest, LegacySensorRefusesOtaSingle)
{
    ASSERT_TRUE(device.SetSensorType(QStringLiteral("WMX-Z81")));
    COTASingleResult r;
    double p = 0, aperture = 0;
    int count = 0;
    EXPECT_FALSE(device.SetupOTASingle(CContAvSettings()));
    EXPECT_FALSE(device.InitOTASingle());
    EXPECT_EQ(device.MeasureOTASingle(&r, &stop, &changed, &timer), 1);
    // One line for each of the three refused calls, in call order; start and measurement share
    // their wording.
    EXPECT_EQ(traces(), QStringList({QStringLiteral("OTA-single mode not supported in legacy mode."),
                                     QStringLiteral("OTA-single measurement not supported in legacy mode."),
                                     QStringLiteral("OTA-single measurement not supported in legacy mode.")}));
    EXPECT_EQ(device.FetchOTASingleIfReady(&p, &p, &p, &count, &aperture), 1) << "not connected";
    // Not connected: the legacy setup fails without a message.
    EXPECT_FALSE(device.SetupContav(CContAvSettings()));
    // Covers both calls above, the fetch and the set-up: neither logs a line for a sensor that is
    // not connected.
    EXPECT_TRUE(traces().isEmpty());
    // Its checks come first and are not translated.
    CContAvSettings s;
    s.offset = -250;
    EXPECT_FALSE(device.SetupContav(s));
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Offset out of range (-250 dB).")});
    // The step that refused stays readable after the call has failed.
    EXPECT_EQ(device.currentFunction(), QStringLiteral("(Parameter Check)"));
}

TEST_F(ModesSimTest, StatisticsDistributions)
{
    CStatisticsResult r;
    EXPECT_FALSE(device.MeasureStatistics(&r, &timer)) << "no setup yet";
    EXPECT_TRUE(traces().isEmpty());

    CStatisticsSettings s;
    s.sampleCount = 30000000;
    // The grid runs from the reference level to reference level plus range, -30 to -30 + 40 = 10,
    // in 500 points, so neighbouring levels lie 40 / 499, about 0.08 dB, apart.
    s.referenceLevel = -30;
    s.range = 40;
    for (int function : {0, 1, 2, 3}) {
        SCOPED_TRACE(function);
        s.function = function;
        ASSERT_TRUE(device.SetupStatistics(s));
        // Functions 0 and 1 are both a CCDF and share mode code 3; the CDF (2) has code 4 and the
        // PDF (3) has code 5.
        EXPECT_EQ(device.getModeCode(), function == 3 ? 5 : function == 2 ? 4 : 3);
        ASSERT_TRUE(device.MeasureStatistics(&r, &timer));
        ASSERT_EQ(r.yValues.size(), 500);
        ASSERT_EQ(r.powerLevels.size(), 500);
        EXPECT_DOUBLE_EQ(r.powerLevels.first(), -30);
        EXPECT_DOUBLE_EQ(r.powerLevels.last(), 10);
        EXPECT_GT(r.meanPower, 0);
        EXPECT_FALSE(r.overload);
        if (function < 2) {
            EXPECT_GT(r.yValues.first(), 90.0);
            EXPECT_NEAR(r.yValues.last(), 0.0, 1.0);
            EXPECT_GE(r.yValues[100], r.yValues[300]) << "a CCDF falls";
        } else if (function == 2) {
            EXPECT_LT(r.yValues.first(), 10.0);
            EXPECT_NEAR(r.yValues.last(), 100.0, 1.0);
        } else {
            // A density has no fixed end values to test, so this asks just for no negative ones;
            // the next test checks its integral.
            for (double y : r.yValues)
                EXPECT_GE(y, 0.0);
        }
    }
}

// The CCDF at a level is the share of the result's own samples at or above
// it, the CDF the share below it; the PDF integrates to the share inside
// the grid. Checked against a count over the samples the simulation drew.
TEST_F(ModesSimTest, StatisticsCurvesAreThoseOfTheirOwnSamples)
{
    std::vector<double> drawn;
    // The observer writes into a local by reference and each measurement replaces the contents, so
    // drawn belongs to the latest result.
    statisticssim::setSampleObserverForTesting([&](const std::vector<double>& samples) { drawn = samples; });
    // Removes the observer even when an ASSERT leaves the test early. Being declared after drawn,
    // it is destroyed first, so the observer never outlives the vector it refers to.
    struct Unobserve {
        ~Unobserve() { statisticssim::setSampleObserverForTesting({}); }
    } unobserve;
    CStatisticsSettings s;
    s.sampleCount = 20000;
    s.referenceLevel = -30;
    s.range = 50;
    for (int function : {0, 2, 3}) {
        SCOPED_TRACE(function);
        s.function = function;
        ASSERT_TRUE(device.SetupStatistics(s));
        CStatisticsResult r;
        ASSERT_TRUE(device.MeasureStatistics(&r, &timer));
        ASSERT_EQ(drawn.size(), 20000u);
        std::vector<double> levels;
        double sum = 0;
        for (double p : drawn) {
            // Watt to dBm: 1e-3 W gives 10 * (-3) + 30 = 0 dBm. The mean is summed in watt
            // instead, since averaging dBm values would give a different figure.
            levels.push_back(10 * std::log10(p) + 30);
            sum += p;
        }
        EXPECT_DOUBLE_EQ(r.meanPower, sum / drawn.size());
        const double n = double(drawn.size());
        double inside = 0;
        for (int i = 0; i < r.powerLevels.size(); ++i) {
            const double x = r.powerLevels[i];
            const double atOrAbove = double(std::count_if(levels.begin(), levels.end(), [x](double h) { return h >= x; }));
            // One sample in 20000 is 0.005 %, so the tolerance of 1.5 samples is 0.0075 %:
            // rounding may move a single sample across a level, but not two.
            if (function == 0)
                EXPECT_NEAR(r.yValues[i], 100 * atOrAbove / n, 100 * 1.5 / n) << i;
            else if (function == 2)
                EXPECT_NEAR(r.yValues[i], 100 * (1 - atOrAbove / n), 100 * 1.5 / n) << i;
            else if (i + 1 < r.powerLevels.size())
                inside += r.yValues[i] * (std::pow(10.0, r.powerLevels[i + 1] / 10) - std::pow(10.0, x / 10));
        }
        // The sum above multiplied each density by its bin's width in mW, and the last level opens
        // no bin. The comparison therefore counts from the first level up to, but not including,
        // the last, and as a fraction of 1, not in percent.
        if (function == 3) {
            const double top = r.powerLevels.last();
            const double x0 = r.powerLevels.first();
            const double share = double(std::count_if(levels.begin(), levels.end(),
                                                       [&](double h) { return h >= x0 && h < top; }))
                / n;
            EXPECT_NEAR(inside, share, 1e-9) << "a density per mW";
        }
    }
}

TEST(StatisticsCurve, GridEdgesAndSamplesOutsideTheGrid)
{
    // Levels -10, 0, 10 dBm; samples at -20 (below), -10, -5, 0, 10 and 20 dBm (above).
    const std::vector<double> samples = {1e-5, 1e-4, std::pow(10.0, -0.5) * 1e-3, 1e-3, 1e-2, 1e-1};
    const statisticssim::Curve ccdf = statisticssim::curveOfSamples(samples, -10, 20, 3, statisticssim::Ccdf);
    ASSERT_EQ(ccdf.levels, (std::vector<double>{-10, 0, 10}));
    // Each of the six samples weighs 100 / 6, about 16.7 %. At level -10 five samples are at or
    // above, at 0 three, and at 10 two, so a sample equal to a level counts for the CCDF, as does
    // the one above the grid.
    const double sixth = 100.0 / 6;
    ASSERT_EQ(ccdf.values.size(), 3u);
    EXPECT_NEAR(ccdf.values[0], 5 * sixth, 1e-9);
    EXPECT_NEAR(ccdf.values[1], 3 * sixth, 1e-9);
    EXPECT_NEAR(ccdf.values[2], 2 * sixth, 1e-9);
    const statisticssim::Curve cdf = statisticssim::curveOfSamples(samples, -10, 20, 3, statisticssim::Cdf);
    // The CDF counts strictly below: just the -20 sample at level -10, and -20, -10, -5 and 0 at
    // level 10. With the CCDF it adds up to 100 % at each level.
    EXPECT_NEAR(cdf.values[0], sixth, 1e-9);
    EXPECT_NEAR(cdf.values[2], 4 * sixth, 1e-9);
    // The mean takes in all six samples, also the two outside the grid.
    EXPECT_NEAR(ccdf.meanPowerW, (1e-5 + 1e-4 + std::pow(10.0, -0.5) * 1e-3 + 1e-3 + 1e-2 + 1e-1) / 6, 1e-15);
    // A single point leaves no step between levels, and an empty set has no shares; both give an
    // empty curve.
    EXPECT_TRUE(statisticssim::curveOfSamples(samples, -10, 20, 1, statisticssim::Ccdf).values.empty());
    EXPECT_TRUE(statisticssim::curveOfSamples({}, -10, 20, 3, statisticssim::Ccdf).values.empty());
}

TEST_F(ModesSimTest, TimeslotSlotsShowTheirLevels)
{
    CTimeslotResult r;
    // Unlike statistics, which fails without a set-up, this succeeds and fills 16 slots.
    ASSERT_EQ(device.MeasureTimeslot(&r, &timer), 0) << "no setup: zeros";
    ASSERT_EQ(r.slotCount, 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(r.averages[i], 0.0);
        EXPECT_EQ(r.peaks[i], 0.0);
    }

    CTimeslotSettings s;
    s.averageCount = 4;
    s.offset = 3;
    ASSERT_TRUE(device.SetupTimeslot(s));
    EXPECT_EQ(device.getModeCode(), 2);
    ASSERT_EQ(device.MeasureTimeslot(&r, &timer), 0);
    ASSERT_EQ(r.averages.size(), 16);
    // The 3 dB offset as a factor: 10^0.3 is about 1.995, so slot 2 is expected near 0.01995. For
    // noise whose deviation equals its mean, 256 samples leave 1/16 = 6.25 %, and 40 % is 6.4
    // times that.
    const double f = std::pow(10.0, 0.3);
    // The mean of 256 samples of unit noise: within 40 %, over six standard
    // deviations; the slots' levels are ten times apart.
    EXPECT_NEAR(r.averages[2], 0.01 * f, 0.004 * f);
    EXPECT_NEAR(r.averages[3], 0.001 * f, 0.0004 * f);
    EXPECT_NEAR(r.averages[4], 1e-5 * f, 4e-6 * f);
    EXPECT_LT(std::fabs(r.averages[0]), 1e-8);
    EXPECT_GE(r.peaks[2], r.averages[2]);
    EXPECT_GE(r.timestamp, 0.0);
}

TEST_F(ModesSimTest, LegacyTimeslotChecksDoNotTranslateAndAcceptSignedCounts)
{
    ASSERT_TRUE(device.SetSensorType(QStringLiteral("WMX-Z81")));
    CTimeslotSettings s;
    s.averageCount = -5;
    EXPECT_FALSE(device.SetupTimeslot(s)) << "passes the checks, but is not connected";
    EXPECT_TRUE(traces().isEmpty());
    // The count is still -5, so the single line below also shows that a negative count draws no
    // complaint.
    s.slotCount = 17;
    EXPECT_FALSE(device.SetupTimeslot(s));
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Number of slots out of range.")});
    EXPECT_EQ(device.currentMethod(), QStringLiteral("CDeviceWmxZ::SetupTimeslot()"));
    EXPECT_EQ(device.currentFunction(), QStringLiteral("(Parameter Check)"));
}

TEST(ModesParsers, OtaPowers)
{
    struct Case {
        const char* reply;
        bool ok;
        double p1;
    };
    // Exactly three fields are needed; blanks and a line end around them are ignored. A field that
    // is empty, not a number or out of bounds becomes NaN without failing the reply: 1e15 is kept,
    // while -1e16 and 9.91e37, SCPI's number for "not a number", are not.
    const Case cases[] = {{"1e-5,2e-5,3e-5", true, 1e-5}, {" 1e-5 , 2e-5 ,3e-5\n", true, 1e-5},
                          {"1e-5,2e-5", false, 0},         {"1e-5,2e-5,3e-5,4e-5", false, 0},
                          {"9.91e37,1,1", true, NAN},     {"abc,1,1", true, NAN},
                          {",1,1", true, NAN},             {"-1e16,1,1", true, NAN},
                          {"1e15,1,1", true, 1e15}};
    for (const Case& c : cases) {
        double p1 = 0, p2 = 0, p3 = 0;
        EXPECT_EQ(CDeviceVisa::parseOtaPowers(QString::fromLatin1(c.reply), &p1, &p2, &p3), c.ok) << c.reply;
        if (!c.ok)
            continue;
        // NaN is unequal even to itself, so it needs a test of its own.
        if (std::isnan(c.p1))
            EXPECT_TRUE(std::isnan(p1)) << c.reply;
        else
            EXPECT_DOUBLE_EQ(p1, c.p1) << c.reply;
    }
}

TEST(ModesParsers, TimeslotAndStatisticsValues)
{
    QList<double> averages, peaks;
    int received = 0;
    // With the flag set a slot takes three values: average, peak and a third that is not handed
    // out. Six values make two slots, (1,2,3) and (4,5,6).
    EXPECT_TRUE(CDeviceVisa::parseTimeslotValues(QStringLiteral("1,2,3,4,5,6"), 2, true, &averages, &peaks, &received));
    EXPECT_EQ(averages, (QList<double>{1, 4}));
    EXPECT_EQ(peaks, (QList<double>{2, 5}));
    // Five values hold one whole slot and a rest, so received is 1, short of the 2 asked for.
    EXPECT_FALSE(CDeviceVisa::parseTimeslotValues(QStringLiteral("1,2,3,4,5"), 2, true, &averages, &peaks, &received));
    EXPECT_EQ(received, 1);
    // With the flag off a slot is one value, and the peaks repeat the averages. An unreadable
    // value becomes 0 and keeps its place, so later slots do not shift.
    EXPECT_TRUE(CDeviceVisa::parseTimeslotValues(QStringLiteral("1,x,3"), 3, false, &averages, &peaks, &received));
    EXPECT_EQ(averages, (QList<double>{1, 0, 3}));
    EXPECT_EQ(peaks, averages);
    EXPECT_FALSE(CDeviceVisa::parseTimeslotValues(QString(), 1, true, &averages, &peaks, &received));
    EXPECT_EQ(received, 0);

    int count = 0;
    // Values are separated by semicolons here; the empty one counts and reads as 0.
    EXPECT_EQ(CDeviceVisa::parseStatisticsValues(QStringLiteral("0.5;;0.25"), 10, &count),
              (QList<double>{0.5, 0, 0.25}));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(CDeviceVisa::parseStatisticsValues(QStringLiteral("1;2;3;4"), 2, &count), (QList<double>{1, 2}));
    EXPECT_EQ(count, 4) << "counted beyond what is kept";
}

namespace {

// The shipped property table with columns of the simulated sensor's row
// (row 0) replaced, loaded as a user does with "--update-db --db-file=".
void useRowZero(const QTemporaryDir& dir, const QMap<QString, QString>& columns)
{
    QFile shipped(QDir::cleanPath(QString::fromUtf8(kvntest::testDataDir())
                                  + QStringLiteral("/../../../records/data/_sensordb.txt")));
    // A failing ASSERT returns from this helper alone, so the caller has to check for it.
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(shipped.readAll()).split(QLatin1Char('\n'));
    QStringList names;
    for (QString& line : lines) {
        // The heading gives each column's position and must come before the row that is changed; a
        // cell has the same index as its name.
        if (line.startsWith(QLatin1String("NAME ")))
            names = line.simplified().split(QLatin1Char(' '));
        if (!line.startsWith(QLatin1String("WMX-Z00,")))
            continue;
        // Cuts off a trailing remark, whose text could hold commas; without one the index is -1
        // and left() returns the whole line.
        const int comment = line.indexOf(QLatin1String("//"));
        QStringList cells = line.left(comment).split(QLatin1Char(','));
        for (auto c = columns.begin(); c != columns.end(); ++c) {
            const int at = names.indexOf(c.key());
            // A column name missing from the heading stops here, before it could be used as a
            // negative index.
            ASSERT_GE(at, 0) << c.key().toStdString();
            cells[at] = QLatin1Char(' ') + c.value() + QLatin1Char(' ');
        }
        line = cells.join(QLatin1Char(','));
    }
    const QString path = dir.filePath(QStringLiteral("rowzero_sensordb.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lines.join(QLatin1Char('\n')).toUtf8());
    f.close();
    // The arguments are set before the reset, so that a table loaded after it comes from the file
    // just written.
    sensortest::setArguments({QStringLiteral("--update-db"), QStringLiteral("--db-file=") + path});
    CSensorPropDb::resetForTesting();
    CSensorPropDb::setProgramDir(dir.path());
    CSensorPropDb::setCurrentDir(dir.path());
}

} // namespace

// The simulated sensor measures what its row says. A mode its row leaves out
// is refused at the set-up with the line every window gives for it, never a
// start that ends without a reason; a Stop of the simulation writes no line.
TEST(SimulatedRowModes, AModeTheRowLeavesOutIsRefusedAtTheSetUp)
{
    const QString refusal = QStringLiteral("Measurement not supported for selected sensor.");
    const struct {
        const char* row;
        QMap<QString, QString> columns;
        std::function<bool(CDeviceVisa&)> setup;
        // Stands for both the expected result of the set-up and whether a measurement follows.
        bool measures;
    } cases[] = {
        {"shipped, SQM ACLR", {}, [](CDeviceVisa& d) {
             CSQMAclrSettings aclr;
             CSQMSettings sqm;
             return d.SetupSQMAclr(&aclr, &sqm);
         }, false},
        {"shipped, SQM signal check", {}, [](CDeviceVisa& d) {
             CSQMSignalCheckSettings check;
             CSQMSettings sqm;
             return d.SetupSQMSignalCheck(&check, &sqm);
         }, false},
        {"without trace, Trace", {{QStringLiteral("TRC"), QStringLiteral("0")}},
         [](CDeviceVisa& d) { return d.SetupSqmTrace(CTraceSettings(), nullptr); }, false},
        {"shipped, Trace", {}, [](CDeviceVisa& d) { return d.SetupSqmTrace(CTraceSettings(), nullptr); }, true},
        {"new generation, Trace", {{QStringLiteral("NEWGEN"), QStringLiteral("1")}},
         [](CDeviceVisa& d) { return d.SetupSqmTrace(CTraceSettings(), nullptr); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // No changed columns means the shipped table: arguments left from an earlier case are
        // cleared before the reset.
        if (c.columns.isEmpty()) {
            sensortest::setArguments({});
            CSensorPropDb::resetForTesting();
        } else {
            ASSERT_NO_FATAL_FAILURE(useRowZero(dir, c.columns));
        }
        Tracer tracer;
        // Warnings and information are traced as well, so an extra line of those kinds also fails
        // the comparison.
        tracer.setTraceMask(Tracer::Error | Tracer::Warning | Tracer::Info);
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        {
            // Constructed after the table is in place, and in a scope of its own so that it is
            // gone before the tracer and before the resets below.
            CDeviceVisa device;
            ASSERT_TRUE(device.isUnknownSensorType()) << "the simulated sensor";
            tracer.takeTraceEntries();
            EXPECT_EQ(c.setup(device), c.measures);
            QStringList lines;
            for (const TraceEntry& e : tracer.takeTraceEntries())
                lines << e.text.mid(14);
            EXPECT_EQ(lines, c.measures ? QStringList() : QStringList{refusal});
            if (c.measures) {
                CTraceResult result;
                CPrecisionTimer timer;
                std::atomic<bool> stop{false}, changed{false};
                EXPECT_EQ(device.MeasureSqmTrace(result, &stop, &changed, timer, nullptr), 0);
                EXPECT_EQ(device.AbortTrace(), 0);
                // Each leftover line is reported by its text, which tells more than a failed check
                // for emptiness.
                for (const TraceEntry& e : tracer.takeTraceEntries())
                    ADD_FAILURE() << "a line at the Stop: " << e.text.toStdString();
            }
        }
        // Both resets undo static state before the next case; the temporary folder with this
        // case's table is deleted when the loop body ends.
        CDeviceWmxZ::resetForTesting();
        CSensorPropDb::resetForTesting();
    }
    sensortest::setArguments({});
}
