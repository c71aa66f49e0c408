// The continuous-average window end to end: on the simulated SCPI sensor in
// process and as the kvn-sensor-sim program (its message log checked
// command by command), and on an older sensor of the legacy stand-in.
#include "average/cmeascontav.h"
#include "average/contavdlg.h"
#include "averagetestsupport.h"
#include "contavtestsupport.h"
#include "sensortestsupport.h"
#include "testsupport.h"

#include "displays/cwidgetbar.h"
#include "displays/cwidgetnumeric.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <cmath>

#include <memory>

using averagetest::kPav;
using averagetest::kPpk;
using averagetest::TraceLines;
using averagetest::waitUntil;
using averagetest::WindowEvents;
using scpisim::SimulatedScpiSensor;

namespace {

class ContAvEndToEndTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        CDeviceWmxZ::setTimeScaleForTesting(1000);
    }
    void TearDown() override
    {
        events.reset();
        dlg.reset();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    void makeWindow(const QString& type, const QString& serial)
    {
        dlg = std::make_unique<ContAvDlg>(nullptr, Qt::WindowFlags());
        // Its form as when the window is shown; made on first show otherwise.
        dlg->ensureForm();
        events = std::make_unique<WindowEvents>(dlg.get());
        dlg->setFreqGHz(1e9);
        ASSERT_TRUE(dlg->setSensor(type, serial, QString()));
    }

    void serveSensor()
    {
        sensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"));
        serveUsb(sensor);
        startServer();
        makeWindow(QStringLiteral("WMX-Z51"), QStringLiteral("101234"));
    }

    // The window after a failure: held, but without a value the readout
    // shows no HOLD; the stop text for a run that had started, the zero LED
    // as before (the failure was no zeroing), and no zeroing to ask for.
    void expectStoppedAfterOneError(bool started = true)
    {
        const QImage led = formOf(dlg)->settingsForm().l_zero->pixmap(Qt::ReturnByValue).toImage();
        ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }, 10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(events->showLog, 1);
        EXPECT_EQ(events->stopped, 1);
        EXPECT_TRUE(formOf(dlg)->numericReadout()->isHold());
        EXPECT_FALSE(formOf(dlg)->numericReadout()->isValid());
        EXPECT_FALSE(formOf(dlg)->numericReadout()->showsHold());
        // The zeroing is withdrawn when the worker has ended, which may come
        // a little after the window said it stopped.
        EXPECT_TRUE(waitUntil([&] { return !formOf(dlg)->settingsForm().pb_zero->isEnabled(); }, 10000))
            << "no zeroing offered after the run";
        if (started) {
            EXPECT_EQ(events->messages.value(events->messages.size() - 1),
                      QStringLiteral("Continuous measurement stopped."));
        }
        EXPECT_EQ(formOf(dlg)->settingsForm().l_zero->pixmap(Qt::ReturnByValue).toImage(), led);
        EXPECT_FALSE(dlg->isRunning());
    }

    // A run that falls between two polls of the window, stopped or failed
    // once a few readings are queued: every one of them reaches the sinks,
    // in order, before the window says it stopped.
    void runBetweenPolls(bool fails)
    {
        serveSensor();
        dlg->pollTimer().setInterval(3600 * 1000);
        int sentAtStop = -1;
        QObject::connect(dlg.get(), &MeasWindow::stopped, events.get(),
                         [&] { sentAtStop = events->channel(kPav).size(); });
        dlg->start();
        ASSERT_TRUE(waitUntil([&] { return sensor->initiateCount() >= 4; }));
        ASSERT_TRUE(events->channel(kPav).isEmpty()) << "no poll within the run";
        if (fails) {
            sensor->setMeasurementMs(600000);
            const int initiated = sensor->initiateCount();
            ASSERT_TRUE(waitUntil([&] { return sensor->initiateCount() > initiated; }));
            sensor->setPresent(false);
            expectStoppedAfterOneError();
        } else {
            dlg->stop();
            ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
        }
        const QList<averagetest::SinkValue> pav = events->channel(kPav);
        ASSERT_GE(pav.size(), 3);
        EXPECT_EQ(sentAtStop, pav.size());
        EXPECT_EQ(events->channel(averagetest::kCount).size(), pav.size());
        for (int i = 0; i < pav.size(); ++i) {
            EXPECT_NEAR(pav.at(i).value, 1e-5, 1e-6) << i;
            if (i > 0) {
                EXPECT_LT(pav.at(i - 1).time, pav.at(i).time) << i;
            }
        }
    }

    std::shared_ptr<SimulatedScpiSensor> sensor;
    std::unique_ptr<ContAvDlg> dlg;
    std::unique_ptr<WindowEvents> events;
};

