// The sensor scan against the stand-in legacy driver: the simulated sensor
// when nothing is found, legacy sensors, VISA entries, unsupported types,
// listing again and adding one sensor.
#include "mainwindow/cscan.h"
#include "mainwindowtestsupport.h"
#include "sensortestsupport.h"

#include "sensor/device/cdevicevisa.h"
#include "sensor/records/csensordb.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using mainwindowtest::Announcements;

namespace {

// A legacy driver that reports models the property table does not know;
// the stand-in driver attaches only known ones.
class ScanWithForeignModels : public CScan
{
public:
    using CScan::CScan;
    // Two parallel lists: the serial at an index belongs to the type at the same index. Fill them
    // before the scan starts, because the scan reads them while it runs.
    QStringList foreignTypes;
    QStringList foreignSerials;

protected:
    // Replaces the step that asks the driver, so the rest of the scan runs unchanged on the names
    // given here.
    bool listLegacySensors(CDeviceVisa&, QStringList* t, QStringList* s) override
    {
        *t = foreignTypes;
        *s = foreignSerials;
        return true;
    }
};

class ScanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running without a driver directory.
        ASSERT_TRUE(m_dir.isValid());
        sensortest::startLegacyDriver(m_dir);
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        m_tracer.setTraceMask(0x1F);
        // Drops lines left by earlier tests, so that traces() returns only those of this one.
        m_tracer.takeTraceEntries();
    }
    void TearDown() override
    {
        // The time scale is set through a static call and would otherwise stay in force for the
        // tests that follow.
        CDeviceWmxZ::resetForTesting();
        sensortest::stopLegacyDriver();
    }

    void watch(CScan& scan)
    {
        QObject::connect(&scan, &CScan::clearSensorList, &rec, &Announcements::clearSensorList);
        QObject::connect(&scan, &CScan::addSensor, &rec, &Announcements::addSensor);
        QObject::connect(&scan, &CScan::send_message, &rec, &Announcements::message);
        QObject::connect(&scan, &CScan::meas_ok, &rec, &Announcements::ok);
        QObject::connect(&scan, &CScan::meas_error, &rec, &Announcements::error);
    }
    void runScan(CScan& scan)
    {
        scan.startScan();
        // Waits for at most 20 seconds. A failure here leaves only this helper: the test is marked
        // as failed, but its body goes on.
        ASSERT_TRUE(scan.wait(20000));
        // Signals sent from the scan's thread are queued for rec, which lives in the test's
        // thread. Without this call rec.events would still be empty.
        QCoreApplication::processEvents();
    }
    // Taking the entries empties the queue, so a second call does not return them again. Tests
    // that check several lines keep the result in a variable.
    QStringList traces()
    {
        QStringList lines;
        for (const TraceEntry& e : m_tracer.takeTraceEntries())
            lines << e.text.mid(14);
        return lines;
    }

    QTemporaryDir m_dir;
    Tracer m_tracer;
    CSensorDb db;
    // The scan is given a pointer to this list, so a test can change it after the scan object is
    // made.
    QList<VisaSensorEntry> lan;
    Announcements rec;
};

// Leaves usbId at its default. A test that needs one sets it afterwards.
VisaSensorEntry entry(const char* name, bool enabled, int interface, const char* type, const char* serial)
{
    VisaSensorEntry e;
    e.name = QLatin1String(name);
    e.enabled = enabled;
    e.interface = interface;
    e.type = QLatin1String(type);
    e.serial = QLatin1String(serial);
    return e;
}

} // namespace

TEST_F(ScanTest, NothingFoundAnnouncesTheSimulatedSensorOnce)
{
    CScan scan(nullptr, &db, &lan);
    watch(scan);
    runScan(scan);
    // The message still counts 0 sensors: the simulated one is announced after it and is not part
    // of the count.
    EXPECT_EQ(rec.events, (QStringList{QStringLiteral("clear"), QStringLiteral("msg:Scanning complete. 0 sensor(s) found."),
                                       QStringLiteral("add:WMX-Z00,000000,,"), QStringLiteral("ok")}));
    const QStringList log = traces();
    EXPECT_TRUE(log.contains(QStringLiteral("Searching for sensors...")));
    EXPECT_TRUE(log.contains(QStringLiteral("No sensors found. Enabling sensor simulation as WMX-Z00.")));
    EXPECT_TRUE(log.contains(QStringLiteral("0 sensor resources returned by legacy driver.")));
    QString type, serial, host, alias;
    bool available = false;
    ASSERT_TRUE(db.getEntry(0, type, serial, host, alias, available));
    EXPECT_EQ(type, QStringLiteral("WMX-Z00"));
    EXPECT_TRUE(available);
    // Starts with some text, so that the empty result shows that takeErrorText() wrote to it.
    QString error = QStringLiteral("x");
    scan.takeErrorText(error);
    EXPECT_EQ(error, QString());
}

