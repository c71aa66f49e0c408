// The sensor device without a sensor: defaults, identity, time-outs, model
// properties, the error context, the simulation and the parsers of what
// sensors report.
#include "sensor/device/cdevicevisa.h"
#include "sensortestsupport.h"
#include "foundation/deviceioguard.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>

// The device layer's own tests have no window: the program's main thread is
// the sensor's worker here, and may do device I/O for the whole run.
static const deviceio::AllowOnThisThread g_deviceLayerTestsOnTheMainThread;

namespace {

// Gives each test a tracer of its own and puts the class-wide settings of CDeviceWmxZ back
// afterwards. Those settings are reached through static calls and outlive any one device, so a
// value left behind would show up in the next test.
class DeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The mask must let debug entries through as well: InformationLookUp checks the level of
        // some of them.
        m_tracer.setTraceMask(0x1F);
        CDeviceWmxZ::setTimeScaleForTesting(1000);
    }
    void TearDown() override { CDeviceWmxZ::resetForTesting(); }

    // Taking the entries empties the log, so each call returns only what was written since the
    // last one. Tests call it without using the result to drop the lines of their set-up. The
    // level is lost here; a test that needs it takes the entries from m_tracer itself.
    QStringList traces()
    {
        QStringList lines;
        for (const TraceEntry& e : m_tracer.takeTraceEntries())
            lines << e.text.mid(14);
        return lines;
    }

    Tracer m_tracer;
};

// Reaches the sensor information text, which only connect and updateLimits
// fill otherwise.
class InfoDevice : public CDeviceVisa
{
public:
    // Puts in place the text that device_read_info() searches and getPowerRange() reads its limits
    // from, so both can be tested without a connection.
    void setInfo(const QString& text) { m_sensorInfo = text; }
    // Sets the three fields traceErrorContext() writes out, as a failing device call would leave
    // them.
    void setContext(const QString& method, const QString& function, const QString& info)
    {
        m_currentMethod = method;
        m_currentFunction = function;
        m_infoText = info;
    }
};

} // namespace

TEST_F(DeviceTest, NewDeviceDefaults)
{
    CDeviceVisa d;
    EXPECT_EQ(d.getSerialNumber(), QStringLiteral("000000"));
    EXPECT_EQ(d.getModelRow(), 0);
    EXPECT_EQ(d.getModeCode(), 0);
    EXPECT_DOUBLE_EQ(d.getMeasTimeout(), 2.0);
    EXPECT_FALSE(d.isConnected());
    EXPECT_TRUE(d.isUnknownSensorType());
    EXPECT_FALSE(d.isKnownSensorType());
    EXPECT_EQ(d.getHost(), QString());
    EXPECT_FALSE(d.isLanConnection());
    // Limits of the first table row, the simulated sensor.
    EXPECT_DOUBLE_EQ(d.getMinPower(), -60);
    EXPECT_DOUBLE_EQ(d.getMaxPower(), 20);
    EXPECT_DOUBLE_EQ(d.getMinFreq(), 50e6);
    EXPECT_DOUBLE_EQ(d.getMaxFreq(), 6000e6);
    // This time-out is static, so the default is seen here only because TearDown() of the tests
    // before has reset it.
    EXPECT_EQ(CDeviceWmxZ::getSensorTimeout(), 5000);
}