TEST_F(ContAvEndToEndTest, ReadingsOfTheScpiSensorReachTheReadoutAndTheSinks)
{
    serveSensor();
    QStringList options{QStringLiteral("contav.cmd=FORM ASC")};
    dlg->setDebugOptions(options);
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return dlg->readoutRefreshes() >= 1; }));
    dlg->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    const QList<averagetest::SinkValue> pav = events->channel(kPav);
    ASSERT_FALSE(pav.isEmpty());
    EXPECT_NEAR(pav.first().value, 1e-5, 1e-6) << "-20 dBm";
    EXPECT_EQ(events->channel(kPpk).size(), pav.size());
    QString shown = formOf(dlg)->numericReadout()->valueText();
    shown.replace(QChar(0x2212), QLatin1Char('-'));
    EXPECT_NEAR(shown.simplified().toDouble(), -20, 0.05) << shown.toStdString();
    EXPECT_EQ(formOf(dlg)->numericReadout()->unitText(), QStringLiteral("dBm"));
    EXPECT_FALSE(formOf(dlg)->numericReadout()->isSimulation());
    const std::vector<std::string> sent = sensor->receivedCommands();
    const auto trigger = std::find(sent.begin(), sent.end(), "TRIG:SOUR IMM");
    ASSERT_NE(trigger, sent.end());
    EXPECT_EQ(*(trigger + 1), "FORM ASC") << "the debug option's command follows the set-up";
}

TEST_F(ContAvEndToEndTest, AFrequencySelectiveSensorsFilterLineGoesWithTheSensor)
{
    sensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("SQMS-6", "0x0090", "900001"),
                                                   std::make_shared<sensortest::FastSimClock>());
    serveUsb(sensor);
    startServer();
    makeWindow(QStringLiteral("WMX-Z90"), QStringLiteral("900001"));
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return dlg->readoutRefreshes() >= 1; }));
    dlg->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    ASSERT_TRUE(formOf(dlg)->numericReadout()->sqmInfo().valid) << "filter and attenuation shown";

    // The next sensor has no such line, before and after the readout redraws.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_FALSE(formOf(dlg)->numericReadout()->sqmInfo().valid);
    dlg->gui_set_unit(0);
    EXPECT_FALSE(formOf(dlg)->numericReadout()->sqmInfo().valid);
}

TEST_F(ContAvEndToEndTest, AReadingThatNeverCompletesShowsTheTimeoutOnceAndHold)
{
    serveSensor();
    sensor->setMeasurementCompletes(false);
    CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
    TraceLines trace;
    dlg->start();
    expectStoppedAfterOneError();
    EXPECT_EQ(trace.take(Tracer::Error).count(QStringLiteral("Timeout in continuous average measurement.")), 1);
    QString rest = QStringLiteral("x");
    dlg->measurementThread()->takeMeasurementError(&rest);
    EXPECT_TRUE(rest.isEmpty());
}

