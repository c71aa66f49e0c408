// The frequency-selective sensor through CDeviceVisa, end to end against the
// simulated sensor: settings, status, ACLR and the signal check.
#include "sensor/device/cdevicevisa.h"
#include "sensortestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

using scpisim::SimulatedScpiSensor;

namespace {

// Fixture with one frequency-selective sensor and one device that is prepared but not connected.
// Tests call connect() themselves, because some of them check refusals that come before a
// connection exists. The settings, the timer and the two flags are shared by the calls of one test
// and start afresh for the next.
class SqmTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        // Waits bounded by the measurement time-out pass at once.
        CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
        // The timer was constructed together with the fixture, before the fast counter was
        // installed, so its start value belongs to the former source.
        timer.restart();
        sensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("SQMS-6", "0x0090", "900001"),
                                                       std::make_shared<sensortest::FastSimClock>());
        serveUsb(sensor);
        startServer();
        device = std::make_unique<CDeviceVisa>();
        ASSERT_TRUE(device->SetSensorType(QStringLiteral("WMX-Z90")));
        device->SetSerialNumber(QStringLiteral("900001"));
    }
    void TearDown() override
    {
        // The device is destroyed first, while the base fixture it depends on is still up.
        device.reset();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // Empties the record and the traces afterwards, so a test sees the commands of its own calls
    // without those of the set-up.
    void connect()
    {
        bool inUse = false;
        ASSERT_TRUE(device->device_connect(&inUse));
        sensor->clearRecord();
        traces();
    }

    // Looks at the record once, without waiting and without regard to order. That suits commands
    // followed by a query whose reply has already arrived; for a closing write use sentSoon().
    bool sent(const std::string& command) const
    {
        const std::vector<std::string> r = sensor->receivedCommands();
        return std::find(r.begin(), r.end(), command) != r.end();
    }

    // A write returns before the sensor has read it.
    bool sentSoon(const std::string& command) const
    {
        // Tries 200 times with 5 ms between, so it gives up after about one second.
        for (int i = 0; i < 200; ++i) {
            if (sent(command))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::shared_ptr<SimulatedScpiSensor> sensor;
    // Created once the fixture has loaded the VISA library afresh.
    std::unique_ptr<CDeviceVisa> device;
    // Default settings unless a test changes them; the set-up calls take them as their second
    // argument.
    CSQMSettings sqm;
    CPrecisionTimer timer;
    // Handed by address to the measurement calls, which end with 4 when either flag is set.
    // Setting one before the call makes the outcome independent of thread timing.
    std::atomic<bool> stop{false};
    std::atomic<bool> changed{false};
};

// Packs the values as raw 4-byte floats in the machine's own byte order, the payload of a binary
// block. The length tests count on this: 34 values make 136 bytes.
std::string floats(const std::vector<float>& values)
{
    std::string out;
    for (float v : values)
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    return out;
}

} // namespace

TEST(SqmTexts, FilterNames)
{
    const char* names[] = {"Auto", "Flat", "Norm", "LTE", "3GPP", "INV"};
    // Codes 0 to 4 have a name. Code 5, which readSQMStatus() gives for GAUSS, gets the same text
    // as a code outside the range.
    for (int code = 0; code < 6; ++code)
        EXPECT_EQ(CDeviceVisa::getFilterName(code), QLatin1String(names[code])) << code;
    EXPECT_EQ(CDeviceVisa::getFilterName(-1), QStringLiteral("INV"));
}

TEST(SqmTexts, ExtraCommands)
{
    // Splits at semicolons, trims the ends, reduces inner runs of blanks to one and drops empty
    // pieces. The single blank matters to the set-up tests, which look for the cleaned command in
    // the sensor's record.
    EXPECT_EQ(CDeviceVisa::splitExtraCommands(QStringLiteral("  SENS:AVER:COUN    16   2 ;;TRIG:HOLD 0.5;")),
              (QStringList{QStringLiteral("SENS:AVER:COUN 16 2"), QStringLiteral("TRIG:HOLD 0.5")}));
    EXPECT_EQ(CDeviceVisa::splitExtraCommands(QStringLiteral(" ; ;")), QStringList());
    EXPECT_EQ(CDeviceVisa::splitExtraCommands(QStringLiteral("*CLS")), QStringList{QStringLiteral("*CLS")});
}

TEST(SqmTexts, AclrValuesAndSensorStatus)
{
    QVector<double> values;
    QString error;
    EXPECT_TRUE(CDeviceVisa::parseAclrValues(QStringLiteral("-45.25, -50.5,0.125,-50.75,-45.5"), &values, &error));
    EXPECT_EQ(values, (QVector<double>{-45.25, -50.5, 0.125, -50.75, -45.5}));
    // Too few and too many values are refused alike: the reply must bring exactly five.
    for (const char* bad : {"1,2,3,4", "1,2,3,4,5,6", ""}) {
        EXPECT_FALSE(CDeviceVisa::parseAclrValues(QLatin1String(bad), &values, &error)) << bad;
        EXPECT_EQ(error, QStringLiteral("Measurement result does not contain 5 values.")) << bad;
    }
    // Five fields, but one is not a number. The list must come back empty, without the values read
    // before the bad field.
    EXPECT_FALSE(CDeviceVisa::parseAclrValues(QStringLiteral("1,2,x,4,5"), &values, &error));
    EXPECT_TRUE(values.isEmpty());

    struct Case {
        const char* reply;
        bool overload;
        const char* text;
    };
    // A reply of 0 gives an empty text. The -231 and -232 replies set the overload flag, while
    // -100 is passed on as text without it.
    const Case cases[] = {
        {"0,\"No error\"", false, ""},
        {"-231,\"Input OVERLOAD\"", true, "-231,\"Input OVERLOAD\""},
        {"-232,\"Overrange\"", true, "-232,\"Overrange\""},
        {"-100,\"Temperature\"", false, "-100,\"Temperature\""},
    };
    for (const Case& c : cases) {
        bool overload = false;
        // The old text shows that a reply without an error clears what an earlier one left.
        QString text = QStringLiteral("old");
        CDeviceVisa::parseSensorStatus(QLatin1String(c.reply), &overload, &text);
        EXPECT_EQ(overload, c.overload) << c.reply;
        EXPECT_EQ(text, QLatin1String(c.text)) << c.reply;
    }
}

// First maps the sensor's filter names to codes by means of fixed replies, then reads back values
// the simulated sensor really holds.
TEST_F(SqmTest, StatusReadBack)
{
    connect();
    struct Case {
        const char* type;
        int code;
    };
    // The codes fit the order of getFilterName(): LTE is 3 in both places, and the sensor's W3GP
    // is 4, shown as 3GPP.
    for (const Case& c : {Case{"FLAT", 1}, Case{"NORM", 2}, Case{"LTE", 3}, Case{"W3GP", 4}, Case{"GAUSS", 5}}) {
        sensor->setFixedReply("SENS:BAND:RES:TYPE?", std::string(c.type) + "\n");
        CSQMStatus status;
        ASSERT_TRUE(device->readSQMStatus(&status)) << c.type;
        EXPECT_EQ(status.filterCode, c.code) << c.type;
        EXPECT_TRUE(status.valid);
    }
    // The last fixed reply was GAUSS and would hide the sensor's own filter. With it gone the code
    // is 2, for NORM.
    sensor->clearOverrides();
    ASSERT_TRUE(device->device_send_command(QStringLiteral("SENS:FREQ:TRAC"), QStringLiteral("ON")));
    ASSERT_TRUE(device->device_send_command(QStringLiteral("SENS:INP:ATT"), QStringLiteral("30")));
    CSQMStatus status;
    ASSERT_TRUE(device->readSQMStatus(&status));
    EXPECT_EQ(status.filterCode, 2);
    EXPECT_DOUBLE_EQ(status.resolutionBandwidth, 1e6);
    EXPECT_TRUE(status.tracking);
    EXPECT_DOUBLE_EQ(status.trackingFrequency, 1e9);
    EXPECT_DOUBLE_EQ(status.attenuation, 30);
}

// Pins the exact command sequence for two sets of settings, which between them cover both clock
// sources and both ways of setting the attenuation.
TEST_F(SqmTest, SettingsCommands)
{
    connect();
    sqm.referenceClockSource = CSQMSettings::ClockInternal;
    sqm.attenuationMode = CSQMSettings::Attenuation30dB;
    sqm.filterType = CSQMSettings::FilterLte;
    sqm.resolutionBandwidth = 2.5e6;
    sqm.frequencyTracking = true;
    sqm.averagingType = CSQMSettings::AveragingLinear;
    // The second argument decides whether the filter type is sent. With true the BAND:RES:TYPE
    // commands appear; in the second call, with false, they are missing although the bandwidth is
    // still set.
    ASSERT_TRUE(device->applySQMSettings(sqm, true));
    // The sequence ends with *OPC?, so all of it has been recorded when the call returns. A fixed
    // attenuation first switches the automatic off and then sends the value.
    EXPECT_EQ(sensor->receivedCommands(),
              (std::vector<std::string>{"SENS:INP:ATT:AUTO OFF", "SENS:INP:ATT 30", "SENS:ROSC:SOUR INT", "*OPC?",
                                        "SENS:BAND:RES:TYPE:AUTO:STAT OFF", "*OPC?", "SENS:BAND:RES:TYPE LTE",
                                        "SENS:BAND:RES 2.5e+06", "*OPC?", "SENS:FREQ:TRAC ON",
                                        "SENS:AVER:TYPE LIN", "*OPC?"}));

    // The second pass takes the other branches: automatic attenuation needs one command and no
    // value, and the USB clock is followed by its reference frequency of 1e+07 with a further
    // *OPC?.
    sensor->clearRecord();
    sqm.referenceClockSource = CSQMSettings::ClockUsb;
    sqm.attenuationMode = CSQMSettings::AttenuationAuto;
    ASSERT_TRUE(device->applySQMSettings(sqm, false));
    EXPECT_EQ(sensor->receivedCommands(),
              (std::vector<std::string>{"SENS:INP:ATT:AUTO ON", "SENS:ROSC:SOUR USB", "*OPC?",
                                        "SENS:ROSC:REF:FREQ 1e+07", "*OPC?", "SENS:BAND:RES 2.5e+06", "*OPC?",
                                        "SENS:FREQ:TRAC ON", "SENS:AVER:TYPE LIN", "*OPC?"}));
}

// The refusals appear one by one as the settings are corrected, which shows the order of the
// checks: frequency, offset, connection.
TEST_F(SqmTest, AclrSetUpChecksAndCommands)
{
    CSQMAclrSettings aclr;
    aclr.frequency = 1e4;
    traces();
    // The device is not connected yet, so the range in this message cannot have come from the
    // sensor; it belongs to the selected type.
    EXPECT_FALSE(device->SetupSQMAclr(&aclr, &sqm));
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Frequency out of range (MIN=4e+08 Hz, MAX=6e+09 Hz).")});
    aclr.frequency = 1e9;
    // Half a unit beyond the limit of 200.
    aclr.offset = 200.5;
    EXPECT_FALSE(device->SetupSQMAclr(&aclr, &sqm));
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Offset out of range (RANGE=-200...+200, SET=200.5).")});
    aclr.offset = 3;
    EXPECT_FALSE(device->SetupSQMAclr(&aclr, &sqm));
    // Both settings are valid now, so the missing connection is the remaining reason to refuse.
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Sensor is not connected.")});

    connect();
    aclr.extraCommands = QStringLiteral("TRIG:DEL   0.001;;TRIG:HOLD 0.5");
    ASSERT_TRUE(device->SetupSQMAclr(&aclr, &sqm));
    EXPECT_EQ(device->getModeCode(), 9);
    const std::vector<std::string> r = sensor->receivedCommands();
    // The first five commands must come in this order; for the later ones it is enough that they
    // were sent.
    const std::vector<std::string> head(r.begin(), r.begin() + 5);
    // An offset other than zero sends the value and switches the correction on. Further down, an
    // offset of 0 switches it off.
    EXPECT_EQ(head, (std::vector<std::string>{"SENS:FUNC \"POW:ACLR:AVG\"", "INIT:CONT OFF", "SENS:FREQ 1e+09",
                                              "SENS:CORR:OFFS 3", "SENS:CORR:OFFS:STAT ON"}));
    EXPECT_FALSE(sent("SENS:BAND:RES:TYPE:AUTO:STAT ON")) << "ACLR leaves the filter alone";
    for (const char* c : {"STAT:OPER:MEAS:NTR 2", "STAT:OPER:MEAS:PTR 0", "STAT:OPER:TRIG:NTR 2",
                          "STAT:OPER:TRIG:PTR 0", "TRIG:DEL 0.001", "TRIG:HOLD 0.5"})
        EXPECT_TRUE(sent(c)) << c;

    // Again in the same mode: no function switch.
    sensor->clearRecord();
    aclr.offset = 0;
    ASSERT_TRUE(device->SetupSQMAclr(&aclr, &sqm));
    EXPECT_FALSE(sent("SENS:FUNC \"POW:ACLR:AVG\""));
    EXPECT_TRUE(sent("SENS:CORR:OFFS:STAT OFF"));

    // A command the sensor refuses fails the set-up.
    aclr.extraCommands = QStringLiteral("SENS:BOGUS 1");
    // A refused extra command makes the whole set-up fail, so a typing error in the settings does
    // not pass unnoticed.
    EXPECT_FALSE(device->SetupSQMAclr(&aclr, &sqm));
    EXPECT_TRUE(traces().contains(QStringLiteral("Error configuring SQM ACLR measurement.")));
}

// Measures once normally, once with an overload reported and once with a malformed result.
TEST_F(SqmTest, AclrMeasurement)
{
    connect();
    CSQMAclrSettings aclr;
    ASSERT_TRUE(device->SetupSQMAclr(&aclr, &sqm));
    CSQMAclrResult result;
    CSQMStatus status;
    // The measurement calls return 0 for a result, 1 for a failure, 2 or 3 for a time-out in the
    // ACLR or signal check measurement, and 4 when stopped.
    ASSERT_EQ(device->MeasureSQMAclr(&result, &stop, &changed, &timer, &status), 0);
    EXPECT_EQ(result.values, (QVector<double>{0.001, 1.25e-07, 9.5e-08, 1.5e-09, 8e-10}));
    EXPECT_FALSE(result.overload);
    EXPECT_EQ(result.statusText, QString());
    EXPECT_GT(result.timeStamp, 0);
    EXPECT_TRUE(status.valid);
    EXPECT_TRUE(device->isContAvInitiated()) << "the next acquisition runs";

    // An overload does not fail the measurement: the call still returns 0, and flag and text go
    // along with the values.
    sensor->setFixedReply("SYST:SERR?", "-232,\"Overrange\"\n");
    ASSERT_EQ(device->MeasureSQMAclr(&result, &stop, &changed, &timer, &status), 0);
    EXPECT_TRUE(result.overload);
    EXPECT_EQ(result.statusText, QStringLiteral("-232,\"Overrange\""));
    sensor->clearOverrides();

    sensor->setFixedReply("FETCH?", "1,2,3,4\n");
    traces();
    // Four values where five are needed. The parser's reason comes first, then the line that names
    // the failed measurement.
    EXPECT_EQ(device->MeasureSQMAclr(&result, &stop, &changed, &timer, &status), 1);
    EXPECT_EQ(traces(), (QStringList{QStringLiteral("Measurement result does not contain 5 values."),
                                     QStringLiteral("ACLR measurement failed.")}));
    sensor->clearOverrides();
}

TEST_F(SqmTest, AclrStopAndTimeOut)
{
    connect();
    CSQMAclrSettings aclr;
    ASSERT_TRUE(device->SetupSQMAclr(&aclr, &sqm));
    // With the event register held at 0 the device does not see the measurement finish, so stop
    // and time-out are the ways out.
    sensor->setFixedReply("STAT:OPER:MEAS:EVEN?", "0\n");
    CSQMAclrResult result;
    CSQMStatus status;
    sensor->clearRecord();
    stop = true;
    EXPECT_EQ(device->MeasureSQMAclr(&result, &stop, &changed, &timer, &status), 4);
    // ABOR is a write without a reply, so its arrival is polled for.
    EXPECT_TRUE(sentSoon("ABOR"));
    EXPECT_FALSE(device->isContAvInitiated());

    stop = false;
    traces();
    // The fast counter installed in SetUp() lets the measurement time-out pass at once. The
    // expected code is 2, with a message of its own.
    EXPECT_EQ(device->MeasureSQMAclr(&result, &stop, &changed, &timer, &status), 2);
    EXPECT_EQ(traces(), QStringList{QStringLiteral("ACLR measurement did not complete in time and was aborted.")});

    // The set-up of a running acquisition aborts it first.
    sensor->clearRecord();
    ASSERT_TRUE(device->SetupSQMAclr(&aclr, &sqm));
    EXPECT_EQ(sensor->receivedCommands().front(), "ABOR");
}

TEST_F(SqmTest, AclrOnASensorThatStopsAnsweringFailsInsteadOfTimingOut)
{
    connect();
    CSQMAclrSettings aclr;
    ASSERT_TRUE(device->SetupSQMAclr(&aclr, &sqm));
    CSQMAclrResult result;
    CSQMStatus status;
    // The first measurement has to succeed, because it leaves the next acquisition running. The
    // call under test then begins by asking for the status.
    ASSERT_EQ(device->MeasureSQMAclr(&result, &stop, &changed, &timer, &status), 0);
    ASSERT_TRUE(device->isContAvInitiated()) << "the next call starts by polling";
    sensor->setPresent(false);
    traces();
    // A poll that gets no answer must end the call with 1. Taken as not finished yet, it would run
    // on to the time-out and return 2 with a misleading message.
    EXPECT_EQ(device->MeasureSQMAclr(&result, &stop, &changed, &timer, &status), 1);
    const QStringList lines = traces();
    EXPECT_TRUE(lines.contains(QStringLiteral("ACLR measurement failed."))) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("ACLR measurement did not complete in time and was aborted.")));
    sensor->setPresent(true);
}

