// The statistics thread against the simulated SCPI sensor through the
// stand-in VISA library and on the built-in simulation: the first set-up,
// reference-level changes, failures that end the run or not, zeroing, and
// stops while a result is being measured.
#include "tracetestsupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>

using tracetest::ThreadEvents;
using tracetest::waitUntil;

namespace {

// The reference level is moved along with the offset, so an offset of 0.0025 asks for -39.9975 and
// the request keeps its place within limits that move by the same amount. With offset 0 and range
// 50 the level axis runs from -40 to 10.
CStatisticsSettings statisticsSettings(double offset = 0)
{
    CStatisticsSettings s;
    s.frequency = 1e9;
    s.offset = offset;
    s.sampleCount = 100000;
    s.referenceLevel = -40 + offset;
    s.range = 50;
    s.function = 0;
    return s;
}

// Adds a statistics thread and its event recorder to the device and simulated sensor of the base
// fixture. Tests call serve() first and make() next, then start the run themselves so that they
// can prepare the sensor or the log in between.
class CMeasCcdfScpiTest : public tracetest::ScpiThreadFixture
{
protected:
    void TearDown() override
    {
        // The thread works on a raw pointer to the fixture's device, so it has to be gone before
        // the base class tears its own part down. This also ends a run left behind by a test that
        // returned early on a failed ASSERT.
        thread.reset();
        ScpiThreadFixture::TearDown();
    }

    void make(const CStatisticsSettings& s = statisticsSettings())
    {
        thread = std::make_unique<CMeasCcdf>(nullptr, device.get());
        // The recorder is attached before the settings are given and the run is started, so even
        // the first event, "started", is caught.
        events = std::make_unique<ThreadEvents>(thread.get());
        thread->setSettings(s);
    }
    bool runEnds(int ms = 10000) { return waitUntil([&] { return events->finished(); }, ms); }

    std::unique_ptr<CMeasCcdf> thread;
    std::unique_ptr<ThreadEvents> events;
};

TEST_F(CMeasCcdfScpiTest, SettingsGivenBeforeTheStartGiveOneSetupThenSettingsApplied)
{
    serve();
    make();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events->count("data_available") == 1; }));
    // Only the first three events are compared, which fixes their order without depending on what
    // a later pass adds.
    EXPECT_EQ(events->events.mid(0, 3), (QStringList{"started", "settings_applied", "data_available"}));
    EXPECT_EQ(sentCount("SENS:STAT:SCALE:X:RLEV -40"), 1u);
    EXPECT_EQ(sentCount("SENS:FUNC \"XPOW:CCDF\""), 1u);
    EXPECT_EQ(events->count("reference_changed"), 0) << "the limits stay";

    CStatisticsResult r;
    double time = -1;
    ASSERT_TRUE(thread->takeResult(&r, &time));
    // 500 values cover the range of 50 with both ends included, hence a first level of -40 and a
    // last one of -40 + 50 = 10.
    ASSERT_EQ(r.yValues.size(), 500);
    ASSERT_EQ(r.powerLevels.size(), 500);
    EXPECT_DOUBLE_EQ(r.powerLevels.first(), -40);
    EXPECT_DOUBLE_EQ(r.powerLevels.last(), 10);
    EXPECT_NEAR(r.yValues.first(), 100, 1) << "CCDF in percent";
    EXPECT_DOUBLE_EQ(time, r.timestamp);
    EXPECT_GT(time, 0);
    EXPECT_FALSE(r.overload);
    // The take above emptied the slot, so a second one straight after it finds nothing and says so
    // by its return value.
    EXPECT_FALSE(thread->takeResult(&r, &time));

    // The second result comes from a further pass over the same settings; that settings_applied
    // still stands at 1 afterwards shows that this pass did not configure the sensor again.
    ASSERT_TRUE(waitUntil([&] { return events->count("data_available") == 2; }));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("settings_applied"), 1);
    EXPECT_EQ(events->count("meas_error"), 0);
    EXPECT_FALSE(device->isConnected());
}

