// Firmware update, calibration data and network configuration: the SCPI path
// against the simulated sensor, the driver path against the stand-in driver,
// and the simulation.
#include "sensor/device/cdevicevisa.h"
#include "sensortestsupport.h"

#include <gtest/gtest.h>

#include <QDir>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using scpisim::SimSensorIdentity;
using scpisim::SimulatedScpiSensor;

namespace {

// Returns microseconds where the simulated sensor expects milliseconds, so its time runs 1000
// times faster than real time. A simulated wait of 15000 ms is over after 15 real ms.
class FastSimClock : public scpisim::SimClock
{
public:
    int64_t nowMs() const override
    {
        using namespace std::chrono;
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

// A clock in milliseconds that moves only when the test says so.
std::atomic<qint64>& manualNow()
{
    // One counter for the whole process, so its value carries over from test to test. A test that
    // uses it has to set it to zero first.
    static std::atomic<qint64> now{0};
    return now;
}
qint64 millisecondFrequency()
{
    // 1000 counts per second, so one count of manualNow() is one millisecond.
    return 1000;
}
qint64 manualCounter()
{
    return manualNow().load();
}
// Sits at namespace scope because setCounterSource() is handed its address, which has to stay
// valid while timers use it.
const CounterSource kManualClock = {&millisecondFrequency, &manualCounter};

SimSensorIdentity identity(const char* model, const char* pid, const char* serial)
{
    SimSensorIdentity id;
    id.model = model;
    id.usbProductId = pid;
    id.serialNumber = serial;
    return id;
}

// Result of one poll of the update state. The defaults differ from what a running update reports,
// so an output that was not written shows up as -1 or an empty text.
struct UpdState {
    bool ok = false;
    bool running = false;
    int progress = -1;
    QString text;
};

// Polling is not passive: a poll can move the device on to its next phase, so two calls in a row
// with no time between them may give different texts. Tests therefore count their polls.
UpdState updState(CDeviceWmxZ& d)
{
    UpdState s;
    s.ok = d.GetFirmwareUpdState(&s.running, &s.progress, &s.text);
    return s;
}

// Puts two simulated sensors behind the test server, a USB-only model and a LAN model. select()
// names a sensor to the device without opening it, and connect() also opens the session. Both
// drain the traces at the end, so a test starts with an empty trace list.
class MaintenanceScpiTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        // Shortens the device's own waits by a factor of 1000. Tests that check exact times set
        // the scale back to 1.
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        // Model and serial number match the default arguments of select() and connect().
        sensor = std::make_shared<SimulatedScpiSensor>(identity("WMX-Z51", "0x0051", "101234"),
                                                       std::make_shared<FastSimClock>());
        // Gets no FastSimClock, so the speed-up applies to the other sensor alone.
        lan = std::make_shared<SimulatedScpiSensor>(identity("WMX-Z56N", "0x0156", "560001"));
        serveUsb(sensor);
        serveUsb(lan);
        startServer();
        traces();
    }
    void TearDown() override
    {
        // The time scale is static and would otherwise leak into the next test.
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // A failing ASSERT in this helper returns from the helper alone. The test is marked as failed,
    // but its body runs on.
    void select(CDeviceVisa& d, const char* type = "WMX-Z51", const char* serial = "101234")
    {
        ASSERT_TRUE(d.SetSensorType(QLatin1String(type)));
        d.SetSerialNumber(QLatin1String(serial));
        traces();
    }
    void connect(CDeviceVisa& d, SimulatedScpiSensor& s, const char* type = "WMX-Z51", const char* serial = "101234")
    {
        select(d, type, serial);
        bool inUse = true;
        ASSERT_TRUE(d.device_connect(&inUse));
        // Drops the commands of the connection itself, so that later checks for an empty record or
        // for certain commands see nothing but the test's own traffic.
        s.clearRecord();
        traces();
    }
    // Truncates, so a test may write the same name twice. The file is closed when f goes out of
    // scope, which puts the bytes on disk before the caller passes the path to a device.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // The server opens or closes the port in its own time.
    void setPresent(SimulatedScpiSensor& s, bool present)
    {
        s.setPresent(present);
        // Without this wait the next poll could still see the sensor in its former state.
        ASSERT_TRUE(server.waitUntilPresenceServed());
    }
    // The device's phases timed by the manual clock alone: the sensor
    // flashes and reboots only when a test moves its presence.
    void firmwarePhasesOnTheManualClock()
    {
        // With a scale of 1 the milliseconds added to the manual clock are the device's own, so
        // the step tables can state its limits directly.
        CDeviceWmxZ::setTimeScaleForTesting(1);
        CPrecisionTimer::setCounterSource(&kManualClock);
        manualNow() = 0;
        sensor->setFirmwareTiming(0, 0);
    }
    // One poll of the update state per step, after the clock and the
    // sensor's presence have moved on.
    struct FirmwareStep {
        // Relative to the previous step, and added before the poll.
        qint64 advanceMs;
        int presence;   // -1 unchanged
        bool running;
        int progress;
        const char* text;
        // Read after the poll, while the text and progress come from the poll itself. When the
        // poll notices a change, this is already one phase ahead of the text.
        int phaseAfter;
        // Not final: the update can leave this state when the sensor's presence changes later.
        bool timedOut;
    };
    // Takes the table by reference so that its length is deduced. Rows build on each other, since
    // clock, presence and phase carry over, so inserting or removing one shifts what the later
    // rows see.
    template <size_t N>
    void followSteps(CDeviceVisa& d, const FirmwareStep (&steps)[N])
    {
        int n = 0;
        for (const FirmwareStep& s : steps) {
            // Names the row, counted from 0, in a failure message.
            SCOPED_TRACE(n++);
            manualNow() += s.advanceMs;
            if (s.presence >= 0)
                setPresent(*sensor, s.presence == 1);
            const UpdState st = updState(d);
            EXPECT_TRUE(st.ok);
            EXPECT_EQ(st.running, s.running);
            EXPECT_EQ(st.progress, s.progress);
            EXPECT_EQ(st.text.toStdString(), s.text);
            EXPECT_EQ(d.getFirmwareUpdatePhase(), s.phaseAfter);
            EXPECT_EQ(d.firmwareUpdateTimedOut(), s.timedOut);
        }
    }
    // Gives 7, 20, 33 and so on, modulo 256. As 13 is odd, any 256 bytes in a row hold every byte
    // value once, so blocks of that size or more include zeros, line feeds and quotes.
    static QByteArray pattern(int size)
    {
        QByteArray b(size, '\0');
        for (int i = 0; i < size; ++i)
            b[i] = char((i * 13 + 7) & 0xFF);
        return b;
    }

    std::shared_ptr<SimulatedScpiSensor> sensor;
    std::shared_ptr<SimulatedScpiSensor> lan;
};

} // namespace

// ---- firmware update ----

TEST_F(MaintenanceScpiTest, FirmwareGoesOverAsOneBlockAndThePhasesFollowTheSensor)
{
    firmwarePhasesOnTheManualClock();
    CDeviceVisa d;
    select(d);
    // The text alone does not tell a finished update from one that was never started. The phase
    // does: 0 before a start, 4 at the end.
    EXPECT_EQ(updState(d).text, QStringLiteral("Complete")) << "nothing started";
    const QByteArray image = pattern(1000);
    const QString path = writeFile(QStringLiteral("fw.vku"), image);
    sensor->clearRecord();
    ASSERT_TRUE(d.StartFirmwareUpdate(path, false)) << traces().join('\n').toStdString();
    EXPECT_EQ(sensor->firmwareImage(), image.toStdString());
    const std::vector<std::string> sent = sensor->receivedCommands();
    // The record holds the size in place of the binary data, which is why the content is compared
    // separately through firmwareImage().
    const auto block = std::find(sent.begin(), sent.end(), "SYST:FWUP #<1000 bytes>");
    ASSERT_NE(block, sent.end());
    // The search stops at the block, so a *CLS sent after it would not count.
    EXPECT_NE(std::find(sent.begin(), block, "*CLS"), block) << "the error queue is cleared first";
    const QStringList lines = traces();
    EXPECT_TRUE(lines.contains(QStringLiteral("Sending 1000 bytes from '%1'' to sensor...").arg(path)));
    EXPECT_TRUE(lines.contains(QStringLiteral("Firmware file successfully transferred to sensor.")));
    EXPECT_FALSE(d.isConnected()) << "the session is closed after the transfer";
    EXPECT_EQ(d.getFirmwareUpdatePhase(), 1);

    // Flashing climbs from 5 to 25: 15 s give 15, 30 s give 25, and 45 s still 25. Reboot starts
    // at 25 and has reached 37 after 15 s; at 15000 + 46001 = 61001 ms it has timed out. Startup
    // begins at 50 and completes after 15000 ms, one millisecond after the row with 69. The
    // sensor's return after the time-out revives the update, so a time-out must not discard the
    // phase.
    const FirmwareStep steps[] = {
        {0, -1, true, 5, "Flashing", 1, false},
        {15000, -1, true, 15, "Flashing", 1, false},
        {15000, -1, true, 25, "Flashing", 1, false},
        {15000, -1, true, 25, "Flashing", 1, false},
        {0, 0, true, 25, "Flashing", 2, false},   // the sensor left: progress of the phase it started in
        {0, -1, true, 25, "Reboot", 2, false},
        {15000, -1, true, 37, "Reboot", 2, false},
        {46001, -1, false, 100, "FAILED (Timeout)", 2, true},
        {1000, -1, false, 100, "FAILED (Timeout)", 2, true},
        {0, 1, true, 50, "Reboot", 3, false},
        {0, -1, true, 50, "Startup", 3, false},
        {14999, -1, true, 69, "Startup", 3, false},
        {1, -1, false, 100, "Complete", 4, false},
        {1000, -1, false, 100, "Complete", 4, false},
    };
    followSteps(d, steps);
    // After completion there is nothing left to stop or release, yet both calls still succeed on
    // this path.
    EXPECT_TRUE(d.AbortFirmwareUpdate());
    EXPECT_TRUE(d.CleanupFirmwareUpdate());
}

TEST_F(MaintenanceScpiTest, FlashingThatNeverEndsTimesOut)
{
    // The sensor takes the image and never leaves the bus.
    firmwarePhasesOnTheManualClock();
    CDeviceVisa d;
    select(d);
    ASSERT_TRUE(d.StartFirmwareUpdate(writeFile(QStringLiteral("fw.vku"), pattern(100)), false));
    // The limit itself still counts as running: 60000 ms report Flashing, 60001 ms the time-out.
    // The failed state holds while nothing changes, and the sensor leaving the bus takes the
    // update on to phase 2.
    const FirmwareStep steps[] = {
        {0, -1, true, 5, "Flashing", 1, false},
        {60000, -1, true, 25, "Flashing", 1, false},
        {1, -1, false, 100, "FAILED (Timeout)", 1, true},
        {5000, -1, false, 100, "FAILED (Timeout)", 1, true},
        {0, 0, true, 25, "Flashing", 2, false},   // it did restart after all
        {0, -1, true, 25, "Reboot", 2, false},
    };
    followSteps(d, steps);
    // A new start begins the watch again.
    setPresent(*sensor, true);
    // The last row took the sensor away, so it had to come back before this start could reach it.
    // The start clears the time-out left by the first update.
    ASSERT_TRUE(d.StartFirmwareUpdate(writeFile(QStringLiteral("fw.vku"), pattern(100)), false));
    EXPECT_FALSE(d.firmwareUpdateTimedOut());
    EXPECT_EQ(updState(d).text, QStringLiteral("Flashing"));
}

TEST_F(MaintenanceScpiTest, FirmwareUpdateEndToEndWithTheSensorsOwnReboot)
{
    // Device waits run 5 times, the sensor's clock 1000 times faster: the
    // sensor flashes 15 ms and is away 1.5 s; the device gives each phase
    // 12 s, so that presence tests slowed by a busy machine still see the
    // sensor leave and come back.
    CDeviceWmxZ::setTimeScaleForTesting(5);
    // In the sensor's own milliseconds: 15000 / 1000 is 15 ms of flashing, 1500000 / 1000 is 1.5 s
    // of absence.
    sensor->setFirmwareTiming(15000, 1500000);
    CDeviceVisa d;
    select(d);
    // The capital letters also show that the check of the file extension ignores case.
    ASSERT_TRUE(d.StartFirmwareUpdate(writeFile(QStringLiteral("Update.VKU"), pattern(5000)), false));
    QStringList seen;
    UpdState st;
    // Measured in real time and independent of both scales, so a stuck update fails the test
    // instead of hanging it.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < giveUp) {
        st = updState(d);
        // Keeps a text when it differs from the last one, so the list does not depend on how many
        // polls fall into a phase.
        if (seen.isEmpty() || seen.last() != st.text)
            seen << st.text;
        // Comes after the text is stored, otherwise the closing "Complete" would be missing from
        // the list.
        if (!st.running)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(seen, QStringList({QStringLiteral("Flashing"), QStringLiteral("Reboot"), QStringLiteral("Startup"),
                                 QStringLiteral("Complete")}));
    EXPECT_EQ(st.progress, 100);
}

TEST_F(MaintenanceScpiTest, FirmwareFileChecksComeBeforeAnyTraffic)
{
    CDeviceVisa d;
    select(d);
    // Exists and is not empty, so the extension is the one reason left to refuse it.
    writeFile(QStringLiteral("fw.bin"), "x");
    writeFile(QStringLiteral("empty.vku"), QByteArray());
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("dir.vku")));
    // Opening a FIFO for reading blocks until a writer appears. The device has to look at the file
    // type before it opens the file, or this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("fifo.vku"))).constData(), 0600), 0);
    {
        QFile big(m_dir.filePath(QStringLiteral("big.vku")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // One byte over the limit, the smallest size that must be refused. resize() sets the
        // length without the test having to write 64 MB.
        ASSERT_TRUE(big.resize(CDeviceVisa::kMaxFirmwareFileSize + 1));
    }
    struct Case {
        const char* file;
        const char* message; // %1 the file
    };
    const Case cases[] = {
        {"fw.bin", "Invalid firmware file. Use only .vku files."},
        {"missing.vku", "Firmware file does not exist. The file is '%1'."},
        {"big.vku", "Firmware file appears to be too large. Limit is 64 MB. The file is '%1'."},
        {"dir.vku", "Cannot open firmware file. The file '%1' cannot be read: it is a folder."},
        {"fifo.vku", "Cannot open firmware file. The file '%1' cannot be read: it is no regular file."},
        {"empty.vku", "Firmware file seems to be empty. The file is '%1'."},
    };
    sensor->clearRecord();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = m_dir.filePath(QLatin1String(c.file));
        EXPECT_FALSE(d.StartFirmwareUpdate(path, false));
        // Comparing the joined traces with one message also proves that no second message was
        // written. The first message has no %1, so replace() leaves it as it is.
        EXPECT_EQ(traces().join('|'), QString::fromLatin1(c.message).replace(QLatin1String("%1"), path));
        EXPECT_EQ(d.getFirmwareUpdatePhase(), 0);
    }
    // Checked once after the loop, so it covers all six files.
    EXPECT_TRUE(sensor->receivedCommands().empty());
}

