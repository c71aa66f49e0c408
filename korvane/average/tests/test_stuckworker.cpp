// A worker waiting for a sensor that stopped answering: Stop and the exit's
// wait end it once the sensor has not answered within its own time-out,
// by cutting its I/O, without an error, a warning box or a forced end, and
// the same window measures again once the sensor answers. The sensor is a
// simulated SCPI sensor over USB-TMC (framed) and over VXI-11, and an
// older sensor of the legacy stand-in.
#include "average/cmeascontav.h"
#include "average/contavdlg.h"
#include "averagetestsupport.h"
#include "sensortestsupport.h"

#include "foundation/uiprompter.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <memory>

using averagetest::kPav;
using averagetest::waitUntil;
using averagetest::WindowEvents;
using scpisim::SimulatedScpiSensor;

namespace {

enum class Transport { UsbTmc, Vxi11, Legacy };

// The time-out of a VISA read and of a legacy driver wait in these tests.
constexpr int kDeviceTimeoutMs = 3000;
// What the test waits for the worker to end: the stop cuts the sensor one
// time-out after the request at the latest; the rest is for a loaded machine.
constexpr int kEndWaitMs = 30000;

const char* transportName(Transport t)
{
    switch (t) {
    case Transport::UsbTmc: return "UsbTmc";
    case Transport::Vxi11: return "Vxi11";
    case Transport::Legacy: return "Legacy";
    }
    return "";
}

class StuckWorkerTest : public sensortest::ScpiSimFixture, public ::testing::WithParamInterface<Transport>
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        sensortest::startLegacyDriver(m_dir);
        VisaDevice::setSessionTimeoutForTesting(kDeviceTimeoutMs);
        CDeviceWmxZ::setSensorTimeoutForTesting(kDeviceTimeoutMs);
        WmxSimSetPower(-20);
    }
    void TearDown() override
    {
        WmxSimWithholdReplies(0);
        // A worker the abort failed to end would hold the window's end for
        // the whole time-out: its sensor answers or goes first.
        if (dlg && dlg->isRunning()) {
            WmxSimReleaseReplies();
            server.stop();
        }
        events.reset();
        dlg.reset();
        sensortest::stopLegacyDriver();
        qunsetenv("KVN_VXI11_PORTMAPPER_PORT");
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // The window on the parameter's sensor; false when this host cannot
    // serve it.
    bool makeWindowOnSensor()
    {
        QString type = QStringLiteral("WMX-Z51");
        QString serial = QStringLiteral("101234");
        QString host;
        switch (GetParam()) {
        case Transport::UsbTmc:
            sensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"));
            serveUsb(sensor);
            break;
        case Transport::Vxi11: {
            sensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"));
            // A portmapper on a free port, which the program and the VISA
            // library both dial through the variable.
            std::string error;
            const scpisim::Vxi11Ports ports = server.addVxi11Service("127.0.0.1", {sensor}, 0, &error);
            if (!ports.portmapper) {
                ADD_FAILURE() << error;
                return false;
            }
            qputenv("KVN_VXI11_PORTMAPPER_PORT", QByteArray::number(ports.portmapper));
            host = QStringLiteral("127.0.0.1");
            break;
        }
        case Transport::Legacy:
            type = QStringLiteral("WMX-Z81");
            serial = QStringLiteral("810001");
            WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
            break;
        }
        if (GetParam() != Transport::Legacy)
            startServer();
        dlg = std::make_unique<ContAvDlg>(nullptr, Qt::WindowFlags());
        events = std::make_unique<WindowEvents>(dlg.get());
        dlg->setFreqGHz(1e9);
        return dlg->setSensor(type, serial, host);
    }

    void stopAnswering(bool stopped)
    {
        if (GetParam() == Transport::Legacy)
            WmxSimWithholdReplies(stopped ? 1 : 0);
        else
            sensor->setHung(stopped);
    }

    // Runs until readings arrive, then the sensor stops answering and the
    // worker is left waiting in a read.
    void measureUntilTheSensorHangs()
    {
        const int stoppedBefore = events->stopped;
        const int readings = int(events->channel(kPav).size());
        dlg->start();
        ASSERT_TRUE(waitUntil([&] { return int(events->channel(kPav).size()) >= readings + 2; }));
        stopAnswering(true);
        // Long enough for the worker to be inside a read that gets no answer.
        QThread::msleep(300);
        ASSERT_TRUE(dlg->isRunning());
        ASSERT_EQ(events->stopped, stoppedBefore);
        // What the run said before the stop is not the stop's.
        for (const QString& line : kvntest::errorLines(m_tracer.takeTraceEntries()))
            ADD_FAILURE() << "before the stop: " << line.toStdString();
    }

    // After the end: the worker's thread is over, no error, no box, no
    // time-out in the log, and the next run measures again.
    void expectQuietEndAndAFreshRun(const ScriptedUiPrompter& prompter)
    {
        EXPECT_TRUE(dlg->measurementThread()->isFinished()) << "no thread left";
        EXPECT_EQ(events->showLog, 0) << "a stop is no error";
        for (const auto& a : prompter.asked)
            ADD_FAILURE() << "box: " << a.text.toStdString();
        const QList<TraceEntry> log = m_tracer.takeTraceEntries();
        for (const QString& line : kvntest::errorLines(log))
            ADD_FAILURE() << "a stop is no error: " << line.toStdString();
        ASSERT_TRUE(waitUntil([&] { return events->stopped >= 1; }));
        stopAnswering(false);
        const int readings = int(events->channel(kPav).size());
        dlg->start();
        ASSERT_TRUE(waitUntil([&] { return int(events->channel(kPav).size()) >= readings + 2; }))
            << "the same window measures again";
        dlg->stop();
        ASSERT_TRUE(waitUntil([&] { return !dlg->isRunning(); }, 10000));
        EXPECT_EQ(events->showLog, 0);
    }

    std::shared_ptr<SimulatedScpiSensor> sensor;
    std::unique_ptr<ContAvDlg> dlg;
    std::unique_ptr<WindowEvents> events;
};

