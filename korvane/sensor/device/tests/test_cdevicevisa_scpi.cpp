// The sensor device on the SCPI path, end to end: CDeviceVisa through the
// stand-in VISA library against the simulated SCPI sensor.
#include "sensor/device/cdevicevisa.h"
#include "sensortestsupport.h"
#include "tracelines.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <cmath>

using scpisim::SimSensorIdentity;
using scpisim::SimulatedScpiSensor;

namespace {

using sensortest::identity;

// Copies the elements from index from to the end. The index is clamped to the size, so a record
// shorter than from gives an empty vector instead of an iterator beyond end().
std::vector<std::string> since(const std::vector<std::string>& all, size_t from)
{
    return std::vector<std::string>(all.begin() + long(std::min(from, all.size())), all.end());
}

// Fixture for the device tests: it serves two simulated sensors and gives the tests a command
// record to compare. A test creates its own CDeviceVisa, acts on it, then checks what the sensor
// received and what was traced. Reading the traces also empties them, which is why traces() is
// often called for its side effect before the step under test.
class DeviceScpiTest : public sensortest::ScpiSimFixture
{
protected:
    // Both sensors are registered before startServer(). The closing traces() drops what the set-up
    // logged, so a test that compares the complete list sees its own lines alone.
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        // Both sensors get the same clock object, so they share one simulated time.
        auto clock = std::make_shared<sensortest::FastSimClock>();
        sensor = std::make_shared<SimulatedScpiSensor>(identity("WMX-Z51", "0x0051", "101234"), clock);
        SimSensorIdentity sqmId = identity("SQMS-6", "0x0090", "900001");
        sqmId.options = "SQM-K1, SQM-K7";
        sqm = std::make_shared<SimulatedScpiSensor>(sqmId, clock);
        // This sensor is also reachable under a LAN resource name, which
        // LanSensorUsesItsHostResource opens. The second sensor has no such extra name.
        serveUsb(sensor, {QStringLiteral("TCPIP0::127.0.0.1::INSTR")});
        serveUsb(sqm);
        startServer();
        traces();
    }
    void TearDown() override
    {
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // Has to run before the connect, because type and serial number are refused while connected.
    // ASSERT_TRUE in a helper leaves the helper and not the test: after a refused type the serial
    // number stays unset and the test goes on with a recorded failure.
    void select(CDeviceVisa& d, const char* type = "WMX-Z51", const char* serial = "101234")
    {
        ASSERT_TRUE(d.SetSensorType(QLatin1String(type)));
        d.SetSerialNumber(QLatin1String(serial));
    }

    // Connects to the default sensor, then empties command record and traces. What a test finds
    // afterwards therefore comes from its own calls and not from the connect.
    void connect(CDeviceVisa& d)
    {
        select(d);
        // Starts as true so that the check for false proves device_connect() wrote the flag.
        bool inUse = true;
        ASSERT_TRUE(d.device_connect(&inUse));
        EXPECT_FALSE(inUse);
        sensor->clearRecord();
        traces();
    }

    // Writes return before the sensor has read them: the record once it
    // holds at least count commands (or after two seconds).
    std::vector<std::string> recorded(size_t count)
    {
        // Polls 400 times with 5 ms between, which is the two seconds. After that it returns what
        // there is, so a missing command shows up as a difference in the caller's comparison. The
        // result can also hold more than count commands.
        std::vector<std::string> r;
        for (int i = 0; i < 400 && (r = sensor->receivedCommands()).size() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return r;
    }

    // The server opens or closes the port in its own time.
    void setPresent(bool present)
    {
        // Waits until the server has acted on the change, so the next device call meets the new
        // state and not a port that is still being opened or closed.
        sensor->setPresent(present);
        ASSERT_TRUE(server.waitUntilPresenceServed());
    }

    // The fixture keeps its own reference beside the one given to the server, so a test can read
    // the record and replace replies while the sensor is being served.
    std::shared_ptr<SimulatedScpiSensor> sensor;
    std::shared_ptr<SimulatedScpiSensor> sqm;
};

} // namespace

// Follows one connection from start to end: the set-up commands in order, the limits taken from
// the sensor, a refused second connect, and the one command sent on disconnect.
TEST_F(DeviceScpiTest, ConnectSendsTheSetUpAndReadsTheLimits)
{
    CDeviceVisa d;
    select(d);
    sensor->clearRecord();
    bool inUse = true;
    ASSERT_TRUE(d.device_connect(&inUse));
    EXPECT_FALSE(inUse);
    EXPECT_TRUE(d.isConnected());
    EXPECT_EQ(d.getModeCode(), 0);
    // No polling is needed here. The set-up ends with a query, and its reply is back before
    // device_connect() returns, so the writes sent before it have been recorded too.
    const std::vector<std::string> sent = sensor->receivedCommands();
    // The first three commands must exist but their text is not compared. The nine after them must
    // match exactly and in order.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(since(sent, 3), (std::vector<std::string>{"*RST", "*CLS", "FORM ASC", "INIT:CONT OFF",
                                                        "SYST:LED:MODE USER", "SYST:LED:COL #H00FFFFFF",
                                                        "SYST:INFO?", "SENS:FREQ? MIN", "SENS:FREQ? MAX"}));
    // The command went out in its short form; looking the setting up under the long name shows
    // that the simulated sensor understood and stored it.
    EXPECT_EQ(sensor->setting("SYSTem:LED:MODE"), "USER");
    EXPECT_TRUE(traces().contains(QStringLiteral("Opening sensor WMX-Z51, 101234 as VISA device...")));

    // Limits from the sensor: 1e-10 W .. 0.2 W, 8 MHz .. 18 GHz.
    EXPECT_NEAR(d.getMinPower(), -70, 1e-9);
    // Watts become dBm by 10 * log10(P) + 30: 1e-10 W gives -100 + 30 = -70 dBm, and 0.2 W gives
    // about 23.01 dBm.
    EXPECT_NEAR(d.getMaxPower(), 10 * std::log10(0.2) + 30, 1e-9);
    EXPECT_DOUBLE_EQ(d.getMinFreq(), 8e6);
    EXPECT_DOUBLE_EQ(d.getMaxFreq(), 1.8e10);
    QString value;
    EXPECT_TRUE(d.device_read_info(QStringLiteral("sw build"), &value));
    EXPECT_EQ(value, QStringLiteral("3.20.21070102"));
    EXPECT_TRUE(d.device_firmwarecheck());
    EXPECT_FALSE(d.hasIQAnalysisOption());

    // Drops the lines of the first connect, since the comparison below is for the complete list.
    traces();
    // The attempt is traced before the device notices that it is already connected, hence two
    // lines. The refusal must leave the existing session usable, which the next checks show by
    // reading from it.
    EXPECT_FALSE(d.device_connect(&inUse));
    EXPECT_EQ(traces(), QStringList({QStringLiteral("Opening sensor WMX-Z51, 101234 as VISA device..."),
                                     QStringLiteral("Device is already connected.")}));
    EXPECT_TRUE(d.isConnected());
    EXPECT_TRUE(d.device_read_info(QStringLiteral("Type"), &value)) << "the connected state is kept";

    sensor->clearRecord();
    EXPECT_TRUE(d.device_disconnect());
    EXPECT_FALSE(d.isConnected());
    // The disconnect ends with a write, which no reply confirms, so the record has to be polled.
    EXPECT_EQ(recorded(1), std::vector<std::string>{"SYST:LED:MODE SENS"});
    EXPECT_EQ(sensor->setting("SYSTem:LED:MODE"), "SENS");
    EXPECT_FALSE(d.device_disconnect()) << "not connected";
}