// Checks that the SQM calls refuse a sensor of another type, and a device for which no type was
// selected.
TEST_F(SqmTest, OtherSensorsAndSimulation)
{
    CDeviceVisa other;
    ASSERT_TRUE(other.SetSensorType(QStringLiteral("WMX-Z51")));
    CSQMAclrSettings aclr;
    CSQMSignalCheckSettings check;
    CSQMAclrResult aclrResult;
    CSQMSignalCheckResult checkResult;
    traces();
    // Both SQM set-ups say why, alike.
    const QStringList refusal{QStringLiteral("Measurement not supported for selected sensor.")};
    EXPECT_FALSE(other.SetupSQMAclr(&aclr, &sqm));
    EXPECT_EQ(traces(), refusal);
    EXPECT_FALSE(other.SetupSQMSignalCheck(&check, &sqm));
    EXPECT_EQ(traces(), refusal);
    // The measurement has nothing to run on without a connection and fails with 1. The status
    // pointer may be null, as it is here.
    EXPECT_EQ(other.MeasureSQMAclr(&aclrResult, &stop, &changed, &timer, nullptr), 1) << "not connected";
    EXPECT_EQ(other.AbortSQMSignalCheck(), 1);

    CDeviceVisa simulated;
    EXPECT_FALSE(simulated.SetupSQMAclr(&aclr, &sqm));
    EXPECT_EQ(simulated.MeasureSQMAclr(&aclrResult, &stop, &changed, &timer, nullptr), 1);
    EXPECT_EQ(simulated.MeasureSQMSignalCheck(&checkResult, &stop, &changed, &timer, nullptr), 1);
    EXPECT_EQ(simulated.AbortSQMSignalCheck(), 1);
}

