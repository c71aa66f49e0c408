// The windows' stop protocol of the measurement thread framework.
#include "measworker/measthread.h"
#include "averagetestsupport.h"
#include "multitestsupport.h"

#include "foundation/uiprompter.h"
#include "sensor/device/cdevicevisa.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <memory>

namespace {

// Sleeps in short steps until told to quit; never by itself.
class SleepyThread : public QThread
{
public:
    std::atomic<bool> quit{false};
    std::atomic<int> stepsLeft{-1}; // below 0: no limit

protected:
    void run() override
    {
        while (!quit.load() && stepsLeft.load() != 0) {
            QThread::msleep(2);
            if (stepsLeft.load() > 0)
                --stepsLeft;
        }
    }
};

const QString kText = QStringLiteral("Continuous measurement did not end in time.");

TEST(WaitForThreadEnd, AThreadStillRunningAtTheLimitIsLeftRunningWithTheWarningBox)
{
    ScriptedUiPrompter prompter;
    QWidget parent;
    SleepyThread t;
    t.start();
    ASSERT_TRUE(averagetest::waitUntil([&] { return t.isRunning(); }));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(waitForThreadEnd(&t, 60, &parent, kText));
    EXPECT_GE(clock.elapsed(), 60);
    EXPECT_TRUE(t.isRunning()) << "never killed";
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].kind, QStringLiteral("message"));
    EXPECT_EQ(prompter.asked[0].title, QStringLiteral("Error"));
    EXPECT_EQ(prompter.asked[0].text, kText);
    EXPECT_EQ(prompter.asked[0].icon, int(QMessageBox::Warning));
    t.quit = true;
    EXPECT_TRUE(t.wait(10000));
}

TEST(WaitForThreadEnd, AThreadThatEndsInTimeShowsNoBox)
{
    ScriptedUiPrompter prompter;
    SleepyThread t;
    t.stepsLeft = 15; // about 30 ms
    QElapsedTimer clock;
    clock.start();
    t.start();
    EXPECT_TRUE(waitForThreadEnd(&t, 10000, nullptr, kText));
    EXPECT_LT(clock.elapsed(), 5000) << "returns when the thread ends, not at the limit";
    EXPECT_TRUE(prompter.asked.isEmpty());

    // Already ended, or no thread at all: nothing to wait for.
    EXPECT_TRUE(waitForThreadEnd(&t, 0, nullptr, kText));
    EXPECT_TRUE(waitForThreadEnd(nullptr, 0, nullptr, kText));
    EXPECT_TRUE(prompter.asked.isEmpty());
}

} // namespace

namespace {

// Opens its sensor like every measurement worker, then reads from it until
// stopped; each reading is a query that the sensor may leave unanswered.
class QueryingWorker : public CMeasThread
{
public:
    explicit QueryingWorker(CDeviceVisa* device)
        : CMeasThread(nullptr, device)
    {
    }
    ~QueryingWorker() override { stopAndWait(); }
    std::atomic<int> readings{0};

protected:
    QString startTraceText() const override { return QString(); }
    QString configureTraceText() const override { return QString(); }
    QString timeoutText() const override { return QStringLiteral("timed out"); }
    void discardResults() override {}
    bool configureSensor() override { return true; }
    Outcome measureOnce(CPrecisionTimer&) override
    {
        QVariant value;
        int kind = 0;
        if (!device()->device_read(QStringLiteral("SYST:ERR?"), QString(), &value, &kind))
            return Outcome::TimedOut;
        ++readings;
        return Outcome::Continue;
    }
};

// The simulated SCPI sensors with fast device timing.
using StopAbortTest = multitest::MultiSensorFixture;

} // namespace

// Asked to stop while its sensor does not answer, the worker is not killed:
// the stop cuts the read once it got no answer within the sensor's
// time-out, the run ends without an error and closes the sensor, and the
// next run measures.
TEST_F(StopAbortTest, AStopCutsAReadThatGetsNoAnswer)
{
    constexpr int kTimeoutMs = 2000;
    VisaDevice::setSessionTimeoutForTesting(kTimeoutMs);
    auto sensor = addFastScpiSensor("101234");
    startServer();
    CDeviceVisa device;
    ASSERT_TRUE(device.SetSensorType(QStringLiteral("WMX-Z51")));
    device.SetSerialNumber(QStringLiteral("101234"));
    QueryingWorker worker(&device);
    ScriptedUiPrompter prompter;
    averagetest::TraceLines trace;
    QSignalSpy errors(&worker, &CMeasThread::meas_error);

    worker.startMeasurement();
    ASSERT_TRUE(averagetest::waitUntil([&] { return worker.readings.load() >= 2; }));
    sensor->setHung(true);
    QThread::msleep(100);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(waitForThreadEnd(&worker, 10000, nullptr, kText));
    // Its time-out and the closing, with room for a loaded machine.
    EXPECT_LT(clock.elapsed(), kTimeoutMs + 3000);
    EXPECT_TRUE(prompter.asked.isEmpty());
    EXPECT_FALSE(device.isConnected()) << "closed by the worker itself";
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.count(), 0);
    EXPECT_TRUE(trace.take(Tracer::Error).isEmpty());

    sensor->setHung(false);
    const int before = worker.readings.load();
    worker.startMeasurement();
    ASSERT_TRUE(averagetest::waitUntil([&] { return worker.readings.load() >= before + 2; }))
        << "an abort of the last run does not end this one";
    worker.requestMeasurementStop();
    ASSERT_TRUE(worker.wait(10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.count(), 0);
    EXPECT_FALSE(device.isConnected());
    VisaDevice::setSessionTimeoutForTesting(0);
}
