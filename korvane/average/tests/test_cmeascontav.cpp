// The continuous-average worker end to end on the device's built-in
// simulation and on an older sensor of the stand-in legacy driver: the run
// skeleton, the queue, the hand-over of settings and the stop rules.
#include "average/cmeascontav.h"
#include "averagetestsupport.h"
#include "sensortestsupport.h"
#include "tracelines.h"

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

namespace {

// The simulated sensor with a gate in the connect or firmware step, so a
// test can act while the thread is inside it.
class GatedDevice : public CDeviceVisa
{
public:
    // hold is called with Connect or Firmware and not with None, so a device left at None passes
    // both steps without a pause.
    enum Gate { None, Connect, Firmware };
    // Plain, not atomic, because the worker thread reads it in hold: set it before
    // startMeasurement and leave it alone during the run.
    Gate gate = None;
    // Written by the worker thread and polled by the test: once it is true, the worker is inside
    // the gated step.
    std::atomic<bool> waiting{false};
    // Stays true once set, so a second run on the same device would pass the gate at once. A test
    // that needs the gate again builds a new device.
    std::atomic<bool> release{false};
    // Counts the calls, whether or not the base class reports success, so the tests can demand
    // exactly one closing per run.
    std::atomic<int> disconnects{0};

    bool device_connect(bool* inUse) override
    {
        // The gate comes before the base call. A stop given while the worker is held therefore
        // arrives before the sensor is opened, and the opening still runs in full after the
        // release.
        hold(Connect);
        return CDeviceVisa::device_connect(inUse);
    }
    bool device_firmwarecheck() override
    {
        hold(Firmware);
        return CDeviceVisa::device_firmwarecheck();
    }
    bool device_disconnect() override
    {
        ++disconnects;
        return CDeviceVisa::device_disconnect();
    }

private:
    // Polls every millisecond and has no time limit, so the test must set release before it waits
    // for the thread to end.
    void hold(Gate g)
    {
        if (gate != g)
            return;
        waiting = true;
        while (!release.load())
            QThread::msleep(1);
    }
};

// Runs the worker on the built-in simulation. The worker keeps a raw pointer to the device, so
// wherever both are replaced the thread goes first and the device second.
class CMeasContAvSimTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Set through a static call, so the scale is shared by the whole test program and outlives
        // this fixture's objects. That is why TearDown resets the class after thread and device
        // are gone.
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        settings.frequency = 1e9;
    }
    void TearDown() override
    {
        thread.reset();
        device.reset();
        CDeviceWmxZ::resetForTesting();
    }

    // Builds worker and recorder on the current device, so a test that wants another device or
    // gate puts it in place first. The recorder is attached before any start and therefore sees
    // the run from "started" on. The settings are handed over here too, so a test with settings of
    // its own calls setSettings again before startMeasurement.
    void make(int capacity = CMeasContAv::kQueueCapacity)
    {
        thread = std::make_unique<CMeasContAv>(nullptr, device.get(), capacity);
        events = std::make_unique<ThreadEvents>(thread.get());
        thread->setFastMode(true);
        thread->setSettings(settings, nullptr);
    }

    // Goes by the recorded "finished" event and not by the thread's own state. Tests that have
    // already returned from thread->wait still call this before they rely on the list of events.
    bool runEnds(int ms = 5000) { return waitUntil([&] { return events->finished(); }, ms); }

    CContAvSettings settings;
    std::unique_ptr<GatedDevice> device = std::make_unique<GatedDevice>();
    std::unique_ptr<CMeasContAv> thread;
    std::unique_ptr<ThreadEvents> events;
};