TEST_P(StuckWorkerTest, StopEndsAWorkerWaitingInARead)
{
    ASSERT_TRUE(makeWindowOnSensor());
    ScriptedUiPrompter prompter;
    measureUntilTheSensorHangs();
    dlg->stop();
    ASSERT_TRUE(waitUntil([&] { return !dlg->isRunning(); }, kEndWaitMs)) << "the read was not cut short";
    expectQuietEndAndAFreshRun(prompter);
}

// What the main window does at exit: stop, then wait with its limit.
TEST_P(StuckWorkerTest, TheExitsWaitEndsAWorkerWaitingInARead)
{
    ASSERT_TRUE(makeWindowOnSensor());
    ScriptedUiPrompter prompter;
    measureUntilTheSensorHangs();
    dlg->stop();
    dlg->wait_for_stop_and_terminate(kEndWaitMs);
    EXPECT_FALSE(dlg->isRunning()) << "ended, not left running";
    expectQuietEndAndAFreshRun(prompter);
}

// The sensor is silent from the start: the worker waits in the open, for
// the answer to the identity query. A legacy sensor's session is being
// made by the driver then, and the stop reaches it all the same.
TEST_P(StuckWorkerTest, StopEndsAWorkerWaitingInTheOpen)
{
    ASSERT_TRUE(makeWindowOnSensor());
    ScriptedUiPrompter prompter;
    stopAnswering(true);
    dlg->start();
    // Long enough for the worker to be inside the open.
    QThread::msleep(300);
    ASSERT_TRUE(dlg->isRunning());
    QElapsedTimer clock;
    clock.start();
    dlg->stop();
    ASSERT_TRUE(waitUntil([&] { return !dlg->isRunning(); }, kEndWaitMs)) << "the open was not cut short";
    std::printf("[ stop     ] in the open, %s: ended after %lld ms\n", transportName(GetParam()),
                static_cast<long long>(clock.elapsed()));
    expectQuietEndAndAFreshRun(prompter);
}

// The trace log is the process's, and the cases of a test program share a
// process: an earlier case's run that ends after that case's checks (a stop
// that came after its sensor's time-out) leaves its red line behind, which a
// later case must not take for its own stop's.
class LateLineOfAnEarlierCase : public sensortest::ScpiSimFixture
{
protected:
    LateLineOfAnEarlierCase()
    {
        m_tracer.setTraceMask(0x1F);
        Tracer::traceError(QStringLiteral("The sensor WMX-Z90, 101234 at 127.0.0.1 does not answer."));
    }
};

TEST_F(LateLineOfAnEarlierCase, IsNotInTheLogOfTheNextCase)
{
    EXPECT_EQ(kvntest::errorLines(m_tracer.takeTraceEntries()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Transports, StuckWorkerTest,
                         ::testing::Values(Transport::UsbTmc, Transport::Vxi11, Transport::Legacy),
                         [](const ::testing::TestParamInfo<Transport>& info) { return transportName(info.param); });

} // namespace
