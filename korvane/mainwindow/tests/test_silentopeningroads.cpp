// The roads of the windows and scripts that open a sensor, against a sensor
// whose simulator program is stopped (SIGSTOP): one warning names the sensor,
// nothing is logged as an error, and the road is free again. The device
// layer's own roads are in the sensor tests; these start on the GUI thread,
// as the program's windows do.
#include "average/multidlg.h"
#include "average/multisensorlist.h"
#include "foundation/uiprompter.h"
#include "mainwindow/sensordlg.h"
#include "scripting/tests/scriptingtestsupport.h"
#include "management/dlglansenscfg.h"
#include "management/dlgvisaconnections.h"
#include "sensor/records/csensordb.h"
#include "sensor/visa/visadevice.h"
#include "sensortestsupport.h"
#include "simulatorprocess.h"
#include "tracelines.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <functional>
#include <memory>

namespace {

// The simulator is started with this type and serial, and each road's warning is searched for the
// serial, so the serial inside kUsbResource has to stay equal to kSerial.
const QString kType = QStringLiteral("WMX-Z56N");
const QString kSerial = QStringLiteral("109898");
const QString kHost = QStringLiteral("127.0.0.1");
const QString kUsbResource = QStringLiteral("USB0::0x1F2E::0x0156::109898::INSTR");

// Runs the GUI thread's event loop until done() holds or ms milliseconds have passed. The last
// processEvents() delivers what is still queued, and done() is asked once more after it, so the
// result is the state after those events and not the one that ended the loop.
bool waitFor(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    return done();
}

class SilentOpeningRoadTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        // A silent sensor costs a road the whole session timeout; 1000 ms keeps that short. The
        // setting is static and outlives the fixture, so TearDown puts it back to 0.
        VisaDevice::setSessionTimeoutForTesting(1000);
    }
    void TearDown() override
    {
        // The windows and the script go first, while the environment, the short timeout and the
        // base fixture they worked with are still in place.
        sensorDlg.reset();
        lanDlg.reset();
        visaDlg.reset();
        multiDlg.reset();
        script.reset();
        for (const char* name : {"KVN_USBTMC_SYSFS", "KVN_USBTMC_DEV", "KVN_VXI11_PORTMAPPER_PORT"})
            qunsetenv(name);
        VisaDevice::setSessionTimeoutForTesting(0);
        ScpiSimFixture::TearDown();
    }

    // SensorDlg and DlgVisaConnections are given the addresses of db, lan and connections. Members
    // are destroyed in reverse order, so these have to stay declared above the windows.
    CSensorDb db;
    QList<VisaSensorEntry> lan;
    QList<VisaSensorEntry> connections;
    ScriptedUiPrompter prompter;
    std::unique_ptr<SensorDlg> sensorDlg;
    std::unique_ptr<DlgLanSensCfg> lanDlg;
    std::unique_ptr<DlgVisaConnections> visaDlg;
    std::unique_ptr<MultiDlg> multiDlg;
    std::unique_ptr<scripttest::ScriptRunner> script;
};

