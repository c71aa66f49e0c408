// The timeslot worker against the simulated SCPI sensor through the stand-in
// VISA library, on the built-in simulation and on an older sensor of the
// legacy stand-in: the held reading, trigger-level changes, readings
// without trigger, failed readings and configurations, and stops while a
// reading waits for its trigger.
#include "average/cmeastimeslot.h"
#include "averagetestsupport.h"
#include "sensortestsupport.h"

#include "sensor/device/cdevicevisa.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <memory>

using averagetest::ThreadEvents;
using averagetest::waitUntil;
using scpisim::SimulatedScpiSensor;

namespace {

// Eight slots of 577 µs; the two exclude times of 2 µs leave 573 µs of each to be measured. The
// trigger level of -20 lies within the simulated sensor's limits of -40 to 20, so it is taken as
// asked and gives no trigger_changed.
CTimeslotSettings timeslotSettings()
{
    CTimeslotSettings s;
    s.frequency = 1e9;
    s.slotCount = 8;
    s.slotWidth = 0.000577;
    s.excludeStart = 2e-6;
    s.excludeStop = 2e-6;
    s.averageCount = 4;
    s.triggerLevel = -20;
    return s;
}

// Takes every reading as the window does, when data_available arrives.
class Consumer : public QObject
{
public:
    // The consumer is the context object of the connection, so destroying it also ends the
    // connection. The worker emits from its own thread, so Qt queues the call and runs the lambda
    // in the consumer's thread once that thread handles events.
    explicit Consumer(CMeasTimeslot* thread)
    {
        connect(thread, &CMeasThread::data_available, this, [this, thread] {
            CTimeslotResult r;
            if (thread->takeResult(&r))
                results << r;
            else
                ++missed;
        });
    }
    QList<CTimeslotResult> results;
    // Counts announcements that had no reading behind them; a correct run leaves it at 0.
    int missed = 0;
};

class CMeasTimeslotScpiTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        sensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"),
                                                       std::make_shared<sensortest::FastSimClock>());
        serveUsb(sensor);
        startServer();
        device = std::make_unique<CDeviceVisa>();
        ASSERT_TRUE(device->SetSensorType(QStringLiteral("WMX-Z51")));
        device->SetSerialNumber(QStringLiteral("101234"));
        thread = std::make_unique<CMeasTimeslot>(nullptr, device.get());
        events = std::make_unique<ThreadEvents>(thread.get());
        // Set before any test starts the run, so the first configuration already has valid slots.
        // Tests that need others call setSettings() again.
        thread->setSettings(timeslotSettings());
    }
    void TearDown() override
    {
        // The consumer's lambda calls the worker through a plain pointer, so it is removed before
        // the worker, and the worker before the device it measures with.
        consumer.reset();
        thread.reset();
        device.reset();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // Call it before startMeasurement(), or the first data_available is missed and its reading
    // stays held. Tests that check the holding itself do without it and take readings by hand.
    void consume() { consumer = std::make_unique<Consumer>(thread.get()); }
    bool runEnds(int ms = 10000) { return waitUntil([&] { return events->finished(); }, ms); }
    bool received(const std::string& command) const
    {
        const std::vector<std::string> all = sensor->receivedCommands();
        return std::find(all.begin(), all.end(), command) != all.end();
    }

    std::shared_ptr<SimulatedScpiSensor> sensor;
    std::unique_ptr<CDeviceVisa> device;
    std::unique_ptr<CMeasTimeslot> thread;
    std::unique_ptr<ThreadEvents> events;
    std::unique_ptr<Consumer> consumer;
};

TEST_F(CMeasTimeslotScpiTest, AHeldReadingStopsFurtherReadingsButNotSettingsAndZeroing)
{
    averagetest::TraceLines trace;
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events->dataAvailable == 1; }));
    // The number of measurements started so far. The worker must not start another until the held
    // reading is taken, so this count is compared again below.
    const int initiated = sensor->initiateCount();
    EXPECT_EQ(thread->pendingResults(), 1);

    // A different slot count marks which settings a reading was taken with: 8 for the held one, 4
    // for the next.
    CTimeslotSettings other = timeslotSettings();
    other.slotCount = 4;
    thread->setSettings(other);
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 2; }));
    thread->requestZero();
    ASSERT_TRUE(waitUntil([&] { return events->count("zero_end") == 1; }));
    // Time for the worker to start a reading it should not start; without the pause the check
    // could pass merely by being early.
    QThread::msleep(50);
    EXPECT_EQ(sensor->initiateCount(), initiated) << "no reading while one is held";
    EXPECT_EQ(events->dataAvailable, 1);

    CTimeslotResult r;
    ASSERT_TRUE(thread->takeResult(&r));
    EXPECT_EQ(r.slotCount, 8) << "the reading of the settings it was taken with";
    ASSERT_EQ(r.averages.size(), 8);
    // The simulated sensor's power of 1e-5 W is -20 dBm; the peak lies at 1.4 times the average.
    EXPECT_NEAR(r.averages[0], 1e-5, 1e-6);
    EXPECT_NEAR(r.peaks[0], 1.4e-5, 1e-6);
    EXPECT_FALSE(thread->takeResult(&r)) << "taken once";
    ASSERT_TRUE(waitUntil([&] { return events->dataAvailable == 2; }));
    // Exactly one more: the second reading is now held in turn and blocks a third.
    EXPECT_EQ(sensor->initiateCount(), initiated + 1);
    ASSERT_TRUE(thread->takeResult(&r));
    EXPECT_EQ(r.slotCount, 4);

    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 0);
    EXPECT_EQ(events->count("trigger_changed"), 0) << "the sensor took the level as asked";
    EXPECT_TRUE(trace.take(Tracer::Debug).contains(QStringLiteral("Configuring timeslot measurement...")));
}