TEST_F(DeviceTest, SensorTypeSelectsTheModelRow)
{
    CDeviceVisa d;
    // A name the table doesn't hold is refused and changes nothing: the row stays 0 and the limits
    // stay those of the simulated sensor.
    EXPECT_FALSE(d.SetSensorType(QStringLiteral("WMX-Q99")));
    EXPECT_EQ(d.getModelRow(), 0);
    EXPECT_TRUE(d.isUnknownSensorType());
    EXPECT_DOUBLE_EQ(d.getMinPower(), -60);

    // The name is in the table, so the call succeeds, yet the type still counts as unknown. A true
    // result alone does not mean a real sensor was chosen.
    EXPECT_TRUE(d.SetSensorType(QStringLiteral("WMX-Z00")));
    EXPECT_TRUE(d.isUnknownSensorType()) << "the first row is the simulated sensor";

    ASSERT_TRUE(d.SetSensorType(QStringLiteral("WMX-Z51")));
    EXPECT_TRUE(d.isKnownSensorType());
    EXPECT_EQ(d.getSensorName(), QStringLiteral("WMX-Z51"));
    EXPECT_TRUE(d.isNewGeneration());
    EXPECT_FALSE(d.isSQMSensor());
    EXPECT_EQ(d.getUsbProductId(), QStringLiteral("0x0051"));
    EXPECT_DOUBLE_EQ(d.getMinPower(), -70) << "limits follow the new row";
    EXPECT_DOUBLE_EQ(d.getMaxFreq(), 18000e6);
    EXPECT_DOUBLE_EQ(d.getRequiredFirmware(), 1.2);
    EXPECT_DOUBLE_EQ(d.getMinAperture(), 10e-6);
    EXPECT_EQ(d.getMaxAverageExponent(), 20);
    EXPECT_TRUE(d.hasHighResolution());
    EXPECT_EQ(d.getVideoBandwidth(), -1);
    // 4096 / 512 = 8 steps of 0.01, so the earliest offset is -0.08.
    EXPECT_DOUBLE_EQ(d.getMinTraceOffset(512, 0.01), -4096.0 / 512 * 0.01);

    // The same object changes its model: the properties must follow the current row, with nothing
    // kept from WMX-Z51.
    ASSERT_TRUE(d.SetSensorType(QStringLiteral("WMX-Z81")));
    EXPECT_FALSE(d.isNewGeneration());
    EXPECT_FALSE(d.hasHighResolution());
    EXPECT_EQ(d.getVideoBandwidth(), 2);

    ASSERT_TRUE(d.SetSensorType(QStringLiteral("WMX-Z90")));
    EXPECT_TRUE(d.isSQMSensor());
}

TEST_F(DeviceTest, SerialAndHost)
{
    CDeviceVisa d;
    d.SetSerialNumber(QStringLiteral("101234"));
    EXPECT_EQ(d.getSerialNumber(), QStringLiteral("101234"));
    d.SetSensorHost(QStringLiteral("sensor-7"));
    EXPECT_TRUE(d.isLanConnection());
    EXPECT_EQ(d.getHost(), QStringLiteral("sensor-7"));
    // An empty host is how a device goes back from LAN to USB; there is no separate switch.
    d.SetSensorHost(QString());
    EXPECT_FALSE(d.isLanConnection());
}

TEST_F(DeviceTest, ResourceNames)
{
    CDeviceVisa d;
    ASSERT_TRUE(d.SetSensorType(QStringLiteral("WMX-Z56")));
    d.SetSerialNumber(QStringLiteral("100042"));
    // The product id comes from the model row and appears with a capital X, although
    // getUsbProductId() gives the form 0x0051 for WMX-Z51. The part before it keeps its small x.
    EXPECT_EQ(d.buildResourceName(), QStringLiteral("USB0::0x1F2E::0X0056::100042::INSTR"));
    // A host takes precedence: model and serial number are still set, but neither appears in the
    // LAN name.
    d.SetSensorHost(QStringLiteral("10.0.0.7"));
    EXPECT_EQ(d.buildResourceName(), QStringLiteral("TCPIP0::10.0.0.7::INSTR"));
}

TEST_F(DeviceTest, TimeOutRanges)
{
    struct Case {
        double seconds;
        double expected;
    };
    // The range is 1 to 120 s, both ends included. A value outside is refused, not clamped: 121
    // gives the default 2.0, not 120, and 0.999 gives 2.0, not 1.
    for (const Case& c : {Case{0.5, 2.0}, Case{121, 2.0}, Case{1, 1}, Case{120, 120}, Case{0.999, 2.0}}) {
        // A new device for each case, so that a refused value shows the default and not the value
        // of the case before.
        CDeviceVisa d;
        d.SetDefaultMeasTimeout(c.seconds);
        EXPECT_DOUBLE_EQ(d.getMeasTimeout(), c.expected) << c.seconds;
    }
    struct SensorCase {
        int ms;
        int expected;
    };
    // Again both ends are included, 1000 to 30000 ms, and a value outside leaves the default of
    // 5000 instead of the nearest limit.
    for (const SensorCase& c : {SensorCase{999, 5000}, SensorCase{30001, 5000}, SensorCase{1000, 1000},
                                SensorCase{30000, 30000}}) {
        // The time-out is shared by all devices, so a new object would not clear it; the reset
        // does.
        CDeviceWmxZ::resetForTesting();
        CDeviceWmxZ::SetSensorTimeout(c.ms);
        EXPECT_EQ(CDeviceWmxZ::getSensorTimeout(), c.expected) << c.ms;
    }
}

