// The sensor device on the driver path, end to end: CDeviceVisa with an
// older model, through the vkwmxz adapter and the stand-in WmxControl2
// against the simulated legacy sensors.
#include "sensor/device/cdevicevisa.h"
#include "sensor/legacy/vkwmxzcore.h"
#include "sensortestsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

// Drives CDeviceVisa through connecting, reading, zeroing, limits and error paths, and checks both
// the returned values and the trace lines it leaves. The fixture starts the simulated driver and
// registers two sensors, WMX-Z81 101234 and WMX-Z11 100011. A test then selects a type and serial
// number, connects, and steers the simulation with the WmxSim calls. Type and serial number must
// be set before device_connect, which the helpers take care of. The driver, the time scale and the
// sensor time-out are shared by the whole process rather than held by one device, so TearDown
// resets them after each test.
class DeviceDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        sensortest::startLegacyDriver(m_dir);
        WmxSimAddSensor("WMX-Z81", "101234", 0x81, 1);
        WmxSimAddSensor("WMX-Z11", "100011", 0x11, 1);
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        m_tracer.setTraceMask(0x1F);
    }
    // Runs after the devices local to the test body are destroyed, so no session is open through
    // them when the driver stops. The device layer is reset first, while the driver is still
    // there.
    void TearDown() override
    {
        CDeviceWmxZ::resetForTesting();
        sensortest::stopLegacyDriver();
    }

    void select(CDeviceVisa& d, const char* type = "WMX-Z81", const char* serial = "101234")
    {
        ASSERT_TRUE(d.SetSensorType(QLatin1String(type)));
        d.SetSerialNumber(QLatin1String(serial));
    }

    // Connects and then discards the traces of doing so, so a test that calls traces() next sees
    // only what its own steps produced. A failed ASSERT leaves only this helper, not the calling
    // test.
    void connect(CDeviceVisa& d, const char* type = "WMX-Z81", const char* serial = "101234")
    {
        select(d, type, serial);
        // Starts as the opposite of the expected result, so the check below also proves that
        // device_connect wrote the flag.
        bool inUse = true;
        ASSERT_TRUE(d.device_connect(&inUse));
        EXPECT_FALSE(inUse);
        traces();
    }

    // Takes the collected entries out of the tracer, so each call returns only what was logged
    // since the last one; tests also call it just to drop old entries. The first 14 characters of
    // each entry are cut off, so that the message alone can be compared. An entry no longer than
    // that becomes an empty string.
    QStringList traces()
    {
        QStringList lines;
        for (const TraceEntry& e : m_tracer.takeTraceEntries())
            lines << e.text.mid(14);
        return lines;
    }

    static bool anyStartsWith(const QStringList& lines, const QString& prefix)
    {
        for (const QString& l : lines)
            if (l.startsWith(prefix))
                return true;
        return false;
    }
    static bool anyContains(const QStringList& lines, const QString& text)
    {
        for (const QString& l : lines)
            if (l.contains(text))
                return true;
        return false;
    }

    // Passed to startLegacyDriver in SetUp. The directory is deleted with the fixture, which is
    // after TearDown has stopped the driver.
    QTemporaryDir m_dir;
    Tracer m_tracer;
};

} // namespace

// Each type reports the ranges of its own row of the property table, as a
// sensor of that type states them: the range the device takes once the
// sensor is open is the one the window took from the table while it was not.
TEST_F(DeviceDriverTest, EachTypeReportsTheRangesOfItsOwnRow)
{
    const struct {
        const char* type;
        const char* serial;
        double minFreq, maxFreq, minPower, maxPower;
    } types[] = {
        {"WMX-Z81", "101234", 50e6, 6e9, -60, 20},
        {"WMX-Z11", "100011", 10e6, 8e9, -67, 23},
    };
    for (const auto& t : types) {
        SCOPED_TRACE(t.type);
        CDeviceVisa d;
        select(d, t.type, t.serial);
        // Taken before device_connect, so these limits can't come from the sensor; the loop below
        // holds them and the ones read after opening to the same numbers.
        const SensorLimits table = d.limits();
        bool inUse = true;
        ASSERT_TRUE(d.device_connect(&inUse));
        const SensorLimits open = d.limits();
        for (const SensorLimits& l : {table, open}) {
            EXPECT_DOUBLE_EQ(l.minFreq, t.minFreq);
            EXPECT_DOUBLE_EQ(l.maxFreq, t.maxFreq);
            EXPECT_NEAR(l.minPower, t.minPower, 1e-9);
            EXPECT_NEAR(l.maxPower, t.maxPower, 1e-9);
        }
        EXPECT_TRUE(d.device_disconnect());
    }
}