// Another thread (a window) reads the limits while the worker's set-up asks
// the sensor for them again: it sees the sensor's own range whole, never the
// property table's, which the sensor's reply would only replace later. The
// reads happen on the server's thread at the moment each limit query
// arrives, the worst moment there is, so the check does not hang on luck.
TEST_F(DeviceScpiTest, LimitsReadDuringARefreshAreTheSensorsWhole)
{
    CDeviceVisa d;
    connect(d);
    const double ownMinPower = -70;
    const double ownMaxPower = 10 * std::log10(0.2) + 30;
    ASSERT_NE(d.getTableMinFreq(), 8e6) << "the table's range must differ from the sensor's to show the fault";
    struct Seen {
        std::string message;
        double minFreq, maxFreq, minPower, maxPower;
    };
    // The observer fills the list on the server's thread while the test's thread reads it at the
    // end, so both sides take this mutex.
    std::mutex seenMutex;
    std::vector<Seen> seen;
    sensor->setMessageObserver([&](const std::string& message) {
        // rfind() with position 0 can match only at the start, which makes it a prefix test.
        // SENS:FREQ? MIN and SENS:FREQ? MAX both pass it, and unrelated messages are ignored.
        if (message.rfind("SENS:FREQ?", 0) != 0 && message.rfind("SYST:INFO?", 0) != 0)
            return;
        // The four limits are read before the mutex is taken, so no lock of the test is held
        // during the calls into the device.
        const Seen s{message, d.getMinFreq(), d.getMaxFreq(), d.getMinPower(), d.getMaxPower()};
        std::lock_guard<std::mutex> lock(seenMutex);
        seen.push_back(s);
    });
    // Three different ways into the same refresh. Each sends SYST:INFO?, SENS:FREQ? MIN and
    // SENS:FREQ? MAX, which adds up to the nine entries required below.
    ASSERT_TRUE(d.SetupContav(CContAvSettings()));
    d.updateLimits();
    ASSERT_TRUE(d.device_reset());
    // The observer holds references to local variables of this test, so it is removed before they
    // go out of scope.
    sensor->setMessageObserver(nullptr);

    std::lock_guard<std::mutex> lock(seenMutex);
    // Without a minimum count the loop below would also pass on an empty list, with nothing
    // observed.
    EXPECT_GE(seen.size(), 9u) << "three refreshes, three limit queries each";
    for (const Seen& s : seen) {
        EXPECT_DOUBLE_EQ(s.minFreq, 8e6) << "while the sensor answers " << s.message;
        EXPECT_DOUBLE_EQ(s.maxFreq, 1.8e10) << "while the sensor answers " << s.message;
        EXPECT_NEAR(s.minPower, ownMinPower, 1e-9) << "while the sensor answers " << s.message;
        EXPECT_NEAR(s.maxPower, ownMaxPower, 1e-9) << "while the sensor answers " << s.message;
    }
    EXPECT_DOUBLE_EQ(d.getMinFreq(), 8e6);
    EXPECT_DOUBLE_EQ(d.getMaxFreq(), 1.8e10);
}