TEST_F(DeviceTest, ErrorContextLines)
{
    InfoDevice d;
    traces();
    // Empty fields write no line at all, not a label without text.
    d.setContext(QString(), QString(), QString());
    d.traceErrorContext();
    EXPECT_TRUE(traces().isEmpty());

    d.setContext(QStringLiteral("CDeviceVisa::device_reset()"), QStringLiteral("vkwmxz_chan_reset()"),
                 QStringLiteral("  sensor gone \n"));
    d.traceErrorContext();
    EXPECT_EQ(traces(), (QStringList{QStringLiteral(" Method: CDeviceVisa::device_reset()"),
                                     QStringLiteral(" Function: vkwmxz_chan_reset()"),
                                     QStringLiteral(" Info: sensor gone")}));
    // The info text is used up by the first call, which also trimmed it; method and function stay.
    // A second trace of the same error therefore has two lines, not three.
    d.traceErrorContext();
    EXPECT_EQ(traces(), (QStringList{QStringLiteral(" Method: CDeviceVisa::device_reset()"),
                                     QStringLiteral(" Function: vkwmxz_chan_reset()")}));
}

TEST_F(DeviceTest, SimulationAnswersWithoutHardware)
{
    CDeviceVisa d;
    // Starts as the opposite of the expected answer, so a call that forgot to write its output
    // would fail. The other outputs preset in this test work the same way.
    bool inUse = true;
    EXPECT_TRUE(d.device_connect(&inUse));
    EXPECT_FALSE(inUse);
    EXPECT_TRUE(d.device_firmwarecheck());
    EXPECT_TRUE(d.device_reset());
    EXPECT_TRUE(d.device_initzero());
    bool complete = false;
    EXPECT_TRUE(d.device_iszerocomplete(&complete));
    EXPECT_TRUE(complete);
    EXPECT_TRUE(d.device_zero());
    QString report;
    EXPECT_TRUE(d.device_selftest(&report));
    EXPECT_EQ(report, QStringLiteral("[No data available in simulation mode]"));
    EXPECT_TRUE(d.setStatusLed(3, true));
    EXPECT_TRUE(d.isMeasurementComplete());
    EXPECT_TRUE(d.device_disconnect());

    // Free commands refuse; READ and FETCH give a continuous-average reading
    // of about 1 mW (scripts read the simulated sensor so).
    QVariant value;
    int kind = -1;
    double v = 1;
    double minimum = 0;
    double maximum = 0;
    QList<double> values;
    QList<double> minima;
    QList<double> maxima;
    QByteArray block;
    EXPECT_FALSE(d.device_send_command(QStringLiteral("*RST"), QString()));
    EXPECT_FALSE(d.device_read(QStringLiteral("SENS:FREQ?"), QString(), &value, &kind));
    EXPECT_FALSE(value.isValid());
    // The minimum and maximum are optional: null is accepted for both, here and in the buffered
    // calls. The preset of 1 W lies far outside the accepted 0.8 to 1.2 mW.
    EXPECT_TRUE(d.device_meas(&v, nullptr, nullptr));
    EXPECT_NEAR(v, 1e-3, 2e-4);
    EXPECT_TRUE(d.device_fetch(&v, &minimum, &maximum));
    EXPECT_NEAR(v, 1e-3, 2e-4);
    EXPECT_LE(minimum, v);
    EXPECT_GE(maximum, v);
    EXPECT_TRUE(d.device_buf_fetch(&values, nullptr, nullptr));
    EXPECT_EQ(values.size(), 1);
    // The list still holds the reading of device_buf_fetch(); a size of 1 afterwards shows that
    // the call replaces the content and doesn't append.
    EXPECT_TRUE(d.device_buf_read(&values, &minima, &maxima));
    ASSERT_EQ(values.size(), 1);
    EXPECT_EQ(minima.size(), 1);
    EXPECT_EQ(maxima.size(), 1);
    EXPECT_NEAR(values.first(), 1e-3, 2e-4);
    EXPECT_FALSE(d.device_read_dblbin(QStringLiteral("TRAC?"), &block)) << "the simulated model is no VISA sensor";

    // Limits: S-parameter state answers, trigger and statistics limits do not.
    bool enabled = true;
    int index = 7;
    EXPECT_TRUE(d.isSParaEnabled(&enabled, &index));
    EXPECT_FALSE(enabled);
    EXPECT_EQ(index, 0);
    bool changeable = true;
    EXPECT_TRUE(d.isSParaChangeable(&changeable, 2));
    EXPECT_FALSE(changeable);
    EXPECT_TRUE(d.getSParaDevices().isEmpty());
    double value0, lo, hi;
    EXPECT_FALSE(d.getTriggerLimit(&value0, &lo, &hi));
    EXPECT_FALSE(d.getStatRefLimit(&value0, &lo, &hi));
    EXPECT_FALSE(d.getTriggerLimit(nullptr, &lo, &hi));
}

