// The trace mode without a sensor (range checks, simulated pulse trace) and
// on the driver path (adapter over the stand-in driver and its simulated
// legacy sensor).
#include "sensor/device/cdevicevisa.h"
#include "sensortestsupport.h"
#include "sensor/legacy/vkwmxzcore.h"

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

class TraceSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_tracer.setTraceMask(0x1F);
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        // The noise is shared by the process; the expected values hold for
        // its first samples, not for where an earlier test left it.
        CDeviceWmxZ::restartSimulatedNoise();
        traces();
    }
    void TearDown() override { CDeviceWmxZ::resetForTesting(); }
    QStringList traces()
    {
        QStringList lines;
        for (const TraceEntry& e : m_tracer.takeTraceEntries())
            lines << e.text.mid(14);
        return lines;
    }
    static QStringList errors(const QList<TraceEntry>& entries)
    {
        QStringList lines;
        for (const TraceEntry& e : entries)
            if (e.level == Tracer::Error)
                lines << e.text.mid(14);
        return lines;
    }
    Tracer m_tracer;
};

CTraceSettings validSettings()
{
    CTraceSettings s;
    s.frequency = 1e9;
    s.traceTime = 1e-4;
    s.points = 1000;
    s.traceOffset = -1e-5;
    return s;
}

} // namespace