TEST_F(MaintenanceScpiTest, FirmwareOfExactly64MiBPassesTheSizeCheck)
{
    CDeviceVisa d;
    select(d, "WMX-Z51", "999999");   // no such sensor: the next step fails
    const QString path = m_dir.filePath(QStringLiteral("UPDATE.VKU"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Exactly the limit, the largest size that is accepted.
        ASSERT_TRUE(f.resize(CDeviceVisa::kMaxFirmwareFileSize));
    }
    EXPECT_FALSE(d.StartFirmwareUpdate(path, false));
    // This message belongs to the search for the sensor, so getting it proves that the file checks
    // were passed.
    EXPECT_TRUE(traces().contains(
        QStringLiteral("The sensor WMX-Z51, 999999 is not connected. Connect it, or choose another sensor.")));
}

TEST_F(MaintenanceScpiTest, SensorVerdictAfterTheTransfer)
{
    // An image the sensor refuses at once fails the transfer; no phase starts.
    CDeviceVisa d;
    select(d);
    sensor->setFirmwareTiming(0, 0);
    sensor->setFirmwareRejected(true);
    // The start asks the sensor for its verdict after the transfer, so a refusal makes the start
    // itself fail rather than a later poll.
    EXPECT_FALSE(d.StartFirmwareUpdate(writeFile(QStringLiteral("fw.vku"), pattern(64)), false));
    EXPECT_TRUE(traces().contains(QStringLiteral("Firmware binary transfer to sensor failed.")));
    EXPECT_EQ(d.getFirmwareUpdatePhase(), 0);
    // The session is closed after a failed transfer just as after a successful one.
    EXPECT_FALSE(d.isConnected());

    // No answer within 250 ms counts as success (the sensor is busy flashing).
    CDeviceVisa slow;
    select(slow, "WMX-Z56N", "560001");
    lan->setFirmwareTiming(0, 0);
    // Twice the 250 ms wait, so the query for the verdict stays unanswered in time.
    lan->setReplyDelayMs("SYST:ERR?", 500);
    EXPECT_TRUE(slow.StartFirmwareUpdate(writeFile(QStringLiteral("fw2.vku"), pattern(64)), false));
    EXPECT_TRUE(traces().contains(QStringLiteral("Firmware file successfully transferred to sensor.")));
    EXPECT_EQ(slow.getFirmwareUpdatePhase(), 1);
}

// ---- calibration data ----

TEST_F(MaintenanceScpiTest, CalibrationDataReadGivesAnOwnedCopy)
{
    CDeviceVisa d;
    connect(d, *sensor);
    // Every byte value, line feeds and zeros included.
    sensor->setCalibrationData(pattern(512).toStdString());
    // The call allocates the buffer and the caller owns it from then on.
    char* data = nullptr;
    int length = -1;
    ASSERT_TRUE(d.readCalData(&data, &length));
    ASSERT_EQ(length, 512);
    // Built with the length because the data contains zeros, at which a plain C string would end.
    EXPECT_EQ(std::string(data, size_t(length)), sensor->calibrationData());
    // Has to be free(), not delete, to match how the buffer was allocated.
    std::free(data);

    sensor->setCalibrationData(std::string());
    // Any non-null address will do. It makes the null check below prove that the call wrote the
    // pointer instead of leaving it alone.
    data = reinterpret_cast<char*>(&length);
    ASSERT_TRUE(d.readCalData(&data, &length));
    EXPECT_EQ(length, 0);
    // Empty data is a success with a null pointer and length 0, so the caller has nothing to
    // release.
    EXPECT_EQ(data, nullptr);

    // 16777217 is 16 MiB plus one byte; the others are a negative number and no number at all. All
    // three count as an invalid length, so a bad reply never turns into a buffer size.
    for (const char* reply : {"16777217\n", "-5\n", "many\n"}) {
        sensor->setFixedReply("CAL:USER:DATA:LENG?", reply);
        // Drains the earlier message, so that the check below finds the one from this round.
        traces();
        EXPECT_FALSE(d.readCalData(&data, &length)) << reply;
        EXPECT_TRUE(traces().contains(QStringLiteral("Invalid calibration data block length read from sensor.")));
    }
}

TEST_F(MaintenanceScpiTest, CalibrationUploadIsADefiniteLengthBlock)
{
    CDeviceVisa d;
    connect(d, *sensor);
    const QByteArray block = pattern(300);
    ASSERT_TRUE(d.writeCalData(block.constData(), block.size()));
    EXPECT_EQ(sensor->calibrationData(), block.toStdString());
    const std::vector<std::string> sent = sensor->receivedCommands();
    EXPECT_NE(std::find(sent.begin(), sent.end(), "CAL:USER:DATA #<300 bytes>"), sent.end());
    EXPECT_TRUE(traces().contains(QStringLiteral("Sending 300 bytes to sensor...")));
    EXPECT_FALSE(d.isConnected()) << "the write ends the session";

    // Emptied so that the check below sees the two refused calls alone.
    sensor->clearRecord();
    // Zero length and a null pointer are refused without a command reaching the sensor.
    EXPECT_FALSE(d.writeCalData(block.constData(), 0));
    EXPECT_FALSE(d.writeCalData(nullptr, 10));
    EXPECT_TRUE(sensor->receivedCommands().empty());
}

// ---- network configuration ----

TEST_F(MaintenanceScpiTest, NetworkConfigurationReadAndSet)
{
    CDeviceVisa d;
    connect(d, *lan, "WMX-Z56N", "560001");
    ASSERT_TRUE(d.isLanCapable());
    QString name, host, domain, ip, mask, gateway;
    int mode = -1;
    ASSERT_TRUE(d.getNetworkConfig(&name, &host, &domain, &ip, &mask, &gateway, &mode));
    EXPECT_EQ(name, QStringLiteral("WMX-Z56N-560001"));
    EXPECT_EQ(host, QStringLiteral("wmx-560001"));
    EXPECT_EQ(domain, QStringLiteral("lab.example"));
    EXPECT_EQ(ip, QStringLiteral("192.168.10.20"));
    EXPECT_EQ(mask, QStringLiteral("255.255.255.0"));
    EXPECT_EQ(gateway, QStringLiteral("192.168.10.1"));
    // Mode 0 is sent as AUTO and mode 1 as STAT, as the commands further down show.
    EXPECT_EQ(mode, 0);

    // What was read goes back unchanged, and the sensor keeps it.
    const std::string before = lan->setting("SYSTem:COMMunicate:NETWork:IPADdress");
    lan->clearRecord();
    ASSERT_TRUE(d.setNetworkConfig(name, host, domain, ip, mask, gateway, mode));
    QString again[6];
    int modeAgain = -1;
    ASSERT_TRUE(d.getNetworkConfig(&again[0], &again[1], &again[2], &again[3], &again[4], &again[5], &modeAgain));
    EXPECT_EQ(QStringList(std::begin(again), std::end(again)), QStringList({name, host, domain, ip, mask, gateway}));
    EXPECT_EQ(modeAgain, mode);
    // The set call sends seven commands, so index 3 is the address and index 6, the last, the
    // mode.
    EXPECT_EQ(lan->receivedCommands().at(3), "SYST:COMM:NETW:IPAD \"192.168.10.20\"");
    EXPECT_EQ(lan->receivedCommands().at(6), "SYST:COMM:NETW:IPAD:MODE AUTO");
    EXPECT_EQ(lan->setting("SYSTem:COMMunicate:NETWork:IPADdress"), before);

    lan->clearRecord();
    ASSERT_TRUE(d.setNetworkConfig(QStringLiteral("bench 3"), QStringLiteral("wmx-bench3"), QStringLiteral("lab.local"),
                                   QStringLiteral("10.0.0.7"), QStringLiteral("255.0.0.0"), QStringLiteral("10.0.0.1"),
                                   1));
    ASSERT_TRUE(d.getNetworkConfig(&name, &host, &domain, &ip, &mask, &gateway, &mode));
    EXPECT_EQ(name, QStringLiteral("bench 3"));
    EXPECT_EQ(mode, 1);
    const std::vector<std::string> sent = lan->receivedCommands();
    // The order on the wire differs from the parameter order: the gateway goes out before the
    // subnet mask. Swapping the two strings in a change would go unnoticed without this list.
    const std::vector<std::string> expected = {
        "SYST:SENS:NAME \"bench 3\"", "SYST:COMM:NETW:HOST \"wmx-bench3\"", "SYST:COMM:NETW:DOM \"lab.local\"",
        "SYST:COMM:NETW:IPAD \"10.0.0.7\"", "SYST:COMM:NETW:IPAD:GAT \"10.0.0.1\"",
        "SYST:COMM:NETW:IPAD:SUBN:MASK \"255.0.0.0\"", "SYST:COMM:NETW:IPAD:MODE STAT"};
    // Protects the iterator range below. The record is longer than the list because it also holds
    // the queries of the read that followed.
    ASSERT_GE(sent.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + long(expected.size())), expected);
}