// A closing is said only for a connection that was made: a window that
// never used its sensor writes nothing at exit, one that did writes one line.
TEST_F(DeviceTest, OnlyAConnectionThatWasMadeIsClosedWithALine)
{
    const QString line = QStringLiteral("Closing sensor connection to WMX-Z00, 000000.");
    struct Case {
        const char* name;
        bool connect;
        int lines;
    };
    const Case cases[] = {{"never connected", false, 0}, {"connected", true, 1}};
    for (const Case& c : cases) {
        CDeviceVisa d;
        if (c.connect) {
            ASSERT_TRUE(d.device_connect(nullptr)) << c.name;
        }
        // Drops what connecting wrote, so only the lines of the two closings are counted.
        traces();
        EXPECT_TRUE(d.device_disconnect()) << c.name;
        // Closing again still succeeds but adds no line: the count below covers both calls and
        // stays at 1 for the connected device.
        EXPECT_TRUE(d.device_disconnect()) << c.name << ": a second close";
        EXPECT_EQ(traces().count(line), c.lines) << c.name;
    }
}

TEST_F(DeviceTest, SimulatedInformation)
{
    CDeviceVisa d;
    struct Case {
        const char* key;
        const char* value;
    };
    // The limits come from the first table row, printed with six decimals; powers carry a unit,
    // frequencies do not. Keys are case-sensitive here: "Type" is answered, "type" gets N/A like a
    // key without data, and the call still returns true.
    const Case cases[] = {
        {"Type", "SIMULATION"},          {"Serial", "000000"},      {"Technology", "N/A"},
        {"SW Build", "N/A"},             {"FPGA Build", "N/A"},     {"Cal. Abs.", "N/A"},
        {"MinPower", "-60.000000 dBm"},  {"MaxPower", "20.000000 dBm"}, {"MinFreq", "50000000.000000"},
        {"MaxFreq", "6000000000.000000"}, {"SPD Mnemonic", ""},     {"Uptime", "N/A"},
        {"type", "N/A"},
    };
    for (const Case& c : cases) {
        // The preset tells an empty answer, as for "SPD Mnemonic", from an output that was never
        // written.
        QString value = QStringLiteral("x");
        EXPECT_TRUE(d.device_read_info(QLatin1String(c.key), &value)) << c.key;
        EXPECT_EQ(value, QLatin1String(c.value)) << c.key;
    }
    QString text;
    EXPECT_TRUE(d.device_read_info(&text));
    EXPECT_EQ(text, QStringLiteral("[No data available in simulation mode]"));
}

