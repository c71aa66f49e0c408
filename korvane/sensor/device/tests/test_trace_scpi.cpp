// The trace mode on the SCPI path, end to end: CDeviceVisa through the
// stand-in VISA library against the simulated SCPI sensor.
#include "sensor/device/cdevicevisa.h"
#include "sensortestsupport.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

using scpisim::SimSensorIdentity;
using scpisim::SimulatedScpiSensor;

namespace {

// Runs trace set-up and measurement of CDeviceVisa against simulated sensors and checks both the
// commands that arrive and the results that come back. The fixture serves two sensors over USB
// with a shared fast clock. A test normally calls connect(), adapts settings(), runs
// SetupSqmTrace() and then measure(), and reads the sensor's command record or the collected trace
// lines in between. Record and trace lines pile up until cleared or fetched, so a test empties
// them just before the step it wants to judge. The stop and changed flags are shared with the
// running measurement and keep their value between calls.
class FastSimClock : public scpisim::SimClock
{
public:
    int64_t nowMs() const override
    {
        using namespace std::chrono;
        // Microseconds are handed out as milliseconds, so the simulated sensor's time runs 1000
        // times faster than real time. With the device's waits divided by 100, 10 ms of real time
        // are 1 s for the device and 10 s for the sensor, which therefore finishes well within the
        // device's time-outs.
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

SimSensorIdentity identity(const char* model, const char* pid, const char* serial)
{
    SimSensorIdentity id;
    id.model = model;
    id.usbProductId = pid;
    id.serialNumber = serial;
    return id;
}

// Keeps the order of the commands. A command shorter than the prefix compares unequal and is left
// out.
std::vector<std::string> withPrefix(const std::vector<std::string>& all, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& c : all)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

// Counts whole commands including their arguments, so "TRIG:ATR:STAT ON" does not count
// "TRIG:ATR:STAT OFF".
size_t countOf(const std::vector<std::string>& all, const std::string& command)
{
    return size_t(std::count(all.begin(), all.end(), command));
}

class TraceScpiTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        // Waits of seconds take milliseconds, with room for several polls
        // before the auto trigger (1 s) and the time-out (2 s).
        CDeviceWmxZ::setTimeScaleForTesting(100);
        auto clock = std::make_shared<FastSimClock>();
        // Type and serial number match the defaults of connect(). A test that uses the other
        // sensor has to pass both itself.
        sensor = std::make_shared<SimulatedScpiSensor>(identity("WMX-Z51", "0x0051", "101234"), clock);
        ota = std::make_shared<SimulatedScpiSensor>(identity("WMX-Z58", "0x0058", "580001"), clock);
        serveUsb(sensor);
        serveUsb(ota);
        startServer();
        result = std::make_unique<CTraceResult>();
        // Fetching the trace lines also removes them, so a call that ignores the result discards
        // what the start-up has logged.
        traces();
    }
    void TearDown() override
    {
        // The time scale is static and would otherwise carry over into later tests of the same
        // process.
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // A failed ASSERT leaves only this helper, not the calling test, which then goes on with an
    // unconnected device. The record and the trace lines are emptied at the end, so what a test
    // sees afterwards starts with its own first call.
    void connect(CDeviceVisa& d, SimulatedScpiSensor& s, const char* type = "WMX-Z51", const char* serial = "101234")
    {
        ASSERT_TRUE(d.SetSensorType(QLatin1String(type)));
        d.SetSerialNumber(QLatin1String(serial));
        bool inUse = true;
        ASSERT_TRUE(d.device_connect(&inUse));
        s.clearRecord();
        traces();
    }

    // The baseline that the tests vary. 100 points over 1 ms are 10 us apart, and the offset of
    // -0.1 ms puts ten of them before the trigger. The level is in dBm: -20 dBm goes out as 1e-05
    // W. Mode 2 sends no TRIG:IMM while it waits; mode 1 does.
    static CTraceSettings settings()
    {
        CTraceSettings s;
        s.frequency = 1e9;
        s.traceTime = 1e-3;
        s.points = 100;
        s.traceOffset = -1e-4;
        s.triggerLevel = -20;
        s.triggerMode = 2;
        return s;
    }

    // Writes return before the sensor has read them.
    static bool lastCommandBecomes(SimulatedScpiSensor& s, const std::string& command)
    {
        // Gives the sensor at least 2 s (400 times 5 ms) of real time, independent of the time
        // scale. The record may still be empty at first, so that is checked before back().
        for (int i = 0; i < 400; ++i) {
            const std::vector<std::string> r = s.receivedCommands();
            if (!r.empty() && r.back() == command)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // The return codes the tests rely on: 0 for a complete trace, 1 for an error in the data, 3
    // for a time-out that leaves the measurement armed, and 4 for an abort by one of the two
    // flags.
    int measure(CDeviceVisa& d)
    {
        return d.MeasureSqmTrace(*result, &stop, &changed, timer, nullptr);
    }

    std::shared_ptr<SimulatedScpiSensor> sensor;
    std::shared_ptr<SimulatedScpiSensor> ota;
    std::unique_ptr<CTraceResult> result;
    // Atomic because MeasureSqmTrace() takes them by pointer and watches them while it waits.
    // Nothing resets them between calls, so a test has to clear a flag before it can measure
    // normally again.
    std::atomic<bool> stop{false};
    std::atomic<bool> changed{false};
    CPrecisionTimer timer;
};

} // namespace

TEST_F(TraceScpiTest, SetupSendsTheSequence)
{
    CDeviceVisa d;
    connect(d, *sensor);
    CTraceSettings s = settings();
    s.pulseAnalysis = true;
    s.pulseAlgorithm = 2;
    // References given in percent of voltage are sent in percent of power, the square: 50 %
    // becomes 25, 10 % becomes 1 and 90 % becomes 81.
    s.referencesInVoltage = true;
    s.durationReference = 50;
    s.lowReference = 10;
    s.highReference = 90;
    s.equivalentSampling = true;
    s.averageCount = 4;
    s.offset = 1.5;
    s.triggerMasterPort = 2;
    ASSERT_TRUE(d.SetupSqmTrace(s, nullptr)) << traces().join('\n').toStdString();
    EXPECT_EQ(d.getModeCode(), CDeviceWmxZ::ModeTrace);
    EXPECT_TRUE(d.isTracePulseAnalysisActive());
    // Content and order are both compared, so an added, missing or moved command fails the test.
    // The trace offset is first set to 0, then the trace time is sent, and only then the wanted
    // offset of -0.0001. The pulse analysis gets a window of its own with the same offset and
    // time. An average count of 4 switches averaging on and real time off.
    const std::vector<std::string> expected = {
        "SENS:FUNC \"XTIM:POW\"", "INIT:CONT OFF", "SENS:POW:AVG:BUFF:STAT OFF", "SENS:TRAC:AVER:TCON MOV",
        "SENS:TRAC:MEAS:STAT OFF", "SENS:FREQ 1e+09", "SENS:CORR:OFFS 1.5", "SENS:CORR:OFFS:STAT ON",
        "SENS:SGAM:MAGN 0", "SENS:SGAM:PHAS 0", "SENS:SGAM:CORR:STAT OFF", "SENS:CORR:SPD:STAT OFF",
        // trigger limits for the clamp
        "TRIG:LEV? MIN", "TRIG:LEV? MAX",
        "SENS:TRAC:POIN 100", "SENS:TRAC:OFFS:TIME 0", "SENS:TRAC:TIME 0.001", "SENS:TRAC:OFFS:TIME -0.0001",
        "SENS:AUX RNDMAX", "TRIG:ATR:STAT OFF", "TRIG:SOUR INT", "TRIG:SLOP POS", "TRIG:COUN 1", "TRIG:DEL 0",
        "TRIG:DTIME 0", "TRIG:HOLD 0", "TRIG:HYST 0", "TRIG:LEV 1e-05", "TRIG:ATR:STAT OFF", "TRIG:MAST:PORT EXT2",
        "TRIG:MAST:STAT ON", "SENS:TRAC:AVER:COUN 4", "SENS:TRAC:AVER:STAT ON", "SENS:AVER:RES",
        "SENS:TRAC:REAL OFF", "SENS:TRAC:MEAS:STAT ON", "SENS:TRAC:MEAS:ALG PEAK", "SENS:TRAC:MEAS:DEF:DUR:REF 25",
        "SENS:TRAC:MEAS:DEF:TRAN:LREF 1", "SENS:TRAC:MEAS:DEF:TRAN:HREF 81", "SENSe:TRAC:MEAS:OFFS:TIME -0.0001",
        "SENSe:TRAC:MEAS:TIME 0.001", "SENS:TRAC:MEAS:TRANS:ESAM:AUTO ON", "STAT:OPER:MEAS:NTR 2",
        "STAT:OPER:MEAS:PTR 0", "STAT:OPER:TRIG:NTR 2", "STAT:OPER:TRIG:PTR 0", "SYST:ERR?",
        // the limits are read again after a setup
        "SYST:INFO?", "SENS:FREQ? MIN", "SENS:FREQ? MAX"};
    EXPECT_EQ(sensor->receivedCommands(), expected);
    // Looks at what the sensor stored, not just at what it received: the abbreviated command must
    // have reached this setting.
    EXPECT_EQ(sensor->setting("[SENSe:]TRACe:MEASurement:TRANsition:ESAMpling:AUTO"), "ON");

    // Set up again: the function is not selected again.
    sensor->clearRecord();
    ASSERT_TRUE(d.SetupSqmTrace(s, nullptr));
    // The four commands before it in the list above, from the function selection to the averaging
    // mode, are not repeated while the device is still in trace mode.
    EXPECT_EQ(sensor->receivedCommands().front(), "SENS:TRAC:MEAS:STAT OFF");
}

// One row of the table below. The change is applied to the baseline settings; afterwards each
// command in present must have been sent exactly once and none of those in absent. The change is a
// plain function pointer, so the lambdas cannot capture anything.
struct SetupExample {
    const char* name;
    void (*change)(CTraceSettings&);
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

TEST_F(TraceScpiTest, SetupExamples)
{
    // Trigger sources 2 and 3 both select EXT2 and differ only in the impedance, while free run
    // sends IMM whatever the source. The extra commands are split at semicolons, empty parts are
    // dropped and runs of blanks shrink to one. INIT:CONT OFF is not listed as present because the
    // set-up sends it as well, so its count would not be 1.
    const SetupExample examples[] = {
        {"free run", [](CTraceSettings& s) { s.triggerMode = 4, s.triggerSource = 1, s.averageCount = 8; },
         {"TRIG:SOUR IMM", "SENS:TRAC:REAL ON", "SENS:TRAC:AVER:STAT ON"}, {"TRIG:EXT2:IMP LOW", "TRIG:EXT2:IMP HIGH"}},
        {"external, high impedance", [](CTraceSettings& s) { s.triggerSource = 3; },
         {"TRIG:SOUR EXT2", "TRIG:EXT2:IMP HIGH"}, {}},
        {"external, low impedance", [](CTraceSettings& s) { s.triggerSource = 2, s.triggerSlope = 0; },
         {"TRIG:SOUR EXT2", "TRIG:EXT2:IMP LOW", "TRIG:SLOP NEG"}, {}},
        {"auto trigger", [](CTraceSettings& s) { s.triggerMode = 1, s.triggerSource = 5; },
         {"TRIG:SOUR INT3", "TRIG:ATR:STAT ON"}, {}},
        {"averaging 0", [](CTraceSettings& s) { s.averageCount = 0; },
         {"SENS:TRAC:AVER:COUN 1", "SENS:TRAC:AVER:STAT OFF", "SENS:TRAC:REAL ON"}, {}},
        {"level above the limit", [](CTraceSettings& s) { s.triggerLevel = 30; }, {"TRIG:LEV 0.1"}, {}},
        {"s-parameters", [](CTraceSettings& s) { s.sParaEnabled = true, s.sParaDevice = 2; },
         {"SENS:CORR:SPD:SEL 2", "SENS:CORR:SPD:STAT ON"}, {}},
        {"no pulse analysis", [](CTraceSettings&) {}, {"SENS:TRAC:MEAS:STAT OFF", "TRIG:MAST:STAT OFF"},
         {"SENS:TRAC:MEAS:ALG HIST"}},
        {"extra commands", [](CTraceSettings& s) { s.extraCommands = QStringLiteral(";;  TRIG:HOLD   0.5 ;INIT:CONT   OFF;*WAI;"); },
         {"TRIG:HOLD 0.5", "*WAI"}, {}},
    };
    for (const SetupExample& e : examples) {
        SCOPED_TRACE(e.name);
        // A new device for each row, so the function is selected again and no setting of the
        // previous row is remembered. The simulated sensor is the same one throughout.
        CDeviceVisa d;
        connect(d, *sensor);
        CTraceSettings s = settings();
        e.change(s);
        ASSERT_TRUE(d.SetupSqmTrace(s, nullptr)) << traces().join('\n').toStdString();
        const std::vector<std::string> sent = sensor->receivedCommands();
        for (const std::string& c : e.present)
            EXPECT_EQ(countOf(sent, c), 1u) << c;
        for (const std::string& c : e.absent)
            EXPECT_EQ(countOf(sent, c), 0u) << c;
        // Row 5, counted from 0, is the level above the limit: 30 dBm would be 1 W and is sent as
        // 0.1 W, yet the caller's settings must still say 30. The index depends on the order of
        // the table, so it has to move along when a row is inserted before it.
        EXPECT_DOUBLE_EQ(s.triggerLevel, e.change == examples[5].change ? 30 : s.triggerLevel);
        d.device_disconnect();
    }
}

TEST_F(TraceScpiTest, OffsetCorrectedForRoundingIsSentTwice)
{
    CDeviceVisa d;
    connect(d, *sensor);
    CTraceSettings s = settings();
    s.pulseAnalysis = true;
    // 4096 points before the trigger at 10 us each give -0.04096 s. The offset set next lies 2e-5
    // of that further out, at about -0.0409608 s, which is close enough to be corrected instead of
    // refused.
    const double earliest = -4096.0 / s.points * s.traceTime;
    s.traceOffset = earliest * (1 + 2e-5);
    ASSERT_TRUE(d.SetupSqmTrace(s, nullptr));
    const std::vector<std::string> sent = sensor->receivedCommands();
    EXPECT_EQ(countOf(sent, "SENS:TRAC:OFFS:TIME -0.04096"), 1u);
    // The corrected value also has to reach the window of the pulse analysis, or the two windows
    // would differ.
    EXPECT_EQ(countOf(sent, "SENSe:TRAC:MEAS:OFFS:TIME -0.04096"), 1u);
    const QStringList lines = traces();
    EXPECT_TRUE(lines.contains(QStringLiteral("Trace delay is out of range (MIN=-0.04096,SET=-0.0409608).")))
        << lines.join('\n').toStdString();
}

TEST_F(TraceScpiTest, FailedWriteOrSensorErrorFailsTheSetup)
{
    CDeviceVisa d;
    connect(d, *sensor);
    CTraceSettings s = settings();
    // The sensor does not know this command. The set-up has to report failure and leave the device
    // in no mode, so that it does not count as ready to measure.
    s.extraCommands = QStringLiteral("SENS:BOGUS 1");
    EXPECT_FALSE(d.SetupSqmTrace(s, nullptr));
    EXPECT_TRUE(traces().contains(QStringLiteral("Error configuring trace measurement.")));
    EXPECT_EQ(d.getModeCode(), CDeviceWmxZ::ModeNone);

    CDeviceVisa unconnected;
    // With a sensor type chosen but no connection, the set-up must stop with this single message.
    ASSERT_TRUE(unconnected.SetSensorType(QStringLiteral("WMX-Z51")));
    traces();
    EXPECT_FALSE(unconnected.SetupSqmTrace(settings(), nullptr));
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Sensor is not connected.")});
}

TEST_F(TraceScpiTest, MeasureReadsThreeBlocksAndThePulseValues)
{
    CDeviceVisa d;
    connect(d, *sensor);
    CTraceSettings s = settings();
    s.pulseAnalysis = true;
    ASSERT_TRUE(d.SetupSqmTrace(s, nullptr));
    sensor->clearRecord();
    // The second quarter covers points 25 to 49, so index 30 lies in the pulse and index 10
    // outside. The three arrays hold average, maximum and random samples. A quarter of the trace
    // gives the duty cycle of 25, and the end of the second quarter of 1 ms gives the fall at
    // 0.0005 s.
    ASSERT_EQ(measure(d), 0) << traces().join('\n').toStdString();
    EXPECT_EQ(result->points, 100);
    EXPECT_FALSE(d.isMeasurementArmed());
    // The simulated pulse: 1 mW over the second quarter, 1 uW elsewhere;
    // maximum 1.5 times, random samples 0.8 times the average.
    EXPECT_NEAR(result->values0[10], 1e-6, 1e-12);
    EXPECT_NEAR(result->values0[30], 1e-3, 1e-9);
    EXPECT_NEAR(result->values1[30], 1.5e-3, 1e-9);
    EXPECT_NEAR(result->values2[30], 0.8e-3, 1e-9);
    EXPECT_DOUBLE_EQ(result->displayFloor, d.getMinPower() - 10);
    EXPECT_TRUE(result->pulseValid);
    EXPECT_DOUBLE_EQ(result->dutyCycle, 25);
    EXPECT_DOUBLE_EQ(result->fallOccurrence, 0.0005);
    EXPECT_DOUBLE_EQ(result->refPower, 0.0005);
    EXPECT_DOUBLE_EQ(result->samplePeriod, 5e-8);
    EXPECT_FALSE(result->equivalentSamplingAuto);
    EXPECT_EQ(result->status, QString());
    EXPECT_FALSE(result->overload);
    const std::vector<std::string> sent = sensor->receivedCommands();
    EXPECT_EQ(countOf(sent, "INIT:IMM"), 1u);
    // Counts the pulse queries by their prefix, so the number has to follow when a pulse value is
    // added to or dropped from the measurement.
    EXPECT_EQ(withPrefix(sent, "SENS:TRAC:MEAS:").size(), 19u);
    EXPECT_EQ(countOf(sent, "SYST:SERR?"), 2u);

    // The next trace starts a new acquisition.
    sensor->clearRecord();
    ASSERT_EQ(measure(d), 0);
    EXPECT_EQ(countOf(sensor->receivedCommands(), "INIT:IMM"), 1u);
}

// A time-out keeps the acquisition armed, so the second call goes on waiting for the same one and
// INIT:IMM stays at one. Once the trigger is released, the third call picks up the trace.
TEST_F(TraceScpiTest, NoTriggerTimesOutAndWaitsOnWithoutANewStart)
{
    CDeviceVisa d;
    connect(d, *sensor);
    ASSERT_TRUE(d.SetupSqmTrace(settings(), nullptr));
    d.SetDefaultMeasTimeout(2.9);
    sensor->setTraceTriggerHeld(true);
    sensor->clearRecord();
    EXPECT_EQ(measure(d), 3);
    EXPECT_TRUE(d.isMeasurementArmed());
    EXPECT_EQ(measure(d), 3);
    const std::vector<std::string> sent = sensor->receivedCommands();
    EXPECT_EQ(countOf(sent, "INIT:IMM"), 1u);
    EXPECT_EQ(countOf(sent, "TRIG:IMM"), 0u) << "no auto trigger";
    sensor->setTraceTriggerHeld(false);
    EXPECT_EQ(measure(d), 0);
}

TEST_F(TraceScpiTest, AutoTriggerFiresAfterOneSecond)
{
    CDeviceVisa d;
    connect(d, *sensor);
    CTraceSettings s = settings();
    s.triggerMode = 1;
    ASSERT_TRUE(d.SetupSqmTrace(s, nullptr));
    // The longest time-out: on a busy machine a poll may take longer than
    // the 10 ms (scaled 1 s) between the auto trigger and the usual one.
    d.SetDefaultMeasTimeout(120.0);
    // The trigger stays held throughout, so the trace can only complete through the device's own
    // TRIG:IMM. The time-out of 120 s is 1.2 s of real time at this scale. More than one TRIG:IMM
    // is accepted.
    sensor->setTraceTriggerHeld(true);
    sensor->clearRecord();
    EXPECT_EQ(measure(d), 0);
    EXPECT_GE(countOf(sensor->receivedCommands(), "TRIG:IMM"), 1u);
}

TEST_F(TraceScpiTest, StopAndSettingsChangeAbort)
{
    CDeviceVisa d;
    connect(d, *sensor);
    ASSERT_TRUE(d.SetupSqmTrace(settings(), nullptr));
    // Without a trigger the measurement cannot finish before it notices the flag, so the result 4
    // does not depend on timing.
    sensor->setTraceTriggerHeld(true);
    stop = true;
    EXPECT_EQ(measure(d), 4);
    EXPECT_FALSE(d.isMeasurementArmed());
    stop = false;
    changed = true;
    sensor->clearRecord();
    EXPECT_EQ(measure(d), 4);
    EXPECT_TRUE(lastCommandBecomes(*sensor, "ABOR"));
    changed = false;

    EXPECT_EQ(d.AbortTrace(), 0);
    d.device_disconnect();
    // Aborting needs a connection: the same call that returned 0 above returns 1 after the
    // disconnect.
    EXPECT_EQ(d.AbortTrace(), 1);
}

TEST_F(TraceScpiTest, BadDataAnswersAreErrors)
{
    CDeviceVisa d;
    connect(d, *sensor);
    ASSERT_TRUE(d.SetupSqmTrace(settings(), nullptr));
    // Builds the raw bytes of n floats in the byte order of the host. The length passed to
    // append() matters because the data is binary and not a terminated string.
    auto floats = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            const float v = 1e-6f;
            char b[4];
            std::memcpy(b, &v, 4);
            out.append(b, 4);
        }
        return out;
    };
    struct Case {
        const char* name;
        std::string payload;
        const char* message;
    };
    const std::string count99 = floats(99);
    // A block is a three-letter type, an f, the number of digits in the count, the count and then
    // the floats: "AVGf299" announces 99 values with a two-digit count, "f3100" announces 100. The
    // first case has blocks that agree with each other but not with the 100 points of the set-up.
    // In the second only the second block is short.
    const Case cases[] = {
        {"short trace", "AVGf299" + count99 + "MAXf299" + count99 + "RNDf299" + count99,
         "Returned data length disagrees with expected data length."},
        {"blocks disagree", "AVGf3100" + floats(100) + "MAXf299" + count99,
         "Data length in block 2 disagrees with block 1."},
        {"bad type", "XYZf11" + floats(1), "Unknown result type 'XYZ' in data block 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sensor->setFixedReply("SENS:TRAC:DATA?", SimulatedScpiSensor::formatBlock(c.payload) + "\n");
        traces();
        EXPECT_EQ(measure(d), 1);
        EXPECT_TRUE(traces().contains(QLatin1String(c.message)));
        d.AbortTrace();
    }
}

TEST_F(TraceScpiTest, StatusAndOverloadComeFromTheStaticErrorText)
{
    CDeviceVisa d;
    connect(d, *sensor);
    ASSERT_TRUE(d.SetupSqmTrace(settings(), nullptr));
    // An overload is no failure: the measurement still returns 0. The reply is passed on as status
    // with its code and quotes, only the line end is removed.
    sensor->setFixedReply("SYST:SERR?", "-230,\"Sensor overload\"\n");
    ASSERT_EQ(measure(d), 0);
    EXPECT_TRUE(result->overload);
    EXPECT_EQ(result->status, QStringLiteral("-230,\"Sensor overload\""));
}

TEST_F(TraceScpiTest, OtaTraceHoldsTheThreeChannels)
{
    CDeviceVisa d;
    connect(d, *ota, "WMX-Z58", "580001");
    CTraceSettings s = settings();
    s.ota = true;
    // 7 is binary 111, one bit for each of the three channels. Their traces fill the three arrays
    // in channel order, 1, 2 and 3 mW in the pulse. Pulse analysis is requested here too, but no
    // pulse values may be queried.
    s.otaChannels = 7;
    s.pulseAnalysis = true;
    ASSERT_TRUE(d.SetupSqmTrace(s, nullptr)) << traces().join('\n').toStdString();
    std::vector<std::string> sent = ota->receivedCommands();
    EXPECT_EQ(withPrefix(sent, "SENS:SGAM").size(), 0u);
    EXPECT_EQ(countOf(sent, "SENS:AUX RNDMAX"), 0u);
    EXPECT_EQ(countOf(sent, "SENS:CHAN3:ENAB ON"), 1u);
    ota->clearRecord();
    ASSERT_EQ(measure(d), 0) << traces().join('\n').toStdString();
    EXPECT_NEAR(result->values0[30], 1e-3, 1e-9);
    EXPECT_NEAR(result->values1[30], 2e-3, 1e-9);
    EXPECT_NEAR(result->values2[30], 3e-3, 1e-9);
    EXPECT_EQ(withPrefix(ota->receivedCommands(), "SENS:TRAC:MEAS:").size(), 0u) << "no pulse values";
}

TEST_F(TraceScpiTest, EventReplyThatIsNotANumberEndsTheWait)
{
    CDeviceVisa d;
    connect(d, *sensor);
    ASSERT_TRUE(d.SetupSqmTrace(settings(), nullptr));
    sensor->setTraceTriggerHeld(true);
    // With the trigger held, a numeric reply would leave the device waiting until its time-out.
    // Text that is no number ends the wait as if the trace were complete, and the data is then
    // read normally.
    sensor->setFixedReply("STAT:OPER:MEAS:EVEN?", "busy\n");
    EXPECT_EQ(measure(d), 0);
    EXPECT_EQ(result->points, 100);
}