TEST_F(MaintenanceScpiTest, NetworkRepliesLoseOneEnclosingPairOfQuotes)
{
    CDeviceVisa d;
    connect(d, *lan, "WMX-Z56N", "560001");
    // Blanks around the reply go first, then one pair of quotes if both ends have one. So "a"b"
    // becomes a"b, a lone quote stays because it has no partner, and a doubled pair loses its
    // outer half.
    const struct {
        const char* reply;
        const char* read;
    } cases[] = {
        {"\"wmx-1\"\n", "wmx-1"},   {"wmx-1\n", "wmx-1"},       {"\"\"\n", ""},
        {"\"\n", "\""},              {"\"a\"b\"\n", "a\"b"},    {"\"\"x\"\"\n", "\"x\""},
        {" \"lab\" \n", "lab"},     {"\"wmx-1\n", "\"wmx-1"},
    };
    for (const auto& c : cases) {
        // Two of the queries get the odd reply. The address keeps its normal one, which shows that
        // a strange value does not disturb its neighbours.
        for (const char* query : {"SYST:COMM:NETW:HOST?", "SYST:COMM:NETW:IPAD:GAT?"})
            lan->setFixedReply(query, c.reply);
        QString name, host, domain, ip, mask, gateway;
        int mode = -1;
        ASSERT_TRUE(d.getNetworkConfig(&name, &host, &domain, &ip, &mask, &gateway, &mode)) << c.reply;
        EXPECT_EQ(host, QString::fromUtf8(c.read)) << c.reply;
        EXPECT_EQ(gateway, QString::fromUtf8(c.read)) << c.reply;
        EXPECT_EQ(ip, QStringLiteral("192.168.10.20")) << c.reply;
    }
}

