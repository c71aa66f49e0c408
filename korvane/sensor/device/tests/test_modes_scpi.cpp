// Continuous average, OTA single, statistics and timeslot on the SCPI path,
// end to end: CDeviceVisa through the stand-in VISA library against the
// simulated SCPI sensor.
#include "sensor/device/cdevicevisa.h"
#include "sensortestsupport.h"

#include <gtest/gtest.h>

#include <QVector>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using scpisim::SimSensorIdentity;
using scpisim::SimulatedScpiSensor;

namespace {

// Fixture that serves two simulated USB sensors and connects a CDeviceVisa to the first of them.
// Tests call the device, then look at two sides of the exchange: the commands the sensor recorded,
// through sent(), notSent(), countOf() and setupCommands(), and the lines the device traced,
// through traces(). Both records are emptied at the end of SetUp, so a test starts with just its
// own traffic. The stop and changed flags and the timer are handed to the Measure calls by
// pointer, and gtest builds a new fixture object for each test, so the flags start out false.
class ModesScpiTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        // Set through a static call, so it is not tied to one device object. TearDown calls
        // CDeviceWmxZ::resetForTesting() once the device is gone.
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        SimSensorIdentity id;
        id.model = "WMX-Z51";
        id.usbProductId = "0x0051";
        id.serialNumber = "101234";
        sensor = std::make_shared<SimulatedScpiSensor>(id);
        serveUsb(sensor);
        // Three fields change for the second sensor; whatever else the identity holds carries over
        // from the first.
        id.model = "SQMS-6";
        id.usbProductId = "0x0090";
        id.serialNumber = "900001";
        plain = std::make_shared<SimulatedScpiSensor>(id);
        serveUsb(plain);
        startServer();
        // Many tests compare the complete list from traces() with the lines they expect, so this
        // mask decides what they see. A wider mask could add lines and break those comparisons.
        m_tracer.setTraceMask(Tracer::Error);
        m_device = std::make_unique<CDeviceVisa>();
        ASSERT_TRUE(m_device->SetSensorType(QStringLiteral("WMX-Z51")));
        m_device->SetSerialNumber(QStringLiteral("101234"));
        bool inUse = false;
        ASSERT_TRUE(m_device->device_connect(&inUse));
        // Connecting has traffic of its own. The record is cleared and traces() is called for its
        // side effect, since reading the traces also empties them.
        sensor->clearRecord();
        traces();
    }
    void TearDown() override
    {
        // The device goes first, while the server that the base class runs is still there to talk
        // to, and before the static state behind it is reset.
        m_device.reset();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // The commands received, up to (not including) the error-queue check.
    std::vector<std::string> setupCommands()
    {
        std::vector<std::string> sent = sensor->receivedCommands();
        // When the query is not in the record, find gives the end and the whole record comes back.
        // There is no waiting here, so the setup must have finished its exchange with the sensor
        // before this is called.
        const auto end = std::find(sent.begin(), sent.end(), "SYST:ERR?");
        return std::vector<std::string>(sent.begin(), end);
    }

    // Writes return before the sensor has read them: waits up to two
    // seconds for a command that is expected.
    bool sent(const std::string& command)
    {
        // The search covers everything since the last clearRecord(), so clear first or an older
        // command will match. The whole text must be equal: "ABOR" does not match "ABORT". 400
        // rounds of 5 ms make the two seconds.
        for (int i = 0; i < 400; ++i) {
            const std::vector<std::string> all = sensor->receivedCommands();
            if (std::find(all.begin(), all.end(), command) != all.end())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Looks at the record once and does not wait, so it speaks for the commands the sensor has
    // read so far. Call it after an exchange the sensor has answered, or after sent() has found a
    // command that goes out later.
    bool notSent(const std::string& command)
    {
        const std::vector<std::string> all = sensor->receivedCommands();
        return std::find(all.begin(), all.end(), command) == all.end();
    }

    // Counts exact matches at this moment without waiting. A test that expects a certain number
    // after a plain write has to poll around it.
    size_t countOf(const std::string& command)
    {
        const std::vector<std::string> all = sensor->receivedCommands();
        return size_t(std::count(all.begin(), all.end(), command));
    }

    std::shared_ptr<SimulatedScpiSensor> sensor;
    std::shared_ptr<SimulatedScpiSensor> plain; // a model without peak values
    std::unique_ptr<CDeviceVisa> m_device;
    // Atomic because a measurement may be waiting in one thread while another raises the flag. A
    // raised flag stays up until the test lowers it, and would end the next measurement too.
    std::atomic<bool> stop{false};
    std::atomic<bool> changed{false};
    CPrecisionTimer timer;
};

} // namespace

// Pins the full list and its order, so an added, dropped or moved command fails here. Values of
// corrections that are off (offset, duty cycle, gamma) are still sent, followed by their STAT OFF.
// As the first setup after connecting, it includes SENS:FUNC and SENS:AVER:RES, which a repeated
// setup can leave out.
TEST_F(ModesScpiTest, DefaultContinuousAverageSetupSendsTheCommandList)
{
    ASSERT_TRUE(m_device->SetupContav(CContAvSettings()));
    EXPECT_EQ(setupCommands(),
              (std::vector<std::string>{"ABORT",
                                        "SENS:FUNC \"POW:AVG\"",
                                        "INIT:CONT OFF",
                                        "SENS:POW:AVG:BUFF:STAT OFF",
                                        "SENS:AVER:TCON MOV",
                                        "SENS:FREQ 1e+09",
                                        "SENS:CORR:OFFS 0",
                                        "SENS:CORR:OFFS:STAT OFF",
                                        "SENS:CORR:DCYC 0.5",
                                        "SENS:CORR:DCYC:STAT OFF",
                                        "SENS:SGAM:MAGN 0.5",
                                        "SENS:SGAM:PHAS 0.5",
                                        "SENS:SGAM:CORR:STAT OFF",
                                        "SENS:CORR:SPD:STAT OFF",
                                        "SENS:POW:AVG:APER 0.001",
                                        "SENS:POW:AVG:SMO:STAT OFF",
                                        "SENS:AVER:STAT ON",
                                        "SENS:AVER:COUN:AUTO ON",
                                        "SENS:AVER:COUN:AUTO:TYPE RES",
                                        "SENS:AVER:COUN:AUTO:RES 3",
                                        "TRIG:SOUR IMM",
                                        "SENS:AVER:RES",
                                        "STAT:OPER:MEAS:NTR 2",
                                        "STAT:OPER:MEAS:PTR 0",
                                        "STAT:OPER:TRIG:NTR 2",
                                        "STAT:OPER:TRIG:PTR 0"}));
    EXPECT_EQ(m_device->getModeCode(), 1);
    EXPECT_EQ(sensor->errorCount(), 0u);
    EXPECT_TRUE(traces().filter(QStringLiteral("Cannot configure")).isEmpty());
}

// Runs one setup per row, each from fresh default settings with one change. A refused setup has to
// return false, trace exactly its one message, send nothing and leave the mode code as it was.
TEST_F(ModesScpiTest, ContinuousAverageRangeChecks)
{
    struct Case {
        const char* name;
        void (*change)(CContAvSettings&);
        const char* message; // null: accepted
    };
    // The limits themselves are accepted: 1 << 20 is 1048576 and passes, 1048577 is refused and
    // appears in the message. Duty cycle and gamma are checked when their correction is enabled,
    // so 150 and -361 pass while it is off.
    const Case cases[] = {
        {"count at the limit", [](CContAvSettings& s) { s.averageCount = 1u << 20; }, nullptr},
        {"count 0", [](CContAvSettings& s) { s.averageCount = 0; }, nullptr},
        {"count above", [](CContAvSettings& s) { s.averageCount = (1u << 20) + 1; },
         "Average count out of range (1048577)."},
        {"minimum frequency", [](CContAvSettings& s) { s.frequency = 8e6; }, nullptr},
        {"maximum frequency", [](CContAvSettings& s) { s.frequency = 1.8e10; }, nullptr},
        {"frequency below", [](CContAvSettings& s) { s.frequency = 7e6; }, "Frequency out of range (7e+06 Hz)."},
        {"offset -200", [](CContAvSettings& s) { s.offset = -200; }, nullptr},
        {"offset 200", [](CContAvSettings& s) { s.offset = 200; }, nullptr},
        {"offset above", [](CContAvSettings& s) { s.offset = 200.5; }, "Offset out of range (200.5 dB)."},
        {"aperture above", [](CContAvSettings& s) { s.aperture = 3; }, "Aperture time out of range (3 s)."},
        {"aperture below", [](CContAvSettings& s) { s.aperture = 1e-6; }, "Aperture time out of range (1e-06 s)."},
        {"duty cycle off", [](CContAvSettings& s) { s.dutyCycle = 150; }, nullptr},
        {"duty cycle on",
         [](CContAvSettings& s) {
             s.dutyCycle = 150;
             s.dutyCycleEnabled = true;
         },
         "Duty cycle correction out of range (150)."},
        {"gamma magnitude",
         [](CContAvSettings& s) {
             s.gammaEnabled = true;
             s.gammaMagnitude = 1.5;
         },
         "Gamma Value (Magnitude) out of range."},
        {"gamma phase",
         [](CContAvSettings& s) {
             s.gammaEnabled = true;
             s.gammaPhase = -361;
         },
         "Gamma Value (Phase) out of range."},
        {"gamma off", [](CContAvSettings& s) { s.gammaPhase = -361; }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CContAvSettings s;
        // With automatic averaging on, the setup sends no fixed count, as the default command list
        // shows. Off, averageCount is really in use.
        s.autoAveraging = false;
        c.change(s);
        sensor->clearRecord();
        // Taken before the call, because the mode depends on which earlier rows were accepted.
        const int mode = m_device->getModeCode();
        const bool ok = m_device->SetupContav(s);
        const QStringList lines = traces();
        if (c.message) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(lines, QStringList{QString::fromLatin1(c.message)});
            // An empty record shows that the range checks come before the first write, so a
            // refused setup cannot leave the sensor half configured.
            EXPECT_TRUE(sensor->receivedCommands().empty());
            EXPECT_EQ(m_device->getModeCode(), mode);
        } else {
            EXPECT_TRUE(ok) << lines.join(QLatin1Char('\n')).toStdString();
        }
    }
    // A duty cycle that is off is still sent as it is.
    CContAvSettings s;
    s.dutyCycle = 150;
    sensor->clearRecord();
    ASSERT_TRUE(m_device->SetupContav(s));
    EXPECT_TRUE(sent("SENS:CORR:DCYC 150"));
}

// A repeated setup in the same mode restarts the averaging filter only after a real move of
// frequency or aperture, while the fixed count is sent again each time.
TEST_F(ModesScpiTest, AveragingResetOnlyWhenFrequencyOrApertureMoved)
{
    CContAvSettings s;
    s.autoAveraging = false;
    s.averageCount = 64;
    ASSERT_TRUE(m_device->SetupContav(s));
    struct Case {
        double frequencyStep;
        double aperture;
        bool reset;
    };
    // The rows build on one another, since s is kept between rounds and the frequency step is
    // added to it. 1 Hz is too small to reset and the following 1.5 Hz is enough. The aperture
    // going from 0.001 to 0.002 resets once; the last row repeats 0.002 and does not.
    const Case cases[] = {{1.0, 0.001, false}, {1.5, 0.001, true}, {0, 0.002, true}, {0, 0.002, false}};
    for (const Case& c : cases) {
        s.frequency += c.frequencyStep;
        s.aperture = c.aperture;
        sensor->clearRecord();
        ASSERT_TRUE(m_device->SetupContav(s));
        // Both branches yield true when the row holds: sent() waits for the reset command,
        // notSent() checks that it is absent.
        EXPECT_EQ(c.reset ? sent("SENS:AVER:RES") : notSent("SENS:AVER:RES"), true) << c.frequencyStep << " " << c.aperture;
        EXPECT_TRUE(notSent("SENS:FUNC \"POW:AVG\"")) << "the mode is set up already";
        EXPECT_TRUE(sent("SENS:AVER:COUN 64"));
    }
}

// The flag word has a receive bit for each antenna from bit 0, transmit bits from bit 4 and
// switch-on bits from bit 8. 0x0022 is therefore bit 1 and bit 5, both for antenna 2. The later
// blocks change one group of bits at a time and check which commands come or go.
TEST_F(ModesScpiTest, OtaFlagsEnableOnlyTheNamedAntennas)
{
    CContAvSettings s;
    s.otaFlags = 0x0022; // antenna 2 received, its transmit path driven
    ASSERT_TRUE(m_device->SetupOTASingle(s));
    EXPECT_EQ(m_device->getModeCode(), 7);
    // The last command of the setup. Waiting for it makes sure the list copied on the next line is
    // complete.
    ASSERT_TRUE(sent("STAT:OPER:TRIG:PTR 0"));
    const std::vector<std::string> cmds = setupCommands();
    const auto from = std::find(cmds.begin(), cmds.end(), "TRIG:SOUR IMM");
    ASSERT_GE(std::distance(from, cmds.end()), 8);
    ASSERT_NE(from, cmds.end());
    // The seven commands right after the trigger source: three channel enables, the source
    // frequency, the two state commands of antenna 2 and the closing query. The source frequency
    // is written out in digits, unlike the "1e+09" of SENS:FREQ.
    EXPECT_EQ(std::vector<std::string>(from + 1, from + 8),
              (std::vector<std::string>{"SENS:CHAN1:ENAB 0", "SENS:CHAN2:ENAB 1", "SENS:CHAN3:ENAB 0",
                                        "SOUR:FREQ 1000000000", "CONTROL2:APOW:STAT OFF", "OUTPUT2:STATE OFF",
                                        "*OPC?"}));
    // The simulated sensor keeps its settings under the long header, with the optional part in
    // brackets, although the command was sent in its short form.
    EXPECT_EQ(sensor->setting("[SENSe:]CHANnel2:ENABle"), "1");
    EXPECT_EQ(sensor->setting("[SENSe:]CHANnel1:ENABle"), "0");

    // Bit 4 drives the transmit path of antenna 1, which is not received.
    s.otaFlags = 0x0012;
    sensor->clearRecord();
    ASSERT_TRUE(m_device->SetupOTASingle(s));
    // Comes before the two negative checks on purpose: once this command has arrived, the transmit
    // part of the setup has reached the sensor. A transmit bit alone asks for the source
    // frequency, but the CONTROL commands also need the same antenna's receive bit.
    EXPECT_TRUE(sent("SOUR:FREQ 1000000000"));
    EXPECT_TRUE(notSent("CONTROL1:APOW:STAT OFF"));
    EXPECT_TRUE(notSent("CONTROL2:APOW:STAT OFF"));

    // Switched on: bit 9 for antenna 2.
    s.otaFlags = 0x0222;
    sensor->clearRecord();
    ASSERT_TRUE(m_device->SetupOTASingle(s));
    EXPECT_TRUE(sent("CONTROL2:APOW:STAT ON"));
    EXPECT_TRUE(sent("OUTPUT2:STATE ON"));
    EXPECT_TRUE(notSent("SENS:AVER:RES")) << "same mode, frequency and aperture";

    // Without a transmit bit no source frequency.
    s.otaFlags = 0x0007;
    // 0x0007 sets the three receive bits and nothing else.
    sensor->clearRecord();
    ASSERT_TRUE(m_device->SetupOTASingle(s));
    EXPECT_TRUE(notSent("SOUR:FREQ 1000000000"));

    // Antenna 2 reads NaN from the sensor's not-a-number value.
    s.otaFlags = 0x0005;
    // 0x0005 is bits 0 and 2, so antennas 1 and 3 are received and antenna 2 is disabled.
    ASSERT_TRUE(m_device->SetupOTASingle(s));
    COTASingleResult r;
    ASSERT_EQ(m_device->MeasureOTASingle(&r, &stop, &changed, &timer), 0);
    EXPECT_NEAR(r.power1, 1e-5, 1e-7);
    EXPECT_TRUE(std::isnan(r.power2));
    EXPECT_NEAR(r.power3, 0.25e-5, 1e-7);
}

// MeasureContav starts an acquisition if none is running, reads it, and starts the next one before
// it returns. That is why one call leaves two "INIT:IMM" in the record and the initiated flag set.
TEST_F(ModesScpiTest, MeasureContinuousAverage)
{
    ASSERT_TRUE(m_device->SetupContav(CContAvSettings()));
    sensor->clearRecord();
    CContAvResult r;
    ASSERT_EQ(m_device->MeasureContav(&r, &stop, &changed, &timer), 0) << traces().join(QLatin1Char('\n')).toStdString();
    EXPECT_NEAR(r.average, 1e-5, 1e-7);
    EXPECT_NEAR(r.peak, 1.4e-5, 1e-7) << "the peak feed of a model with peak values";
    EXPECT_EQ(r.averageCount, 1024);
    EXPECT_DOUBLE_EQ(r.aperture, 0.001);
    EXPECT_FALSE(r.overload);
    EXPECT_TRUE(r.status.isEmpty());
    EXPECT_TRUE(m_device->isContAvInitiated()) << "the next acquisition runs";
    // The closing start is a plain write, so the call can return before the sensor has read it.
    // The loop gives it up to two seconds.
    for (int i = 0; i < 400 && countOf("INIT:IMM") < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(countOf("INIT:IMM"), 2u);
    EXPECT_TRUE(traces().isEmpty()) << "quiet exchanges";

    // The next call reads the running acquisition.
    ASSERT_EQ(m_device->MeasureContav(&r, &stop, &changed, &timer), 0);
    // The closing "INIT:IMM" may still be on its way.
    for (int i = 0; i < 400 && sensor->initiateCount() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Two starts from the first call and one from the second, which reads the acquisition already
    // running and so adds just its closing start. The setup itself starts none. clearRecord() does
    // not reset this counter.
    EXPECT_EQ(sensor->initiateCount(), 3);

    // Null flags: 1 without a message.
    EXPECT_EQ(m_device->MeasureContav(&r, nullptr, &changed, &timer), 1);
    EXPECT_TRUE(traces().isEmpty());
}

// After a time-out the acquisition is left running: no "ABOR" goes out, whatever the traced text
// says, and the flag stays set so that the next call can pick up the result.
TEST_F(ModesScpiTest, NoCompletionTimesOutAndKeepsTheAcquisition)
{
    // Time is read from a counter that jumps at each reading, so the time-out passes after a fixed
    // number of polls and not after real seconds.
    CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
    ASSERT_TRUE(m_device->SetupContav(CContAvSettings()));
    sensor->setMeasurementCompletes(false);
    // The fraction does not count: 2.9 acts as 2 whole seconds, or 2000 / 50 = 40 polls. The full
    // 2900 ms would give about 58 and break the upper bound of 41 below.
    m_device->SetDefaultMeasTimeout(2.9);
    sensor->clearRecord();
    CContAvResult r;
    EXPECT_EQ(m_device->MeasureContav(&r, &stop, &changed, &timer), 2);
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Power measurement did not complete in time and was aborted.")});
    // Each reading of the fast counter moves 50 ms: 2000 ms allow about 40 polls.
    const size_t polls = countOf("STAT:OPER:MEAS:EVEN?");
    EXPECT_GE(polls, 35u);
    EXPECT_LE(polls, 41u);
    EXPECT_TRUE(notSent("ABOR"));
    EXPECT_TRUE(m_device->isContAvInitiated());

    const int starts = sensor->initiateCount();
    EXPECT_EQ(m_device->MeasureContav(&r, &stop, &changed, &timer), 2);
    EXPECT_EQ(sensor->initiateCount(), starts) << "the next call polls the same acquisition";
    traces();

    // The acquisition left over from the two time-outs is now allowed to complete, and the call
    // returns its result with 0.
    sensor->setMeasurementCompletes(true);
    EXPECT_EQ(m_device->MeasureContav(&r, &stop, &changed, &timer), 0);
}

// Either flag ends the wait with 4. Unlike a time-out, this sends "ABOR" and clears the initiated
// flag, so the following call has to start again.
TEST_F(ModesScpiTest, StopRequestAbortsTheAcquisition)
{
    ASSERT_TRUE(m_device->SetupContav(CContAvSettings()));
    // The acquisition can never complete by itself, so the raised flag is what ends the wait.
    sensor->setMeasurementCompletes(false);
    CContAvResult r;
    for (std::atomic<bool>* flag : {&stop, &changed}) {
        flag->store(true);
        sensor->clearRecord();
        const int starts = sensor->initiateCount();
        EXPECT_EQ(m_device->MeasureContav(&r, &stop, &changed, &timer), 4);
        EXPECT_TRUE(sent("ABOR"));
        EXPECT_FALSE(m_device->isContAvInitiated());
        // The flag is up before the call, yet one start is counted: the acquisition is begun first
        // and the flag is looked at while waiting.
        EXPECT_EQ(sensor->initiateCount(), starts + 1) << "each call starts a new acquisition";
        // Lowered again so that the second round tests the other flag alone.
        flag->store(false);
    }
}

TEST_F(ModesScpiTest, StaticErrorGivesOverloadAndStatus)
{
    ASSERT_TRUE(m_device->SetupContav(CContAvSettings()));
    struct Case {
        double dBm;
        const char* text;
        bool overload;
        const char* status;
    };
    // Overload can come from the power or from the error text. At 30 dBm the sensor reports no
    // error, and the status is filled in with -231. At -20 dBm the text decides: "no error" in any
    // letter case gives an empty status, -230 counts as overload, and -200 is passed on as status
    // without overload.
    const Case cases[] = {
        {30, "0,\"No error\"", true, "-231,\"Sensor OVERRANGE\""},
        {-20, "0,\"no ERROR\"", false, ""},
        {-20, "-230,\"Overload at input\"", true, "-230,\"Overload at input\""},
        {-20, "-200,\"Heater unstable\"", false, "-200,\"Heater unstable\""},
    };
    for (const Case& c : cases) {
        sensor->setMeasuredPowerDbm(c.dBm);
        sensor->setStaticErrorText(c.text);
        CContAvResult r;
        // Preset to the opposite of what is expected, so a call that left the field alone would
        // fail.
        r.overload = !c.overload;
        ASSERT_EQ(m_device->MeasureContav(&r, &stop, &changed, &timer), 0);
        EXPECT_EQ(r.overload, c.overload) << c.text;
        EXPECT_EQ(r.status, QString::fromLatin1(c.status));
    }
}

// The Init and Fetch pair splits a measurement in two: InitContav starts it, and
// FetchContavIfReady returns at once with 5 while it is still running, 0 with values, or 1 after a
// bad reply.
TEST_F(ModesScpiTest, FetchIfReady)
{
    ASSERT_TRUE(m_device->SetupContav(CContAvSettings()));
    // One hour, so the fetch below is certain to find the acquisition unfinished.
    sensor->setMeasurementMs(3600 * 1000);
    double average = 0, peak = 0, aperture = 0;
    int count = 0;
    ASSERT_TRUE(m_device->InitContav());
    EXPECT_EQ(m_device->FetchContavIfReady(&average, &peak, &count, &aperture), 5);
    sensor->setMeasurementMs(0);
    ASSERT_TRUE(m_device->InitContav());
    EXPECT_EQ(m_device->FetchContavIfReady(&average, &peak, &count, &aperture), 0);
    EXPECT_NEAR(average, 1e-5, 1e-7);
    EXPECT_NEAR(peak, 1.4e-5, 1e-7);
    EXPECT_EQ(count, 1024);
    EXPECT_DOUBLE_EQ(aperture, 0.001);
    EXPECT_FALSE(m_device->isContAvInitiated()) << "init does not touch the flag";

    // OTA: a short "FETCH:ALL?" reply.
    ASSERT_TRUE(m_device->SetupOTASingle(CContAvSettings()));
    sensor->setFixedReply("FETCH:ALL?", "1e-5,2e-5\n");
    double p1 = 0, p2 = 0, p3 = 0;
    ASSERT_TRUE(m_device->InitOTASingle());
    // Drops the lines from setting up and starting, so the first line read below comes from the
    // fetch.
    traces();
    EXPECT_EQ(m_device->FetchOTASingleIfReady(&p1, &p2, &p3, &count, &aperture), 1);
    QStringList lines = traces();
    // The detailed reason comes first and the summary last. Lines in between are allowed, so the
    // first and last are checked and not the exact list.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.first(), QStringLiteral("Invalid sensor result from FETCH:ALL? query. Expecting 3 values."));
    EXPECT_EQ(lines.last(), QStringLiteral("Continuous average measurement failed."));
    // Serving a window's run, the failed reading names that window.
    m_device->setRunName(QStringLiteral("OTA Multi Channel"));
    ASSERT_TRUE(m_device->InitOTASingle());
    traces();
    EXPECT_EQ(m_device->FetchOTASingleIfReady(&p1, &p2, &p3, &count, &aperture), 1);
    EXPECT_EQ(traces().last(), QStringLiteral("OTA Multi Channel measurement failed."));
    // An empty run name brings back the default wording for later messages.
    m_device->setRunName(QString());

    COTASingleResult r;
    // The same short reply through MeasureOTASingle gives 2, a differently worded message and no
    // summary line.
    EXPECT_EQ(m_device->MeasureOTASingle(&r, &stop, &changed, &timer), 2);
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Invalid sensor result. Expecting 3 values from FETCH:ALL?.")});
    // Three values are present, so the count check passes and the call succeeds. The text that is
    // no number and 9.91e37, which SCPI uses for not-a-number, both come out as NaN, while the
    // good first value is kept.
    sensor->setFixedReply("FETCH:ALL?", "1e-5,abc,9.91e37\n");
    EXPECT_EQ(m_device->MeasureOTASingle(&r, &stop, &changed, &timer), 0);
    EXPECT_DOUBLE_EQ(r.power1, 1e-5);
    EXPECT_TRUE(std::isnan(r.power2));
    EXPECT_TRUE(std::isnan(r.power3));
}

// SetupContav and InitContav each trace one line without a connection. The measuring calls and
// SetupTimeslot report it through their return value alone, which the empty trace at the end
// confirms.
TEST_F(ModesScpiTest, NotConnected)
{
    m_device->device_disconnect();
    traces();
    EXPECT_FALSE(m_device->SetupContav(CContAvSettings()));
    EXPECT_FALSE(m_device->InitContav());
    EXPECT_EQ(traces(), QStringList({QStringLiteral("Sensor is not connected."),
                                     QStringLiteral("Sensor is not connected.")}));
    CContAvResult r;
    EXPECT_EQ(m_device->MeasureContav(&r, &stop, &changed, &timer), 1);
    CTimeslotResult t;
    EXPECT_EQ(m_device->MeasureTimeslot(&t, &timer), 1);
    EXPECT_FALSE(m_device->SetupTimeslot(CTimeslotSettings()));
    EXPECT_TRUE(traces().isEmpty());
}

// Checks how a sample count is split into a number of averages and a capture time, and then that
// the setup sends exactly that split.
TEST_F(ModesScpiTest, StatisticsSampleCountsAndAveraging)
{
    struct Case {
        qint64 count;
        bool ok;
        int averaging;
        double time;
    };
    // A capture holds at most 24000000 samples in 0.3 s, or 80 million per second; 1000 samples
    // take 1.25e-5 s. The averages double up to 32 until the count, divided in whole numbers,
    // fits: 48000001 / 2 is 24000000 and fits, 48000002 / 2 is 24000001 and moves on to 4.
    // 768000032 / 32 is 24000001, so even 32 is not enough.
    const Case cases[] = {
        {24000000, true, 1, 0.3},   {24000001, true, 2, 0.15},   {48000001, true, 2, 0.3},
        {48000002, true, 4, 0.15},  {768000000, true, 32, 0.3},  {768000032, false, 0, 0},
        {1000, true, 1, 1.25e-5},
    };
    for (const Case& c : cases) {
        int averaging = 0;
        double time = 0;
        EXPECT_EQ(CDeviceWmxZ::statisticsAveraging(c.count, &averaging, &time), c.ok) << c.count;
        if (c.ok) {
            EXPECT_EQ(averaging, c.averaging) << c.count;
            EXPECT_NEAR(time, c.time, 1e-9) << c.count;
        }
    }

    CStatisticsSettings s;
    s.sampleCount = 768000000;
    ASSERT_TRUE(m_device->SetupStatistics(s)) << traces().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_device->getModeCode(), 3);
    EXPECT_TRUE(sent("SENS:FUNC \"XPOW:CCDF\""));
    EXPECT_TRUE(sent("SENS:STAT:TIME 0.3"));
    EXPECT_TRUE(sent("SENS:TRAC:AVER:COUN 32"));
    EXPECT_TRUE(sent("SENS:TRAC:AVER:STAT ON"));
    EXPECT_TRUE(sent("SENS:STAT:SCALE:X:POIN 500"));

    // By the division above, 768000001 / 32 is still 24000000, yet the setup refuses it: its limit
    // is 768000000 samples exactly.
    s.sampleCount = 768000001;
    EXPECT_FALSE(m_device->SetupStatistics(s));
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Number of points out of range.")});
}

// The simulated sensor's PDF is a density per mW, as the statistics plot
// takes it: over a grid that holds nearly all of the noise it integrates
// to about one.
TEST_F(ModesScpiTest, PdfIsADensityPerMilliwatt)
{
    CStatisticsSettings s;
    // Selects the probability density in place of the default CCDF.
    s.function = 3;
    // The grid starts at the reference level and spans the range, here -50 dBm to +20 dBm, or
    // 0.00001 mW to 100 mW.
    s.referenceLevel = -50;
    s.range = 70;
    ASSERT_TRUE(m_device->SetupStatistics(s));
    CStatisticsResult r;
    ASSERT_TRUE(m_device->MeasureStatistics(&r, &timer)) << traces().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(r.yValues.size(), 500);
    double integral = 0;
    // Trapezoid rule over neighbouring points, hence the stop one short of the end.
    for (int i = 0; i + 1 < r.yValues.size(); ++i) {
        // The points are evenly spaced in dB but not in mW. Each width has to be worked out from
        // 10^(dBm / 10); a constant step would give a wrong area for a density per mW.
        const double width = std::pow(10.0, r.powerLevels[i + 1] / 10) - std::pow(10.0, r.powerLevels[i] / 10);
        integral += 0.5 * (r.yValues[i] + r.yValues[i + 1]) * width;
    }
    EXPECT_NEAR(integral, 1.0, 0.05);
}

TEST_F(ModesScpiTest, StatisticsRangeChecks)
{
    struct Case {
        void (*change)(CStatisticsSettings&);
        const char* message;
    };
    // The reference level is judged together with the offset: 20.5 is refused as a level without
    // an offset, while 150 with an offset of 200 and 101 with an offset of 100 draw the complaint
    // about the range. The smallest accepted range is 0.01.
    const Case cases[] = {
        {[](CStatisticsSettings& s) { s.frequency = 1.8e10; }, nullptr},
        {[](CStatisticsSettings& s) { s.frequency = 1.9e10; }, "Frequency out of range."},
        {[](CStatisticsSettings& s) {
             s.offset = 200;
             s.referenceLevel = 150;
         },
         "Rf range out of range."},
        {[](CStatisticsSettings& s) { s.offset = 201; }, "Offset out of range."},
        {[](CStatisticsSettings& s) { s.referenceLevel = 20; }, nullptr},
        {[](CStatisticsSettings& s) { s.referenceLevel = 20.5; }, "Reference level out of range."},
        {[](CStatisticsSettings& s) { s.referenceLevel = -51; }, "Reference level out of range."},
        {[](CStatisticsSettings& s) { s.range = 0.01; }, nullptr},
        {[](CStatisticsSettings& s) { s.range = 0.009; }, "Rf range out of range."},
        {[](CStatisticsSettings& s) {
             s.offset = 100;
             s.referenceLevel = 101;
         },
         "Rf range out of range."},
    };
    // The rows have no names, so the index is printed to tell which one failed.
    int i = 0;
    for (const Case& c : cases) {
        CStatisticsSettings s;
        c.change(s);
        sensor->clearRecord();
        const bool ok = m_device->SetupStatistics(s);
        const QStringList lines = traces();
        if (c.message) {
            EXPECT_FALSE(ok) << i;
            EXPECT_EQ(lines, QStringList{QString::fromLatin1(c.message)}) << i;
            EXPECT_TRUE(sensor->receivedCommands().empty()) << i;
        } else {
            EXPECT_TRUE(ok) << i << lines.join(QLatin1Char('\n')).toStdString();
        }
        ++i;
    }
}

// Covers a good reading, a reply of the wrong length and a sensor that never completes. The 500
// points run from the reference level to reference level plus range, both ends included: -40 to 0.
TEST_F(ModesScpiTest, MeasureStatistics)
{
    CStatisticsSettings s;
    s.referenceLevel = -40;
    s.range = 40;
    ASSERT_TRUE(m_device->SetupStatistics(s));
    CStatisticsResult r;
    ASSERT_TRUE(m_device->MeasureStatistics(&r, &timer)) << traces().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(r.yValues.size(), 500);
    ASSERT_EQ(r.powerLevels.size(), 500);
    EXPECT_DOUBLE_EQ(r.powerLevels.first(), -40);
    EXPECT_DOUBLE_EQ(r.powerLevels.last(), 0);
    EXPECT_GT(r.yValues.first(), 99.0) << "percent";
    EXPECT_LT(r.yValues.last(), 1e-3);
    EXPECT_DOUBLE_EQ(r.meanPower, 0);

    // One value fewer than points.
    QString values;
    // Builds 499 values with a separator before all but the first. The reading must be refused as
    // a whole and not padded to 500.
    for (int i = 0; i < 499; ++i)
        values += (i ? QStringLiteral(";") : QString()) + QStringLiteral("0.5");
    sensor->setFixedReply("FETCH?", values.toStdString() + "\n");
    traces();
    EXPECT_FALSE(m_device->MeasureStatistics(&r, &timer));
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Requested 500 points but received 499.")});

    // No completion: abort.
    sensor->clearOverrides();
    sensor->setMeasurementCompletes(false);
    CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
    // Cleared so that the "ABOR" found below belongs to this call. A statistics time-out does
    // abort, unlike the one of the continuous average.
    sensor->clearRecord();
    EXPECT_FALSE(m_device->MeasureStatistics(&r, &timer));
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Statistics measurement did not complete in time and was aborted.")});
    EXPECT_TRUE(sent("ABOR"));
}

TEST_F(ModesScpiTest, AStopFlagEndsTheStatisticsWaitWithinOnePoll)
{
    CStatisticsSettings s;
    ASSERT_TRUE(m_device->SetupStatistics(s));
    sensor->setMeasurementCompletes(false);
    // Far longer than the five seconds allowed below, so a return in time can only be due to the
    // flag.
    m_device->SetDefaultMeasTimeout(120);
    // Hides the fixture's flag of the same name; the thread and both calls below use this one.
    std::atomic<bool> stop{false};
    CStatisticsResult r;
    // Raises the flag once the sensor is measuring, so the stop arrives in the middle of the wait
    // and not before it.
    std::thread stopper([&] {
        while (!sensor->isMeasuring())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        stop = true;
    });
    traces();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_device->MeasureStatistics(&r, &timer, &stop));
    // The thread refers to the local flag and must have ended before that goes out of scope.
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "not the 120 s time-out";
    EXPECT_TRUE(traces().isEmpty()) << "a stop is no failure";
    EXPECT_TRUE(sent("ABOR"));
    EXPECT_FALSE(m_device->isSensorLost());

    // A raised flag before the wait ends it at the first poll.
    sensor->clearRecord();
    EXPECT_FALSE(m_device->MeasureStatistics(&r, &timer, &stop));
    EXPECT_TRUE(sent("ABOR"));
    // One start for each call: even with the flag already up, the second call starts an
    // acquisition before it aborts it.
    EXPECT_EQ(sensor->initiateCount(), 2);
}

// The lost state is set by an exchange that fails, here any measurement, and not by the sensor's
// absence as such. Disconnecting clears it, and it stays clear after a new connection.
TEST_F(ModesScpiTest, ASensorThatGoesAwayIsLostUntilItIsConnectedAgain)
{
    EXPECT_FALSE(m_device->isSensorLost());
    sensor->setPresent(false);
    CStatisticsResult r;
    EXPECT_FALSE(m_device->MeasureStatistics(&r, &timer));
    EXPECT_TRUE(m_device->isSensorLost());
    m_device->device_disconnect();
    EXPECT_FALSE(m_device->isSensorLost()) << "closed: nothing to lose";
    sensor->setPresent(true);
    // The server opens the sensor's port again in its own time.
    ASSERT_TRUE(server.waitUntilPresenceServed());
    bool inUse = false;
    ASSERT_TRUE(m_device->device_connect(&inUse));
    EXPECT_FALSE(m_device->isSensorLost());
}

TEST_F(ModesScpiTest, TimeslotRangeChecks)
{
    struct Case {
        void (*change)(CTimeslotSettings&);
        const char* message;
    };
    // Accepted limits are 16 slots, a slot width of 0.1 and an average count of 65536. Exclude
    // times must leave something of the slot: 0.0005 + 0.0005 uses up the whole width of 0.001 and
    // is refused, though each value is in range by itself.
    const Case cases[] = {
        {[](CTimeslotSettings& s) { s.slotCount = 0; }, "Number of slots out of range."},
        {[](CTimeslotSettings& s) { s.slotCount = 17; }, "Number of slots out of range."},
        {[](CTimeslotSettings& s) { s.slotCount = 16; }, nullptr},
        {[](CTimeslotSettings& s) { s.slotWidth = 0.1; }, nullptr},
        {[](CTimeslotSettings& s) { s.slotWidth = 0.11; }, "Slot width out of range."},
        {[](CTimeslotSettings& s) { s.slotWidth = 1e-6; }, "Slot width out of range."},
        {[](CTimeslotSettings& s) { s.excludeStart = -1e-6; }, "Exclude time (start) out of range."},
        {[](CTimeslotSettings& s) { s.excludeStop = 0.03; }, "Exclude time (end) out of range."},
        {[](CTimeslotSettings& s) {
             s.slotWidth = 0.001;
             s.excludeStart = 0.0005;
             s.excludeStop = 0.0005;
         },
         "Exclude times are larger than slot width."},
        {[](CTimeslotSettings& s) { s.averageCount = 0; }, nullptr},
        {[](CTimeslotSettings& s) { s.averageCount = 65536; }, nullptr},
        {[](CTimeslotSettings& s) { s.averageCount = 65537; }, "Average filter count out of range."},
        {[](CTimeslotSettings& s) { s.averageCount = -1; }, "Average filter count out of range."},
        {[](CTimeslotSettings& s) { s.triggerHoldoff = 1.1; }, "Holdoff time out of range."},
        {[](CTimeslotSettings& s) { s.triggerDropout = -0.1; }, "Dropout time out of range."},
        {[](CTimeslotSettings& s) { s.triggerDelay = 2; }, "Trigger delay out of range."},
        {[](CTimeslotSettings& s) { s.offset = -201; }, "Offset out of range."},
        {[](CTimeslotSettings& s) { s.frequency = 1; }, "Frequency out of range."},
    };
    int i = 0;
    for (const Case& c : cases) {
        CTimeslotSettings s;
        c.change(s);
        sensor->clearRecord();
        const bool ok = m_device->SetupTimeslot(s);
        const QStringList lines = traces();
        if (c.message) {
            EXPECT_FALSE(ok) << i;
            EXPECT_EQ(lines, QStringList{QString::fromLatin1(c.message)}) << i;
            EXPECT_TRUE(sensor->receivedCommands().empty()) << i;
        } else {
            EXPECT_TRUE(ok) << i << lines.join(QLatin1Char('\n')).toStdString();
        }
        ++i;
    }
    // A count of 0 is accepted but never reaches the sensor as 0; it is sent as 1.
    CTimeslotSettings s;
    s.averageCount = 0;
    sensor->clearRecord();
    ASSERT_TRUE(m_device->SetupTimeslot(s));
    EXPECT_TRUE(sent("SENS:AVER:COUN 1"));
}

// Maps the trigger source codes to commands. Codes 5 and 6 select the same input and differ in its
// impedance, and codes 2 and 4 both give the internal source.
TEST_F(ModesScpiTest, TimeslotTriggerSources)
{
    struct Case {
        int code;
        const char* source;
        const char* impedance;
    };
    const Case cases[] = {{1, "TRIG:SOUR EXT", nullptr},
                          {4, "TRIG:SOUR INT", nullptr},
                          {5, "TRIG:SOUR EXT2", "TRIG:EXT2:IMP LOW"},
                          {6, "TRIG:SOUR EXT2", "TRIG:EXT2:IMP HIGH"},
                          {2, "TRIG:SOUR INT", nullptr}};
    for (const Case& c : cases) {
        CTimeslotSettings s;
        s.triggerSource = c.code;
        s.triggerSlope = 0;
        // An offset this close to zero is treated as none, so the correction is switched off.
        s.offset = 5e-13;
        s.triggerLevel = 30; // above the sensor's 0.1 W
        sensor->clearRecord();
        ASSERT_TRUE(m_device->SetupTimeslot(s)) << c.code;
        EXPECT_TRUE(sent(c.source)) << c.code;
        // True on the left when either impedance command went out. It must match whether the row
        // names one, so a source without an impedance setting must send neither.
        EXPECT_EQ(!notSent("TRIG:EXT2:IMP LOW") || !notSent("TRIG:EXT2:IMP HIGH"), c.impedance != nullptr) << c.code;
        if (c.impedance) {
            EXPECT_TRUE(sent(c.impedance));
        }
        EXPECT_TRUE(sent("TRIG:SLOP NEG"));
        EXPECT_TRUE(sent("SENS:CORR:OFFS:STAT OFF"));
        EXPECT_TRUE(sent("TRIG:LEV 0.1")) << "clamped to the sensor's maximum";
        EXPECT_TRUE(sent("SENS:AUX RNDMAX"));
    }
}

// Follows the slot lists through a good reading and then four ways to fail, each with its own
// outcome: a short reply and too many slots give 1, a missing trigger 3 and a stop 4.
TEST_F(ModesScpiTest, MeasureTimeslot)
{
    CTimeslotSettings s;
    s.slotCount = 8;
    ASSERT_TRUE(m_device->SetupTimeslot(s));
    CTimeslotResult r;
    ASSERT_EQ(m_device->MeasureTimeslot(&r, &timer), 0) << traces().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(r.slotCount, 8);
    ASSERT_EQ(r.averages.size(), 8);
    ASSERT_EQ(r.peaks.size(), 8);
    EXPECT_NEAR(r.averages[0], 1e-5, 1e-7);
    EXPECT_NEAR(r.peaks[0], 1.4e-5, 1e-7);
    EXPECT_NEAR(r.averages[1], 1e-7, 1e-9);
    EXPECT_FALSE(r.overload);

    // One value short of the triples.
    QString values;
    // Each slot takes three values, so 8 slots need 24. With 23 there are 7 complete triples,
    // which is the 7 the message reports.
    for (int i = 0; i < 23; ++i)
        values += (i ? QStringLiteral(",") : QString()) + QStringLiteral("1e-5");
    sensor->setFixedReply("FETCH?", values.toStdString() + "\n");
    traces();
    EXPECT_EQ(m_device->MeasureTimeslot(&r, &timer), 1);
    EXPECT_EQ(traces(), QStringList({QStringLiteral("Invalid return data length. Expected 8 values. Received 7 values."),
                                     QStringLiteral("Timeslot measurement failed.")}));

    // No trigger: abort, zeroed lists and a valid time stamp.
    sensor->clearOverrides();
    sensor->setMeasurementCompletes(false);
    CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
    // Created after the counter source was switched, so this timer has not seen the earlier
    // counter.
    CPrecisionTimer t;
    sensor->clearRecord();
    EXPECT_EQ(m_device->MeasureTimeslot(&r, &t), 3);
    EXPECT_TRUE(sent("ABOR"));
    // The lists keep their full length of 8 when no trigger comes, so a caller can still index
    // them by slot.
    EXPECT_EQ(r.averages, QVector<double>(8, 0.0).toList());
    EXPECT_EQ(r.peaks, QVector<double>(8, 0.0).toList());
    EXPECT_GT(r.timestamp, 0.0);
    EXPECT_GT(r.elapsedMs, 0);

    // A stop ends the wait for the trigger: abort and 4, not "no trigger".
    sensor->clearRecord();
    // The sensor still never completes, so the same call would end in 3 again without the flag.
    stop = true;
    EXPECT_EQ(m_device->MeasureTimeslot(&r, &t, &stop), 4);
    EXPECT_TRUE(sent("ABOR"));
    stop = false;

    // More slots than a result can hold.
    sensor->setFixedReply("SENS:POW:TSL:AVG:COUN?", "17\n");
    traces();
    EXPECT_EQ(m_device->MeasureTimeslot(&r, &timer), 1);
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Invalid number of time slots.")});
}

TEST_F(ModesScpiTest, ExtraCommandsGoOutUnchanged)
{
    CContAvSettings s;
    // The text is split at the semicolons. The doubled and the trailing one leave empty pieces,
    // which must not keep the commands around them from going out.
    s.extraCommands = QStringLiteral("SYST:LED:MODE USER;;SENS:AVER:COUN:AUTO:RES 2;");
    ASSERT_TRUE(m_device->SetupContav(s));
    EXPECT_TRUE(sent("SYST:LED:MODE USER"));
    EXPECT_TRUE(sent("SENS:AVER:COUN:AUTO:RES 2"));
    EXPECT_EQ(sensor->setting("SYSTem:LED:MODE"), "USER");
}

TEST_F(ModesScpiTest, FetchWithoutPeakValuesWantsOneValue)
{
    // One "FETCH?" gives average and peak.
    m_device = std::make_unique<CDeviceVisa>();
    // The serial number leads to the second sensor from SetUp. The type name used here is not the
    // model string that sensor was created with.
    ASSERT_TRUE(m_device->SetSensorType(QStringLiteral("WMX-Z90")));
    m_device->SetSerialNumber(QStringLiteral("900001"));
    bool inUse = false;
    ASSERT_TRUE(m_device->device_connect(&inUse));
    ASSERT_TRUE(m_device->SetupContav(CContAvSettings()));
    traces();
    double average = 0, peak = 0, aperture = 0;
    int count = 0;
    ASSERT_TRUE(m_device->InitContav());
    ASSERT_EQ(m_device->FetchContavIfReady(&average, &peak, &count, &aperture), 0);
    EXPECT_NEAR(average, 1e-5, 1e-7);
    // Compared exactly, because the single value fills both results and no arithmetic comes
    // between.
    EXPECT_EQ(peak, average);

    // Two values where this model should give one. The reply is refused and the extra value is not
    // taken as a peak.
    plain->setFixedReply("FETCH?", "1e-5;2e-5\n");
    ASSERT_TRUE(m_device->InitContav());
    EXPECT_EQ(m_device->FetchContavIfReady(&average, &peak, &count, &aperture), 1);
    const QStringList lines = traces();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.first(), QStringLiteral("Invalid sensor result from FETCH? query."));
    EXPECT_EQ(lines.last(), QStringLiteral("Continuous average measurement failed."));
}
