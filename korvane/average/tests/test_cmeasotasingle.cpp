// The OTA single worker: on the built-in simulated sensor (queue, zeroing,
// back-pressure), against the simulated three-antenna SCPI sensor through
// the stand-in VISA library (zeroing configures again and drops older
// readings, replies that are short or not numbers) and on an older sensor
// of the legacy stand-in, which cannot measure three antennas.
#include "average/cmeasotasingle.h"
#include "averagetestsupport.h"
#include "sensortestsupport.h"

#include "sensor/device/cdevicevisa.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

using averagetest::ThreadEvents;
using averagetest::waitUntil;
using scpisim::SimulatedScpiSensor;

namespace {

// The flags are a bit mask with one bit per antenna: 0x07 is binary 111 and selects all three,
// 0x05 is binary 101 and leaves out antenna 2. Automatic averaging is off, so the count of 4 is
// fixed and a test can compare it with the averageCount of a reading.
CContAvSettings otaSettings(quint16 flags = 0x07)
{
    CContAvSettings s;
    s.frequency = 1e9;
    s.averageCount = 4;
    s.autoAveraging = false;
    s.otaFlags = flags;
    return s;
}

// Runs the worker on a CDeviceVisa that is given neither a type nor a serial number, which selects
// the built-in simulation. The device is declared before the worker that holds a pointer to it, so
// it is also destroyed after it.
class CMeasOTASingleSimTest : public ::testing::Test
{
protected:
    void SetUp() override { CDeviceWmxZ::setTimeScaleForTesting(1000); }
    void TearDown() override
    {
        // A failed ASSERT returns from the test while a run may still be going. The worker is
        // therefore destroyed first, and only then is the static state of CDeviceWmxZ reset.
        thread.reset();
        CDeviceWmxZ::resetForTesting();
    }

    // Not part of SetUp() because the capacity is a constructor argument that differs between
    // tests. The recorder is attached before the test can start the run, so it sees the signals
    // from the first one on.
    void make(quint16 flags = 0x07, int capacity = CMeasOTASingle::kQueueCapacity)
    {
        thread = std::make_unique<CMeasOTASingle>(nullptr, &device, capacity);
        events = std::make_unique<ThreadEvents>(thread.get());
        thread->setFastMode(true);
        thread->setSettings(otaSettings(flags));
    }

    bool runEnds(int ms = 5000) { return waitUntil([&] { return events->finished(); }, ms); }

    CDeviceVisa device;
    std::unique_ptr<CMeasOTASingle> thread;
    std::unique_ptr<ThreadEvents> events;
};

TEST_F(CMeasOTASingleSimTest, ReadingsOfTheChosenAntennasWithRisingTimes)
{
    // Has to exist before startMeasurement(), since the lines checked at the end are written while
    // the run starts.
    averagetest::TraceLines trace;
    make(0x05);
    EXPECT_EQ(thread->queueCapacity(), 10000);
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 4; }));
    // The queue is drained only after the run has ended. No reading can then arrive during the
    // loop, which ends when takeResult() returns false.
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->events.mid(0, 3), (QStringList{"started", "range_changed", "settings_applied"}));
    EXPECT_EQ(events->count("meas_error"), 0);
    EXPECT_EQ(events->dataAvailable, 0) << "the window polls the queue";

    COTASingleResult r;
    // The start value of -1 makes a take that writes no time fail against previous = 0. The first
    // timestamp must also be greater than zero, not just equal to it.
    double time = -1;
    double previous = 0;
    int pending = 0;
    int taken = 0;
    while (thread->takeResult(&r, &time, &pending)) {
        EXPECT_GT(time, previous);
        EXPECT_DOUBLE_EQ(time, r.timestamp);
        // Simulated noise of 2e-5 W around the antennas' powers.
        EXPECT_NEAR(r.power1, 2e-5, 1e-4);
        EXPECT_TRUE(std::isnan(r.power2)) << "antenna 2 is off";
        // The tolerance is wider than the power itself: values from -5e-5 to 1.5e-4 W pass, so
        // noise may push a reading below zero.
        EXPECT_NEAR(r.power3, 5e-5, 1e-4);
        EXPECT_EQ(r.averageCount, 4);
        if (taken == 0) {
            // The wait above guarantees only four queued readings, so this holds in every run only
            // if pending counts the reading being taken as well.
            EXPECT_GE(pending, 4);
        }
        previous = time;
        ++taken;
    }
    EXPECT_GE(taken, 4);
    const QStringList lines = trace.take(Tracer::Debug);
    EXPECT_TRUE(lines.contains(QStringLiteral("Starting continuous measurement...")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Configuring 3-channel continuous measurement...")));
}

TEST_F(CMeasOTASingleSimTest, AZeroingIsFollowedByAConfigurationBeforeTheNextReading)
{
    make();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 2; }));
    thread->requestZero();
    // The first settings_applied belongs to the start of the run, the second to the configuration
    // after the zeroing.
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 2; }));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    const QStringList& e = events->events;
    const int begin = int(e.indexOf(QStringLiteral("zero_begin")));
    // indexOf() gives -1 when the event is missing; stopping here keeps the slice below from
    // starting at a meaningless position.
    ASSERT_GE(begin, 0);
    EXPECT_EQ(e.mid(begin, 3), (QStringList{"zero_begin", "zero_end", "settings_applied"}));
    EXPECT_FALSE(thread->isZeroRequested());
}