TEST_F(MaintenanceScpiTest, NetworkValuesThatWouldChangeTheCommandAreRefused)
{
    CDeviceVisa d;
    connect(d, *lan, "WMX-Z56N", "560001");
    const QString ok = QStringLiteral("x"), ip = QStringLiteral("10.0.0.7"), mask = QStringLiteral("255.0.0.0");
    struct Case {
        QString name, host, domain, ip, mask, gateway;
    };
    const Case cases[] = {
        {QStringLiteral("a\"; *RST"), ok, ok, ip, mask, ip},
        {QStringLiteral("a;b"), ok, ok, ip, mask, ip},
        {ok, QStringLiteral("h\nSYST:REB"), ok, ip, mask, ip},
        {ok, ok, QStringLiteral("d\r"), ip, mask, ip},
        {ok, ok, QStringLiteral("it's"), ip, mask, ip},
        {ok, ok, ok, QStringLiteral("10.0.0"), mask, ip},
        {ok, ok, ok, ip, QStringLiteral("256.0.0.0"), ip},
        {ok, ok, ok, ip, mask, QStringLiteral("10.0.0.1\"; *RST")},
        {ok, ok, ok, QString(), mask, ip},
    };
    lan->clearRecord();
    for (const Case& c : cases) {
        EXPECT_FALSE(d.setNetworkConfig(c.name, c.host, c.domain, c.ip, c.mask, c.gateway, 0))
            << c.name.toStdString() << c.host.toStdString() << c.ip.toStdString();
        // One message per refused call, no matter which field is at fault.
        EXPECT_EQ(traces().size(), 1);
    }
    // All values are checked before the first command is sent. Otherwise a row with a bad gateway
    // would already have changed name, host, domain and address.
    EXPECT_TRUE(lan->receivedCommands().empty());
    EXPECT_EQ(lan->setting("SYSTem:SENSor:NAME"), "\"WMX-Z56N-560001\"");
}