TEST_F(DeviceScpiTest, TypeAndSerialStayWhileConnected)
{
    CDeviceVisa d;
    connect(d);
    EXPECT_FALSE(d.SetSensorType(QStringLiteral("WMX-Z56")));
    // This setter returns nothing, so the refusal shows in the trace and in the unchanged getter.
    // It uses the same text as the refused type, hence two identical lines.
    d.SetSerialNumber(QStringLiteral("999999"));
    EXPECT_EQ(traces(), QStringList({QStringLiteral("Cannot change device type. Device is still connected."),
                                     QStringLiteral("Cannot change device type. Device is still connected.")}));
    EXPECT_EQ(d.getSensorName(), QStringLiteral("WMX-Z51"));
    EXPECT_EQ(d.getSerialNumber(), QStringLiteral("101234"));
}

// Uses a new device for each options string, because the options are asked for during the connect.
// The I/Q analysis depends on -K1 being in the reply: "SQM-K1, SQM-K7" enables it, "SQM-K7" alone
// does not.
TEST_F(DeviceScpiTest, FrequencySelectiveConnectAsksForTheOptions)
{
    for (const char* options : {"SQM-K1, SQM-K7", "SQM-K7", ""}) {
        SCOPED_TRACE(options);
        // Replaces the options given in SetUp(). It has to be in place before the connect, which
        // is when *OPT? is sent.
        sqm->setFixedReply("*OPT?", std::string(options) + "\n");
        CDeviceVisa d;
        select(d, "WMX-Z90", "900001");
        sqm->clearRecord();
        traces();
        bool inUse = false;
        ASSERT_TRUE(d.device_connect(&inUse));
        const std::vector<std::string> sent = sqm->receivedCommands();
        ASSERT_FALSE(sent.empty());
        // The options query closes the set-up. As its reply has been received by now, the record
        // is complete without polling.
        EXPECT_EQ(sent.back(), "*OPT?");
        const bool enabled = std::string(options).find("-K1") != std::string::npos;
        EXPECT_EQ(d.hasIQAnalysisOption(), enabled);
        EXPECT_TRUE(traces().contains(enabled ? QStringLiteral("SQM sensor has I/Q analysis enabled.")
                                              : QStringLiteral("SQM sensor has I/Q analysis disabled.")));
        // No S-parameter devices on a frequency-selective sensor.
        EXPECT_TRUE(d.getSParaDevices().isEmpty());
        bool on = true;
        int index = 3;
        EXPECT_FALSE(d.isSParaEnabled(&on, &index));
        EXPECT_TRUE(d.device_disconnect());
    }
}

// With a host set, the resource name is built from the host and no longer from the USB identity.
// SetUp() serves the same sensor under exactly this name, so the connect succeeds.
TEST_F(DeviceScpiTest, LanSensorUsesItsHostResource)
{
    CDeviceVisa d;
    select(d);
    d.SetSensorHost(QStringLiteral("127.0.0.1"));
    EXPECT_EQ(d.buildResourceName(), QStringLiteral("TCPIP0::127.0.0.1::INSTR"));
    bool inUse = false;
    ASSERT_TRUE(d.device_connect(&inUse));
    EXPECT_TRUE(traces().contains(QStringLiteral("Opening VISA device 'TCPIP0::127.0.0.1::INSTR'")));
    EXPECT_TRUE(d.device_disconnect());
}