// Sets each trigger value to something recognisable and follows it into the command sequence.
TEST_F(SqmTest, SignalCheckSetUp)
{
    connect();
    CSQMSignalCheckSettings check;
    check.recordLength = 256;
    check.iqData = true;
    check.triggerSettingsOn = true;
    check.triggerMode = 1;
    // Source 2 is sent as EXT2 and slope 0 as NEG. The level of -30 dBm goes out in watts: 10^(-3)
    // / 1000 = 1e-06.
    check.triggerSource = 2;
    check.slope = 0;
    check.triggerDelay = 1e-3;
    check.triggerLevel = -30;
    ASSERT_TRUE(device->SetupSQMSignalCheck(&check, &sqm));
    EXPECT_EQ(device->getModeCode(), 8);
    const std::vector<std::string> r = sensor->receivedCommands();
    // The comparison starts at the record length; the commands before it are looked up singly
    // below, without an order.
    const auto from = std::find(r.begin(), r.end(), "SENS:TRAC:IQ:RLEN 256");
    ASSERT_NE(from, r.end());
    // Keeps the copy of 18 commands within the record.
    ASSERT_GE(r.end() - from, 18);
    const std::vector<std::string> tail(from, from + 18);
    // The automatic trigger is switched off before the trigger settings and on again after them.
    // SYST:ERR? comes last, so it can report a refusal of the commands before it.
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "SENS:TRAC:IQ:RLEN 256", "TRIG:ATR:STAT OFF", "TRIG:SOUR EXT2", "TRIG:EXT2:IMP LOW",
                        "TRIG:SLOP NEG", "TRIG:COUN 1", "TRIG:DEL 0.001", "TRIG:DTIME 0", "TRIG:HOLD 0",
                        "TRIG:HYST 0", "TRIG:LEV 1e-06", "TRIG:ATR:STAT ON", "SENS:TRAC:IQ:DATA:FORM IQP",
                        "STAT:OPER:MEAS:NTR 2", "STAT:OPER:MEAS:PTR 0", "STAT:OPER:TRIG:NTR 2",
                        "STAT:OPER:TRIG:PTR 0", "SYST:ERR?"}));
    EXPECT_TRUE(sent("SENS:FUNC \"XTIM:VOLT:IQ\""));
    // The default filter setting is automatic and is sent here, whereas the ACLR set-up leaves it
    // out.
    EXPECT_TRUE(sent("SENS:BAND:RES:TYPE:AUTO:STAT ON"));
}