// Unplugged mid-run: the log says the connection was lost, not that a
// reading timed out, and keeps our method names to the debug output.
TEST_F(ContAvEndToEndTest, AScpiSensorThatGoesAwayMidRunEndsTheRunWithOneError)
{
    serveSensor();
    TraceLines trace;
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return events->channel(kPav).size() >= 2; }));
    // Gone while a reading is awaited, and while one is fetched. The count
    // is taken before the slow measurements begin: a start that came between
    // the two would be counted and never end, and none would follow it.
    const int initiated = sensor->initiateCount();
    sensor->setMeasurementMs(600000);
    ASSERT_TRUE(waitUntil([&] { return sensor->initiateCount() > initiated; }));
    sensor->setPresent(false);
    expectStoppedAfterOneError();
    const QStringList errors = trace.take(Tracer::Error);
    EXPECT_EQ(errors.count(QStringLiteral("The connection to sensor WMX-Z51, 101234 was lost.")), 1)
        << errors.join('\n').toStdString();
    for (const QString& e : errors) {
        EXPECT_FALSE(e.contains(QLatin1String("did not complete in time"))) << e.toStdString();
        EXPECT_FALSE(e.contains(QLatin1String("Timeout"))) << e.toStdString();
        EXPECT_FALSE(e.startsWith(QLatin1String(" Method: "))) << e.toStdString();
        EXPECT_FALSE(e.startsWith(QLatin1String(" Function: "))) << e.toStdString();
    }
}

TEST_F(ContAvEndToEndTest, ReadingsQueuedSinceTheLastPollReachTheSinksAndTheReadoutAtTheStop)
{
    runBetweenPolls(false);
    QString shown = formOf(dlg)->numericReadout()->valueText();
    shown.replace(QChar(0x2212), QLatin1Char('-'));
    EXPECT_NEAR(shown.simplified().toDouble(), -20, 0.05) << shown.toStdString();
    EXPECT_TRUE(formOf(dlg)->numericReadout()->isValid());
    EXPECT_TRUE(formOf(dlg)->numericReadout()->isHold());
}

// Readings taken before a failure are still sent on; the readout does not
// keep one as if it were valid (runBetweenPolls checks that).
TEST_F(ContAvEndToEndTest, ReadingsQueuedBeforeAFailureStillReachTheSinks)
{
    runBetweenPolls(true);
}

// A start on a sensor that cannot be opened says which sensor failed and
// neither that the measurement started nor that it stopped; the readouts
// show no value.
TEST_F(ContAvEndToEndTest, AStartOnAMissingSensorNamesItAndNeverSaysStarted)
{
    serveSensor();
    sensor->setPresent(false);
    ASSERT_TRUE(server.waitUntilPresenceServed());
    TraceLines trace;
    dlg->start();
    expectStoppedAfterOneError(false);
    EXPECT_EQ(events->started, 1) << "the main window still sees the run begin and end";
    EXPECT_TRUE(events->messages.isEmpty()) << events->messages.join('|').toStdString();
    const QStringList lines = trace.take();
    EXPECT_FALSE(lines.contains(QStringLiteral("Continuous measurement started.")));
    EXPECT_FALSE(lines.contains(QStringLiteral("Continuous measurement stopped.")));
    EXPECT_EQ(lines.count(QStringLiteral("Sensor WMX-Z51, 101234 could not be opened.")), 1)
        << lines.join('|').toStdString();
    EXPECT_TRUE(std::isnan(formOf(dlg)->barReadout()->averageLevel())) << "no pointer on the bar";
}

TEST_F(ContAvEndToEndTest, OutOfRangeSettingsStopTheRunAndAreConfiguredAgainNextTime)
{
    serveSensor();
    dlg->setOffset(250);
    TraceLines trace;
    dlg->start();
    expectStoppedAfterOneError();
    EXPECT_TRUE(trace.take(Tracer::Error).contains(QStringLiteral("Offset out of range (250 dB).")));
    EXPECT_TRUE(dlg->measurementThread()->isSettingsChangePending());
    dlg->setOffset(0);
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return !events->channel(kPav).isEmpty(); }));
    dlg->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 2; }));
}