TEST_F(MaintenanceScpiTest, NonLanModelsAreRefusedWithoutAnyQuery)
{
    CDeviceVisa d;
    connect(d, *sensor);
    EXPECT_FALSE(d.isLanCapable());
    QString a, b, c, e, f, g;
    int mode = 0;
    EXPECT_FALSE(d.getNetworkConfig(&a, &b, &c, &e, &f, &g, &mode));
    // The addresses are well formed, so they cannot be the cause of the refusal.
    EXPECT_FALSE(d.setNetworkConfig(a, b, c, QStringLiteral("1.2.3.4"), QStringLiteral("1.2.3.4"),
                                    QStringLiteral("1.2.3.4"), 0));
    EXPECT_TRUE(sensor->receivedCommands().empty());

    CDeviceVisa legacy;
    // Selected but never connected: whether a model has LAN is known from its type, without a
    // session.
    select(legacy, "WMX-Z81", "1");
    EXPECT_FALSE(legacy.isLanCapable());
    EXPECT_FALSE(legacy.getNetworkConfig(&a, &b, &c, &e, &f, &g, &mode));
}

// ---- simulation and the driver path ----

namespace {

class MaintenanceDriverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_tracer.setTraceMask(0x1F);
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        ASSERT_TRUE(m_dir.isValid());
        sensortest::startLegacyDriver(m_dir);
        WmxSimAddSensor("WMX-Z81", "101234", 0x81, 1);
        traces();
    }
    void TearDown() override
    {
        // Devices are local to the test bodies, so they are destroyed before the driver is stopped
        // here.
        sensortest::stopLegacyDriver();
        // The counter source is static and a test may leave the manual clock installed.
        CPrecisionTimer::setCounterSource(nullptr);
        CDeviceWmxZ::resetForTesting();
    }
    // Takes the entries out of the tracer, so each call returns what was traced since the last
    // one. The first 14 characters of an entry are cut off, and expected texts start after them.
    QStringList traces()
    {
        QStringList lines;
        for (const TraceEntry& e : m_tracer.takeTraceEntries())
            lines << e.text.mid(14);
        return lines;
    }
    void connect(CDeviceVisa& d)
    {
        ASSERT_TRUE(d.SetSensorType(QStringLiteral("WMX-Z81")));
        d.SetSerialNumber(QStringLiteral("101234"));
        bool inUse = false;
        ASSERT_TRUE(d.device_connect(&inUse));
        traces();
    }
    Tracer m_tracer;
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(MaintenanceDriverTest, SimulatedUpdateTakesTenSeconds)
{
    CDeviceWmxZ::setTimeScaleForTesting(1);
    CPrecisionTimer::setCounterSource(&kManualClock);
    manualNow() = 0;
    // No sensor type is set, which makes this device a simulated one.
    CDeviceVisa d;
    traces();
    UpdState st;
    // A value the call would not produce here, to show that a failed query leaves its outputs
    // alone.
    st.progress = 7;
    EXPECT_FALSE(d.GetFirmwareUpdState(&st.running, &st.progress, &st.text));
    EXPECT_EQ(st.progress, 7) << "outputs untouched";
    // No such file exists: the simulation accepts the name without opening it.
    ASSERT_TRUE(d.StartFirmwareUpdate(QStringLiteral("anything.vku"), false));
    EXPECT_FALSE(d.StartFirmwareUpdate(QStringLiteral("anything.vku"), false));
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Firmware update already in progress.")});
    // Half of the ten seconds, hence 50 percent below.
    manualNow() += 5000;
    st = updState(d);
    EXPECT_TRUE(st.ok && st.running);
    EXPECT_EQ(st.progress, 50);
    EXPECT_EQ(st.text, QStringLiteral("Simulation..."));
    // Both calls report success but do not end the simulated update, which still runs to "Done."
    // below.
    EXPECT_TRUE(d.AbortFirmwareUpdate());
    EXPECT_TRUE(d.CleanupFirmwareUpdate());
    // 10001 ms in total, just past the end.
    manualNow() += 5001;
    st = updState(d);
    EXPECT_TRUE(st.ok);
    EXPECT_FALSE(st.running);
    EXPECT_EQ(st.progress, 100);
    EXPECT_EQ(st.text, QStringLiteral("Done."));
    // The poll that reported "Done." also ended the update, so the next one fails as if nothing
    // had been started.
    EXPECT_FALSE(updState(d).ok) << "finished";
}