// Checks that the question can be answered without a connection being left behind: the device is
// still unconnected after a positive answer.
TEST_F(DeviceScpiTest, CanConnectAsksForTheResourceOnly)
{
    CDeviceVisa d;
    select(d);
    EXPECT_TRUE(d.device_can_connect());
    EXPECT_FALSE(d.isConnected());
    // The traced name carries the 0x0051 and 101234 that SetUp() gave the sensor; the x of the
    // hexadecimal number comes out in upper case.
    EXPECT_TRUE(traces().contains(
        QStringLiteral("CDeviceVisa::device_can_connect() - USB0::0x1F2E::0X0051::101234::INSTR")));
    // The same type with a serial number that is not served, so the type alone is not enough for a
    // positive answer.
    select(d, "WMX-Z51", "555555");
    EXPECT_FALSE(d.device_can_connect());
}

TEST_F(DeviceScpiTest, UnreachableSensorDoesNotConnect)
{
    CDeviceVisa d;
    select(d, "WMX-Z56", "100001");
    bool inUse = true;
    EXPECT_FALSE(d.device_connect(&inUse));
    // The flag is written on failure too: a sensor that is missing is not one that is in use.
    EXPECT_FALSE(inUse);
    // No such USB sensor: one line says so and what to do; the VISA layer's
    // own lines are for a developer.
    const QList<TraceEntry> entries = m_tracer.takeTraceEntries();
    // The whole list is compared, so a second error line for the same failure would fail the test.
    EXPECT_EQ(kvntest::errorLines(entries),
              QStringList{QStringLiteral("The sensor WMX-Z56, 100001 is not connected. Connect it, or choose another "
                                         "sensor.")});
    EXPECT_FALSE(d.isConnected());
}

// Sends status codes one at a time and compares the colour command for each, then checks the
// unconnected case.
TEST_F(DeviceScpiTest, StatusLedColours)
{
    struct Case {
        int code;
        bool flag;
        const char* sent;
    };
    // With the flag set, codes 2 and 3 are sent with 02 as the first byte, for instance #H0200FF00
    // for code 3. The codes 9 and -1 are not known to the device and give an all-zero colour; for
    // -1 this holds although the flag is set.
    const Case cases[] = {
        {0, false, "SYST:LED:COL #H00707070"}, {1, false, "SYST:LED:COL #H00FFFFFF"},
        {2, true, "SYST:LED:COL #H020000FF"},  {3, true, "SYST:LED:COL #H0200FF00"},
        {4, false, "SYST:LED:COL #H00FF0000"}, {5, false, "SYST:LED:COL #H00FFFF00"},
        {9, false, "SYST:LED:COL #H00000000"}, {-1, true, "SYST:LED:COL #H00000000"},
    };
    CDeviceVisa d;
    connect(d);
    for (const Case& c : cases) {
        sensor->clearRecord();
        EXPECT_TRUE(d.setStatusLed(c.code, c.flag));
        EXPECT_EQ(recorded(1), std::vector<std::string>{c.sent}) << c.code;
    }
    d.device_disconnect();
    sensor->clearRecord();
    EXPECT_TRUE(d.setStatusLed(3, false)) << "not connected: nothing to do";
    EXPECT_TRUE(sensor->receivedCommands().empty());
}

// Gives the sensor one build string after another and checks both the verdict and the message that
// explains a refusal.
TEST_F(DeviceScpiTest, FirmwareCheck)
{
    struct Case {
        const char* build;
        bool ok;
        // Null where the check passes; no message is looked for then.
        const char* message;
    };
    // The parts are joined into one number before the comparison: 1.19.9 becomes 1 + 0.19 + 0.0009
    // = 1.1909, which is below 1.2, while 1.21.5 becomes 1.2105 and passes. Two parts are too few,
    // and a part that is not a number is refused. The message for the last entry shows that a long
    // third part is read as a separate format.
    const Case cases[] = {
        {"1.21.5", true, nullptr},
        {"1.19.9", false, "Firmware version is 1.1909 but expecting 1.2 or greater."},
        {"1.2", false, "Incomplete firmware version string: 1.2"},
        {"1.x.0", false, "Device firmware could not be evaluated."},
        {"3.20.21070102", true, nullptr},
        {"3.20.0x070102", false, "Device firmware (new string format) could not be evaluated."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.build);
        // The reply is one quoted text with a name:value entry per line. It is replaced before the
        // connect, because the set-up already asks SYST:INFO?.
        sensor->setFixedReply("SYST:INFO?", std::string("\"Type:WMX-Z51\nSW Build:") + c.build + "\n\"\n");
        CDeviceVisa d;
        connect(d);
        EXPECT_EQ(d.device_firmwarecheck(), c.ok);
        const QStringList t = traces();
        if (c.message) {
            EXPECT_TRUE(t.contains(QLatin1String(c.message))) << t.join(QLatin1Char('|')).toStdString();
        }
        d.device_disconnect();
    }
    // A reply without the SW Build entry must fail the check; an unknown version does not count as
    // a sufficient one.
    sensor->setFixedReply("SYST:INFO?", "\"Type:WMX-Z51\n\"\n");
    CDeviceVisa d;
    connect(d);
    EXPECT_FALSE(d.device_firmwarecheck());
    EXPECT_TRUE(traces().contains(QStringLiteral("Cannot read device information 'SW Build'.")));
}