TEST_F(DeviceTest, InformationLookUp)
{
    InfoDevice d;
    // A real model is needed: the simulated one would answer without looking at the information
    // text.
    ASSERT_TRUE(d.SetSensorType(QStringLiteral("WMX-Z51")));
    traces();
    QString value;
    EXPECT_FALSE(d.device_read_info(QStringLiteral("SW Build"), &value));
    EXPECT_EQ(value, QStringLiteral("N/A"));
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Extended sensor ID string is empty.")});
    EXPECT_FALSE(d.device_read_info(&value));
    // Stopped before the text was read: said at debug level, not as an error.
    d.abortIo();
    EXPECT_FALSE(d.device_read_info(QStringLiteral("SW Build"), &value));
    // Taken from the tracer directly, because traces() would drop the level. The single entry
    // covers everything since the log was last emptied, so neither the overload that returns the
    // whole text nor abortIo() may write a line.
    const QList<TraceEntry> cut = m_tracer.takeTraceEntries();
    ASSERT_EQ(cut.size(), 1);
    EXPECT_EQ(cut[0].level, int(Tracer::Debug));
    // Ends the abort, so that the next steps show the effect of the pending stop alone.
    d.clearIoAbort();
    // A stop pending: an error while no step was left for it, quiet once
    // the opening left the reading of the text unsent.
    d.setStopPending();
    EXPECT_FALSE(d.device_read_info(QStringLiteral("SW Build"), &value));
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Extended sensor ID string is empty.")});
    // More than a check: this call is what separates the two look-ups, which are otherwise the
    // same. Without it the second would still count as an error.
    ASSERT_TRUE(d.leftAtStop());
    EXPECT_FALSE(d.device_read_info(QStringLiteral("SW Build"), &value));
    const QList<TraceEntry> left = m_tracer.takeTraceEntries();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].level, int(Tracer::Debug));
    d.clearIoAbort();

    // Covers a blank line, spaces around a value and a value that itself contains colons: only the
    // first colon separates, so the time in "Cal. Abs." stays whole.
    d.setInfo(QStringLiteral("Type:WMX-Z51\n\nSW Build:  1.23 \nCal. Abs.:2026-03-02 10:11:12\nHWVariant:0\n"));
    struct Case {
        const char* key;
        bool found;
        const char* value;
    };
    // Case doesn't matter here and part of a name is enough: "Cal" finds "Cal. Abs." and "HW"
    // finds "HWVariant". A missing key returns false and sets N/A.
    const Case cases[] = {
        {"sw build", true, "1.23"},
        {"Cal", true, "2026-03-02 10:11:12"},
        {"HW", true, "0"},
        {"Serial", false, "N/A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(d.device_read_info(QLatin1String(c.key), &value), c.found) << c.key;
        EXPECT_EQ(value, QLatin1String(c.value)) << c.key;
    }
    EXPECT_TRUE(traces().contains(QStringLiteral("CDeviceWmxZ::device_read_info(): Parameter 'Serial' not found.")));
}

TEST_F(DeviceTest, PowerRangeFromTheInformationText)
{
    struct Case {
        const char* type;
        const char* info;
        double min;
        double max;
    };
    // The text gives watts, the result is dBm: 10 * log10(1e-10) + 30 = -70. A limit missing from
    // the text comes from the model row. A minimum of 0 has no logarithm and gives -90, as does
    // "none". 1e-13 W is -100 dBm, which WMX-Z81 reports but WMX-Z51 holds at -90. In the case
    // with two lines the result is that of 1e-9 W, -60, in spite of the minus sign and the
    // trailing text.
    const Case cases[] = {
        {"WMX-Z51", "", -70, 23},
        {"WMX-Z51", "MinPower: 1e-10\nMaxPower: 0.2\n", -70, 10 * std::log10(0.2) + 30},
        {"WMX-Z81", "MinPower: 1e-10\n", -70, 20},
        {"WMX-Z81", "MinPower: 0\n", -90, 20},
        {"WMX-Z51", "MinPower: 0\n", -90, 23},
        {"WMX-Z51", "MinPower: 1e-13\n", -90, 23},
        {"WMX-Z81", "MinPower: 1e-13\n", -100, 20},
        {"WMX-Z51", "minpower: -1e-9\nMinPower: 1e-9:extra\n", -60, 23},
        {"WMX-Z51", "MinPower: none\n", -90, 23},
    };
    for (const Case& c : cases) {
        InfoDevice d;
        ASSERT_TRUE(d.SetSensorType(QLatin1String(c.type)));
        d.setInfo(QLatin1String(c.info));
        double lo = 0, hi = 0;
        d.getPowerRange(&lo, &hi);
        EXPECT_NEAR(lo, c.min, 1e-9) << c.type << " " << c.info;
        EXPECT_NEAR(hi, c.max, 1e-9) << c.type << " " << c.info;
    }
}