TEST_F(CMeasOTASingleSimTest, BackPressureStopsAtCapacityAndAStopStillEndsTheRun)
{
    make(0x07, 3);
    thread->startMeasurement();
    // With a capacity of 3 the queue fills after three readings, since nobody takes any. The pause
    // that follows gives the worker time to exceed the limit if it did not wait.
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() == 3; }));
    QThread::msleep(30);
    EXPECT_EQ(thread->queuedResults(), 3) << "without a consumer the queue stops at capacity";
    // All three output pointers may be null: the reading is then dropped, which still frees its
    // slot.
    ASSERT_TRUE(thread->takeResult(nullptr, nullptr, nullptr));
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() == 3; }));
    QThread::msleep(30);
    EXPECT_EQ(thread->queuedResults(), 3) << "one take admits exactly one more";

    // The worker waits for a free slot; the stop reaches it there.
    thread->requestMeasurementStop();
    // A shorter limit than the default five seconds, so a worker that notices the stop late fails
    // here.
    ASSERT_TRUE(runEnds(1000));
    EXPECT_EQ(events->count("meas_error"), 0);

    // An empty take writes nothing.
    thread->clearResults();
    // Arbitrary start values that an empty queue must leave as they are. The run has ended, so
    // nothing refills the queue after clearResults().
    COTASingleResult untouched;
    untouched.power1 = 42;
    double t = 7;
    int p = 9;
    EXPECT_FALSE(thread->takeResult(&untouched, &t, &p));
    EXPECT_EQ(untouched.power1, 42);
    EXPECT_EQ(t, 7);
    EXPECT_EQ(p, 9);
}

// Sensor time that runs a thousand times faster and can be held, so that a
// zeroing waits until the test lets it end.
class HoldableClock : public sensortest::FastSimClock
{
public:
    // A negative m_held means that time runs. If it is held at 5000, each call returns 5000 until
    // release(), after which the value jumps to the base clock's current time, because no offset
    // is kept.
    int64_t nowMs() const override
    {
        const int64_t held = m_held.load();
        return held >= 0 ? held : FastSimClock::nowMs();
    }
    // The qualified call reads the running clock; calling the override would return the old value
    // if time were already held.
    void hold() { m_held = FastSimClock::nowMs(); }
    void release() { m_held = -1; }

private:
    // Atomic because the test changes it while the simulated sensor may be reading the time in
    // another thread.
    std::atomic<int64_t> m_held{-1};
};

class CMeasOTASingleScpiTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        sensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("WMX-Z58", "0x0058", "580001"), clock);
        serveUsb(sensor);
        startServer();
        device = std::make_unique<CDeviceVisa>();
        // A fatal failure in SetUp() skips the test body, but TearDown() still runs, so it must
        // cope with a worker that was not created. Resetting an empty pointer does nothing.
        ASSERT_TRUE(device->SetSensorType(QStringLiteral("WMX-Z58")));
        device->SetSerialNumber(QStringLiteral("580001"));
        thread = std::make_unique<CMeasOTASingle>(nullptr, device.get());
        events = std::make_unique<ThreadEvents>(thread.get());
        thread->setFastMode(true);
        thread->setSettings(otaSettings());
    }
    void TearDown() override
    {
        // Comes first: a test that fails while time is held would otherwise leave the worker in a
        // zeroing that cannot end, and destroying it could wait for that.
        clock->release();
        thread.reset();
        device.reset();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // Compares whole commands, so a caller has to give the exact text the sensor received,
    // arguments included.
    bool received(const std::string& command) const
    {
        const std::vector<std::string> all = sensor->receivedCommands();
        return std::find(all.begin(), all.end(), command) != all.end();
    }
    bool runEnds(int ms = 10000) { return waitUntil([&] { return events->finished(); }, ms); }

    std::shared_ptr<HoldableClock> clock = std::make_shared<HoldableClock>();
    std::shared_ptr<SimulatedScpiSensor> sensor;
    std::unique_ptr<CDeviceVisa> device;
    std::unique_ptr<CMeasOTASingle> thread;
    std::unique_ptr<ThreadEvents> events;
};