// Five readings are awaited before the stop, and the queue is emptied only after the run has
// ended, which also shows that results outlive the run that made them.
TEST_F(CMeasContAvSimTest, ReadingsWithRisingTimesAndOneRangeAtTheStart)
{
    averagetest::TraceLines trace;
    make();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 5; }));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    // Only the first three entries are compared, because their order is the rule here: the power
    // range is known before the settings are reported as applied.
    EXPECT_EQ(events->events.mid(0, 3),
              (QStringList{"started", "range_changed", "settings_applied"}));
    EXPECT_EQ(events->count("meas_error"), 0);
    ASSERT_EQ(events->ranges.size(), 1) << "a set-up that keeps the limits adds none";
    EXPECT_DOUBLE_EQ(events->ranges[0].first, device->getMinPower());
    EXPECT_DOUBLE_EQ(events->ranges[0].second, device->getMaxPower());

    CContAvResult r;
    CSQMStatus status;
    // Set to true beforehand, so the false expected below can only come from takeResult having
    // written the status.
    status.valid = true;
    double time = -1;
    // The first reading is compared with 0, so its time must already be positive. After that each
    // time must exceed the one before, and two equal times fail.
    double previous = 0;
    int taken = 0;
    while (thread->takeResult(&r, &status, &time, nullptr)) {
        EXPECT_GT(time, previous);
        EXPECT_DOUBLE_EQ(time, r.timestamp);
        // 1e-3 W is 0 dBm, the level of the simulation without an offset. The tolerance is a tenth
        // of it.
        EXPECT_NEAR(r.average, 1e-3, 1e-4);
        EXPECT_FALSE(status.valid) << "no frequency-selective status from this sensor";
        previous = time;
        ++taken;
    }
    // More than five are possible, since the worker may queue further readings between the wait
    // above and the stop.
    EXPECT_GE(taken, 5);
    const QStringList lines = trace.take(Tracer::Debug);
    EXPECT_TRUE(lines.contains(QStringLiteral("Starting continuous measurement...")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Configuring continuous measurement...")));
}

TEST_F(CMeasContAvSimTest, AOneResultQueueReportsOnePendingAndAnEmptyTakeWritesNothing)
{
    make(1);
    thread->startMeasurement();
    CContAvResult r;
    CSQMStatus status;
    double time = 0;
    int pending = 0;
    // A queued entry can be counted a moment before it can be taken.
    bool taken = false;
    // The test of taken comes first so that a further call of the condition after a success does
    // not take a second reading and overwrite the values checked below.
    ASSERT_TRUE(waitUntil([&] { return taken || (taken = thread->takeResult(&r, &status, &time, &pending)); }));
    // The count includes the reading just handed out: with a single slot it is 1 and not 0.
    EXPECT_EQ(pending, 1);
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    // Cleared only after the run has ended. While the worker runs it could fill the slot again
    // before the empty take below.
    thread->clearResults();

    // Each output gets a value that differs from its default, so a take that wrote anything on
    // failure would show.
    CContAvResult untouched;
    untouched.average = 42;
    untouched.status = QStringLiteral("mine");
    CSQMStatus sqm;
    sqm.filterCode = 3;
    double t = 7;
    int p = 9;
    EXPECT_FALSE(thread->takeResult(&untouched, &sqm, &t, &p));
    EXPECT_EQ(untouched.average, 42);
    EXPECT_EQ(untouched.status, QStringLiteral("mine"));
    EXPECT_EQ(sqm.filterCode, 3);
    EXPECT_EQ(t, 7);
    EXPECT_EQ(p, 9);
}

TEST_F(CMeasContAvSimTest, SettingsHandedOverMidRunAreAppliedWithoutResultsOfTheOldOnes)
{
    make();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 3; }));
    // An offset of 10 dB multiplies the power by ten: 1e-3 W becomes 1e-2 W. The tolerance of 1e-3
    // W is far too small for a reading of the old settings to slip through.
    CContAvSettings louder = settings;
    louder.offset = 10;
    CSQMSettings sqm;
    sqm.filterType = 3;
    thread->setSettings(louder, &sqm);
    // The first settings_applied belongs to the start of the run, the second to this hand-over.
    // Taking begins only after it, so readings of the old settings left in the queue would fail
    // the check below.
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 2; }));
    // From here on every reading carries the new offset (ten times the power).
    int seen = 0;
    CContAvResult r;
    // seen adds up over several calls of the condition, because one pass may find fewer than five
    // readings or none.
    ASSERT_TRUE(waitUntil([&] {
        while (thread->takeResult(&r, nullptr, nullptr, nullptr)) {
            EXPECT_NEAR(r.average, 1e-2, 1e-3);
            ++seen;
        }
        return seen >= 5;
    }));
    thread->setSettings(louder, nullptr);
    EXPECT_EQ(thread->sqmSettingsCopy().filterType, 3) << "a null pointer keeps the frequency-selective copy";
    EXPECT_TRUE(thread->isSettingsChangePending());
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 0);
}

