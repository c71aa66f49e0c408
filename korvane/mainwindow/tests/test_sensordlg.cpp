// The sensor window end to end: the simulated sensor, a simulated SCPI
// sensor through the stand-in VISA library and a legacy sensor through the
// stand-in driver; the information keys, the page, the self-test paths and
// the scan.
#include "mainwindow/cmeasselftest.h"
#include "simulatorprocess.h"
#include "mainwindow/cscan.h"
#include "windowbase/scanwidget.h"
#include "mainwindow/sensordlg.h"
#include "mainwindowtestsupport.h"
#include "sensortestsupport.h"
#include "tracelines.h"

#include "average/otasingledlg.h"
#include "foundation/uiprompter.h"
#include "sensor/records/csensordb.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <limits>

using mainwindowtest::Announcements;
using scpisim::SimulatedScpiSensor;

namespace {

// Each case starts with one simulated WMX-Z51, serial 101234, served over USB, and the legacy
// driver running without sensors of its own. The window is not made in SetUp(): a case first adds
// whatever sensors it needs and then calls create(), which starts the server and wires the
// window's signals into rec. From then on a case picks a sensor, pumps events until the worker is
// done, and compares rec, the page and the trace lines.
class SensorDlgTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        // The base goes first because the steps below build on what it prepares, such as the
        // directory m_dir handed to the legacy driver.
        ScpiSimFixture::SetUp();
        sensortest::startLegacyDriver(m_dir);
        // Simulated waiting times are divided by this factor: the 6 s self test of the simulated
        // sensor shrinks to 6 ms. Cases that must catch the test while it runs set a smaller
        // factor themselves.
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        // The first-call flag belongs to the class and outlives a window, so without the reset the
        // traced bFirstCall value would depend on which case ran before.
        SensorDlg::resetFirstCallForTesting();
        auto clock = std::make_shared<sensortest::FastSimClock>();
        sensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"), clock);
        serveUsb(sensor);
    }
    void TearDown() override
    {
        // The window goes before the device layer is reset and the driver stopped, so that nothing
        // it still owns works on a driver that has been taken away. The rest undoes SetUp() in
        // reverse order.
        dlg.reset();
        CDeviceWmxZ::resetForTesting();
        sensortest::stopLegacyDriver();
        ScpiSimFixture::TearDown();
    }

    // Sensors have to be registered before this call, since it starts the server. Because the
    // signals all end in the one list rec.events, a case can check the order between different
    // signals, for example that "started" comes before "stopped".
    void create()
    {
        startServer();
        dlg.reset(new SensorDlg(nullptr, Qt::WindowFlags(), &db, &lan));
        QObject::connect(dlg.get(), &SensorDlg::clearSensorList, &rec, &Announcements::clearSensorList);
        QObject::connect(dlg.get(), &SensorDlg::addSensor, &rec, &Announcements::addSensor);
        QObject::connect(dlg.get(), &SensorDlg::send_message, &rec, &Announcements::message);
        QObject::connect(dlg.get(), &SensorDlg::scan_finished, &rec, &Announcements::scanFinished);
        QObject::connect(dlg.get(), &SensorDlg::started, &rec, &Announcements::started);
        QObject::connect(dlg.get(), &SensorDlg::stopped, &rec, &Announcements::stopped);
        QObject::connect(dlg.get(), &SensorDlg::run_post_scan_actions, &rec, &Announcements::postScan);
        QObject::connect(dlg.get(), &SensorDlg::sensor_info_available, &rec, &Announcements::info);
        // The result is dropped on purpose: this empties the trace collected while the window was
        // built, so the next traces() in a case starts with the case's own lines.
        traces();
    }
    // The shown text with the table's cell breaks folded into blanks.
    // (as the opened window shows it)
    QString page() const
    {
        dlg->ensureForm();
        return dlg->te_info->toPlainText().simplified();
    }
    QStringList infoKeys() const
    {
        // An event "info:type=WMX-Z00" loses its first five characters and is cut at the first
        // '=', which leaves "type". Order and repetitions are kept, so comparing the whole list
        // also catches a key that was published twice.
        QStringList keys;
        for (const QString& e : rec.events)
            if (e.startsWith(QLatin1String("info:")))
                keys << e.mid(5).section(QLatin1Char('='), 0, 0);
        return keys;
    }
    QString info(const QString& key) const
    {
        // The '=' is part of the prefix looked for, so asking for "sqm" does not find "sqmiq". The
        // first match wins; a case that opens sensors twice clears rec.events in between if it
        // wants the later value.
        for (const QString& e : rec.events)
            if (e.startsWith(QStringLiteral("info:") + key + QLatin1Char('=')))
                return e.section(QLatin1Char('='), 1);
        // A missing key must differ from a key with an empty value, which "_INIT_" has.
        return QStringLiteral("<absent>");
    }
    // Picks a sensor as the main window does and waits for its opening to
    // show what it found; true when it read the sensor.
    bool pick(const QString& type, const QString& serial, const QString& host)
    {
        // A true result means no more than that the pick was accepted; the sensor is read later,
        // off the GUI thread. Whether the reading worked is known after waitOpened().
        if (!dlg->setSensor(type, serial, host))
            return false;
        waitOpened();
        return dlg->lastOpeningSucceeded();
    }
    void waitOpened()
    {
        // The opening reports back through the event loop, so blocking here would keep it from
        // ever finishing. The 30 s limit turns an opening that hangs into a failed expectation
        // instead of a test run that stands still.
        QElapsedTimer t;
        t.start();
        while (dlg->isOpening() && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // One more round delivers what was still queued when isOpening() turned false.
        QCoreApplication::processEvents();
        EXPECT_FALSE(dlg->isOpening());
    }
    // Runs the self test and waits for its one completion.
    void runSelfTest()
    {
        dlg->selftest();
        // wait() blocks the GUI thread, so signals queued by the worker are not delivered until
        // processEvents() below. A failed ASSERT leaves this helper but not the case that called
        // it.
        ASSERT_TRUE(dlg->getSelfTestThread()->wait(20000));
        QCoreApplication::processEvents();
    }

public:
    // Shared with the server, so a case can change the replies, hang the sensor or remove it while
    // the window is talking to it.
    std::shared_ptr<SimulatedScpiSensor> sensor;

protected:
    CSensorDb db;
    QList<VisaSensorEntry> lan;
    Announcements rec;
    // Declared last and therefore destroyed first: the window holds pointers to db and lan and
    // sends its signals to rec, so these have to outlive it.
    std::unique_ptr<SensorDlg> dlg;
};

// The order is that of publishing and counts in the comparisons, with "_INIT_" first, ahead of the
// values of the sensor.
const QStringList kSimulatedKeys = {QStringLiteral("_INIT_"), QStringLiteral("type"),  QStringLiteral("serial"),
                                    QStringLiteral("firmware"), QStringLiteral("fpga"), QStringLiteral("spara"),
                                    QStringLiteral("sqm"),     QStringLiteral("sqmiq"), QStringLiteral("ota")};

} // namespace