// A refused set-up names the window whose capture it is: the IQ analyzer
// takes I/Q records, the signal check spectra.
TEST_F(SqmTest, AFailedCaptureSetUpNamesItsWindow)
{
    connect();
    CSQMSignalCheckSettings check;
    check.recordLength = 256;
    check.extraCommands = QStringLiteral("SENS:BOGUS 1");
    // Both rounds fail on the same refused command; only iqData differs, so it alone decides which
    // window is named.
    for (const bool iq : {true, false}) {
        check.iqData = iq;
        traces();
        EXPECT_FALSE(device->SetupSQMSignalCheck(&check, &sqm));
        EXPECT_TRUE(traces().contains(iq ? QStringLiteral("Error configuring SQM IQ analyzer.")
                                         : QStringLiteral("Error configuring SQM signal check.")))
            << iq;
    }
}

// Reads one good I/Q record, then goes through a wrong block size, wrong record lengths and a
// useless sample rate.
TEST_F(SqmTest, IqRecords)
{
    connect();
    CSQMSignalCheckSettings check;
    check.recordLength = 16;
    check.iqData = true;
    ASSERT_TRUE(device->SetupSQMSignalCheck(&check, &sqm));
    CSQMSignalCheckResult result;
    CSQMStatus status;
    ASSERT_EQ(device->MeasureSQMSignalCheck(&result, &stop, &changed, &timer, &status), 0);
    ASSERT_EQ(result.iqSamples.size(), 16);
    EXPECT_FLOAT_EQ(result.iqSamples[0].first, 0.01f);
    EXPECT_NEAR(result.iqSamples[2].second, 0.01f, 1e-7);
    EXPECT_DOUBLE_EQ(result.sampleRate, 12288000);
    EXPECT_TRUE(result.acquisitionStart.isValid());
    EXPECT_TRUE(status.valid);
    // A capture is a single shot: nothing is left running afterwards, unlike ACLR, which starts
    // its next acquisition.
    EXPECT_FALSE(device->isMeasurementArmed());
    // The record arrives as a binary block. Afterwards the text format chosen during the connect
    // must be in force again.
    EXPECT_EQ(sensor->setting("FORMat[:DATA]"), "ASCII");

    // Eight bytes too many: refused.
    sensor->setFixedReply("SENS:TRAC:IQ:DATA?",
                          SimulatedScpiSensor::formatBlock(floats(std::vector<float>(34, 0.5f))) + "\n");
    traces();
    // 16 samples of two 4-byte floats make 128 bytes. The block carries 34 floats, 136 bytes, and
    // for I/Q data the size has to match exactly.
    EXPECT_EQ(device->MeasureSQMSignalCheck(&result, &stop, &changed, &timer, &status), 1);
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Binary data block has invalid length. Expected 128, received 136.")});

    // The length is asked back from the sensor. One above 100 000, zero, a negative number and a
    // text are all refused with the same message.
    for (const char* length : {"100001", "0", "-5", "many"}) {
        sensor->setFixedReply("SENS:TRAC:IQ:RLEN?", std::string(length) + "\n");
        EXPECT_EQ(device->MeasureSQMSignalCheck(&result, &stop, &changed, &timer, &status), 1) << length;
        EXPECT_TRUE(traces().contains(QStringLiteral("Sensor reports invalid result length. Value < 100 000 expexted.")))
            << length;
    }
    sensor->clearOverrides();
    // The earlier overrides are gone, so the sample rate of 0 is the one thing wrong with this
    // reply.
    sensor->setFixedReply("SENS:TRAC:SRAT?", "0\n");
    EXPECT_EQ(device->MeasureSQMSignalCheck(&result, &stop, &changed, &timer, &status), 1);
}