TEST_F(CMeasContAvSimTest, BackPressureStopsAtCapacityAndAStopStillEndsTheRun)
{
    make(4);
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() == 4; }));
    // Gives the worker time to overrun the limit. Seeing 4 once would only prove that the queue
    // reached its capacity, not that it stays there.
    QThread::msleep(50);
    EXPECT_EQ(thread->queuedResults(), 4) << "without a consumer the queue stops at capacity";
    // With four null pointers the take just discards the oldest entry. That frees one slot, and
    // the worker must wake up and fill exactly that one.
    ASSERT_TRUE(thread->takeResult(nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() == 4; }));
    QThread::msleep(50);
    EXPECT_EQ(thread->queuedResults(), 4);

    // The worker waits for a free slot; the stop reaches it there.
    QElapsedTimer clock;
    clock.start();
    thread->requestMeasurementStop();
    // wait returns false when the second runs out, so this is the real check that a worker blocked
    // on a full queue notices the stop.
    EXPECT_TRUE(thread->wait(1000));
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 0);
    EXPECT_EQ(device->disconnects.load(), 1);
}

TEST_F(CMeasContAvSimTest, DestroyingARunningThreadWithAFullQueueReturns)
{
    make(2);
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() == 2; }));
    QElapsedTimer clock;
    clock.start();
    // The recorder was built on the raw thread pointer, so it is released before the thread.
    events.reset();
    thread.reset();
    EXPECT_LT(clock.elapsed(), 1000);
    // The count is read after the destructor has returned, so destroying the worker must include
    // the orderly closing of the sensor and not just the end of the thread.
    EXPECT_EQ(device->disconnects.load(), 1);
}

TEST_F(CMeasContAvSimTest, AStopWhileTheSensorIsOpenedOrCheckedEndsTheRunAfterThatStep)
{
    for (GatedDevice::Gate gate : {GatedDevice::Connect, GatedDevice::Firmware}) {
        SCOPED_TRACE(int(gate));
        // A new device for each gate, since waiting, release and disconnects keep their values
        // from the round before. The old one can go because the thread using it was reset at the
        // end of that round.
        device = std::make_unique<GatedDevice>();
        device->gate = gate;
        make();
        thread->startMeasurement();
        ASSERT_TRUE(waitUntil([&] { return device->waiting.load(); }));
        // The stop comes before the release. In the other order the worker could leave the gated
        // step first and the stop would land somewhere later in the run.
        thread->requestMeasurementStop();
        device->release = true;
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(thread->wait(1000));
        EXPECT_LT(clock.elapsed(), 1000);
        ASSERT_TRUE(runEnds());
        // Without range_changed and settings_applied in the list, the run cannot have reached the
        // set-up.
        EXPECT_EQ(events->events, (QStringList{"started", "finished"})) << "no error, no measurement";
        EXPECT_EQ(device->disconnects.load(), 1);
        EXPECT_FALSE(device->isConnected());
        // The stop request is used up by the run it ended.
        EXPECT_FALSE(thread->isStopRequested());
        EXPECT_TRUE(thread->isSettingsChangePending()) << "the next run configures";
        thread.reset();
    }
}

TEST_F(CMeasContAvSimTest, AStaleStopOrZeroRequestDoesNotReachTheNextRun)
{
    make();
    // Both requests are made while no run exists, so startMeasurement has to drop them. Two
    // readings then prove that the stop was dropped, and the missing zero_begin proves the same
    // for the zeroing.
    thread->requestMeasurementStop();
    thread->requestZero();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 2; }));
    EXPECT_TRUE(thread->isRunning());
    EXPECT_EQ(events->count("zero_begin"), 0);
    thread->startMeasurement(); // while running: nothing
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("started"), 1);
}