TEST_F(DeviceDriverTest, ConnectReadsInformationAndLimits)
{
    CDeviceVisa d;
    select(d);
    bool inUse = true;
    ASSERT_TRUE(d.device_connect(&inUse));
    EXPECT_FALSE(inUse);
    EXPECT_TRUE(d.isConnected());
    EXPECT_TRUE(traces().contains(QStringLiteral("Opening sensor WMX-Z81, 101234 as legacy device...")));
    QString value;
    EXPECT_TRUE(d.device_read_info(QStringLiteral("sw build"), &value));
    EXPECT_EQ(value, QStringLiteral("01.20"));
    // Both flags are set for this WMX-Z81 with build 01.20 and must be clear again once the same
    // object is connected to the WMX-Z11 below.
    EXPECT_TRUE(d.delayBelow121());
    EXPECT_TRUE(d.delayAtMost132());
    EXPECT_TRUE(d.device_firmwarecheck()) << "1.20 meets 1.1";

    EXPECT_FALSE(d.device_connect(&inUse));
    EXPECT_TRUE(traces().contains(QStringLiteral("Device is already connected.")));
    EXPECT_TRUE(d.isConnected()) << "the open session is kept";

    EXPECT_TRUE(d.device_disconnect());
    EXPECT_FALSE(d.isConnected());
    // With no session left, a second disconnect reports failure instead of succeeding silently.
    EXPECT_FALSE(d.device_disconnect());

    // A reused object carries no workaround over to another model.
    connect(d, "WMX-Z11", "100011");
    EXPECT_FALSE(d.delayBelow121());
    EXPECT_FALSE(d.delayAtMost132());
    EXPECT_TRUE(d.device_firmwarecheck()) << "no firmware required";
    EXPECT_TRUE(d.device_disconnect());
}

TEST_F(DeviceDriverTest, SensorInUse)
{
    WmxSimSetInUse("101234", 1);
    CDeviceVisa d;
    select(d);
    traces();
    bool inUse = false;
    EXPECT_FALSE(d.device_connect(&inUse));
    EXPECT_TRUE(inUse);
    EXPECT_FALSE(d.isConnected());
    const QStringList t = traces();
    EXPECT_TRUE(t.contains(QStringLiteral("This sensor is currently in use.")));
    // A sensor in use is an expected refusal with a message of its own, so the driver's trace dump
    // must not appear.
    EXPECT_FALSE(t.contains(QStringLiteral("VXIPnP Driver Error Trace:")));
}

TEST_F(DeviceDriverTest, FailedInitDumpsTheDriverTraces)
{
    CDeviceVisa d;
    // No sensor with this serial number is registered in SetUp, so the type is accepted and the
    // failure comes only from vkwmxz_init.
    select(d, "WMX-Z81", "999999");
    traces();
    bool inUse = true;
    EXPECT_FALSE(d.device_connect(&inUse));
    EXPECT_FALSE(inUse);
    EXPECT_FALSE(d.isConnected());
    const QStringList t = traces();
    // Only the start of the line is compared, up to the 0x, which leaves the error code itself
    // open.
    EXPECT_TRUE(anyStartsWith(t, QStringLiteral("VXIPnP function vkwmxz_init('USB::0x1f2e::0x0081::999999',0,0,"
                                                "*ses=0000) returned error code '0x")))
        << t.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(t.contains(QStringLiteral("VXIPnP Driver Error Trace:")));
    EXPECT_TRUE(anyContains(t, QStringLiteral("WmxOpenSensor( USB::0x1f2e::0x0081::999999 ) returns")))
        << t.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(t.last(), QStringLiteral("--- End of Trace ---"));
}

