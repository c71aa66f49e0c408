// The OTA single and timeslot windows end to end: against the kvn-sensor-sim
// program (its message log checked command by command) and on older
// sensors of the legacy stand-in.
#include "average/otasingledlg.h"
#include "average/timeslotdlg.h"
#include "averagetestsupport.h"
#include "contavtestsupport.h"
#include "sensortestsupport.h"
#include "testsupport.h"

#include "displays/cwidgettimeslot.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSettings>

#include <memory>

using averagetest::TraceLines;
using averagetest::waitUntil;
using averagetest::WindowEvents;

namespace {

class OtaTimeslotEndToEndTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        CDeviceWmxZ::setTimeScaleForTesting(1000);
    }
    void TearDown() override
    {
        // Also covers a test that left early on a failed assertion with the simulator still
        // running. It comes before the base class clean-up.
        stopSimulator();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // Serves one sensor of the type with the simulator program, which logs
    // every message it receives.
    void startSimulator(const QString& type, const QStringList& extra = {})
    {
        const QString resources = m_dir.filePath(QStringLiteral("sim.rsrc"));
        logFile = m_dir.filePath(QStringLiteral("messages.log"));
        sim.start(kvntest::binaryDir() + QStringLiteral("/kvn-sensor-sim"),
                  QStringList{QStringLiteral("--resource-file=") + resources, QStringLiteral("--log=") + logFile,
                              QStringLiteral("--model=") + type, QStringLiteral("--serial=500001")}
                      + extra);
        ASSERT_TRUE(sim.waitForStarted(5000));
        QByteArray out;
        // The ready word may arrive in pieces, so the output is gathered until it is complete. The
        // 10 s limit applies to each wait, not to the whole loop; on a timeout or an early exit
        // the check below prints what had arrived.
        while (!out.contains("ready") && sim.waitForReadyRead(10000))
            out += sim.readAllStandardOutput();
        ASSERT_TRUE(out.contains("ready")) << out.constData();
        qputenv("KVN_VISA_RESOURCES", resources.toLocal8Bit());
    }
    void stopSimulator()
    {
        // Makes a second call harmless: the tests stop the simulator themselves and TearDown calls
        // this again.
        if (sim.state() == QProcess::NotRunning)
            return;
        sim.terminate();
        kvntest::waitForExit(sim, 5000);
    }
    QStringList loggedMessages()
    {
        QFile f(logFile);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Each milestone after the one before.
    static void expectInOrder(const QStringList& lines, const QStringList& milestones)
    {
        // First line still open to the next milestone. With lines A, X, B and milestones A, B, A
        // is found at 0, the search resumes at 1 and B is found at 2. Other lines may lie between,
        // but a milestone must equal a whole line.
        int at = 0;
        for (const QString& m : milestones) {
            const int found = int(lines.indexOf(m, at));
            EXPECT_GE(found, at) << m.toStdString();
            // A missing milestone gives -1, which fails the check above; the position then stays
            // put, so the later ones are still looked for.
            if (found >= 0)
                at = found + 1;
        }
    }

    QProcess sim;
    QString logFile;
};

// The sensor reports a transmit path on antenna 1; the operator switches
// it on without the settings page ever being on screen.
TEST_F(OtaTimeslotEndToEndTest, TheOtaSetUpSwitchesTheReportedTransmitPathAndReadingsArrive)
{
    startSimulator(QStringLiteral("WMX-Z58"));
    {
        OTASingleDlg dlg(nullptr, Qt::WindowFlags());
        WindowEvents events(&dlg);
        dlg.setFreqGHz(10e9);
        ASSERT_TRUE(dlg.setSensor(QStringLiteral("WMX-Z58"), QStringLiteral("500001"), QString()));
        // What the sensor window tells of the simulator's antennas.
        dlg.sensor_info_receive(QStringLiteral("_INIT_"), QString());
        dlg.sensor_info_receive(QStringLiteral("ota"), QStringLiteral("23"));
        ASSERT_FALSE(dlg.getSettingsWidget()->isVisible());
        // click() does nothing on a disabled box, so the transmit command expected in the log also
        // shows that the report above made the box usable.
        formOf(dlg).settingsForm().cb_tx1->click();
        dlg.start();
        TraceLines trace;
        ASSERT_TRUE(waitUntil([&] { return events.channel(QStringLiteral("OTA Single:Antenna 3:W")).size() >= 2; }))
            << trace.take().join(QLatin1Char('\n')).toStdString();
        dlg.stop();
        ASSERT_TRUE(waitUntil([&] { return events.stopped == 1; }));
        EXPECT_EQ(events.showLog, 0);
        // -20 dBm is 0.01 mW, or 1e-5 W. Antennas 2 and 3 are expected at a half and a quarter of
        // that, and the tolerance of 1e-6 still keeps the three apart.
        EXPECT_NEAR(events.channel(QStringLiteral("OTA Single:Antenna 1:W")).first().value, 1e-5, 1e-6) << "-20 dBm";
        EXPECT_NEAR(events.channel(QStringLiteral("OTA Single:Antenna 2:W")).first().value, 5e-6, 1e-6);
        EXPECT_NEAR(events.channel(QStringLiteral("OTA Single:Antenna 3:W")).first().value, 2.5e-6, 1e-6);
    }
    stopSimulator();
    const QStringList lines = loggedMessages();
    // The transmit path is switched on after the frequency is set and before the measurement is
    // initiated.
    expectInOrder(lines, {"*RST", "SYST:LED:COL #H0000FF00", "SENS:FUNC \"POW:AVG\"", "SENS:CHAN1:ENAB 1",
                          "SENS:CHAN2:ENAB 1", "SENS:CHAN3:ENAB 1", "SOUR:FREQ 10000000000",
                          "CONTROL1:APOW:STAT ON", "OUTPUT1:STATE ON; *OPC?", "INIT:IMM", "FETCH:ALL?"});
    EXPECT_FALSE(lines.contains(QStringLiteral("CONTROL2:APOW:STAT ON"))) << "no transmit path reported";
}

TEST_F(OtaTimeslotEndToEndTest, TheTimeslotWindowConfiguresAndPublishesItsMarkers)
{
    startSimulator(QStringLiteral("WMX-Z51"));
    {
        TimeslotDlg dlg(nullptr, Qt::WindowFlags());
        WindowEvents events(&dlg);
        dlg.setFreqGHz(1e9);
        ASSERT_TRUE(dlg.setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("500001"), QString()));
        QSettings s(m_dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("TimeslotView/tslv.val.m1"), 1);
        s.setValue(QStringLiteral("TimeslotView/tslv.val.m2"), 2);
        dlg.readSettings(&s);
        // Set after readSettings, so that loading cannot replace the choice. It shows up in the
        // log as TRIG:SOUR EXT2.
        formOf(dlg).settingsForm().cb_tslot_trgsrc->setCurrentIndex(2);
        dlg.start();
        // Readings alone are not enough: the plot's peak levels are checked below, so at least one
        // redraw must have happened too.
        ASSERT_TRUE(waitUntil(
            [&] { return events.channel(QStringLiteral("Timeslot:Mkr 2:W")).size() >= 2 && dlg.redraws() >= 1; }));
        dlg.stop();
        ASSERT_TRUE(waitUntil([&] { return events.stopped == 1; }));
        EXPECT_EQ(events.showLog, 0);
        // A burst in every other slot of the simulator.
        EXPECT_NEAR(events.channel(QStringLiteral("Timeslot:Mkr 1:W")).first().value, 1e-5, 1e-6);
        // Marker 2 sits in a slot without a burst: 1e-7 W is -40 dBm, 20 dB below marker 1.
        EXPECT_NEAR(events.channel(QStringLiteral("Timeslot:Mkr 2:W")).first().value, 1e-7, 1e-8);
        // One level per slot, matching the count of 8 sent to the sensor.
        EXPECT_EQ(formOf(dlg).plot()->peakLevels().size(), 8);
    }
    stopSimulator();
    expectInOrder(loggedMessages(), {"SENS:FUNC \"POW:TSL:AVG\"", "SENS:POW:TSL:AVG:COUN 8",
                                     "SENS:POW:TSL:AVG:WIDT 0.000576563", "SENS:AVER:COUN 16", "TRIG:SOUR EXT2",
                                     "TRIG:EXT2:IMP LOW", "SENS:AUX RNDMAX", "INIT:IMM", "FETCH?"});
}