TEST_F(ContAvEndToEndTest, AnOlderSensorUnpluggedMidRunEndsTheRunWithOneError)
{
    sensortest::startLegacyDriver(m_dir);
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    WmxSimSetPower(-20);
    makeWindow(QStringLiteral("WMX-Z81"), QStringLiteral("810001"));
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return events->channel(kPav).size() >= 2; }));
    EXPECT_NEAR(events->channel(kPav).first().value, 1e-5, 1e-6);
    WmxSimSetConnected("810001", 0);
    expectStoppedAfterOneError();
    dlg.reset();
    sensortest::stopLegacyDriver();
}

TEST_F(ContAvEndToEndTest, AnOlderSensorInUseEndsTheRunQuietly)
{
    sensortest::startLegacyDriver(m_dir);
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    WmxSimSetInUse("810001", 1);
    makeWindow(QStringLiteral("WMX-Z81"), QStringLiteral("810001"));
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    EXPECT_EQ(events->showLog, 0);
    EXPECT_TRUE(events->data.isEmpty());
    dlg.reset();
    sensortest::stopLegacyDriver();
}

// The window against the simulator program, whose log shows every message
// the program sent, in order.
TEST_F(ContAvEndToEndTest, TheSimulatorProgramLogsEveryMessageOfARun)
{
    const QString program = kvntest::binaryDir() + QStringLiteral("/kvn-sensor-sim");
    const QString resources = m_dir.filePath(QStringLiteral("sim.rsrc"));
    const QString log = m_dir.filePath(QStringLiteral("messages.log"));
    QProcess sim;
    sim.start(program, {QStringLiteral("--resource-file=") + resources, QStringLiteral("--log=") + log});
    ASSERT_TRUE(sim.waitForStarted(5000));
    QByteArray out;
    while (!out.contains("ready") && sim.waitForReadyRead(10000))
        out += sim.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ready")) << out.constData();
    qputenv("KVN_VISA_RESOURCES", resources.toLocal8Bit());

    makeWindow(QStringLiteral("WMX-Z51"), QStringLiteral("101234"));
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return events->channel(kPav).size() >= 3; }));
    dlg->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    const int published = int(events->channel(kPav).size());
    sim.terminate();
    ASSERT_TRUE(kvntest::waitForExit(sim, 5000));

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The opening, the set-up and its end, in this order.
    const QStringList milestones{"*RST",
                                 "SYST:LED:MODE USER",
                                 "SYST:LED:COL #H0000FF00",
                                 "SENS:FUNC \"POW:AVG\"",
                                 "SENS:POW:AVG:APER 0.02",
                                 "TRIG:SOUR IMM",
                                 "INIT:IMM"};
    int at = 0;
    for (const QString& m : milestones) {
        const int found = int(lines.indexOf(m, at));
        EXPECT_GE(found, at) << m.toStdString();
        if (found >= 0)
            at = found + 1;
    }
    // Peak and average per reading, and no reading lost on the way.
    EXPECT_GE(lines.count(QStringLiteral("FETCH?")), 2 * published);
    EXPECT_EQ(lines.count(QStringLiteral("CALC:FEED \"POW:PEAK\"")), lines.count(QStringLiteral("FETCH?")) / 2);
    EXPECT_TRUE(lines.contains(QStringLiteral("SYST:LED:MODE SENS"))) << "the LED goes back at the end";
}

TEST(SimulatorProgram, RefusesAnEmptyOrUnwritableLog)
{
    const QString program = kvntest::binaryDir() + QStringLiteral("/kvn-sensor-sim");
    struct Case {
        const char* argument;
        int exitCode;
        const char* error;
    };
    const Case cases[] = {
        {"--log=", 2, "usage: kvn-sensor-sim"},
        {"--log=/nonexistent-folder/messages.log", 1, "kvn-sensor-sim: cannot write /nonexistent-folder/messages.log"},
    };
    for (const Case& c : cases) {
        QProcess sim;
        sim.start(program, {QLatin1String(c.argument)});
        ASSERT_TRUE(kvntest::waitForExit(sim, 10000));
        EXPECT_EQ(sim.exitCode(), c.exitCode) << c.argument;
        EXPECT_TRUE(sim.readAllStandardError().contains(c.error)) << c.argument;
    }
}

} // namespace