TEST_F(CMeasCcdfScpiTest, ReferenceLimitsMovedByHalfAThousandthAreNoChangeByTwoThousandthsTheyAre)
{
    serve();
    // The sensor's reference-level limits follow its level offset.
    make(statisticsSettings(0.0005));
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 1; }));
    // With offset 0.0005 the limits move from -80 and 20 to -79.9995 and 20.0005, which is still
    // within the tolerance and so raises no event.
    EXPECT_EQ(events->count("reference_changed"), 0) << "moved by 0.0005";

    thread->setSettings(statisticsSettings(0.0025));
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 2; }));
    // The count is asserted before the entry is read, and exactly one entry also proves that the
    // earlier small move added none. The new limits are -79.9975 and 20.0025.
    ASSERT_EQ(events->references.size(), 1) << "moved by 0.002";
    EXPECT_DOUBLE_EQ(events->references[0][0], 0);
    EXPECT_NEAR(events->references[0][1], -80 + 0.0025, 1e-9);
    EXPECT_NEAR(events->references[0][2], 20 + 0.0025, 1e-9);
    // lastIndexOf picks the second settings_applied, and the event just before it must be the
    // change of limits, so a listener knows the new limits by the time it hears that the settings
    // are in force.
    EXPECT_EQ(events->events.lastIndexOf(QStringLiteral("reference_changed")),
              events->events.lastIndexOf(QStringLiteral("settings_applied")) - 1);
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
}

TEST_F(CMeasCcdfScpiTest, ARefusedSetupEndsTheRunAfterOneError)
{
    serve();
    CStatisticsSettings s = statisticsSettings();
    // With offset 0 the upper limit is 20, so 30 is refused during set-up. The initiate count of 0
    // below shows that the run ended before any measurement was started.
    s.referenceLevel = 30; // above what the sensor takes
    make(s);
    tracetest::TraceLines log;
    thread->startMeasurement();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 1);
    EXPECT_EQ(events->count("settings_applied"), 0);
    EXPECT_EQ(sensor->initiateCount(), 0);
    EXPECT_TRUE(log.take(Tracer::Error).contains(QStringLiteral("Reference level out of range.")));
    EXPECT_FALSE(device->isConnected());
}

TEST_F(CMeasCcdfScpiTest, AFailedMeasurementIsReportedEachPassAndTheRunGoesOn)
{
    serve();
    // Fewer values than configured points.
    sensor->setFixedReply("FETCH?", "0.5;0.25\n");
    make();
    thread->startMeasurement();
    // The test asks for at least three errors because the thread keeps making passes between two
    // polls. Two values against 500 points fail each time, yet the run stays alive.
    ASSERT_TRUE(waitUntil([&] { return events->count("meas_error") >= 3; }));
    EXPECT_FALSE(events->finished());
    // Only the sensor's reply is put right here; the thread is neither restarted nor given new
    // settings, so the result that follows proves it recovered by itself.
    sensor->clearOverrides();
    ASSERT_TRUE(waitUntil([&] { return events->count("data_available") == 1; }));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
}

TEST_F(CMeasCcdfScpiTest, AStopWhileTheSensorWithholdsItsResultEndsTheRunWithinASecond)
{
    serve();
    // The long time-out makes sure that an end within a second is the work of the stop and not of
    // an expired wait.
    device->SetDefaultMeasTimeout(120);
    sensor->setMeasurementCompletes(false);
    make();
    thread->startMeasurement();
    // Waiting for the sensor to be measuring places the stop inside the wait for the result, not
    // in the connect or the set-up.
    ASSERT_TRUE(waitUntil([&] { return sensor->isMeasuring(); }));
    QElapsedTimer clock;
    clock.start();
    thread->requestMeasurementStop();
    // The clock covers the end of the thread itself; the recorded finished event is waited for
    // separately, after the elapsed time has been checked.
    ASSERT_TRUE(thread->wait(5000));
    EXPECT_LT(clock.elapsed(), 1000);
    ASSERT_TRUE(runEnds());
    EXPECT_TRUE(arrives("SYST:LED:MODE SENS"));
    EXPECT_TRUE(sent("ABOR")) << "before the close";
    EXPECT_EQ(events->count("meas_error"), 0);
    EXPECT_EQ(events->count("data_available"), 0);
}