TEST_F(DeviceScpiTest, ResetZeroAndSelfTest)
{
    CDeviceVisa d;
    connect(d);
    EXPECT_TRUE(d.device_reset());
    EXPECT_EQ(since(sensor->receivedCommands(), 0).front(), "*RST");
    EXPECT_EQ(sensor->receivedCommands().at(1), "*CLS");
    EXPECT_EQ(sensor->receivedCommands().at(2), "SYST:INFO?") << "limits read again";

    sensor->clearRecord();
    // Only starts the zeroing: two writes and no query, so the record is polled. The colour set
    // here stays until device_iszerocomplete() sets the white one again.
    EXPECT_TRUE(d.device_initzero());
    EXPECT_EQ(recorded(2), (std::vector<std::string>{"SYST:LED:COL #H000000FF", "CAL:ZERO:AUTO ONCE"}));
    sensor->clearRecord();
    bool complete = false;
    // The return value tells whether the zeroing went well, the flag whether it is over. Both have
    // to be checked.
    EXPECT_TRUE(d.device_iszerocomplete(&complete));
    EXPECT_TRUE(complete);
    // *OPC? is answered once the pending operation has finished, so no simulated busy time may be
    // left at this point.
    EXPECT_EQ(sensor->busyRemainingMs(), 0);
    EXPECT_EQ(recorded(3), (std::vector<std::string>{"*OPC?", "SYST:ERR?", "SYST:LED:COL #H00FFFFFF"}));

    sensor->clearRecord();
    // Does both halves in one call: the five commands are those of device_initzero() followed by
    // those of device_iszerocomplete().
    EXPECT_TRUE(d.device_zero());
    EXPECT_EQ(recorded(5), (std::vector<std::string>{"SYST:LED:COL #H000000FF", "CAL:ZERO:AUTO ONCE", "*OPC?",
                                                     "SYST:ERR?", "SYST:LED:COL #H00FFFFFF"}));

    // A zeroing the sensor refuses is a failure, and the LED is still reset.
    sensor->clearRecord();
    // The sensor still answers *OPC?, so completion alone does not show the refusal. It is found
    // by reading the error queue afterwards.
    sensor->setFixedReply("SYST:ERR?", "-240,\"Hardware error\"\n");
    EXPECT_FALSE(d.device_iszerocomplete(&complete));
    // Otherwise the fixed error would go on answering SYST:ERR? during the self-test below.
    sensor->clearOverrides();

    QString report;
    EXPECT_TRUE(d.device_selftest(&report));
    // The device writes the heading and appends the sensor's own text.
    // SensorThatDisappearsGivesErrors shows the heading standing alone when the query fails.
    EXPECT_EQ(report, QStringLiteral("\nSensor Self Test Result\n-----------------------\n"
                                     "Self test of WMX-Z51 101234: PASSED\nZero offset: OK\nHeater: OK"));
}