TEST_F(ScanTest, LegacySensorsThenEnabledVisaEntries)
{
    WmxSimAddSensor("WMX-Z81", "101234", 0x81, 1);
    WmxSimAddSensor("WMX-Z11", "100011", 0x11, 1);
    // Of these three entries the middle one is disabled. Two from the driver and two from here
    // make the 4 sensors of the message.
    lan << entry("lab-7", true, VisaSensorEntry::Lan, "WMX-Z56", "100056")
        << entry("off-bench", false, VisaSensorEntry::Lan, "WMX-Z51", "100099")
        << entry("USB0::0x1F2E::0x0051::101235::INSTR", true, VisaSensorEntry::UsbTmc, "WMX-Z51", "101235");
    // A known sensor with an alias, and one that is no longer attached.
    db.registerSensor(QStringLiteral("WMX-Z81"), QStringLiteral("101234"), QString(), false);
    // registerSensor() takes no alias, so the whole entry is written again to give it one. The
    // scan must find this entry by type and serial and announce it with "Bench".
    db.setEntry(0, QStringLiteral("WMX-Z81"), QStringLiteral("101234"), QString(), QStringLiteral("Bench"), false);
    // Registered as available, so that the false checked below can only come from the scan.
    db.registerSensor(QStringLiteral("WMX-Z21"), QStringLiteral("100021"), QString(), true);

    CScan scan(nullptr, &db, &lan);
    watch(scan);
    runScan(scan);
    // Driver sensors come first, in the driver's order, then the enabled entries in the order of
    // their list. The host is the LAN entry's name and stays empty for the USB one.
    EXPECT_EQ(rec.events,
              (QStringList{QStringLiteral("clear"), QStringLiteral("add:WMX-Z81,101234,,Bench"),
                           QStringLiteral("add:WMX-Z11,100011,,"), QStringLiteral("add:WMX-Z56,100056,lab-7,"),
                           QStringLiteral("add:WMX-Z51,101235,,"),
                           QStringLiteral("msg:Scanning complete. 4 sensor(s) found."), QStringLiteral("ok")}));
    const QStringList log = traces();
    EXPECT_TRUE(log.contains(QStringLiteral(" > WMX-Z81, 101234")));
    EXPECT_TRUE(log.contains(QStringLiteral("2 sensor resources returned by legacy driver.")));
    EXPECT_FALSE(log.contains(QStringLiteral("No sensors found. Enabling sensor simulation as WMX-Z00.")));

    QString type, serial, host, alias;
    bool available = true;
    ASSERT_TRUE(db.getEntry(1, type, serial, host, alias, available));
    EXPECT_EQ(type, QStringLiteral("WMX-Z21"));
    EXPECT_FALSE(available) << "not found by this scan";
    // Runs until getEntry() returns false, so the whole list is searched and not just the entries
    // this test expects.
    for (int i = 0; db.getEntry(i, type, serial, host, alias, available); ++i)
        EXPECT_NE(serial, QStringLiteral("100099")) << "a disabled entry is not registered";
}

TEST_F(ScanTest, UnsupportedLegacyModelsAreLoggedAndSkipped)
{
    ScanWithForeignModels scan(nullptr, &db, &lan);
    // The second model and its serial carry spaces, which must be gone in the log line: " >
    // WMX-Q98, 2".
    scan.foreignTypes = QStringList{QStringLiteral("WMX-Q99"), QStringLiteral("  WMX-Q98 ")};
    scan.foreignSerials = QStringList{QStringLiteral("1"), QStringLiteral(" 2")};
    watch(scan);
    runScan(scan);
    // Unsupported models do not count as found, so the scan ends with the simulated sensor as if
    // the driver had reported none.
    EXPECT_EQ(rec.events, (QStringList{QStringLiteral("clear"), QStringLiteral("msg:Scanning complete. 0 sensor(s) found."),
                                       QStringLiteral("add:WMX-Z00,000000,,"), QStringLiteral("ok")}));
    const QStringList log = traces();
    EXPECT_TRUE(log.contains(QStringLiteral(" > WMX-Q99, 1  *NOT SUPPORTED*")));
    EXPECT_TRUE(log.contains(QStringLiteral(" > WMX-Q98, 2  *NOT SUPPORTED*")));
}