TEST_F(CMeasOTASingleScpiTest, ReadingsQueuedBeforeAZeroingNeverReachTheWindow)
{
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 3; }));
    // The zeroing lasts until the sensor's time runs again.
    clock->hold();
    thread->requestZero();
    ASSERT_TRUE(waitUntil([&] { return received("CAL:ZERO:AUTO ONCE"); }));
    // The zeroing has begun and the old readings are still queued, so their absence later shows
    // that they were dropped.
    ASSERT_GE(thread->queuedResults(), 3);
    // Readings after the zeroing read a hundredth of the power.
    sensor->setMeasuredPowerDbm(-40);
    // The power is changed while time still stands, so a reading taken after the zeroing sees the
    // new value: -40 dBm is 1e-7 W.
    clock->release();
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 2; }));
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 2; }));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());

    const QStringList& e = events->events;
    const int begin = int(e.indexOf(QStringLiteral("zero_begin")));
    ASSERT_GE(begin, 0);
    EXPECT_EQ(e.mid(begin, 3), (QStringList{"zero_begin", "zero_end", "settings_applied"}));
    COTASingleResult r;
    int taken = 0;
    while (thread->takeResult(&r, nullptr, nullptr)) {
        // An old reading of about 1e-5 W would miss the band of 0.9e-7 to 1.1e-7 W by a factor of
        // about a hundred.
        EXPECT_NEAR(r.power1, 1e-7, 1e-8) << "a reading from before the zeroing, at " << r.timestamp << " s";
        ++taken;
    }
    EXPECT_GE(taken, 2);
    EXPECT_EQ(events->count("meas_error"), 0);
}

TEST_F(CMeasOTASingleScpiTest, AReplyWithoutThreeValuesEndsTheRunWithTheTimeoutTextOnce)
{
    // Two values where the worker expects one for each of the three antennas.
    sensor->setFixedReply("FETCH:ALL?", "1e-5,2e-5\n");
    averagetest::TraceLines trace;
    thread->startMeasurement();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 1);
    EXPECT_TRUE(trace.take(Tracer::Error).contains(QStringLiteral("Invalid sensor result. Expecting 3 values from FETCH:ALL?.")));
    QString text;
    thread->takeMeasurementError(&text);
    EXPECT_EQ(text, QStringLiteral("Timeout in Cont Av measurement."));
    // The first call handed the text over and cleared it, so the second one yields an empty
    // string.
    thread->takeMeasurementError(&text);
    EXPECT_EQ(text, QString());
    EXPECT_FALSE(device->isConnected());
    EXPECT_EQ(thread->queuedResults(), 0);
}

TEST_F(CMeasOTASingleScpiTest, ValuesThatAreNoPowersReadAsNaN)
{
    // Three values, so the reply counts as complete and each is judged by itself: "abc" does not
    // parse, and 9.91e37 does parse but is the number SCPI uses for "not a number". Neither ends
    // the run.
    sensor->setFixedReply("FETCH:ALL?", "1e-5,abc,9.91e37\n");
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 1; }));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    COTASingleResult r;
    ASSERT_TRUE(thread->takeResult(&r, nullptr, nullptr));
    EXPECT_DOUBLE_EQ(r.power1, 1e-5);
    EXPECT_TRUE(std::isnan(r.power2));
    EXPECT_TRUE(std::isnan(r.power3));
    EXPECT_TRUE(received("SENS:CHAN3:ENAB 1"));
    EXPECT_EQ(events->count("meas_error"), 0);
}

TEST(CMeasOTASingleLegacyTest, AnOlderSensorFailsTheSetUpAndKeepsTheSettingsPending)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CDeviceWmxZ::setTimeScaleForTesting(1000);
    sensortest::startLegacyDriver(dir);
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    {
        // The inner scope destroys the recorder, the worker and the device before the legacy
        // driver is stopped below.
        CDeviceVisa device;
        ASSERT_TRUE(device.SetSensorType(QStringLiteral("WMX-Z81")));
        device.SetSerialNumber(QStringLiteral("810001"));
        CMeasOTASingle thread(nullptr, &device);
        ThreadEvents events(&thread);
        thread.setSettings(otaSettings());
        averagetest::TraceLines trace;
        thread.startMeasurement();
        ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
        EXPECT_EQ(events.count("meas_error"), 1);
        EXPECT_TRUE(trace.take(Tracer::Error).contains(QStringLiteral("OTA-single mode not supported in legacy mode.")));
        // A non-empty start value, so the check shows that the call really overwrote it with an
        // empty text.
        QString text = QStringLiteral("x");
        thread.takeMeasurementError(&text);
        EXPECT_EQ(text, QString()) << "the device has said why";
        EXPECT_TRUE(thread.isSettingsChangePending());
        EXPECT_FALSE(device.isConnected());
    }
    sensortest::stopLegacyDriver();
    CDeviceWmxZ::resetForTesting();
}

} // namespace