// Takes the sensor away during a session and checks that the calls fail while the device keeps a
// usable state, then brings it back and connects again.
TEST_F(DeviceScpiTest, SensorThatDisappearsGivesErrors)
{
    CDeviceVisa d;
    connect(d);
    const double minPower = d.getMinPower();
    setPresent(false);
    // The old text shows that a failed self-test still overwrites the report, so a caller does not
    // display an earlier result.
    QString report = QStringLiteral("old");
    EXPECT_FALSE(d.device_selftest(&report));
    EXPECT_EQ(report, QStringLiteral("\nSensor Self Test Result\n-----------------------\n"));
    EXPECT_FALSE(d.device_reset());
    d.updateLimits();
    EXPECT_DOUBLE_EQ(d.getMinPower(), minPower) << "a failed SYST:INFO? keeps the limits";
    EXPECT_FALSE(d.device_send_command(QStringLiteral("SENS:FREQ"), QStringLiteral("1e9")));
    QVariant value;
    int kind = 0;
    EXPECT_FALSE(d.device_read(QStringLiteral("SENS:FREQ?"), QString(), &value, &kind));
    // A failed status query on an open session counts as not complete. On a closed session the
    // answer is true instead, as LegacyReadingsAreRefused checks.
    EXPECT_FALSE(d.isMeasurementComplete());
    // Returns false because the sensor can no longer be spoken to, yet the connection is given up
    // all the same. The connect further down depends on that.
    EXPECT_FALSE(d.device_disconnect());
    EXPECT_FALSE(d.isConnected()) << "let go, so it can be connected again";

    setPresent(true);
    bool inUse = false;
    EXPECT_TRUE(d.device_connect(&inUse));
    EXPECT_TRUE(d.device_disconnect());
}

// A session whose sensor did not answer, or that a stop cut, is closed
// without speaking to the sensor again: no command and no clear that waits
// out the session's time-out.
TEST_F(DeviceScpiTest, ASilentOrAbortedSessionClosesWithoutWaitingOnTheSensor)
{
    // Long enough to make a close that waits it out measurable: the disconnect has to take less
    // than 3000 - 1000 = 2000 ms.
    constexpr int kTimeoutMs = 3000;
    VisaDevice::setSessionTimeoutForTesting(kTimeoutMs);
    // The first round lets the read run into the session's time-out, the second cuts it from
    // another thread.
    for (const bool aborted : {false, true}) {
        SCOPED_TRACE(aborted ? "aborted" : "timed out");
        CDeviceVisa d;
        connect(d);
        sensor->setHung(true);
        QVariant value;
        int kind = 0;
        if (aborted) {
            // device_read() blocks this thread, so the stop must come from another one. The 200 ms
            // let the read begin its wait first. The thread refers to the local device and is
            // joined before that goes out of scope.
            std::thread stopper([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                d.abortIo();
            });
            EXPECT_FALSE(d.device_read(QStringLiteral("SENS:FREQ?"), QString(), &value, &kind));
            stopper.join();
        } else {
            EXPECT_FALSE(d.device_read(QStringLiteral("SENS:FREQ?"), QString(), &value, &kind));
        }
        // Started after the failed read, so that the time spent waiting there is not counted
        // against the disconnect.
        QElapsedTimer t;
        t.start();
        EXPECT_TRUE(d.device_disconnect());
        EXPECT_LT(t.elapsed(), kTimeoutMs - 1000) << "the close waited on the silent sensor";
        EXPECT_FALSE(d.isConnected());
        sensor->setHung(false);
        const std::vector<std::string> sent = sensor->receivedCommands();
        // The closing LED command must be missing from the record, unlike after the normal
        // disconnect in the connect test.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("SYST:LED:MODE SENS")), 0);

        // Lifts the stop set by abortIo() before the device is used again. The round that timed
        // out calls it as well, with no stop to lift.
        d.clearIoAbort();
        bool inUse = true;
        ASSERT_TRUE(d.device_connect(&inUse)) << "the sensor can be connected again";
        EXPECT_TRUE(d.device_disconnect());
    }
    // The time-out was set through a static function and would otherwise carry over into later
    // tests.
    VisaDevice::setSessionTimeoutForTesting(0);
}

TEST_F(DeviceScpiTest, TriggerAndStatisticsLimits)
{
    CDeviceVisa d;
    select(d);
    // Starting values other than zero show that the failed call below clears value.
    double value = 1, lo = 1, hi = 1;
    EXPECT_FALSE(d.getTriggerLimit(&value, &lo, &hi)) << "not connected";
    EXPECT_EQ(value, 0.0);
    connect(d);
    ASSERT_TRUE(d.getTriggerLimit(&value, &lo, &hi));
    // The sensor works in watts and the device reports dBm: a level of 1e-6 W reads as -60 + 30 =
    // -30 dBm.
    EXPECT_NEAR(value, -30, 1e-9);
    EXPECT_NEAR(lo, -40, 1e-9);
    EXPECT_NEAR(hi, 20, 1e-9);
    EXPECT_EQ(sensor->receivedCommands(), (std::vector<std::string>{"TRIG:LEV?", "TRIG:LEV? MIN", "TRIG:LEV? MAX"}));
    ASSERT_TRUE(d.getStatRefLimit(&value, &lo, &hi));
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(lo, -80.0);
    EXPECT_EQ(hi, 20.0);
    sensor->setFixedReply("TRIG:LEV?", "0\n");
    ASSERT_TRUE(d.getTriggerLimit(&value, &lo, &hi));
    // Zero watts has no logarithm. The result is -90 dBm, which corresponds to 1e-12 W, and not
    // minus infinity.
    EXPECT_NEAR(value, -90, 1e-9) << "zero guard";
}