TEST_F(OtaTimeslotEndToEndTest, OlderSensorsMeasureTimeslotsButNotThreeAntennas)
{
    sensortest::startLegacyDriver(m_dir);
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    WmxSimSetPower(-20);
    {
        TimeslotDlg dlg(nullptr, Qt::WindowFlags());
        WindowEvents events(&dlg);
        dlg.setFreqGHz(1e9);
        ASSERT_TRUE(dlg.setSensor(QStringLiteral("WMX-Z81"), QStringLiteral("810001"), QString()));
        QSettings s(m_dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("TimeslotView/tslv.val.m1"), 1);
        dlg.readSettings(&s);
        dlg.start();
        ASSERT_TRUE(waitUntil([&] { return events.channel(QStringLiteral("Timeslot:Mkr 1:W")).size() >= 2; }));
        EXPECT_NEAR(events.channel(QStringLiteral("Timeslot:Mkr 1:W")).first().value, 1e-5, 1e-6);
        dlg.stop();
        ASSERT_TRUE(waitUntil([&] { return events.stopped == 1; }));
        EXPECT_EQ(events.showLog, 0);
    }
    {
        OTASingleDlg dlg(nullptr, Qt::WindowFlags());
        WindowEvents events(&dlg);
        dlg.setFreqGHz(1e9);
        ASSERT_TRUE(dlg.setSensor(QStringLiteral("WMX-Z81"), QStringLiteral("810001"), QString()));
        // The window already reports that it cannot start; start() is called regardless, to check
        // that it ends with a stop, an opened log and an error line, and without data.
        EXPECT_FALSE(dlg.canStart());
        TraceLines trace;
        dlg.start();
        ASSERT_TRUE(waitUntil([&] { return events.stopped == 1; }));
        // Delivers events still queued when the stop was counted, so the checks below see them
        // too.
        QCoreApplication::processEvents();
        EXPECT_EQ(events.showLog, 1);
        EXPECT_TRUE(events.data.isEmpty());
        EXPECT_TRUE(trace.take(Tracer::Error).contains(QStringLiteral("OTA-single mode not supported in legacy mode.")));
    }
    sensortest::stopLegacyDriver();
}

} // namespace