TEST_F(CMeasContAvSimTest, AZeroRequestZeroesAndTheSamePassMeasures)
{
    make(1);
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() == 1; }));
    // Empties the single slot, so a worker waiting for room can go on.
    thread->clearResults();
    thread->requestZero();
    ASSERT_TRUE(waitUntil([&] { return events->count("zero_end") == 1; }));
    EXPECT_FALSE(thread->isZeroRequested());
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() == 1; }));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    const int begin = int(events->events.indexOf(QStringLiteral("zero_begin")));
    // indexOf gives -1 for a missing entry, and index 0 belongs to "started", so a valid begin is
    // above 0.
    EXPECT_GT(begin, 0);
    EXPECT_EQ(events->events.at(begin + 1), QStringLiteral("zero_end"));
    EXPECT_EQ(events->count("zero_error"), 0);
}

TEST_F(CMeasContAvSimTest, OutOfRangeSettingsReportTheDevicesMessageAndStayPending)
{
    // A case is one change to good settings plus the exact line the device logs for it. Lambdas
    // without captures convert to the plain function pointer.
    struct Case {
        void (*change)(CContAvSettings&);
        const char* message;
    };
    const Case cases[] = {
        {[](CContAvSettings& s) { s.aperture = 10; }, "Aperture time out of range (10 s)."},
        {[](CContAvSettings& s) {
             // The duty cycle needs its switch as well as the value to take part in the set-up.
             s.dutyCycleEnabled = true;
             s.dutyCycle = 150;
         },
         "Duty cycle correction out of range (150)."},
        {[](CContAvSettings& s) { s.offset = 300; }, "Offset out of range (300 dB)."},
        {[](CContAvSettings& s) { s.offset = std::nan(""); }, "Offset out of range (nan dB)."},
    };
    // NaN is a case of its own because each ordering comparison with it is false: a check written
    // as "below the minimum or above the maximum" would let it pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        averagetest::TraceLines trace;
        CContAvSettings bad = settings;
        c.change(bad);
        make();
        // Replaces the good settings make has just handed over. The run has not started, so the
        // good ones do not reach the device.
        thread->setSettings(bad, nullptr);
        thread->startMeasurement();
        ASSERT_TRUE(runEnds());
        // The range is still reported, as the sensor was opened before the set-up failed.
        // settings_applied is missing.
        EXPECT_EQ(events->events, (QStringList{"started", "range_changed", "meas_error", "finished"}));
        EXPECT_TRUE(trace.take(Tracer::Error).contains(QLatin1String(c.message)));
        EXPECT_TRUE(thread->isSettingsChangePending());
        // Filled beforehand, so an empty text proves that takeMeasurementError wrote one.
        QString text = QStringLiteral("x");
        thread->takeMeasurementError(&text);
        EXPECT_TRUE(text.isEmpty()) << "the device has logged the reason";
        EXPECT_EQ(device->disconnects.load(), 1);
        thread.reset();
        device = std::make_unique<GatedDevice>();
    }
}

// An older sensor of the stand-in legacy driver.
class CMeasContAvLegacyTest : public ::testing::Test
{
protected:
    // The driver is started before the simulated sensor is added to it, and the device is pointed
    // at that sensor by type and serial number before the worker is built.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        sensortest::startLegacyDriver(m_dir);
        WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
        // -20 dBm is 1e-5 W, the average the unplugging test expects.
        WmxSimSetPower(-20);
        ASSERT_TRUE(device.SetSensorType(QStringLiteral("WMX-Z81")));
        device.SetSerialNumber(QStringLiteral("810001"));
        thread = std::make_unique<CMeasContAv>(nullptr, &device);
        events = std::make_unique<ThreadEvents>(thread.get());
        thread->setFastMode(true);
        CContAvSettings s;
        s.frequency = 1e9;
        thread->setSettings(s, nullptr);
    }
    void TearDown() override
    {
        // The worker goes first, because closing its sensor still needs the legacy driver that is
        // stopped next.
        thread.reset();
        sensortest::stopLegacyDriver();
        CDeviceWmxZ::resetForTesting();
    }

    QTemporaryDir m_dir;
    CDeviceVisa device;
    std::unique_ptr<CMeasContAv> thread;
    std::unique_ptr<ThreadEvents> events;
};