TEST_F(SilentOpeningRoadTest, EachWindowRoadNamesTheSilentSensorInOneWarning)
{
    const QString tree = m_dir.filePath(QStringLiteral("usbtmc"));
    // One simulator serves both the USB tree and VXI-11 on the local host. The portmapper port is
    // given as 0 and the real number is read back from the process below, so no fixed port has to
    // be free.
    kvntest::SimulatorProcess sim({QStringLiteral("--model=") + kType, QStringLiteral("--serial=") + kSerial,
                                   QStringLiteral("--usbtmc=") + tree, QStringLiteral("--vxi11=") + kHost,
                                   QStringLiteral("--portmapper-port=0")});
    ASSERT_TRUE(sim.isReady()) << sim.output().constData();
    qputenv("KVN_USBTMC_SYSFS", (tree + QStringLiteral("/sys")).toLocal8Bit());
    qputenv("KVN_USBTMC_DEV", (tree + QStringLiteral("/dev")).toLocal8Bit());
    qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(sim.portmapperPort()));

    // Each road: what is done while the sensor still answers, then the
    // opening on the silent sensor, which returns once the window is done.
    const struct {
        // The lambdas capture by reference and run in the order of the table. before returns
        // nothing because ASSERT_TRUE can only be used in a function returning void; open returns
        // whether the road ended as expected.
        const char* road;
        std::function<void()> before;
        std::function<bool()> open;
    } roads[] = {
        {"Refresh",
         [&] {
             sensorDlg = std::make_unique<SensorDlg>(nullptr, Qt::WindowFlags(), &db, &lan);
             // A successful opening comes first, so that lastOpeningSucceeded() can only turn
             // false through the refresh on the silent sensor.
             ASSERT_TRUE(sensorDlg->setSensor(kType, kSerial, QString()));
             ASSERT_TRUE(waitFor([&] { return !sensorDlg->isOpening(); }));
             ASSERT_TRUE(sensorDlg->lastOpeningSucceeded()) << traces().join('\n').toStdString();
         },
         [&] {
             sensorDlg->slot_RefreshSensor();
             return waitFor([&] { return !sensorDlg->isOpening(); }) && !sensorDlg->lastOpeningSucceeded();
         }},
        {"LAN settings",
         [&] {
             lanDlg = std::make_unique<DlgLanSensCfg>(nullptr, Qt::WindowFlags());
             lanDlg->ensureForm();
             // The main window's part of a run: grant, start_req, acknowledge.
             QObject::connect(lanDlg.get(), &BaseDlg::meas_req_start, lanDlg.get(), [&](long v) {
                 lanDlg->start_req();
                 lanDlg->meas_ack_start(v);
             });
             QObject::connect(lanDlg.get(), &BaseDlg::stopped, lanDlg.get(), [&] { lanDlg->all_stopped(); });
             ASSERT_TRUE(lanDlg->setSensor(kType, kSerial, kHost));
             lanDlg->sensor_info_receive(QStringLiteral("_INIT_"), QString());
             lanDlg->sensor_info_receive(QStringLiteral("NetwSensor"), QStringLiteral("bench"));
             lanDlg->sensor_info_receive(QStringLiteral("NetwMode"), QStringLiteral("1"));
         },
         [&] {
             // Here the road only has to end its run; that the silence was noticed is checked by
             // the warning in the loop below.
             lanDlg->pb_apply->click();
             return waitFor([&] { return !lanDlg->isRunning(); });
         }},
        {"VISA Connections Add",
         [&] {
             visaDlg = std::make_unique<DlgVisaConnections>(nullptr, Qt::WindowFlags(), &connections);
             visaDlg->ensureForm();
             // The answer is queued ahead of time, as addInstrumentManually() runs with nobody
             // there to type the resource.
             prompter.textAnswers << kUsbResource;
         },
         [&] {
             // The list starts empty, so its one entry is the instrument just added: it is kept
             // although it did not answer, but not enabled.
             visaDlg->addInstrumentManually();
             return waitFor([&] { return !visaDlg->isChecking(); }) && connections.size() == 1
                    && !connections[0].enabled;
         }},
        {"Multi Channel",
         [&] {
             multiDlg = std::make_unique<MultiDlg>(nullptr, Qt::WindowFlags());
             multiDlg->ensureForm();
             multiDlg->slot_addSensor(kType, kSerial, QString(), QString(), true);
         },
         [&] {
             // Picked for the first channel, as a user does: its state is read.
             multiDlg->cb_sensor->setCurrentIndex(multiDlg->sensorList().find(kType, kSerial, QString()));
             // Reading may begin a little after the pick, and isReadingSensors() is false until
             // then. Without the 300 ms minimum the wait could end before the reading has started.
             QElapsedTimer picked;
             picked.start();
             return waitFor([&] { return picked.elapsed() > 300 && !multiDlg->isReadingSensors(); });
         }},
        {"script",
         [&] { script = std::make_unique<scripttest::ScriptRunner>(); },
         [&] {
             script->start(QStringLiteral("kvn.defineDevice(1, '%1');").arg(kUsbResource));
             return script->waitFinished();
         }},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        // Undoes the silence() of the road before, so that before() meets an answering sensor.
        sim.resume();
        r.before();
        // A failed ASSERT_TRUE inside a lambda leaves only that lambda. This check ends the test,
        // which would otherwise go on with a half prepared window.
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(sim.silence());
        // Throws away what before() logged, so that the entries counted below come from the
        // opening alone. Windows of earlier roads live on until TearDown, so a late warning from
        // one of them would count against the current road.
        m_tracer.takeTraceEntries();
        EXPECT_TRUE(r.open());
        const QList<TraceEntry> entries = m_tracer.takeTraceEntries();
        for (const QString& l : kvntest::errorLines(entries))
            ADD_FAILURE() << "a silent sensor is no error: " << l.toStdString();
        QStringList warnings;
        for (const TraceEntry& e : entries)
            if (e.level == Tracer::Warning)
                warnings << e.text.mid(14);
        // Two warnings are as wrong as none. The assertion also guards warnings[0] below, and a
        // failure here skips the remaining roads.
        ASSERT_EQ(warnings.size(), 1) << warnings.join('\n').toStdString();
        // A search's check says how long it waited ("did not answer within 1 s").
        EXPECT_TRUE(warnings[0].contains(QRegularExpression(QStringLiteral("(does|did) not answer"))))
            << warnings[0].toStdString();
        EXPECT_TRUE(warnings[0].contains(kSerial)) << "names the sensor: " << warnings[0].toStdString();
    }
}

} // namespace