TEST_F(CMeasTimeslotScpiTest, ALevelTheSensorSetsOtherwiseIsReportedBeforeSettingsApplied)
{
    CTimeslotSettings low = timeslotSettings();
    low.triggerLevel = -45; // below the sensor's lowest level
    thread->setSettings(low);
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 1; }));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    ASSERT_EQ(events->triggers.size(), 1);
    // The level of -45 that was asked for comes back as -40, the nearest one the sensor allows.
    // The other two values, -40 and 20, are the ends of its range.
    EXPECT_NEAR(events->triggers[0][0], -40, 1e-9);
    EXPECT_NEAR(events->triggers[0][1], -40, 1e-9);
    EXPECT_NEAR(events->triggers[0][2], 20, 1e-9);
    // The two events must be direct neighbours. If both were missing, the left side would be 0 and
    // the right side -1, so the check would fail then too.
    EXPECT_EQ(events->events.indexOf(QStringLiteral("trigger_changed")) + 1,
              events->events.indexOf(QStringLiteral("settings_applied")));
}

TEST_F(CMeasTimeslotScpiTest, WithoutTriggerEachReadingGivesNoTriggerAndTheRunGoesOn)
{
    // A started measurement stays unfinished, as it does when no trigger arrives.
    sensor->setMeasurementCompletes(false);
    // Makes the stopwatch run fast, so the measurement time-out passes without the test waiting
    // for it in real time. It has to be in place before the run starts.
    CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
    thread->startMeasurement();
    // Two of them, since a single one would not show that the worker tries again after a reading
    // without trigger.
    ASSERT_TRUE(waitUntil([&] { return events->count("no_trigger") >= 2; }));
    EXPECT_TRUE(received("ABOR"));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->dataAvailable, 0);
    EXPECT_EQ(events->count("meas_error"), 0);
}

TEST_F(CMeasTimeslotScpiTest, AStopWhileAReadingWaitsForItsTriggerEndsTheRunAtOnce)
{
    // Far longer than the test may last, so the run can end in time only through the stop and not
    // through the time-out.
    device->SetDefaultMeasTimeout(120);
    sensor->setMeasurementCompletes(false);
    thread->startMeasurement();
    // The stop must arrive while the reading is waiting. Sent earlier, it could end the run before
    // a measurement had begun.
    ASSERT_TRUE(waitUntil([&] { return sensor->isMeasuring(); }));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds(1000)) << "not after the two-minute time-out";
    EXPECT_TRUE(received("ABOR"));
    EXPECT_EQ(events->count("no_trigger"), 0);
    EXPECT_EQ(events->count("meas_error"), 0);
    EXPECT_FALSE(device->isConnected());
}

TEST_F(CMeasTimeslotScpiTest, OneFailedReadingIsReportedAndTheRunGoesOn)
{
    // Readings must be taken here, or the first good one would be held and the second would not
    // come.
    consume();
    averagetest::TraceLines trace;
    // One reply of one value instead of eight triples.
    sensor->setFixedReply("FETCH?", "1e-5\n", 1);
    thread->startMeasurement();
    // The good readings show that the run continued, since the one faulty reply is used up by the
    // first reading.
    ASSERT_TRUE(waitUntil([&] { return events->count("meas_error") == 1 && consumer->results.size() >= 2; }));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 1);
    EXPECT_EQ(consumer->missed, 0);
    EXPECT_EQ(trace.take(Tracer::Error).count(QStringLiteral("Timeslot measurement failed.")), 1);
}