// The simulated sensor (first table row): frequency 50 MHz..6 GHz, shortest
// trace time 10 us, earliest offset -4096 / points x trace time, dropout time
// settable.
TEST_F(TraceSimTest, RangeChecksGiveTheirMessageAndChangeNothing)
{
    struct Case {
        const char* name;
        void (*change)(CTraceSettings&);
        const char* message;
    };
    const Case cases[] = {
        {"frequency", [](CTraceSettings& s) { s.frequency = 1e10; },
         "Frequency out of range (MIN=5e+07 Hz, MAX=6e+09 Hz)."},
        {"offset", [](CTraceSettings& s) { s.offset = 200.5; }, "Offset out of range (RANGE=-200...+200, SET=200.5)."},
        {"trace time short", [](CTraceSettings& s) { s.traceTime = 1e-6; },
         "Trace time out of range (MIN=1e-05, MAX=1, SET=1e-06)."},
        {"trace time long", [](CTraceSettings& s) { s.traceTime = 1.0000001; },
         "Trace time out of range (MIN=1e-05, MAX=1, SET=1)."},
        {"trace offset", [](CTraceSettings& s) { s.traceOffset = -1e-3; },
         "Trace delay out of range (MIN=-0.0004096,SET=-0.001)."},
        {"trigger delay", [](CTraceSettings& s) { s.triggerDelay = -0.006; }, "Trigger Offset (MIN=-0.005,SET=-0.006)."},
        {"holdoff", [](CTraceSettings& s) { s.triggerHoldoff = 1.5; }, "Holdoff time out of range (MAX=1, SET=1.5)."},
        {"dropout", [](CTraceSettings& s) { s.triggerDropout = -0.1; }, "Dropout time out of range (MAX=1, SET=-0.1)."},
        {"average", [](CTraceSettings& s) { s.averageCount = 65537; },
         "Average filter count out of range (MAX=65536, SET=65537)."},
        {"points 0", [](CTraceSettings& s) { s.points = 0, s.traceOffset = 0; }, "Video trace length out of range (MAX=8192, SET=0)."},
        {"points 8193", [](CTraceSettings& s) { s.points = 8193; },
         "Video trace length out of range (MAX=8192, SET=8193)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDeviceVisa d;
        traces();
        CTraceSettings s = validSettings();
        c.change(s);
        EXPECT_FALSE(d.SetupSqmTrace(s, nullptr));
        EXPECT_EQ(traces().join('|').toStdString(), c.message);
        EXPECT_EQ(d.getModeCode(), 0);
        EXPECT_EQ(d.getTracePointCount(), 0);
    }
}

TEST_F(TraceSimTest, TraceTimeOfOneSecondPasses)
{
    CDeviceVisa d;
    CTraceSettings s = validSettings();
    s.traceTime = 1.0;
    EXPECT_TRUE(d.SetupSqmTrace(s, nullptr));
    EXPECT_EQ(d.getModeCode(), CDeviceWmxZ::ModeTrace);
}

TEST_F(TraceSimTest, OffsetJustBelowTheEarliestIsCorrected)
{
    CDeviceVisa d;
    traces();
    CTraceSettings s = validSettings();
    const double earliest = -4096.0 / s.points * s.traceTime;
    s.traceOffset = earliest * (1 + 5e-5);
    ASSERT_TRUE(d.SetupSqmTrace(s, nullptr));
    EXPECT_EQ(errors(m_tracer.takeTraceEntries()).join('|').toStdString(),
              "Trace delay out of range (MIN=-0.0004096,SET=-0.00040962).|"
              "...Correcting to minimum value because this seems to be a rounding problem.");
    EXPECT_DOUBLE_EQ(d.getAcceptedTraceOffset(), earliest);

    // OTA settings take the SCPI path even here, with its wording.
    s.ota = true;
    ASSERT_TRUE(d.SetupSqmTrace(s, nullptr));
    EXPECT_EQ(errors(m_tracer.takeTraceEntries()).value(0).toStdString(),
              "Trace delay is out of range (MIN=-0.0004096,SET=-0.00040962).");

    // Further below the earliest offset the setup fails.
    s.traceOffset = earliest * 1.001;
    EXPECT_FALSE(d.SetupSqmTrace(s, nullptr));
    EXPECT_EQ(errors(m_tracer.takeTraceEntries()).size(), 1);
}

TEST_F(TraceSimTest, AveragingIsSplitBetweenFilterAndHistoryOnTheDriverPath)
{
    struct Case {
        int average, filter, capacity;
    };
    for (const Case c : {Case{100, 32, 3}, Case{20, 20, 1}, Case{0, 1, 1}, Case{65536, 32, 2048}}) {
        CDeviceVisa d;
        CTraceSettings s = validSettings();
        s.averageCount = c.average;
        ASSERT_TRUE(d.SetupSqmTrace(s, nullptr));
        EXPECT_EQ(d.getTraceSensorAverage(), c.filter) << c.average;
        EXPECT_EQ(d.traceHistory().getCapacity(), c.capacity) << c.average;
        const QStringList lines = traces();
        EXPECT_TRUE(lines.contains(QStringLiteral("Configuring sensor filter length to %1.").arg(c.filter)));
        EXPECT_TRUE(lines.contains(QStringLiteral("Configuring software trace buffer length to %1.").arg(c.capacity)));
    }
    // The SCPI path keeps one trace: the sensor averages.
    CDeviceVisa d;
    CTraceSettings s = validSettings();
    s.ota = true;
    s.averageCount = 100;
    ASSERT_TRUE(d.SetupSqmTrace(s, nullptr));
    EXPECT_EQ(d.getTraceSensorAverage(), 100);
    EXPECT_EQ(d.traceHistory().getCapacity(), 1);
}

// Trace time 100 us, 1000 points, trace offset -10 us: trigger index 100,
// rise 9 points, top 200, fall 30, ringing 39.
TEST_F(TraceSimTest, SimulatedPulseHasItsGeometry)
{
    CDeviceVisa d;
    CTraceSettings s = validSettings();
    s.pulseAnalysis = true;
    s.lowReference = 10;
    s.highReference = 90;
    s.durationReference = 50;
    ASSERT_TRUE(d.SetupSqmTrace(s, nullptr));
    auto result = std::make_unique<CTraceResult>();
    CPrecisionTimer timer;
    std::atomic<bool> stop{false}, changed{false};
    ASSERT_EQ(d.MeasureSqmTrace(*result, &stop, &changed, timer, nullptr), 0);
    EXPECT_EQ(result->points, 1000);
    EXPECT_EQ(result->displayFloor, -60);
    EXPECT_FALSE(result->overload);
    EXPECT_TRUE(result->startTime.isValid());
    const double* v = result->values0;
    EXPECT_NEAR(v[100], 5e-9, 1e-7) << "floor before the trigger";
    EXPECT_NEAR(v[105], 0.0055594, 1e-6);
    EXPECT_NEAR(v[109], 0.0099245, 1e-6) << "the rise ends after 9 points";
    EXPECT_NEAR(v[200], 0.0099351, 1e-6);
    EXPECT_NEAR(v[325], 0.0044326, 1e-6);
    EXPECT_NEAR(v[345], 5e-9, 1e-7) << "after the fall";

    ASSERT_TRUE(result->pulseValid);
    EXPECT_NEAR(result->riseOccurrence, 4e-7, 1e-12);
    EXPECT_NEAR(result->fallOccurrence, 2.23e-5, 1e-12);
    EXPECT_NEAR(result->pulseDuration, 2.19e-5, 1e-12);
    EXPECT_NEAR(result->riseDuration, 6e-7, 1e-12);
    EXPECT_NEAR(result->fallDuration, 1.8e-6, 1e-12);
    EXPECT_EQ(result->pulseTop, 0.01);
    EXPECT_NEAR(result->powerMax, 0.010159, 2e-6);
    EXPECT_NEAR(result->pulseBase, 5e-9, 2e-8) << "the mean of 761 noisy floor points";
    EXPECT_DOUBLE_EQ(result->refPower, 0.005);
    EXPECT_DOUBLE_EQ(result->lowRefPower, 0.001);
    EXPECT_DOUBLE_EQ(result->highRefPower, 0.009);
    EXPECT_TRUE(std::isnan(result->dutyCycle));
    EXPECT_TRUE(std::isnan(result->powerAverage));

    // Voltage references become power percent: 50 % voltage is 25 % power.
    s.referencesInVoltage = true;
    ASSERT_TRUE(d.SetupSqmTrace(s, nullptr));
    ASSERT_EQ(d.MeasureSqmTrace(*result, &stop, &changed, timer, nullptr), 0);
    EXPECT_DOUBLE_EQ(result->refPower, 0.0025);
}

TEST_F(TraceSimTest, SimulationWithoutSetupIsAnErrorNotACrash)
{
    CDeviceVisa d;
    traces();
    auto result = std::make_unique<CTraceResult>();
    CPrecisionTimer timer;
    EXPECT_EQ(d.MeasureSqmTrace(*result, nullptr, nullptr, timer, nullptr), 1);
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Trace is not set up.")});
}

// ---- driver path ----

namespace {

class TraceDriverTest : public TraceSimTest
{
protected:
    void SetUp() override
    {
        TraceSimTest::SetUp();
        // Polls every 5 ms; the measurement time-out passes at the same
        // pace (see connect()).
        CDeviceWmxZ::setTimeScaleForTesting(20);
        ASSERT_TRUE(m_dir.isValid());
        sensortest::startLegacyDriver(m_dir);
        WmxSimAddSensor("WMX-Z81", "101234", 0x81, 1);
    }
    void TearDown() override
    {
        sensortest::stopLegacyDriver();
        TraceSimTest::TearDown();
    }
    void connect(CDeviceVisa& d)
    {
        ASSERT_TRUE(d.SetSensorType(QStringLiteral("WMX-Z81")));
        d.SetSerialNumber(QStringLiteral("101234"));
        bool inUse = false;
        ASSERT_TRUE(d.device_connect(&inUse));
        // At the time scale the default 2 s are 100 ms, which the simulated
        // sensor's few milliseconds outlast on a loaded machine; the longest
        // time-out is 6 s here.
        d.SetDefaultMeasTimeout(120);
        traces();
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(TraceDriverTest, SetupAndMeasureThroughTheAdapter)
{
    CDeviceVisa d;
    connect(d);
    CTraceSettings s = validSettings();
    s.traceTime = 1e-3;
    s.points = 500;
    s.traceOffset = 0;
    s.averageCount = 64;
    s.triggerMode = 4;
    ASSERT_TRUE(d.SetupSqmTrace(s, nullptr)) << traces().join('\n').toStdString();
    EXPECT_EQ(d.getModeCode(), CDeviceWmxZ::ModeTrace);
    EXPECT_EQ(d.traceHistory().getCapacity(), 2);
    EXPECT_FALSE(d.isTracePulseAnalysisActive());
    traces();

    auto result = std::make_unique<CTraceResult>();
    CPrecisionTimer timer;
    std::atomic<bool> stop{false}, changed{false};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(d.MeasureSqmTrace(*result, &stop, &changed, timer, nullptr), 0) << traces().join('\n').toStdString();
    EXPECT_EQ(result->points, 500);
    EXPECT_FALSE(d.isMeasurementArmed());
    EXPECT_EQ(d.traceHistory().count(), 2);
    // The simulated sensor measures -20 dBm, 10 uW, with noise; the maximum
    // trace is the max hold of the sensor's auxiliary maximum values.
    // Every fourth point carries the full power.
    for (int i = 0; i < 500; i += 52) {
        EXPECT_NEAR(result->values0[i], 1e-5, 2e-6) << i;
        EXPECT_GE(result->values1[i], result->values0[i]) << i;
    }
    EXPECT_DOUBLE_EQ(result->displayFloor, d.getMinPower());
    EXPECT_EQ(traces().join('|').toStdString(), "");

    // A stop before the first wait aborts at once.
    stop = true;
    EXPECT_EQ(d.MeasureSqmTrace(*result, &stop, &changed, timer, nullptr), 4);
    EXPECT_FALSE(d.isMeasurementArmed());
    EXPECT_EQ(d.AbortTrace(), 0);
}

TEST_F(TraceDriverTest, RangeCheckFailsWithoutDriverTraffic)
{
    CDeviceVisa d;
    connect(d);
    CTraceSettings s = validSettings();
    s.points = 9000;
    EXPECT_FALSE(d.SetupSqmTrace(s, nullptr));
    EXPECT_EQ(traces().join('|').toStdString(), "Video trace length out of range (MAX=8192, SET=9000).");
    EXPECT_EQ(d.currentFunction(), QStringLiteral("(Parameter Check)"));
}

TEST_F(TraceDriverTest, AbortWithoutSessionFails)
{
    CDeviceVisa d;
    ASSERT_TRUE(d.SetSensorType(QStringLiteral("WMX-Z81")));
    EXPECT_EQ(d.AbortTrace(), 1);
}

TEST_F(TraceDriverTest, WrongDataLengthIsReportedOncePerSetup)
{
    CDeviceVisa d;
    connect(d);
    CTraceSettings s = validSettings();
    s.traceTime = 1e-3;
    s.points = 100;
    s.traceOffset = 0;
    ASSERT_TRUE(d.SetupSqmTrace(s, nullptr));
    // The sensor is told behind the device's back to deliver fewer points.
    ASSERT_TRUE(d.device_send_command(QStringLiteral("SENS:TRAC:POIN"), QStringLiteral("50")));
    traces();
    auto result = std::make_unique<CTraceResult>();
    CPrecisionTimer timer;
    std::atomic<bool> stop{false}, changed{false};
    EXPECT_EQ(d.MeasureSqmTrace(*result, &stop, &changed, timer, nullptr), 5);
    EXPECT_EQ(traces().join('|').toStdString(),
              " Questionable USB data transfer.| This problem is caused by incorrectly working hardware. Use "
              "different USB port.| Further output of this error is suppressed.");
    EXPECT_EQ(d.MeasureSqmTrace(*result, &stop, &changed, timer, nullptr), 6);
    EXPECT_TRUE(traces().isEmpty());
    EXPECT_FALSE(d.isMeasurementArmed());

    ASSERT_TRUE(d.SetupSqmTrace(s, nullptr));
    ASSERT_TRUE(d.device_send_command(QStringLiteral("SENS:TRAC:POIN"), QStringLiteral("50")));
    EXPECT_EQ(d.MeasureSqmTrace(*result, &stop, &changed, timer, nullptr), 5) << "the setup reports again";
}

namespace {

// The driver handle behind the device's adapter session, for the stand-in's
// record of commands.
class SessionDevice : public CDeviceVisa
{
public:
    std::vector<std::string> driverCommands() const
    {
        return sensortest::driverCommands(sensortest::driverHandle(m_session));
    }
};

} // namespace

TEST_F(TraceDriverTest, LegacySequenceMapsTheSettings)
{
    SessionDevice d;
    connect(d);
    CTraceSettings s = validSettings();
    s.traceTime = 1e-3;
    s.traceOffset = 0;
    s.averageCount = 100;
    s.triggerMode = 4;
    s.triggerSource = 2;
    s.extraCommands = QStringLiteral("TRIG:HOLD  0.25;;");
    ASSERT_TRUE(d.SetupSqmTrace(s, nullptr)) << traces().join('\n').toStdString();
    // In this order, among the adapter's own queries: video bandwidth of the
    // model (index 2), free run with an external source is immediate, the
    // filter takes 32 of the 100, free run is real time, then the extra command.
    const std::vector<std::string> expected = {
        "SENS:FUNC \"XTIMe:POWer\"", "SENS:FREQ 1.000000e+09", "SENS:CORR:OFFS:STAT OFF",
        "SENS:SGAM:CORR:STAT OFF", "SENS:CORR:SPD:STAT OFF", "SENS:BWID:VID \"1.5MHz\"",
        "SENS:TRAC:POIN 1000", "SENS:TRAC:OFFS:TIME 0.000000e+00", "SENS:TRAC:TIME 1.000000e-03",
        "SENS:AUX RNDMAX", "TRIG:SOUR IMM", "TRIG:SLOP POS", "TRIG:COUN 1", "TRIG:LEV 1.000000e-05",
        "TRIG:ATR:STAT OFF", "SENS:TRAC:AVER:COUN 32", "SENS:TRAC:AVER:STAT ON", "SENS:TRAC:AVER:TCON MOV",
        "SENS:AVER:RES", "SENS:TRAC:REAL ON", "SENS:TRAC:ESAM:AUTO OFF", "TRIG:HOLD 0.25"};
    const std::vector<std::string> sent = d.driverCommands();
    auto at = sent.begin();
    for (const std::string& c : expected) {
        at = std::find(at, sent.end(), c);
        ASSERT_NE(at, sent.end()) << c;
    }
    EXPECT_EQ(d.currentFunction(), QStringLiteral("vkwmxz_WriteCustomCommand( 'TRIG:HOLD <0.25>' )"));
}

// A trigger level that is no number never reaches the sensor: the set-up
// sends the top of the sensor's range (20 dBm), as it always did on the
// adapter, and no "nan".
TEST_F(TraceDriverTest, LegacyTriggerLevelThatIsNoNumberSendsTheTopLimit)
{
    SessionDevice d;
    connect(d);
    CTraceSettings s = validSettings();
    s.triggerLevel = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(d.SetupSqmTrace(s, nullptr)) << traces().join('\n').toStdString();
    const std::vector<std::string> sent = d.driverCommands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "TRIG:LEV 1.000000e-01"), sent.end());
    for (const std::string& c : sent)
        EXPECT_EQ(c.find("nan"), std::string::npos) << c;
}