TEST_F(SqmTest, SpectraAreAveraged)
{
    connect();
    CSQMSignalCheckSettings check;
    // iqData keeps its default, so this set-up captures spectra.
    check.recordLength = 8;
    ASSERT_TRUE(device->SetupSQMSignalCheck(&check, &sqm));
    CSQMSignalCheckResult result;
    CSQMStatus status;
    ASSERT_EQ(device->MeasureSQMSignalCheck(&result, &stop, &changed, &timer, &status), 0);
    ASSERT_EQ(result.spectrum.size(), 8);
    // The simulated spectrum has its peak of 0 dBm at index 4; the first point lies at -60 dBm.
    EXPECT_NEAR(result.spectrum[4], 0, 1e-4);
    EXPECT_NEAR(result.spectrum[0], -60, 1e-4);

    // A longer block is accepted; only the first n values count. The mean
    // of a -60 dBm and a -20 dBm spectrum is -40 dBm.
    std::vector<float> watts(8 + 5, 1e-5f);
    sensor->setFixedReply("SENS:TRAC:IQ:FFT:SPEC:ABS:DATA?", SimulatedScpiSensor::formatBlock(floats(watts)) + "\n");
    ASSERT_EQ(device->MeasureSQMSignalCheck(&result, &stop, &changed, &timer, &status), 0);
    // The mean is taken over the dBm values: (-60 - 20) / 2 = -40. Averaging the watts would give
    // about -23 dBm instead.
    EXPECT_NEAR(result.spectrum[0], -40, 1e-3);

    sensor->setFixedReply("SENS:TRAC:IQ:FFT:SPEC:ABS:DATA?",
                          SimulatedScpiSensor::formatBlock(floats(std::vector<float>(7, 1e-5f))) + "\n");
    traces();
    // Seven floats make 28 bytes where 8 * 4 = 32 are needed. A spectrum block may be longer than
    // that but not shorter.
    EXPECT_EQ(device->MeasureSQMSignalCheck(&result, &stop, &changed, &timer, &status), 1);
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Binary data block has invalid length. Expected 32, received 28.")});
}