// Covers the list of S-parameter devices, the active one, and the trial by which the device finds
// out whether selection and state can be changed.
TEST_F(DeviceScpiTest, SParameterDevices)
{
    CDeviceVisa d;
    connect(d);
    EXPECT_EQ(d.getSParaDevices(),
              (QStringList{QStringLiteral("0002:Attenuator 10 dB"), QStringLiteral("0003:Coupler 20 dB")}));
    bool enabled = true;
    int index = -1;
    ASSERT_TRUE(d.isSParaEnabled(&enabled, &index));
    EXPECT_FALSE(enabled);
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(traces().contains(QStringLiteral("S-parameter device: NOT ACTIVE")));

    bool changeable = false;
    // The question is answered by trying: the set is selected, the state switched and both read
    // back. Afterwards the state is restored but the selection is not, so asking about set 2
    // leaves set 2 selected.
    ASSERT_TRUE(d.isSParaChangeable(&changeable, 2));
    EXPECT_TRUE(changeable);
    // A query is answered only after the writes before it.
    QVariant ignored;
    int kind = 0;
    ASSERT_TRUE(d.device_read(QStringLiteral("*OPC?"), QString(), &ignored, &kind));
    EXPECT_EQ(sensor->setting("[SENSe:]CORRection:SPDevice:STATe"), "0") << "state set back";
    EXPECT_EQ(sensor->setting("[SENSe:]CORRection:SPDevice:SELect"), "2") << "selection kept";
    ASSERT_TRUE(d.isSParaEnabled(&enabled, &index));
    EXPECT_EQ(index, 2);

    EXPECT_TRUE(d.device_send_command(QStringLiteral("SENS:CORR:SPD:STAT"), QStringLiteral("1")));
    ASSERT_TRUE(d.isSParaEnabled(&enabled, &index));
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(traces().contains(QStringLiteral("S-parameter device: SET (2)")));

    // A sensor that keeps its state.
    sensor->setFixedReply("SENS:CORR:SPD:STAT?", "1\n");
    traces();
    // The state query now answers 1 whatever is written, so the value read back does not follow
    // the attempted change.
    ASSERT_TRUE(d.isSParaChangeable(&changeable, 2));
    EXPECT_FALSE(changeable);
    EXPECT_TRUE(traces().contains(QStringLiteral("This sensor cannot change the S-parameter state.")));
    // A sensor that keeps its selection.
    sensor->setFixedReply("SENS:CORR:SPD:SEL?", "1\n");
    // Set 3 is requested while the selection query keeps answering 1. The fixed state reply is
    // still in force here as well.
    ASSERT_TRUE(d.isSParaChangeable(&changeable, 3));
    EXPECT_FALSE(changeable);
    EXPECT_TRUE(traces().contains(QStringLiteral("This sensor cannot change the S-parameter set.")));
}

TEST_F(DeviceScpiTest, FreeCommandsAndQueries)
{
    CDeviceVisa d;
    connect(d);
    EXPECT_TRUE(d.device_send_command(QStringLiteral("SENS:FREQ"), QStringLiteral("2e9")));
    QVariant value;
    int kind = -1;
    ASSERT_TRUE(d.device_read(QStringLiteral("SENS:FREQ?"), QString(), &value, &kind));
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(value.toString(), QStringLiteral("2e+09"));
    // The second argument is appended to the query, giving SENS:FREQ? MAX, so the answer is the
    // upper limit and not the 2 GHz just set.
    ASSERT_TRUE(d.device_read(QStringLiteral("SENS:FREQ?"), QStringLiteral("MAX"), &value, &kind));
    EXPECT_EQ(value.toString(), QStringLiteral("1.8e+10"));

    traces();
    // Sending a wrong header succeeds as a write. The call fails because the device asks the
    // instrument for its error afterwards and finds the command refused.
    EXPECT_FALSE(d.device_send_command(QStringLiteral("SENS:BOGUS"), QStringLiteral("1")));
    EXPECT_TRUE(traces().contains(QStringLiteral("Instrument reports '-113,\"Undefined header\"'")));

    EXPECT_TRUE(d.isMeasurementComplete());
    // With 2 as the condition, so with bit 1 set, the device takes the measurement to be still
    // running.
    sensor->setFixedReply("STAT:OPER:COND?", "2\n");
    EXPECT_FALSE(d.isMeasurementComplete());
}