TEST(SensorDlgFormats, PowerAndFrequency)
{
    struct Case {
        double value;
        const char* power;
        const char* frequency;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The frequency unit changes at exactly 1e9: 999.9e6 still reads "999.900 MHz" while 1e9 reads
    // "1.000 GHz". A tiny negative value rounds to zero but keeps its sign, hence "-0.000 MHz".
    const Case cases[] = {{1e-10, "-70.0 dBm", "0.000 MHz"},  {0.2, "23.0 dBm", "0.000 MHz"},
                          {0.0, "---", "0.000 MHz"},          {-1e-3, "---", "-0.000 MHz"},
                          {nan, "---", "nan MHz"},            {1e9, "120.0 dBm", "1.000 GHz"},
                          {999.9e6, "120.0 dBm", "999.900 MHz"}, {1.8e10, "132.6 dBm", "18.000 GHz"}};
    for (const Case& c : cases) {
        EXPECT_EQ(SensorDlg::formatPower(c.value), QLatin1String(c.power)) << c.value;
        if (!std::isnan(c.value)) {
            EXPECT_EQ(SensorDlg::formatFrequency(c.value), QLatin1String(c.frequency)) << c.value;
        }
    }
    // Blanks around a number are accepted. Whatever is not a finite number as a whole gives 0.0,
    // including a number followed by a unit, and formatPower() then turns that zero into dashes.
    EXPECT_DOUBLE_EQ(SensorDlg::parseNumber(QStringLiteral(" 1e-10 ")), 1e-10);
    EXPECT_DOUBLE_EQ(SensorDlg::parseNumber(QStringLiteral("-60.000000 dBm")), 0.0);
    EXPECT_DOUBLE_EQ(SensorDlg::parseNumber(QStringLiteral("1,5")), 0.0) << "C locale only";
    EXPECT_DOUBLE_EQ(SensorDlg::parseNumber(QStringLiteral("nan")), 0.0);
    EXPECT_DOUBLE_EQ(SensorDlg::parseNumber(QStringLiteral("inf")), 0.0);

    // Watts are converted; a value that carries "dBm" is shown as it is.
    const std::pair<const char*, const char*> readings[] = {
        {"1e-10", "-70.0 dBm"},      {" 0.2 ", "23.0 dBm"},      {"-60.000000 dBm", "-60.0 dBm"},
        {"20.000000 dBm", "20.0 dBm"}, {" -5.25dBm ", "-5.3 dBm"}, {"0 DBM", "0.0 dBm"},
        {"dBm", "---"},              {"nan dBm", "---"},         {"1,5 dBm", "---"},
        {"N/A", "---"},              {"0", "---"}};
    // The unit is found in either case and with or without a blank before it. Zero depends on it:
    // "0 DBM" is a valid level of 0.0 dBm, while a bare "0" means zero watts and gives dashes.
    for (const auto& r : readings)
        EXPECT_EQ(SensorDlg::formatPowerReading(QLatin1String(r.first)), QLatin1String(r.second)) << r.first;
}

// Nothing has been picked yet, so the window cannot start and its page holds the one line for a
// missing sensor.
TEST_F(SensorDlgTest, WindowInterface)
{
    create();
    EXPECT_EQ(dlg->getName(), QStringLiteral("Sensor"));
    EXPECT_FALSE(dlg->hasMenuEntry());
    EXPECT_FALSE(dlg->hasToolbarEntry());
    EXPECT_FALSE(dlg->isMeasurement());
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_FALSE(dlg->canStart());
    dlg->ensureForm();
    EXPECT_TRUE(dlg->te_info->isReadOnly());
    dlg->show_properties();
    EXPECT_EQ(page(), QStringLiteral("No sensor information available."));
}

TEST_F(SensorDlgTest, OpeningTheSimulatedSensorPublishesTheKeysOnce)
{
    create();
    EXPECT_TRUE(pick(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    // Comparing the complete list is what proves "once": a second publication would make it
    // longer.
    EXPECT_EQ(infoKeys(), kSimulatedKeys);
    EXPECT_EQ(info(QStringLiteral("_INIT_")), QString());
    EXPECT_EQ(info(QStringLiteral("type")), QStringLiteral("WMX-Z00"));
    EXPECT_EQ(info(QStringLiteral("serial")), QStringLiteral("000000"));
    // The fourth field, after the last comma, lists the correction devices; it is empty here
    // because the simulation has none.
    EXPECT_EQ(info(QStringLiteral("spara")), QStringLiteral("0,0,0,"));
    EXPECT_EQ(info(QStringLiteral("sqm")), QStringLiteral("0"));
    EXPECT_FALSE(dlg->getOverlay()->isVisible());
    EXPECT_FALSE(dlg->getOverlay()->isTurning());
    const QString text = page();
    EXPECT_TRUE(text.startsWith(QStringLiteral("SIMULATION, 000000"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Power Range -60.0 dBm to 20.0 dBm"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("S-Para Corr Off (N/A)"))) << text.toStdString();
    // The HTML has two blanks before "(N/A)", whereas page() folds them into one, so the same row
    // is looked up with different spacing above.
    EXPECT_TRUE(dlg->getSensorInfo().contains(QStringLiteral("Off  (N/A)")));

    // Cleared so that the empty list below speaks for the second pick alone. That pick differs
    // from the first in its host, which is not enough to make it another sensor. It still returns
    // true, since the last opening had succeeded.
    rec.events.clear();
    EXPECT_TRUE(pick(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QStringLiteral("other-host")));
    EXPECT_TRUE(rec.events.isEmpty()) << "the same sensor again: nothing";

    // The refresh skips the comparison with the sensor already shown. The event list is still
    // empty at this point, so the keys below can come from this second reading alone.
    dlg->slot_RefreshSensor();
    waitOpened();
    EXPECT_EQ(infoKeys(), kSimulatedKeys) << "a refresh always reads again";
}

TEST_F(SensorDlgTest, ScpiSensorPageAndKeys)
{
    create();
    ASSERT_TRUE(pick(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    // The "ota" key and the Netw keys appear for sensors that report antennas or a network
    // configuration; this one has neither, so its list ends with "sqmiq".
    EXPECT_EQ(infoKeys(), (QStringList{QStringLiteral("_INIT_"), QStringLiteral("type"), QStringLiteral("serial"),
                                       QStringLiteral("firmware"), QStringLiteral("fpga"), QStringLiteral("spara"),
                                       QStringLiteral("sqm"), QStringLiteral("sqmiq")}))
        << "no antennas, no LAN configuration";
    EXPECT_EQ(info(QStringLiteral("firmware")), QStringLiteral("3.20.21070102"));
    EXPECT_EQ(info(QStringLiteral("fpga")), QStringLiteral("1.04"));
    // The third field, 2, matches the two devices behind it. These are written as number:name and
    // separated by '|', in the same order as the two "Device" rows on the page.
    EXPECT_EQ(info(QStringLiteral("spara")), QStringLiteral("0,1,2,0002:Attenuator 10 dB|0003:Coupler 20 dB"));
    const QString text = page();
    for (const char* expected : {"WMX-Z51, 101234", "Technology 3 Path Diode", "Firmware 3.20.21070102 (1.04)",
                                 "Power Range -70.0 dBm to 23.0 dBm", "Frequency Range 8.000 MHz to 18.000 GHz",
                                 "Last Cal. 2026-03-02", "S-Para Corr Off", "S-Para Available Yes",
                                 "Device 0002 Attenuator 10 dB", "Device 0003 Coupler 20 dB"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected << "\n" << text.toStdString();
    // One table row for each of the ten texts looked up above, so an additional row fails here
    // even if all the expected ones are present.
    EXPECT_EQ(dlg->getSensorInfo().count(QStringLiteral("<tr>")), 10);
    EXPECT_EQ(dlg->getOverlay()->l_text->text(), QStringLiteral("Initializing Sensor\nWMX-Z51, 101234"));
    EXPECT_FALSE(dlg->getOverlay()->isVisible()) << "hidden again before it ever showed";
    EXPECT_TRUE(traces().contains(QStringLiteral("SensorDlg::setSensor(bFirstCall=1,bForce=0)")));
}

TEST_F(SensorDlgTest, LanSensorPublishesItsNetworkConfiguration)
{
    // Served before create(), because that starts the server. The sensor of the fixture stays
    // available beside this one.
    serveUsb(std::make_shared<SimulatedScpiSensor>(sensortest::identity("WMX-Z56N", "0x0156", "560001"),
                                                   std::make_shared<sensortest::FastSimClock>()));
    create();
    ASSERT_TRUE(pick(QStringLiteral("WMX-Z56N"), QStringLiteral("560001"), QString()));
    const QStringList keys = infoKeys();
    const QStringList netw = {QStringLiteral("NetwSensor"),  QStringLiteral("NetwHost"),    QStringLiteral("NetwDomain"),
                              QStringLiteral("NetwIP"),      QStringLiteral("NetwNetmask"), QStringLiteral("NetwGateway"),
                              QStringLiteral("NetwMode")};
    // Guards the mid() below, whose start position would be negative for a shorter list.
    ASSERT_GE(keys.size(), netw.size());
    // The network keys have to be the last ones and in this order; what comes before them is not
    // compared here, but printed on failure.
    EXPECT_EQ(keys.mid(keys.size() - netw.size()), netw) << keys.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(info(QStringLiteral("NetwSensor")), QStringLiteral("WMX-Z56N-560001"));
    EXPECT_EQ(info(QStringLiteral("NetwMode")), QStringLiteral("0")) << "automatic address";
}

TEST_F(SensorDlgTest, SensorTextsAreEscapedAndOddNumbersShowDashes)
{
    // The reply is one quoted text with a "label:value" pair on each line. The values are chosen
    // to be awkward: markup in texts, a power of 0 that has no dBm value, a power "abc" that
    // parses to 0, and frequencies on either side of the change from MHz to GHz.
    sensor->setFixedReply("SYST:INFO?", "\"Type:<b>WMX</b>\nSerial:101234\nSW Build:3.20.21070102\n"
                                         "FPGA Build:1.0\nTechnology:Diode & <i>more</i>\nMinPower:0\n"
                                         "MaxPower:abc\nMinFreq:999.9e6\nMaxFreq:1e9\nCal. Abs.:<script>\n"
                                         "Antenna 2 Type:Not fitted 5G\n\"\n");
    create();
    ASSERT_TRUE(pick(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    const QString text = page();
    // The page is compared as plain text, so finding "<b>WMX</b>" there means the tags were shown
    // as characters and not interpreted. The firmware text runs straight on into "Power" of the
    // next row, which proves that no FPGA version in parentheses is shown for "1.0".
    for (const char* expected : {"<b>WMX</b>, 101234", "Technology Diode & <i>more</i>", "Firmware 3.20.21070102 Power",
                                 "Power Range --- to ---", "Frequency Range 999.900 MHz to 1.000 GHz",
                                 "Last Cal. <script>"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(dlg->getSensorInfo().contains(QLatin1String("<b>WMX")));
    // The value is a sum of bits: 32 is the type bit of antenna 2. Were the antenna present as
    // well, its presence bit 2 would make the value 34.
    EXPECT_EQ(info(QStringLiteral("ota")), QStringLiteral("32")) << "type bit only: 'Not' clears presence";
}

// A three-antenna sensor tells its antennas; the OTA single window shows
// their boxes and switches the reported transmit path on, although its
// settings page is never on screen.
TEST_F(SensorDlgTest, AThreeAntennaSensorsInformationReachesTheOtaWindow)
{
    scpisim::SimSensorIdentity id = sensortest::identity("WMX-Z58", "0x0058", "580001");
    // The antenna types are part of the identity and so must be set before the simulated sensor is
    // made from it.
    id.antennaTypes = scpisim::defaultOtaAntennaTypes();
    auto ota = std::make_shared<SimulatedScpiSensor>(id, std::make_shared<sensortest::FastSimClock>());
    serveUsb(ota);
    create();
    OTASingleDlg window(nullptr, Qt::WindowFlags());
    // Connected before the pick, because the information is published while the sensor is being
    // opened and a window connected later would miss it.
    QObject::connect(dlg.get(), &SensorDlg::sensor_info_available, &window, &OTASingleDlg::sensor_info_receive);
    ASSERT_TRUE(pick(QStringLiteral("WMX-Z58"), QStringLiteral("580001"), QString()));
    // 23 is 1 + 2 + 4 for the three antennas present, plus 16 for the transmit path of the first.
    EXPECT_EQ(info(QStringLiteral("ota")), QStringLiteral("23")) << "three antennas, a transmit path on the first";
    const Ui_win_contav_settings_3ch& f = formOf(window).settingsForm();
    // isHidden() is used because isVisible() would be false for each box anyway: its window has
    // never been shown. isHidden() tells whether the box itself was hidden.
    for (QCheckBox* shown : {f.cb_ant1, f.cb_ant2, f.cb_ant3, f.cb_tx1})
        EXPECT_FALSE(shown->isHidden()) << shown->objectName().toStdString();
    EXPECT_TRUE(f.cb_tx2->isHidden());
    EXPECT_TRUE(f.cb_tx3->isHidden());

    window.setFreqGHz(1e9);
    ASSERT_TRUE(window.setSensor(QStringLiteral("WMX-Z58"), QStringLiteral("580001"), QString()));
    f.cb_tx1->click();
    // Makes sure the condition of this case holds: the transmit path has to be switched on from
    // the box's state while the page it sits on is invisible.
    ASSERT_FALSE(window.getSettingsWidget()->isVisible());
    int stopped = 0;
    QObject scope; // ends the connections below with the locals they write
    QObject::connect(&window, &BaseDlg::stopped, &scope, [&stopped] { ++stopped; });
    // Drops the commands of the opening, so those looked up below were sent by this measurement.
    ota->clearRecord();
    window.start();
    QElapsedTimer t;
    t.start();
    // Works on a copy of the recorded commands and compares complete commands, so a longer command
    // with the same beginning does not count.
    auto received = [&](const char* command) {
        const std::vector<std::string> all = ota->receivedCommands();
        return std::find(all.begin(), all.end(), std::string(command)) != all.end();
    };
    // Stopping at once could cut the run off before the sensor was configured; the first request
    // for results shows that the measurement is under way. Both loops share one timer, which
    // leaves the stop at least 10 s.
    while (!received("FETCH:ALL?") && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    window.stop();
    while (stopped == 0 && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(received("CONTROL1:APOW:STAT ON"));
    EXPECT_TRUE(received("OUTPUT1:STATE ON"));
    EXPECT_FALSE(received("CONTROL2:APOW:STAT ON"));
    // Counts the signal instead of merely noting it, so a run that reported its end twice would
    // fail.
    EXPECT_EQ(stopped, 1);
}

TEST_F(SensorDlgTest, UnknownTypeFailsQuietly)
{
    create();
    // Has to exist before the pick, so that a question asked during the opening would be collected
    // in asked.
    ScriptedUiPrompter prompter;
    EXPECT_FALSE(pick(QStringLiteral("WMX-Q99"), QStringLiteral("1"), QString()));
    EXPECT_TRUE(rec.events.isEmpty());
    EXPECT_TRUE(prompter.asked.isEmpty());
    // No overlay may be left waiting to appear: for a type that is refused there is no opening
    // whose end would cancel it.
    EXPECT_FALSE(dlg->getOverlay()->isShowPending());
    dlg->show_properties();
    EXPECT_EQ(page(), QStringLiteral("No sensor information available."));
}

TEST_F(SensorDlgTest, FailuresWhileOpeningReportAndPublishNothing)
{
    struct Case {
        const char* closeAfter; // the sensor drops the connection after this reply
        const char* message;
        const char* logged;
    };
    // The place where the connection breaks decides which step fails. Lost after the information
    // reply, the reset is the next step to notice. Lost after the device list, the questions are
    // done and the disconnect is what fails.
    const Case cases[] = {
        {"SYST:INFO?", "Failed to reset sensor. See log for details.", "Failed to reset sensor."},
        {"SENS:CORR:SPD:LIST?", "Failed to disconnect. See log for details.", "Failed to disconnect."},
    };
    create();
    for (const Case& c : cases) {
        // Takes back the break set in the round before, so that a round has exactly its own.
        sensor->clearOverrides();
        sensor->setCloseAfterReply(c.closeAfter);
        rec.events.clear();
        traces();
        EXPECT_FALSE(pick(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
        // The whole list is compared: one message and nothing else, not even the "_INIT_" key that
        // begins a publication.
        ASSERT_EQ(rec.events, QStringList{QStringLiteral("msg:") + QLatin1String(c.message)}) << c.closeAfter;
        const QStringList log = traces();
        EXPECT_TRUE(log.contains(QLatin1String(c.logged))) << c.closeAfter;
        EXPECT_TRUE(log.filter(QStringLiteral(" Method: ")).size() >= 1) << "the device's error context";
        EXPECT_FALSE(dlg->getOverlay()->isTurning());
        dlg->show_properties();
        EXPECT_EQ(page(), QStringLiteral("No sensor information available."));
        // The next round picks the same sensor again and should meet the window as in a first
        // call.
        SensorDlg::resetFirstCallForTesting();
    }
}

TEST_F(SensorDlgTest, AbsentSensorIsOnlyLoggedAtDebugLevel)
{
    // Removed before the window exists, so the very first attempt to open it finds nothing.
    sensor->setPresent(false);
    create();
    EXPECT_FALSE(pick(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_TRUE(rec.events.filter(QStringLiteral("info:")).isEmpty());
}

// A sensor that does not answer: its opening waits off the GUI thread, the
// window says so in one plain line when the time-out is over, and the
// session is closed without waiting on the silent sensor once more. Going
// on again, the sensor shows its details at the next pick.
TEST_F(SensorDlgTest, ASilentSensorIsWaitedForOffTheGuiThreadAndSaysSo)
{
    // Two limits follow from this number. The pick itself must return in under 3000 ms, and the
    // whole opening must end within 2 * 3000 - 500 = 5500 ms. A second full time-out while closing
    // would take at least 6000 ms and fail.
    constexpr int kTimeoutMs = 3000;
    VisaDevice::setSessionTimeoutForTesting(kTimeoutMs);
    create();
    sensor->setHung(true);
    QElapsedTimer took;
    took.start();
    // setSensor() is called directly because pick() would wait for the end of the opening, and the
    // state in between is what is looked at here.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_LT(took.elapsed(), kTimeoutMs) << "the pick returned before the sensor's time-out";
    EXPECT_TRUE(dlg->isOpening());
    // The overlay appears after a delay, so at this moment it may be either still pending or
    // already on screen, depending on the speed of the machine.
    EXPECT_TRUE(dlg->getOverlay()->isShowPending() || dlg->getOverlay()->isVisible());
    waitOpened();
    // The clear of a session whose sensor did not answer waits a moment,
    // not a whole time-out again.
    EXPECT_LT(took.elapsed(), 2 * kTimeoutMs - 500);
    EXPECT_FALSE(dlg->lastOpeningSucceeded());
    const QString line = QStringLiteral("The sensor WMX-Z51, 101234 does not answer.");
    EXPECT_EQ(page(), line);
    dlg->ensureForm();
    EXPECT_FALSE(dlg->te_info->toHtml().contains(QStringLiteral("color:#ff0000"))) << "a plain line";
    EXPECT_TRUE(rec.events.contains(QStringLiteral("msg:") + line)) << rec.events.join('|').toStdString();
    EXPECT_TRUE(rec.events.filter(QStringLiteral("info:")).isEmpty());
    EXPECT_FALSE(dlg->getOverlay()->isShowPending());
    // The entries are taken whole instead of through traces(), since their level is needed below
    // to tell errors from debug lines.
    const QList<TraceEntry> entries = m_tracer.takeTraceEntries();
    QStringList log;
    // Each entry begins with a 14-character prefix that is not part of the message and would spoil
    // the comparison of complete lines.
    for (const TraceEntry& e : entries)
        log << e.text.mid(14);
    // The sensor never told its type and serial number, so the line names no device. The next
    // check rules out the same line with both names left empty, "Device , closed."
    EXPECT_TRUE(log.contains(QStringLiteral("Device closed."))) << log.join('\n').toStdString();
    EXPECT_TRUE(log.filter(QStringLiteral("Device ,")).isEmpty());
    // The silence is that one line: the time-out below it is for a developer.
    for (const QString& l : kvntest::errorLines(entries))
        ADD_FAILURE() << "a silent sensor is no error: " << l.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: VI_ERROR_TMO: Timeout expired before the operation completed.")))
        << "at the debug level";

    // From here on the same window and the same sensor are used again, to show that the failed
    // opening left nothing behind that blocks the next one. This time the closing line does name
    // the device.
    sensor->setHung(false);
    rec.events.clear();
    dlg->slot_RefreshSensor();
    waitOpened();
    EXPECT_TRUE(dlg->lastOpeningSucceeded());
    EXPECT_TRUE(page().startsWith(QStringLiteral("WMX-Z51, 101234"))) << page().toStdString();
    EXPECT_EQ(info(QStringLiteral("serial")), QStringLiteral("101234"));
    EXPECT_TRUE(traces().contains(QStringLiteral("Device WMX-Z51, 101234 closed.")));
    // The time-out is a static setting that outlives the window, so it is put back before the next
    // case.
    VisaDevice::setSessionTimeoutForTesting(0);
}

// A legacy sensor that does not answer its opening: the same one plain line
// as a VISA sensor, and the driver's trace of it only for a developer.
TEST_F(SensorDlgTest, ASilentLegacySensorSaysSoInOneLineWithoutAnError)
{
    // Added before create() and with its replies still working; they are withheld afterwards, so
    // that the silence is met by the pick and not by the start of the window.
    WmxSimAddSensor("WMX-Z81", "100081", 0x81, 1);
    CDeviceWmxZ::SetSensorTimeout(1000);
    create();
    WmxSimWithholdReplies(1);
    rec.events.clear();
    m_tracer.takeTraceEntries();
    EXPECT_FALSE(pick(QStringLiteral("WMX-Z81"), QStringLiteral("100081"), QString()));
    // Replies are allowed again at once, because the setting belongs to the driver as a whole and
    // not to this window; the refresh at the end depends on it as well.
    WmxSimWithholdReplies(0);
    const QString line = QStringLiteral("The sensor WMX-Z81, 100081 does not answer.");
    EXPECT_EQ(page(), line);
    // One message is the complete list: neither "_INIT_" nor any other key may be published for a
    // sensor that was not read.
    EXPECT_EQ(rec.events, QStringList{QStringLiteral("msg:") + line});
    const QList<TraceEntry> entries = m_tracer.takeTraceEntries();
    for (const QString& l : kvntest::errorLines(entries))
        ADD_FAILURE() << "a silent sensor is no error: " << l.toStdString();
    QStringList debug;
    // Filtered by level, so finding the driver's trace in this list proves where it was written
    // and not just that it was.
    for (const TraceEntry& e : entries)
        if (e.level == Tracer::Debug)
            debug << e.text.mid(14);
    EXPECT_TRUE(debug.contains(QStringLiteral("VXIPnP Driver Error Trace:"))) << "at the debug level";

    // Answering again, it shows its details.
    rec.events.clear();
    dlg->slot_RefreshSensor();
    waitOpened();
    EXPECT_TRUE(dlg->lastOpeningSucceeded());
    EXPECT_TRUE(page().startsWith(QStringLiteral("WMX-Z81, 100081"))) << page().toStdString();
}

// A sensor that answers its identity and falls silent at a later question
// of the opening: the opening ends at that first time-out, with the same
// one plain line and no error.
TEST_F(SensorDlgTest, ASensorFallingSilentWhileOpenedSaysSoWithoutAnError)
{
    constexpr int kTimeoutMs = 1500;
    VisaDevice::setSessionTimeoutForTesting(kTimeoutMs);
    create();
    // The two questions stand for an early and a late point of the opening. The sensor keeps
    // answering everything else, so the window has to recognise the silence by the one question
    // left open.
    for (const char* header : {"SYST:INFO?", "SENS:CORR:SPD:LIST?"}) {
        SCOPED_TRACE(header);
        sensor->clearOverrides();
        sensor->setNoReply(header);
        rec.events.clear();
        m_tracer.takeTraceEntries();
        // The rounds pick the same sensor, and each should begin like a first call.
        SensorDlg::resetFirstCallForTesting();
        QElapsedTimer took;
        took.start();
        EXPECT_FALSE(pick(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
        // The limit of 4 * 1500 = 6000 ms leaves room for one time-out and a slow machine, but not
        // for waiting again at each of the remaining questions.
        EXPECT_LT(took.elapsed(), 4 * kTimeoutMs) << "one time-out, not one per question";
        EXPECT_EQ(page(), QStringLiteral("The sensor WMX-Z51, 101234 does not answer."));
        EXPECT_EQ(rec.events, QStringList{QStringLiteral("msg:The sensor WMX-Z51, 101234 does not answer.")});
        for (const QString& l : kvntest::errorLines(m_tracer.takeTraceEntries()))
            ADD_FAILURE() << "a silent sensor is no error: " << l.toStdString();
    }
    sensor->clearOverrides();
    VisaDevice::setSessionTimeoutForTesting(0);
}

// A pick while the silent sensor before it is still being opened cuts that
// opening: the new sensor's details show, nothing of the silent one does,
// and nothing of the cut is told as an error or a silence.
TEST_F(SensorDlgTest, APickWhileTheLastSensorIsStillOpeningCutsIt)
{
    // Unanswered, the opening would wait for minutes.
    VisaDevice::setSessionTimeoutForTesting(120000);
    create();
    // Hung after create() and before the pick, so the opening gets stuck on its very first
    // question.
    sensor->setHung(true);
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    QElapsedTimer t;
    t.start();
    // The 300 ms give the opening time to get under way and into its wait; the ASSERT after the
    // loop confirms that it is still there when the second pick comes.
    while (t.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(dlg->isOpening());
    // The wait in pick() ends after 30 s, well before the 120 s time-out. An opening that was not
    // cut would therefore fail this line instead of just making the case slow.
    ASSERT_TRUE(pick(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    EXPECT_TRUE(page().startsWith(QStringLiteral("SIMULATION, 000000"))) << page().toStdString();
    // The events were not cleared between the two picks, so this list would also show keys
    // published for the silent sensor.
    EXPECT_EQ(infoKeys(), kSimulatedKeys) << "only the sensor picked last";
    EXPECT_TRUE(rec.events.filter(QStringLiteral("msg:")).isEmpty()) << rec.events.join('|').toStdString();
    EXPECT_FALSE(dlg->getOverlay()->isShowPending());
    sensor->setHung(false);
    VisaDevice::setSessionTimeoutForTesting(0);
}

TEST_F(SensorDlgTest, OldFirmwareWarnsButTheOpeningSucceeds)
{
    // The serial number differs from that of the fixture's sensor, which is served at the same
    // time with newer firmware; picking by it is sure to reach this one.
    auto old = sensortest::identity("WMX-Z51", "0x0051", "101299");
    old.swBuild = "1.10.5";
    serveUsb(std::make_shared<SimulatedScpiSensor>(old, std::make_shared<sensortest::FastSimClock>()));
    create();
    ScriptedUiPrompter prompter;
    // The warning is shown and nothing more: the sensor counts as opened.
    EXPECT_TRUE(pick(QStringLiteral("WMX-Z51"), QStringLiteral("101299"), QString()));
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].title, QStringLiteral("V&K Korvane"));
    EXPECT_EQ(prompter.asked[0].text,
              QStringLiteral("The firmware version of the selected sensor\nWMX-Z51, 101299\nmust be updated to run this "
                             "application.\n\nYour firmware: '1.10.5'\nRequired: '1.2'"));
}

TEST_F(SensorDlgTest, SelfTestOfTheSimulatedSensor)
{
    create();
    ASSERT_TRUE(pick(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    rec.events.clear();
    // The test now takes 300 ms instead of the fixture's 6 ms, long enough for the overlay text
    // and the refused pick to be checked while it runs.
    CDeviceWmxZ::setTimeScaleForTesting(20); // the simulated test takes 6 s / 20
    dlg->selftest();
    EXPECT_EQ(dlg->getOverlay()->l_text->text(), QStringLiteral("Self Test\nin progress..."));
    EXPECT_FALSE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()))
        << "the device belongs to the self test meanwhile";
    ASSERT_TRUE(dlg->getSelfTestThread()->wait(20000));
    // Both events are queued by now and arrive here; without this call rec would be compared
    // before "stopped" had been delivered.
    QCoreApplication::processEvents();
    EXPECT_EQ(rec.events, (QStringList{QStringLiteral("started"), QStringLiteral("stopped")}));
    EXPECT_TRUE(page().contains(QStringLiteral("[No data available in simulation mode]")));
    EXPECT_FALSE(dlg->getOverlay()->isTurning());
}

TEST_F(SensorDlgTest, SensorsInUseWaitForTheSelfTest)
{
    create();
    ASSERT_TRUE(pick(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    // The simulated test takes 6 s / 2: long enough to be still running when
    // asked on a loaded machine.
    CDeviceWmxZ::setTimeScaleForTesting(2);
    dlg->selftest();
    // Empties the trace before the request, so the line about the busy sensor must come from
    // read_sensor_use() below.
    traces();
    dlg->read_sensor_use();
    // Confirms that the test was still running after the request was made, so the refusal has the
    // reason this case is about.
    EXPECT_TRUE(dlg->getSelfTestThread()->isRunning());
    // The self test's own lines come from its thread, some of them only now.
    EXPECT_TRUE(traces().contains(QStringLiteral("The sensor is busy with its self test.")));
    EXPECT_EQ(page(), QStringLiteral("Sensor Self Test Running...")) << "the page is left as it was";
    ASSERT_TRUE(dlg->getSelfTestThread()->wait(20000));
    QCoreApplication::processEvents();

    // The same call as before now fills the page, which shows that the refusal lasted no longer
    // than the test.
    dlg->read_sensor_use();
    EXPECT_TRUE(page().startsWith(QStringLiteral("Legacy USB Sensors in Use"))) << page().toStdString();
}

TEST_F(SensorDlgTest, SelfTestPageOfAScpiSensor)
{
    // Each line tries one thing: a tab and a second colon, a run of blanks in a label, a line
    // without a colon, an empty line, a result word inside another word, and a result in lower
    // case.
    sensor->setFixedReply("TEST:SENS?",
                          "\"Path 1:\tPASSED:x\nlong   label: FAIL\nno colon\n\nbypass:ok\nZero: failed\"\n");
    create();
    ASSERT_TRUE(pick(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    rec.events.clear();
    runSelfTest();
    EXPECT_EQ(rec.events, (QStringList{QStringLiteral("started"), QStringLiteral("stopped")}));
    dlg->ensureForm();
    const QString html = dlg->te_info->toHtml();
    // Whole words take the colour, words that only hold one do not.
    EXPECT_EQ(html.count(QStringLiteral("color:#008000")), 1) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("color:#008000;\">PASSED</span>"))) << html.toStdString();
    // "FAIL" and "failed" make two, so case does not matter. "bypass" holds "pass" but stays
    // without colour, which is why there is a single green word.
    EXPECT_EQ(html.count(QStringLiteral("color:#ff0000")), 2);
    EXPECT_TRUE(html.contains(QStringLiteral("color:#ff0000;\">failed</span>"))) << html.toStdString();
    const QString text = page();
    EXPECT_TRUE(text.contains(QStringLiteral("Sensor Self Test Result")));
    // HTML would shrink the run of three blanks to one, so it is kept as no-break spaces. The raw
    // text is used because toPlainText() turns these into ordinary blanks and the difference would
    // be lost.
    EXPECT_TRUE(dlg->te_info->document()->toRawText().contains(QStringLiteral("long\u00a0\u00a0\u00a0label")));
    EXPECT_FALSE(text.contains(QLatin1String("x\n"))) << "text after a second colon is dropped";
}

TEST_F(SensorDlgTest, SelfTestPathsEndWithOneStopped)
{
    struct Case {
        const char* name;
        std::function<void(SensorDlgTest&)> arrange;
        const char* type;
        const char* serial;
        const char* pageText;
    };
    // Both cases use the same legacy sensor and differ in what goes wrong: in the first the driver
    // says another program holds it, in the second the next send to it fails.
    const Case cases[] = {
        {"sensor held by another program", [](SensorDlgTest&) { WmxSimSetInUse("100081", 1); },
         "WMX-Z81", "100081", "The sensor is in use by another application."},
        {"self test fails", [](SensorDlgTest&) { WmxSimFailNextSend(WMX_ERROR_NO_SENSOR); }, "WMX-Z81", "100081",
         "The self test failed with the following error(s):"},
    };
    WmxSimAddSensor("WMX-Z81", "100081", 0x81, 1);
    create();
    for (const Case& c : cases) {
        SensorDlg::resetFirstCallForTesting();
        ASSERT_TRUE(pick(QLatin1String(c.type), QLatin1String(c.serial), QString())) << c.name;
        // Comes after the pick on purpose: the opening has to succeed, so that the fault is met by
        // the self test alone.
        c.arrange(*this);
        rec.events.clear();
        runSelfTest();
        EXPECT_EQ(rec.events, (QStringList{QStringLiteral("started"), QStringLiteral("stopped")})) << c.name;
        EXPECT_TRUE(page().contains(QLatin1String(c.pageText))) << c.name << "\n" << page().toStdString();
        EXPECT_FALSE(dlg->getOverlay()->isTurning()) << c.name;
        EXPECT_FALSE(dlg->getOverlay()->isShowPending()) << c.name;
        // Gives the sensor free again, otherwise the pick of the next round would fail before its
        // own fault was arranged.
        WmxSimSetInUse("100081", 0);
    }
}

// The self test of a sensor that does not answer its opening: one warning
// that names the sensor and what to check, on the page as well, and no error
// line. A legacy sensor falls silent by its stand-in driver withholding the
// replies (no program of its own serves it); a USB-TMC sensor by its
// simulator program being stopped.
TEST_F(SensorDlgTest, TheSelfTestOfASilentSensorSaysSoInOneWarning)
{
    WmxSimAddSensor("WMX-Z81", "100081", 0x81, 1);
    CDeviceWmxZ::SetSensorTimeout(1000);
    VisaDevice::setSessionTimeoutForTesting(1000);
    // The simulator program lays out a USB-TMC tree in the temporary directory, and the two
    // environment variables below send the program's search there instead of to the real devices.
    // They are set once the simulator is ready and before the window is made.
    const QString tree = m_dir.filePath(QStringLiteral("usbtmc"));
    kvntest::SimulatorProcess sim(
        {QStringLiteral("--model=WMX-Z51"), QStringLiteral("--serial=109898"), QStringLiteral("--usbtmc=") + tree});
    ASSERT_TRUE(sim.isReady()) << sim.output().constData();
    qputenv("KVN_USBTMC_SYSFS", (tree + QStringLiteral("/sys")).toLocal8Bit());
    qputenv("KVN_USBTMC_DEV", (tree + QStringLiteral("/dev")).toLocal8Bit());
    create();
    struct Case {
        const char* type;
        const char* serial;
        // Called with true to silence the sensor and with false to let it answer again, so that
        // the loop below can treat both kinds alike.
        std::function<void(bool)> silence;
    };
    const Case cases[] = {
        {"WMX-Z81", "100081", [](bool on) { WmxSimWithholdReplies(on ? 1 : 0); }},
        {"WMX-Z51", "109898",
         [&](bool on) {
             if (on)
                 EXPECT_TRUE(sim.silence());
             else
                 sim.resume();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SensorDlg::resetFirstCallForTesting();
        ASSERT_TRUE(pick(QLatin1String(c.type), QLatin1String(c.serial), QString()))
            << traces().join('\n').toStdString();
        // The sensor has been opened normally by now; it falls silent between the pick and the
        // self test, which opens it anew.
        c.silence(true);
        rec.events.clear();
        m_tracer.takeTraceEntries();
        runSelfTest();
        // Undone before the checks, so that a failing expectation does not leave the driver or the
        // simulator program silent for what follows.
        c.silence(false);
        const QList<TraceEntry> entries = m_tracer.takeTraceEntries();
        for (const QString& l : kvntest::errorLines(entries))
            ADD_FAILURE() << "a silent sensor is no error: " << l.toStdString();
        QStringList warnings;
        for (const TraceEntry& e : entries)
            if (e.level == Tracer::Warning)
                warnings << e.text.mid(14);
        const QString line =
            QStringLiteral("The sensor %1, %2 does not answer. Check that it is connected and switched on.")
                .arg(QLatin1String(c.type), QLatin1String(c.serial));
        // The list of warnings is compared as a whole, so a second warning about the same silence
        // would fail.
        EXPECT_EQ(warnings, QStringList{line});
        EXPECT_TRUE(page().contains(line)) << page().toStdString();
        EXPECT_EQ(rec.events, (QStringList{QStringLiteral("started"), QStringLiteral("stopped")}));
        EXPECT_FALSE(dlg->getOverlay()->isTurning());
    }
    // Environment variables hold for the whole process; left set, they would send later cases to a
    // tree that is gone.
    qunsetenv("KVN_USBTMC_SYSFS");
    qunsetenv("KVN_USBTMC_DEV");
    VisaDevice::setSessionTimeoutForTesting(0);
}

namespace {

// A sensor that cannot be let go after its test, which no simulator offers.
class DisconnectFails : public CDeviceVisa
{
public:
    // The real disconnect is done first, so the device is let go and just the result is a lie. The
    // method name set here becomes part of the error context, and the case below finds it in the
    // trace.
    bool device_disconnect() override
    {
        CDeviceVisa::device_disconnect();
        setMethod("DisconnectFails::device_disconnect()");
        return false;
    }
};

} // namespace

TEST_F(SensorDlgTest, SelfTestWithAFailingDisconnectCompletesOnceWithTheReport)
{
    // The self test thread is used without the window. The device is declared before the thread,
    // which holds a pointer to it, and so is destroyed after it.
    DisconnectFails device;
    ASSERT_TRUE(device.SetSensorType(QStringLiteral("WMX-Z00")));
    CMeasSelfTest thread(nullptr, &device);
    // The two ways to complete go into the same list under different names, so a run that reported
    // both a result and an error would show as two events.
    QObject::connect(&thread, &CMeasSelfTest::meas_ok, &rec, &Announcements::message);
    QObject::connect(&thread, &CMeasSelfTest::meas_error, &rec, &Announcements::error);
    traces();
    thread.start();
    ASSERT_TRUE(thread.wait(20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(rec.events, QStringList{QStringLiteral("msg:[No data available in simulation mode]")});
    QString problem;
    // The failed disconnect does not replace the report: the result arrives by meas_ok, and the
    // problem is fetched from the thread separately.
    thread.takeErrorText(problem);
    EXPECT_EQ(problem, QStringLiteral("The sensor could not be disconnected after the self test."));
    EXPECT_TRUE(traces().contains(QStringLiteral(" Method: DisconnectFails::device_disconnect()")));
}

TEST_F(SensorDlgTest, ScanWithoutSensors)
{
    create();
    dlg->scan();
    dlg->scan(); // while the scan runs: nothing
    ASSERT_TRUE(dlg->getScanThread()->wait(20000));
    QCoreApplication::processEvents();
    // The order matters to the receiver: the list is cleared before anything is added to it. The
    // count says 0 although an entry follows, because the simulated sensor is a substitute and was
    // not found by the scan.
    EXPECT_EQ(rec.events, (QStringList{QStringLiteral("started"), QStringLiteral("clear"),
                                       QStringLiteral("msg:Scanning complete. 0 sensor(s) found."),
                                       QStringLiteral("add:WMX-Z00,000000,,"), QStringLiteral("finished"),
                                       QStringLiteral("stopped"), QStringLiteral("msg:Scanning finished."),
                                       QStringLiteral("post")}));
    EXPECT_TRUE(traces().contains(QStringLiteral("No sensors found. Enabling sensor simulation as WMX-Z00.")));

    rec.events.clear();
    // With a type and a serial number the call does its work before it returns, so the events are
    // compared without waiting. There is no "clear" either: the sensor is added to the list that
    // is there.
    dlg->scan(QStringLiteral("WMX-Z51"), QStringLiteral("101234"));
    EXPECT_EQ(rec.events, (QStringList{QStringLiteral("add:WMX-Z51,101234,,"), QStringLiteral("finished"),
                                       QStringLiteral("stopped"), QStringLiteral("msg:Scanning finished."),
                                       QStringLiteral("post")}))
        << "one sensor added without a thread and without started()";
}

TEST_F(SensorDlgTest, LegacySensorsHeldByOthersAreListed)
{
    // Two sensors for the two kinds of holder: one marked by the driver as held by another
    // application, the other opened further down by this process itself.
    WmxSimAddSensor("WMX-Z81", "100081", 0x81, 1);
    WmxSimAddSensor("WMX-Z11", "100011", 0x11, 1);
    WmxSimSetInUse("100081", 1);
    create();
    // The driver lists what is in use only while it is open; the case holds
    // the sensor itself, as a worker would.
    const deviceio::AllowOnThisThread caseIsTheWorker;
    CDeviceVisa other;
    ASSERT_TRUE(other.SetSensorType(QStringLiteral("WMX-Z11")));
    other.SetSerialNumber(QStringLiteral("100011"));
    bool inUse = false;
    // The connection has to stay open across read_sensor_use(), for the reason given above, and is
    // closed at the end of the case before the driver is stopped.
    ASSERT_TRUE(other.device_connect(&inUse));
    dlg->read_sensor_use();
    const QString text = page();
    EXPECT_TRUE(text.contains(QStringLiteral("WMX-Z81 100081 used by another application"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("WMX-Z11 100011 used by process"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("<--")));
    other.device_disconnect();
}

TEST_F(SensorDlgTest, ExtendedInformationAndSensorsInUse)
{
    create();
    ASSERT_TRUE(pick(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    rec.events.clear();
    // The extended information is read off the GUI thread like an opening, so waitOpened() serves
    // here too. The window counts as busy meanwhile, which the "started" and "stopped" events
    // show.
    dlg->read_info();
    waitOpened();
    EXPECT_EQ(rec.events, (QStringList{QStringLiteral("started"), QStringLiteral("stopped")}));
    QString text = page();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Extended Sensor Information")));
    EXPECT_TRUE(text.contains(QStringLiteral("Manufacturer Velda&Kornish"))) << text.toStdString();

    // Further colons stay in the value; sensor texts are escaped.
    const QString table = SensorDlg::buildInfoTable(QStringLiteral("Odd:a:b\n\n<b>x</b>:1"));
    EXPECT_TRUE(table.contains(QStringLiteral("<td width=\"70%\"> a:b </td>")));
    // The input has three lines, the middle one empty, and gives three rows.
    EXPECT_EQ(table.count(QStringLiteral("<tr>")), 3) << "an empty line is an empty row";
    EXPECT_TRUE(table.contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));

    dlg->read_sensor_use();
    text = page();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Legacy USB Sensors in Use")));
    EXPECT_TRUE(text.contains(QStringLiteral("No USB sensors in use."))) << text.toStdString();

    // A sensor that is gone: the page says so and the window is not left busy.
    sensor->setPresent(false);
    rec.events.clear();
    dlg->read_info();
    waitOpened();
    // The pair has to be complete on failure as well: without "stopped" the window would go on
    // counting as busy.
    EXPECT_EQ(rec.events, (QStringList{QStringLiteral("started"), QStringLiteral("stopped")}));
    EXPECT_EQ(page(), QStringLiteral("Extended Sensor Information Cannot connect to sensor."));
    EXPECT_TRUE(traces().contains(QStringLiteral("Failed to connect.")));
}

// The sensor window as a user sees it after opening a sensor. Under Xvfb
// (QT_QPA_PLATFORM=xcb) the picture is written to KVN_SCREENSHOT_DIR.
TEST_F(SensorDlgTest, ScreenshotShowsHeadingAndRowsUnclipped)
{
    struct Case {
        const char* type;
        const char* serial;
        const char* file;
        const char* heading;
    };
    // The program's own simulation, and a simulated sensor reached over VISA.
    const Case cases[] = {{"WMX-Z00", "000000", "sensor_window.png", "SIMULATION, 000000"},
                          {"WMX-Z51", "101234", "sensor_window_scpi.png", "WMX-Z51, 101234"}};
    create();
    // A fixed size gives the checks on scroll bars and text height a meaning, since whether the
    // page fits depends on it.
    dlg->resize(560, 360);
    dlg->show();
    for (const Case& c : cases) {
        ASSERT_TRUE(pick(QLatin1String(c.type), QLatin1String(c.serial), QString())) << c.type;
        QCoreApplication::processEvents();
        EXPECT_TRUE(page().startsWith(QLatin1String(c.heading))) << c.type;
        const QImage shot = dlg->grab().toImage();
        ASSERT_FALSE(shot.isNull());
        const QString dir = qEnvironmentVariable("KVN_SCREENSHOT_DIR");
        // Without the variable no file is written, but the picture is still taken and checked
        // below.
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + QLatin1String(c.file)));
        }
        // Everything fits: no scroll bar is needed in either direction.
        EXPECT_EQ(dlg->te_info->verticalScrollBar()->maximum(), 0) << c.type;
        EXPECT_EQ(dlg->te_info->horizontalScrollBar()->maximum(), 0) << c.type;
        EXPECT_LE(dlg->te_info->document()->size().height(), dlg->te_info->viewport()->height()) << c.type;
        // The heading band holds dark text on the light page.
        const QColor background = shot.pixelColor(shot.width() - 5, shot.height() - 5);
        // Counts the pixels of the top 40 rows whose lightness, on a scale of 0 to 255, is more
        // than 80 away from a background pixel near the lower right corner. Requiring over 50 of
        // them keeps a few stray pixels from passing as a heading.
        int inked = 0;
        for (int y = 0; y < 40 && y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (qAbs(shot.pixelColor(x, y).lightness() - background.lightness()) > 80)
                    ++inked;
        EXPECT_GT(inked, 50) << c.type;
    }
}

TEST_F(SensorDlgTest, AnOpenFormShowsThePageOfEachSensorPicked)
{
    create();
    // The form is built before the first pick, so each opening has to write to a page that already
    // exists. The text is read from the form directly, because page() would first ask for the form
    // again and could hide a missed update.
    dlg->ensureForm();
    ASSERT_TRUE(pick(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    EXPECT_TRUE(dlg->te_info->toPlainText().simplified().startsWith(QStringLiteral("SIMULATION, 000000")));
    ASSERT_TRUE(pick(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    const QString text = dlg->te_info->toPlainText().simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("WMX-Z51, 101234"))) << text.toStdString();
}