TEST_F(CMeasCcdfScpiTest, ASensorThatGoesAwayGivesOneErrorThenTheRunEnds)
{
    serve();
    make();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events->count("data_available") == 1; }));
    sensor->setPresent(false);
    // Null targets are allowed and simply drop the result. Taking it lets the thread go on to a
    // measurement, which now meets an absent sensor.
    ASSERT_TRUE(thread->takeResult(nullptr, nullptr));
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 1);
    EXPECT_EQ(events->events.last(), QStringLiteral("finished"));
    EXPECT_FALSE(device->isConnected());
}

TEST_F(CMeasCcdfScpiTest, AZeroRequestIsServedBeforeTheNextMeasurement)
{
    serve();
    make();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events->count("data_available") == 1; }));
    // The request is made while the first result is still waiting, so the zeroing has to be fitted
    // in between that result and the second one.
    thread->requestZero();
    ASSERT_TRUE(thread->takeResult(nullptr, nullptr));
    ASSERT_TRUE(waitUntil([&] { return events->count("data_available") == 2; }));
    const int zeroEnd = int(events->events.indexOf(QStringLiteral("zero_end")));
    // indexOf gives -1 when there was no zeroing; stopping here keeps the position checks below
    // from working with that value.
    ASSERT_GE(zeroEnd, 0);
    EXPECT_EQ(events->events.indexOf(QStringLiteral("zero_begin")), zeroEnd - 1);
    EXPECT_LT(zeroEnd, events->events.lastIndexOf(QStringLiteral("data_available")));
    EXPECT_TRUE(sent("CAL:ZERO:AUTO ONCE"));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
}

TEST(CMeasCcdfSimTest, TheBuiltInSimulationDeliversAndDestroyingTheThreadStopsTheRun)
{
    CDeviceWmxZ::setTimeScaleForTesting(1000);
    {
        CDeviceVisa device;
        auto thread = std::make_unique<CMeasCcdf>(nullptr, &device);
        ThreadEvents events(thread.get());
        CStatisticsSettings s = statisticsSettings();
        s.sampleCount = 1000;
        // Function 2 gives the rising curve, whereas function 0 in the first test gives one that
        // starts near 100 %.
        s.function = 2;
        thread->setSettings(s);
        thread->startMeasurement();
        ASSERT_TRUE(waitUntil([&] { return events.count("data_available") == 1; }));
        CStatisticsResult r;
        ASSERT_TRUE(thread->takeResult(&r, nullptr));
        EXPECT_EQ(r.yValues.size(), 500);
        EXPECT_GT(r.meanPower, 0);
        // A CDF rises to the share below the top level: 100 % unless one of
        // the random samples lies at or above it.
        EXPECT_TRUE(std::is_sorted(r.yValues.begin(), r.yValues.end()));
        // One of 1000 samples weighs 0.1 %, so the bound leaves room for up to nine samples at or
        // above the top level (99.1 %).
        EXPECT_GT(r.yValues.last(), 99.0);
        EXPECT_LE(r.yValues.last(), 100.0);
        ASSERT_TRUE(waitUntil([&] { return events.count("data_available") == 2; }));
        // No stop is requested first: the destructor alone has to end the run. The recorder
        // outlives the thread, so its counts can still be read.
        thread.reset();
        EXPECT_EQ(events.count("meas_error"), 0);
    }
    // The time scale is static and would carry over into other tests; it is put back once the
    // device of the inner block is gone.
    CDeviceWmxZ::resetForTesting();
}

} // namespace