TEST_F(DeviceDriverTest, InstrumentErrorAtInitIsNoDumpButNeedsASession)
{
    CDeviceVisa d;
    select(d);
    // The stand-in adapter closes the session on this status too, so there
    // is nothing to be connected to.
    WmxSimFailNextSend(VKWMXZ_ERROR_INSTRUMENT_ERROR);
    traces();
    bool inUse = true;
    EXPECT_FALSE(d.device_connect(&inUse));
    EXPECT_FALSE(inUse);
    EXPECT_FALSE(d.isConnected());
    const QStringList t = traces();
    // QStringList::contains compares whole entries, so the error code and the trailing line feed
    // must match exactly here.
    EXPECT_TRUE(t.contains(QStringLiteral("VXIPnP function vkwmxz_init('USB::0x1f2e::0x0081::101234',0,0,*ses=0000) "
                                          "returned error code '0xBFFC09F0'\n")))
        << t.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(t.contains(QStringLiteral("VXIPnP Driver Error Trace:")));
    EXPECT_FALSE(t.contains(QStringLiteral("--- End of Trace ---")));
}

TEST_F(DeviceDriverTest, ResetZeroAndSelfTest)
{
    CDeviceWmxZ::SetSensorTimeout(3000);
    CDeviceVisa d;
    connect(d);
    EXPECT_TRUE(d.device_reset());
    EXPECT_EQ(vkwmxzProcess().timeoutMs.load(), 3000) << "time-out set back";
    EXPECT_TRUE(d.device_initzero());
    bool complete = false;
    // Polls at most 200 times with 5 ms between calls, so a zeroing that never completes fails
    // after about a second instead of hanging. A failed query ends the test at once.
    for (int i = 0; i < 200 && !complete; ++i) {
        ASSERT_TRUE(d.device_iszerocomplete(&complete));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(complete);
    EXPECT_TRUE(d.device_zero());
    QString report;
    ASSERT_TRUE(d.device_selftest(&report));
    EXPECT_EQ(report, QStringLiteral("\nSensor Self Test Result\n-----------------------\n"
                                     "Self test of WMX-Z81 101234: PASSED\nZero offset: OK\nHeater: OK"));
    EXPECT_EQ(vkwmxzProcess().timeoutMs.load(), 3000);
}

TEST_F(DeviceDriverTest, LimitsAndSParameterDevices)
{
    CDeviceVisa d;
    connect(d);
    double value = 0, lo = 0, hi = 0;
    ASSERT_TRUE(d.getTriggerLimit(&value, &lo, &hi));
    EXPECT_NEAR(value, -30, 1e-4);
    EXPECT_NEAR(lo, -40, 1e-4);
    EXPECT_NEAR(hi, 20, 1e-4);
    ASSERT_TRUE(d.getStatRefLimit(&value, &lo, &hi));
    EXPECT_DOUBLE_EQ(value, -30);
    EXPECT_DOUBLE_EQ(lo, -80);
    EXPECT_DOUBLE_EQ(hi, 20);

    EXPECT_EQ(d.getSParaDevices(), (QStringList{QStringLiteral("Attenuator 10 dB"), QStringLiteral("Coupler 20 dB")}));
    bool enabled = true;
    int index = -1;
    ASSERT_TRUE(d.isSParaEnabled(&enabled, &index));
    EXPECT_FALSE(enabled);
    EXPECT_EQ(index, 0);
    bool changeable = false;
    ASSERT_TRUE(d.isSParaChangeable(&changeable, 1));
    EXPECT_TRUE(changeable);
    // Asking whether device 1, the coupler, is changeable must not leave the correction switched
    // on, so the state is read a second time.
    ASSERT_TRUE(d.isSParaEnabled(&enabled, &index));
    EXPECT_FALSE(enabled) << "state set back";

    // The sensor's own limits, as the new generation reports them: an
    // offset the sensor holds from an earlier run is no part of them (the
    // window adds the offset it measures with).
    ASSERT_TRUE(d.device_send_command(QStringLiteral("SENS:CORR:OFFS"), QStringLiteral("10")));
    d.updateLimits();
    // With the offset of 10 counted in, the range would have moved, for example to -50 and 30; it
    // has to stay at -60 and 20.
    EXPECT_NEAR(d.getMinPower(), -60, 1e-9);
    EXPECT_NEAR(d.getMaxPower(), 20, 1e-9);
}

TEST_F(DeviceDriverTest, FreeCommandsAndQueries)
{
    CDeviceVisa d;
    connect(d);
    struct Case {
        const char* command;
        // Result kind that device_read reports: 0 for an integer or bit field, 1 for a
        // floating-point value, 2 for a string.
        int kind;
        const char* trace;
        QVariant value;
    };
    const Case cases[] = {
        {"SENS:FREQ?", 1, "Received DATA_FLOATPARAM from Wmx driver layer.", QVariant(1e9)},
        {"SENS:AVER:COUN?", 0, "Received DATA_LONGPARAM / DATA_BITFIELDPARAM from Wmx driver layer.", QVariant(1024)},
        {"*IDN?", 2, "Received DATA_STRING from Wmx driver layer.",
         QVariant(QStringLiteral("Velda&Kornish,WMX-Z81,101234,01.20"))},
    };
    for (const Case& c : cases) {
        QVariant value;
        int kind = -1;
        ASSERT_TRUE(d.device_read(QLatin1String(c.command), QString(), &value, &kind)) << c.command;
        EXPECT_EQ(kind, c.kind) << c.command;
        EXPECT_EQ(value, c.value) << c.command;
        EXPECT_TRUE(traces().contains(QLatin1String(c.trace))) << c.command;
    }
    // Still names the last query of the loop: *IDN? is shown without its question mark, and the
    // empty parameter as <>.
    EXPECT_EQ(d.currentFunction(), QStringLiteral("vkwmxz_ReadCustomString( '*IDN <>' )"));

    EXPECT_TRUE(d.device_send_command(QStringLiteral("SENS:FREQ"), QStringLiteral("2e9")));
    QVariant value;
    int kind = -1;
    // Without a question mark the command is still read as a query and returns the 2e9 just
    // written.
    ASSERT_TRUE(d.device_read(QStringLiteral("SENS:FREQ"), QString(), &value, &kind));
    EXPECT_DOUBLE_EQ(value.toDouble(), 2e9);

    EXPECT_FALSE(d.device_send_command(QStringLiteral("SENS:BOGUS"), QStringLiteral("1")));
    const QStringList t = traces();
    // The message may name either class as the place of the error; the line with the return code
    // must be there in both cases.
    EXPECT_TRUE(t.contains(QStringLiteral("Driver error occured in CDeviceVisa::device_send_command(), "
                                          "vkwmxz_WriteCustomCommand( 'SENS:BOGUS <1>' )"))
                || anyStartsWith(t, QStringLiteral("Driver error occured in CDeviceWmxZ::device_send_command()")))
        << t.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(anyStartsWith(t, QStringLiteral("vkwmxz return code: '"))) << t.join(QLatin1Char('|')).toStdString();
}

TEST_F(DeviceDriverTest, SingleAndBufferedReadings)
{
    WmxSimSetPower(-20);
    CDeviceVisa d;
    connect(d);
    double v = 0, a1 = 0, a2 = 0;
    ASSERT_TRUE(d.device_meas(&v, nullptr, nullptr));
    // The simulated power is in dBm and the reading in watts: -20 dBm is 10^((-20 - 30) / 10) =
    // 1e-5 W.
    EXPECT_NEAR(v, 1e-5, 1e-7);
    EXPECT_EQ(d.currentFunction(), QStringLiteral("vkwmxz_meass_readMeasurement( 5000 ms )"));
    ASSERT_TRUE(d.device_meas(&v, &a1, &a2));
    EXPECT_NEAR(v, 1e-5, 1e-7);
    ASSERT_TRUE(d.device_fetch(&v, nullptr, nullptr));
    EXPECT_NEAR(v, 1e-5, 1e-7);
    EXPECT_TRUE(d.isMeasurementComplete());
    // The two auxiliary pointers may be null, as above, but the one for the main value is
    // required.
    EXPECT_FALSE(d.device_meas(nullptr, nullptr, nullptr));

    ASSERT_TRUE(d.device_send_command(QStringLiteral("SENS:POW:AVG:BUFF:SIZE"), QStringLiteral("8")));
    ASSERT_TRUE(d.device_send_command(QStringLiteral("SENS:POW:AVG:BUFF:STAT"), QStringLiteral("ON")));
    QList<double> values, aux1, aux2;
    ASSERT_TRUE(d.device_buf_read(&values, nullptr, nullptr));
    EXPECT_EQ(values.size(), 8);
    // Index 7 is the last of the 8 buffered values. QList::value gives 0 for a missing index, so a
    // short list fails the check instead of reading past the end.
    EXPECT_NEAR(values.value(7), 1e-5, 1e-7);
}

TEST_F(DeviceDriverTest, AttachedSensorsAndUsageMap)
{
    // The last argument is 0, so this sensor is registered but not attached, and the scans below
    // must leave it out.
    WmxSimAddSensor("WMX-Z11", "100012", 0x11, 0);
    CDeviceVisa scan;
    EXPECT_EQ(scan.getUsageMap(), QStringLiteral("No USB sensors in use."));
    QStringList names, types, serials;
    ASSERT_TRUE(scan.GetAvailableSensors(QString(), &names, &types, &serials));
    EXPECT_EQ(types, (QStringList{QStringLiteral("WMX-Z81"), QStringLiteral("WMX-Z11")}));
    EXPECT_EQ(serials, (QStringList{QStringLiteral("101234"), QStringLiteral("100011")}));
    EXPECT_EQ(names.size(), 2);
    // The filter matches part of the type name: WMX-Z11 contains Z1, WMX-Z81 does not. The lists
    // are replaced, not appended to, and the one for serial numbers may be null, while a null list
    // of names is refused below.
    ASSERT_TRUE(scan.GetAvailableSensors(QStringLiteral("Z1"), &names, &types, nullptr));
    EXPECT_EQ(types, QStringList{QStringLiteral("WMX-Z11")});
    EXPECT_FALSE(scan.GetAvailableSensors(QString(), nullptr, &types, &serials));

    CDeviceVisa d;
    connect(d);
    // Asked of the scanning object, not of the connected one: the map covers sensors opened
    // through other devices too.
    const QString map = scan.getUsageMap();
    EXPECT_NE(map, QStringLiteral("No USB sensors in use."));
    EXPECT_FALSE(map.isEmpty());
}

TEST_F(DeviceDriverTest, DriverVersion)
{
    QString version, revision;
    CDeviceWmxZ::getDriverVersion(&version, &revision);
    int32_t major = -1, minor = -1;
    // The expected version is read from the driver library itself, so the test follows whatever it
    // reports; 2 and 5 would have to give "2.5".
    WmxGetAttribute(0, 0x3FFF0001u, &major);
    WmxGetAttribute(0, 0x3FFF0002u, &minor);
    EXPECT_EQ(version, QStringLiteral("%1.%2").arg(major).arg(minor));
    EXPECT_EQ(revision, QStringLiteral("Rev 3.6.0.0, 09/2018"));
}

TEST_F(DeviceDriverTest, DeviceChangeNotification)
{
    // Declared outside the block so that it outlives the device, and atomic because the connected
    // lambda runs in whichever thread emits the signal.
    std::atomic<int> changes{0};
    {
        // Neither given a type nor connected: notification works without an open session.
        CDeviceVisa d;
        QObject::connect(&d, &CDeviceWmxZ::DeviceChanged, [&](const QString& text) {
            EXPECT_TRUE(text.isEmpty());
            ++changes;
        });
        ASSERT_EQ(d.enableDeviceChangeNotification(), 0);
        WmxSimSetConnected("100011", 0);
        // Waits up to 400 times 5 ms, about 2 seconds, and stops at the first notification. One
        // change may be reported more than once, hence the check for at least 1.
        for (int i = 0; i < 400 && changes.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(changes.load(), 1);
    }
    // The destroyed target was unregistered: a later change reaches nobody.
    const int seen = changes.load();
    WmxSimSetConnected("100011", 1);
    // Gives a stray notification time to arrive before the count is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(changes.load(), seen);
}

TEST_F(DeviceDriverTest, SensorThatDisappearsGivesErrors)
{
    CDeviceWmxZ::SetSensorTimeout(1000);
    vkwmxz_setTimeout(1000);
    CDeviceVisa d;
    connect(d);
    WmxSimSetConnected("101234", 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    QVariant value;
    int kind = 0;
    EXPECT_FALSE(d.device_read(QStringLiteral("SENS:FREQ?"), QString(), &value, &kind));
    EXPECT_FALSE(d.device_reset());
    // The result is left unchecked because the sensor is already gone; what counts is that the
    // device no longer regards itself as connected.
    d.device_disconnect();
    EXPECT_FALSE(d.isConnected());
}