TEST_F(DeviceScpiTest, LegacyReadingsAreRefused)
{
    CDeviceVisa d;
    select(d);
    double v = 1;
    // Holds one element at first, so the check below proves that a refused call empties the list.
    QList<double> values{1.0};
    traces();
    EXPECT_FALSE(d.device_buf_fetch(&values, nullptr, nullptr));
    EXPECT_TRUE(values.isEmpty());
    EXPECT_TRUE(traces().isEmpty()) << "not connected: no message";
    // Unlike device_buf_fetch(), this call gives its message on a closed device too.
    EXPECT_FALSE(d.device_buf_read(&values, nullptr, nullptr));
    EXPECT_EQ(traces(), QStringList{QStringLiteral(
                            "Internal Error: device_buf_read() not supported with new sensor generation!")});
    EXPECT_TRUE(d.isMeasurementComplete()) << "closed session: a waiting caller ends";

    connect(d);
    struct Case {
        const char* name;
        std::function<bool()> call;
    };
    const Case cases[] = {
        {"device_meas", [&] { return d.device_meas(&v, nullptr, nullptr); }},
        {"device_fetch", [&] { return d.device_fetch(&v, nullptr, nullptr); }},
        {"device_buf_fetch", [&] { return d.device_buf_fetch(&values, nullptr, nullptr); }},
        {"device_buf_read", [&] { return d.device_buf_read(&values, nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call()) << c.name;
        // Comparing the complete list requires exactly one line per call, and that it names the
        // function called.
        EXPECT_EQ(traces(), QStringList{QStringLiteral("Internal Error: %1() not supported with new sensor "
                                                       "generation!")
                                            .arg(QLatin1String(c.name))});
    }
    // A null result pointer must be tolerated, with the same refusal as before.
    EXPECT_FALSE(d.device_meas(nullptr, nullptr, nullptr));
}

// Checks that the device hands out the bare bytes of a block, and that it does not accept a block
// cut short.
TEST_F(DeviceScpiTest, BinaryBlocksOfDoubles)
{
    CDeviceVisa d;
    connect(d);
    std::string payload;
    for (double x : {1.5, -2.25})
        payload.append(reinterpret_cast<const char*>(&x), sizeof x);
    // Two doubles make 16 bytes. formatBlock() puts the length header in front, which the device
    // has to remove again before the comparison.
    sensor->setFixedReply("TRAC:DATA?", SimulatedScpiSensor::formatBlock(payload) + "\n");
    QByteArray data;
    ASSERT_TRUE(d.device_read_dblbin(QStringLiteral("TRAC:DATA?"), &data));
    EXPECT_EQ(data, QByteArray(payload.data(), int(payload.size())));

    // A block that announces more than it brings is refused.
    sensor->setFixedReply("TRAC:DATA?", "#9000000099" + payload + "\n");
    // The header announces 99 bytes but 16 and a line end follow. Closing after the reply makes
    // sure that the rest cannot arrive later.
    sensor->setCloseAfterReply("TRAC:DATA?");
    EXPECT_FALSE(d.device_read_dblbin(QStringLiteral("TRAC:DATA?"), &data));
}

// A number goes out as %g writes it where six digits hold it, and with as
// many digits as it takes to read back as the same double otherwise.
TEST(ScpiNumber, ShortestExactDigitsInTheGeneralFormat)
{
    struct Case {
        double value;
        const char* text;
    };
    // Six digits hold 1e9, so the %g text stays. They would turn 1234567 into 1.23457e+06, a
    // different number, so all seven are written. A level of -40 dBm converted to watts misses
    // 1e-7 by a rounding step and takes 17 digits.
    const Case cases[] = {
        {1e9, "1e+09"},
        {2.5e6, "2.5e+06"},
        {-0.0001, "-0.0001"},
        {0.001, "0.001"},
        {0.0, "0"},
        {1234567, "1234567"},
        {std::pow(10.0, -40 / 10.0) / 1000.0, "1.0000000000000001e-07"},
        {std::pow(10.0, 23 / 10.0) / 1000.0, "0.19952623149688786"},
        {std::nextafter(1e-7, 0.0), "9.999999999999998e-08"},
        {-250.5, "-250.5"},
        {150, "150"},
        {123456789, "123456789"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scpiNumber(c.value), QLatin1String(c.text)) << c.text;
    // Covers 24 decades in about a hundred uneven steps. The comparison is exact on purpose, since
    // the text has to read back as the identical double.
    for (double v = 1e-12; v < 1e12; v *= 1.7364)
        EXPECT_EQ(scpiNumber(v).toDouble(), v) << scpiNumber(v).toStdString();
}