// Entries stored with the model a sensor names (before types were mapped)
// are offered by their table row; one the table does not know is logged and
// not offered, so no window is handed a type it cannot use.
TEST_F(ScanTest, VisaEntriesAreOfferedByTheirTableRowOrLoggedAsUnknown)
{
    VisaSensorEntry usb = entry("SQMS-6-900001", true, VisaSensorEntry::UsbTmc, "SQMS-6", "900001");
    usb.usbId = 0x90;
    lan << entry("127.0.0.4", true, VisaSensorEntry::Lan, "SQMS-6", "900002") << usb
        << entry("127.0.0.5", true, VisaSensorEntry::Lan, "SQMX-9", "990001")
        << entry("127.0.0.6", true, VisaSensorEntry::Lan, "???", "000000");
    CScan scan(nullptr, &db, &lan);
    watch(scan);
    runScan(scan);
    // Both SQMS-6 entries are offered as WMX-Z90, the USB one without a host. The other two are
    // left out of the count, which is 2, and since something was found no simulated sensor
    // follows.
    EXPECT_EQ(rec.events,
              (QStringList{QStringLiteral("clear"), QStringLiteral("add:WMX-Z90,900002,127.0.0.4,"),
                           QStringLiteral("add:WMX-Z90,900001,,"),
                           QStringLiteral("msg:Scanning complete. 2 sensor(s) found."), QStringLiteral("ok")}));
    const QStringList log = traces();
    EXPECT_TRUE(log.contains(QStringLiteral(" > SQMX-9, 990001  *UNKNOWN SENSOR TYPE*")));
    EXPECT_TRUE(log.contains(QStringLiteral(" > ???, 000000  *UNKNOWN SENSOR TYPE*")));
}

TEST_F(ScanTest, TheScanWorksOnTheEntriesOfItsStart)
{
    lan << entry("lab-7", true, VisaSensorEntry::Lan, "WMX-Z56", "100056");
    CScan scan(nullptr, &db, &lan);
    watch(scan);
    scan.startScan();
    // The scan may still be running here. For the entry to be announced all the same, startScan()
    // must have taken its own copy before it returned.
    lan.clear(); // the connection manager edits its list meanwhile
    ASSERT_TRUE(scan.wait(20000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(rec.events.contains(QStringLiteral("add:WMX-Z56,100056,lab-7,")));
}

TEST_F(ScanTest, RelistAnnouncesTheLastScanAgainWithoutTheDriver)
{
    WmxSimAddSensor("WMX-Z81", "101234", 0x81, 1);
    CScan scan(nullptr, &db, &lan);
    watch(scan);
    runScan(scan);
    // With the driver emptied, WMX-Z81 can only come from what the scan object kept of its last
    // run.
    WmxSimReset(); // the driver would report nothing now
    // Added after the scan. Listing again must therefore read this list as it is now, while the
    // driver's sensors come from memory.
    lan << entry("lab-7", true, VisaSensorEntry::Lan, "WMX-Z56", "100056");
    rec.events.clear();
    // Throws away the lines of the full scan, so that the checks below see only those of listing
    // again.
    traces();
    // Runs in the caller's thread, so the signals arrive at once and no events need processing.
    scan.relistSensors();
    // Unlike a scan, listing again sends no "Scanning complete" message.
    EXPECT_EQ(rec.events, (QStringList{QStringLiteral("clear"), QStringLiteral("add:WMX-Z81,101234,,"),
                                       QStringLiteral("add:WMX-Z56,100056,lab-7,"), QStringLiteral("ok")}));
    const QStringList relisted = traces();
    EXPECT_TRUE(relisted.filter(QStringLiteral(" > ")).isEmpty()) << "listing again logs no sensors";
    EXPECT_TRUE(relisted.filter(QStringLiteral("simulation")).isEmpty());

    lan.clear();
    // This object has never scanned and has nothing to repeat. With the VISA list empty too, it
    // must fall back to the simulated sensor.
    ScanWithForeignModels empty(nullptr, &db, &lan);
    watch(empty);
    rec.events.clear();
    empty.relistSensors();
    EXPECT_EQ(rec.events, (QStringList{QStringLiteral("clear"), QStringLiteral("add:WMX-Z00,000000,,"),
                                       QStringLiteral("ok")}));
    EXPECT_TRUE(traces().contains(QStringLiteral("No sensors found. Enabling sensor simulation as WMX-Z00.")))
        << "the simulated sensor is never offered without a word";
}

TEST_F(ScanTest, AddingOneSensor)
{
    CScan scan(nullptr, &db, &lan);
    watch(scan);
    // Also a direct call in this thread. No "clear" comes first, so the sensors already offered
    // stay.
    scan.addSingleSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString());
    EXPECT_EQ(rec.events, (QStringList{QStringLiteral("add:WMX-Z51,101234,,"), QStringLiteral("ok")}));
    EXPECT_TRUE(traces().contains(QStringLiteral(" Sensor WMX-Z51  101234 (added)")));

    rec.events.clear();
    scan.addSingleSensor(QStringLiteral("WMX-Q99"), QStringLiteral("7"), QString());
    // A refused model is only logged: nothing is added, yet the call still ends with "ok" and not
    // with an error.
    EXPECT_EQ(rec.events, QStringList{QStringLiteral("ok")});
    EXPECT_TRUE(traces().contains(QStringLiteral(" Sensor WMX-Q99  7 (not supported)")));
}

TEST_F(ScanTest, WithoutAListTheScanDoesNothing)
{
    // Without a sensor list neither a scan nor a single addition sends a signal, not even "clear"
    // or "ok".
    CScan scan(nullptr, nullptr, &lan);
    watch(scan);
    runScan(scan);
    scan.addSingleSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString());
    EXPECT_TRUE(rec.events.isEmpty());
}