// Goes through the ways a capture can end without a result, and checks after each whether the
// device still counts it as running.
TEST_F(SqmTest, SignalCheckTimeOutStopAndAbort)
{
    connect();
    CSQMSignalCheckSettings check;
    check.recordLength = 8;
    ASSERT_TRUE(device->SetupSQMSignalCheck(&check, &sqm));
    CSQMSignalCheckResult result;
    CSQMStatus status;
    sensor->setFixedReply("STAT:OPER:MEAS:EVEN?", "0\n");
    // After a time-out the capture stays armed, so a caller waiting for a slow trigger can simply
    // call again.
    EXPECT_EQ(device->MeasureSQMSignalCheck(&result, &stop, &changed, &timer, &status), 3);
    EXPECT_TRUE(device->isMeasurementArmed());
    sensor->clearOverrides();
    sensor->clearRecord();
    // The sensor finished meanwhile; the next call goes on waiting for it.
    EXPECT_EQ(device->MeasureSQMSignalCheck(&result, &stop, &changed, &timer, &status), 0);
    // No new start command was sent, so the result came from the capture that was already running.
    EXPECT_FALSE(sent("INIT:IMM"));

    sensor->setFixedReply("STAT:OPER:MEAS:EVEN?", "0\n");
    // A change of settings ends the call just as a stop does: code 4, an ABOR to the sensor and
    // nothing left armed.
    changed = true;
    sensor->clearRecord();
    EXPECT_EQ(device->MeasureSQMSignalCheck(&result, &stop, &changed, &timer, &status), 4);
    EXPECT_TRUE(sentSoon("ABOR"));
    EXPECT_FALSE(device->isMeasurementArmed());

    changed = false;
    EXPECT_EQ(device->MeasureSQMSignalCheck(&result, &stop, &changed, &timer, &status), 3);
    // Leaves a capture armed by a time-out without waiting for it, and returns 0. On an
    // unconnected device the same call returns 1.
    EXPECT_EQ(device->AbortSQMSignalCheck(), 0);
    EXPECT_FALSE(device->isMeasurementArmed());
}
