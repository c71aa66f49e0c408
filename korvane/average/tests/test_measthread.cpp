// The windows' stop protocol of the measurement thread framework.
#include "measworker/measthread.h"
#include "averagetestsupport.h"
#include "multitestsupport.h"

#include "foundation/uiprompter.h"
#include "sensor/device/cdevicevisa.h"

#include <gtest/gtest.h>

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

const QString kText = QStringLiteral("Continuous measurement was forced to terminate.");

TEST(WaitForThreadEnd, ALimitOfZeroTerminatesARunningThreadWithTheWarningBox)
{
    ScriptedUiPrompter prompter;
    QWidget parent;
    SleepyThread t;
    t.start();
    ASSERT_TRUE(averagetest::waitUntil([&] { return t.isRunning(); }));
    EXPECT_FALSE(waitForThreadEnd(&t, 0, &parent, kText));
    EXPECT_TRUE(t.isFinished());
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].kind, QStringLiteral("message"));
    EXPECT_EQ(prompter.asked[0].title, QStringLiteral("Error"));
    EXPECT_EQ(prompter.asked[0].text, kText);
    EXPECT_EQ(prompter.asked[0].icon, int(QMessageBox::Warning));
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

TEST(WaitForThreadEnd, ALimitThatRunsOutTerminatesAfterWaitingForIt)
{
    ScriptedUiPrompter prompter;
    SleepyThread t;
    t.start();
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(waitForThreadEnd(&t, 60, nullptr, kText));
    EXPECT_GE(clock.elapsed(), 60);
    EXPECT_TRUE(t.isFinished());
    EXPECT_EQ(prompter.asked.size(), 1);
}

} // namespace

namespace {

// Opens its sensor like every measurement worker, then waits in its reading
// until released: a worker that only a forced end stops.
class StuckReading : public CMeasThread
{
public:
    explicit StuckReading(CDeviceVisa* device)
        : CMeasThread(nullptr, device)
    {
    }
    ~StuckReading() override
    {
        release = true;
        stopAndWait();
    }
    std::atomic<bool> release{false};

protected:
    QString startTraceText() const override { return QString(); }
    QString configureTraceText() const override { return QString(); }
    QString timeoutText() const override { return QString(); }
    void discardResults() override {}
    bool configureSensor() override { return true; }
    Outcome measureOnce(CPrecisionTimer&) override
    {
        while (!release.load())
            QThread::msleep(2);
        return Outcome::Stop;
    }
};

// The simulated SCPI sensors with fast device timing.
using ForcedEndTest = multitest::MultiSensorFixture;

} // namespace

// A worker ended by force cannot close its sensor; the next run lets that
// connection go before it connects, instead of failing with "Device is
// already connected.", and closes the sensor at its end.
TEST_F(ForcedEndTest, TheNextRunLetsTheLeftConnectionGo)
{
    addFastScpiSensor("101234");
    startServer();
    CDeviceVisa device;
    ASSERT_TRUE(device.SetSensorType(QStringLiteral("WMX-Z51")));
    device.SetSerialNumber(QStringLiteral("101234"));
    StuckReading worker(&device);
    ScriptedUiPrompter prompter;
    averagetest::TraceLines trace;

    worker.startMeasurement();
    ASSERT_TRUE(averagetest::waitUntil([&] { return device.isConnected(); }));
    QThread::msleep(20);
    EXPECT_FALSE(waitForThreadEnd(&worker, 0, nullptr, kText));
    EXPECT_TRUE(device.isConnected()) << "left open by the forced end";

    worker.release = true;
    QSignalSpy opened(&worker, &CMeasThread::sensor_opened);
    QSignalSpy errors(&worker, &CMeasThread::meas_error);
    worker.startMeasurement();
    ASSERT_TRUE(worker.wait(10000));
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(errors.count(), 0);
    EXPECT_FALSE(trace.take(Tracer::Error).contains(QStringLiteral("Device is already connected.")));
    EXPECT_FALSE(device.isConnected());
}