TEST_F(CMeasTimeslotScpiTest, ASensorThatIsGoneEndsTheRunWithOneError)
{
    consume();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return consumer->results.size() >= 2; }));
    // Created only after two good readings, so it collects just the errors that follow the loss of
    // the sensor.
    averagetest::TraceLines trace;
    sensor->setPresent(false);
    ASSERT_TRUE(runEnds());
    // The failed readings in a row and the end of the run together give a single signal, not one
    // each.
    EXPECT_EQ(events->count("meas_error"), 1);
    const QStringList errors = trace.take(Tracer::Error);
    EXPECT_LE(errors.count(QStringLiteral("Timeslot measurement failed.")), CMeasTimeslot::kFailureLimit);
    EXPECT_TRUE(errors.contains(QStringLiteral("Timeslot measurement stopped after 5 failed readings in a row.")))
        << errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(CMeasTimeslotScpiTest, AFailedConfigurationEndsTheRunAndIsTriedAgainNextTime)
{
    CTimeslotSettings wide = timeslotSettings();
    // Together 600 µs, which is more than the 577 µs of a slot, so nothing would be left to
    // measure and the configuration is refused.
    wide.excludeStart = 0.0003;
    wide.excludeStop = 0.0003;
    thread->setSettings(wide);
    averagetest::TraceLines trace;
    thread->startMeasurement();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 1);
    EXPECT_EQ(events->count("settings_applied"), 0);
    EXPECT_TRUE(trace.take(Tracer::Error).contains(QStringLiteral("Exclude times are larger than slot width.")));
    EXPECT_TRUE(thread->isSettingsChangePending());
    QString text = QStringLiteral("x");
    thread->takeMeasurementError(&text);
    EXPECT_EQ(text, QString());

    // Forgets the first run, so the counts below concern the second one alone. dataAvailable is a
    // separate counter and needs no clearing, because the failed run produced no reading.
    events->events.clear();
    thread->setSettings(timeslotSettings());
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events->dataAvailable == 1; }));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("settings_applied"), 1);
    EXPECT_EQ(events->count("meas_error"), 0);
}

TEST(CMeasTimeslotSimTest, TheSimulatedSensorGivesSixteenSlotsAndZeroesWithoutAReading)
{
    CDeviceWmxZ::setTimeScaleForTesting(1000);
    {
        CDeviceVisa device;
        // The device has no type or serial number, so the worker uses the built-in simulation.
        CMeasTimeslot thread(nullptr, &device);
        ThreadEvents events(&thread);
        thread.setSettings(timeslotSettings());
        thread.startMeasurement();
        ASSERT_TRUE(waitUntil([&] { return events.dataAvailable == 1; }));
        thread.requestZero();
        ASSERT_TRUE(waitUntil([&] { return events.count("zero_end") == 1; }));
        CTimeslotResult r;
        // Zeroing has finished in between, yet the reading held since before it can still be
        // taken. Here a zeroing does not drop results.
        ASSERT_TRUE(thread.takeResult(&r));
        // The settings ask for 8 slots, but the simulation returns its own 16; the result reports
        // what was delivered, not what was requested.
        EXPECT_EQ(r.slotCount, 16);
        EXPECT_EQ(r.averages.size(), 16);
        EXPECT_GT(r.timestamp, 0);
        ASSERT_TRUE(waitUntil([&] { return events.dataAvailable == 2; }));
        thread.requestMeasurementStop();
        ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
        EXPECT_EQ(events.count("trigger_changed"), 0) << "no limits to read";
        EXPECT_EQ(events.count("meas_error"), 0);
    }
    CDeviceWmxZ::resetForTesting();
}

TEST(CMeasTimeslotLegacyTest, AnOlderSensorMeasuresItsSlots)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CDeviceWmxZ::setTimeScaleForTesting(1000);
    sensortest::startLegacyDriver(dir);
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    // -20 dBm is 1e-5 W, the average expected in the first slot below.
    WmxSimSetPower(-20);
    {
        CDeviceVisa device;
        ASSERT_TRUE(device.SetSensorType(QStringLiteral("WMX-Z81")));
        device.SetSerialNumber(QStringLiteral("810001"));
        CMeasTimeslot thread(nullptr, &device);
        ThreadEvents events(&thread);
        CTimeslotSettings s = timeslotSettings();
        s.triggerSource = 5; // the second input is the first one on this path
        thread.setSettings(s);
        thread.startMeasurement();
        ASSERT_TRUE(waitUntil([&] { return events.dataAvailable == 1; }));
        CTimeslotResult r;
        ASSERT_TRUE(thread.takeResult(&r));
        // Unlike the built-in simulation, this path keeps to the 8 slots that were requested.
        EXPECT_EQ(r.slotCount, 8);
        ASSERT_EQ(r.averages.size(), 8);
        EXPECT_NEAR(r.averages[0], 1e-5, 1e-6);
        thread.requestMeasurementStop();
        ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
        EXPECT_EQ(events.count("meas_error"), 0);
    }
    // Runs only after the inner scope has destroyed the worker and the device, so neither outlives
    // the driver it uses.
    sensortest::stopLegacyDriver();
    CDeviceWmxZ::resetForTesting();
}

} // namespace