TEST_F(DeviceTest, FirmwareVersionStrings)
{
    struct Case {
        const char* text;
        bool ok;
        double version;
        const char* error;
    };
    const Case cases[] = {
        {"1.21.5", true, 1.2105, ""},
        {"3.20.21070102", true, 21.07, ""},
        {"1.2", false, 0, "Incomplete firmware version string: 1.2"},
        {"", false, 0, "Incomplete firmware version string: "},
        {"1.2.x", false, 0, "Device firmware could not be evaluated."},
        {"1..5", false, 0, "Device firmware could not be evaluated."},
        {"3.20.ab0102", false, 0, "Device firmware (new string format) could not be evaluated."},
        {"2.0.0.1", true, 2.000001, ""},
    };
    for (const Case& c : cases) {
        double v = 0;
        QString error;
        EXPECT_EQ(CDeviceVisa::parseFirmwareVersion(QLatin1String(c.text), &v, &error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NEAR(v, c.version, 1e-12) << c.text;
        }
        // Checked for good strings too: success must leave the error text empty.
        EXPECT_EQ(error, QLatin1String(c.error)) << c.text;
    }
}

TEST_F(DeviceTest, SParameterDeviceList)
{
    struct Case {
        const char* reply;
        QStringList entries;
    };
    // The number is padded to four digits, so 13 becomes 0013, and the name ends at the next
    // colon: "2:SPD A:2026" gives "0002:SPD A". Quotes, carriage returns and blank lines are
    // dropped, as are entries marked not available in either spelling. A line without a colon is
    // kept, with number 0 and an empty name.
    const Case cases[] = {
        {"\"1:not available\n2:SPD A\"", {QStringLiteral("0002:SPD A")}},
        {"\"1:Not Available yet:x\r\n2:SPD A:2026\r\n\r\n13:B\"",
         {QStringLiteral("0002:SPD A"), QStringLiteral("0013:B")}},
        {"1:Att\n", {QStringLiteral("0001:Att")}},
        {"\"\"", {}},
        {"garbage", {QStringLiteral("0000:")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CDeviceVisa::parseSParaDeviceList(QLatin1String(c.reply)), c.entries) << c.reply;
}

TEST_F(DeviceTest, LegacyOnlyOperationsOnOtherModels)
{
    CDeviceVisa d;
    ASSERT_TRUE(d.SetSensorType(QStringLiteral("WMX-Z81")));
    traces();
    QByteArray block;
    EXPECT_FALSE(d.device_read_dblbin(QStringLiteral("TRAC?"), &block));
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Binary block read is not supported by WMX-Z sensors.")});
    // No device_connect() comes before these calls: both must succeed on a model that is selected
    // but not connected.
    EXPECT_TRUE(d.device_can_connect());
    EXPECT_TRUE(d.setStatusLed(4, false));
}

TEST_F(DeviceTest, WattAndDbm)
{
    // Watts are 10^((dBm - 30) / 10): -30 dBm gives 10^-6 and 30 dBm gives 1.
    EXPECT_DOUBLE_EQ(dbmToWatt(-30), 1e-6);
    EXPECT_DOUBLE_EQ(dbmToWatt(30), 1.0);
    // The limit itself still counts as zero, and the sign is ignored.
    EXPECT_TRUE(CDeviceWmxZ::isNearZero(1e-12));
    EXPECT_TRUE(CDeviceWmxZ::isNearZero(-1e-12));
    EXPECT_FALSE(CDeviceWmxZ::isNearZero(1.1e-12));
}