TEST_F(MaintenanceDriverTest, DriverUpdateObjectFromStartToCleanup)
{
    CDeviceVisa d;
    connect(d);
    QFile file(m_dir.filePath(QStringLiteral("fw.wmx")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("image");
    // Flushes the bytes before the driver reads the file, since the object itself lives on to the
    // end of the test.
    file.close();
    EXPECT_FALSE(d.GetFirmwareUpdState(nullptr, nullptr, nullptr));
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Firmware update not started.")});
    ASSERT_TRUE(d.StartFirmwareUpdate(file.fileName(), false));
    EXPECT_FALSE(d.StartFirmwareUpdate(file.fileName(), false));
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Firmware update already in progress.")});
    UpdState st = updState(d);
    EXPECT_TRUE(st.ok);
    // The driver works in real time, so this polls for up to 400 times 5 ms, about two seconds,
    // before the checks below fail.
    for (int i = 0; i < 400 && st.running; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        st = updState(d);
    }
    EXPECT_FALSE(st.running);
    EXPECT_EQ(st.progress, 100);
    EXPECT_EQ(st.text, QStringLiteral("Update finished"));
    // The first cleanup releases the update object. After that neither cleanup nor abort has
    // anything to work on, and both return false.
    EXPECT_TRUE(d.CleanupFirmwareUpdate());
    EXPECT_FALSE(d.CleanupFirmwareUpdate());
    EXPECT_FALSE(d.AbortFirmwareUpdate());

    // A file the driver would wait on or fail to open is refused before it
    // is named to the driver, with the reason.
    traces();
    const QString fifo = m_dir.filePath(QStringLiteral("fifo.wmx"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(d.StartFirmwareUpdate(m_dir.filePath(QStringLiteral("missing.wmx")), false));
    EXPECT_FALSE(d.StartFirmwareUpdate(fifo, false));
    EXPECT_EQ(traces(), (QStringList{QStringLiteral("Firmware file does not exist. The file is '%1'.")
                                         .arg(m_dir.filePath(QStringLiteral("missing.wmx"))),
                                     QStringLiteral("Cannot open firmware file. The file '%1' cannot be read: it is "
                                                    "no regular file.")
                                         .arg(fifo)}));
    // A start that the driver refuses is not traced; the caller reports it.
    EXPECT_FALSE(d.StartFirmwareUpdate(file.fileName(), true)) << "no sensor answers to '*' here";
    EXPECT_TRUE(traces().isEmpty());
}

TEST_F(MaintenanceDriverTest, CalibrationDataCopyAndRepeatedWrites)
{
    CDeviceVisa d;
    connect(d);
    // The length is given because the text contains a zero: 24 characters plus the bytes 0, line
    // feed and 0xFF make 27.
    const QByteArray block = QByteArray("legacy calibration block\0\n\xff", 27);
    // The second round shows that a write which ended its session does not stand in the way of
    // connecting and writing again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(d.writeCalData(block.constData(), block.size())) << traces().join('\n').toStdString();
        EXPECT_FALSE(d.isConnected()) << "the session ends with the write";
        bool inUse = false;
        // Needed before the read, because the write closed the session.
        ASSERT_TRUE(d.device_connect(&inUse)) << traces().join('\n').toStdString();
        char* data = nullptr;
        int length = 0;
        ASSERT_TRUE(d.readCalData(&data, &length));
        ASSERT_EQ(length, block.size());
        EXPECT_EQ(QByteArray(data, length), block);
        std::free(data);   // the caller's own copy
    }
    // Missing outputs fail the call but leave the session open, unlike a write.
    EXPECT_FALSE(d.readCalData(nullptr, nullptr));
    ASSERT_TRUE(d.isConnected());
    traces();
    EXPECT_FALSE(d.writeCalData(block.constData(), 0));
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Invalid calibration data block length.")});
    EXPECT_TRUE(d.isConnected()) << "nothing was written";

    CDeviceVisa simulated;
    char* data = nullptr;
    // Starts at 5 so that the 0 below is known to come from the call.
    int length = 5;
    EXPECT_TRUE(simulated.readCalData(&data, &length));
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(simulated.writeCalData("x", 1));
}