TEST_F(CMeasContAvLegacyTest, ASensorInUseEndsTheRunWithoutAnError)
{
    // Set before the start, so the opening itself meets the occupied sensor. The reason appears
    // only in the trace: no meas_error is sent.
    WmxSimSetInUse("810001", 1);
    averagetest::TraceLines trace;
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events->finished(); }));
    EXPECT_EQ(events->events, (QStringList{"started", "finished"}));
    EXPECT_TRUE(trace.take().contains(QStringLiteral("This sensor is currently in use.")));
}

TEST_F(CMeasContAvLegacyTest, ASensorUnpluggedMidRunGivesOneErrorAndEndsTheRun)
{
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 2; }));
    CContAvResult r;
    // One reading is checked before the sensor goes, to show that the run was measuring properly
    // and that the later error comes from the unplugging.
    ASSERT_TRUE(thread->takeResult(&r, nullptr, nullptr, nullptr));
    EXPECT_NEAR(r.average, 1e-5, 1e-6);
    WmxSimSetConnected("810001", 0);
    ASSERT_TRUE(waitUntil([&] { return events->finished(); }));
    EXPECT_EQ(events->count("meas_error"), 1);
    EXPECT_FALSE(device.isConnected());
}

// A stop while a late sensor is being set up: the rest of the set-up is not
// sent (no reading will use it, and each step waits for the sensor), the
// sensor still gets its closing, and nothing is said in red. Without the
// stop the same set-up is sent whole and applied.
TEST_F(CMeasContAvLegacyTest, AStopDuringALateSensorsSetUpLeavesTheRestAndClosesTheSensor)
{
    // The delay stretches the set-up, so that a stop sent after its first trace line lands inside
    // it.
    WmxSimSetReplyDelay("810001", 100);
    for (bool stopInSetUp : {false, true}) {
        SCOPED_TRACE(stopInSetUp ? "stop in the set-up" : "stop while measuring");
        Tracer tracer;
        tracer.setTraceMask(0x1F);
        tracer.takeTraceEntries();
        QList<TraceEntry> entries;
        // takeTraceEntries empties the tracer, so what it returns is collected in entries and the
        // whole collection is searched. A line that arrived during an earlier wait is still found.
        // The first 14 characters of an entry are skipped before comparing.
        const auto logged = [&](const QString& line) {
            entries << tracer.takeTraceEntries();
            return std::any_of(entries.begin(), entries.end(),
                               [&](const TraceEntry& e) { return e.text.mid(14) == line; });
        };
        // Both rounds use the same worker and recorder. Without the clearing, the "finished" of
        // the first round would end the second round's wait at once.
        events->events.clear();
        // Each run sets the sensor up anew.
        CContAvSettings settings;
        settings.frequency = 1e9;
        thread->setSettings(settings, nullptr);
        thread->startMeasurement();
        ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("Configuring continuous measurement...")); }));
        // The second round lets the set-up complete first. It is the counter-check that the delay
        // alone does not keep the settings from being applied.
        if (!stopInSetUp) {
            ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 1; }));
        }
        thread->requestMeasurementStop();
        ASSERT_TRUE(waitUntil([&] { return events->finished(); }));
        EXPECT_TRUE(logged(QStringLiteral("Closing sensor connection to WMX-Z81, 810001.")));
        EXPECT_EQ(events->count("settings_applied"), stopInSetUp ? 0 : 1);
        EXPECT_EQ(events->count("meas_error"), 0);
        EXPECT_TRUE(kvntest::errorLines(entries).isEmpty()) << kvntest::errorLines(entries).join('\n').toStdString();
        EXPECT_FALSE(device.isConnected());
    }
}

} // namespace
