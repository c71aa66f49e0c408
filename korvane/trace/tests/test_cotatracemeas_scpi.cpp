// The OTA trace thread against a simulated three-antenna sensor through the
// stand-in VISA library: one trace per antenna, its own configuration line,
// waits for a trigger and a sensor that goes away.
#include "tracetestsupport.h"

#include <gtest/gtest.h>

using scpisim::cwTraceShape;
using tracetest::ThreadEvents;
using tracetest::traceSettings;
using tracetest::waitUntil;

namespace {

// The thread under test works on the fixture's served device through a raw pointer, and every
// signal the tests judge is counted by the event recorder attached to it.
class COTATraceMeasScpiTest : public tracetest::ScpiThreadFixture
{
protected:
    void SetUp() override
    {
        ScpiThreadFixture::SetUp();
        serve("WMX-Z58", "0x0058", "580001");
        thread = std::make_unique<COTATraceMeas>(nullptr, device.get());
        events = std::make_unique<ThreadEvents>(thread.get());
        CTraceSettings s = traceSettings();
        s.ota = true;
        s.otaChannels = 7;
        thread->setSettings(s, 0);
    }
    void TearDown() override
    {
        // The thread holds the raw device pointer, so it is destroyed before the base fixture
        // takes the device down.
        thread.reset();
        ScpiThreadFixture::TearDown();
    }
    // Gives false when no finished event comes in time, so callers wrap it in ASSERT_TRUE.
    bool runEnds(int ms = 10000) { return waitUntil([&] { return events->finished(); }, ms); }

    std::unique_ptr<COTATraceMeas> thread;
    std::unique_ptr<ThreadEvents> events;
};

TEST_F(COTATraceMeasScpiTest, OneTracePerAntennaAndItsOwnConfigurationLine)
{
    sensor->setTraceShape(1, cwTraceShape(-10));
    sensor->setTraceShape(2, cwTraceShape(-20));
    sensor->setTraceShape(3, cwTraceShape(-30));
    tracetest::TraceLines log;
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events->count("data_available") == 1; }));
    auto r = std::make_unique<CTraceResult>();
    double time = -1;
    ASSERT_TRUE(thread->takeResult(r.get(), &time));
    // A result can be taken once; the second call finds nothing new.
    EXPECT_FALSE(thread->takeResult(r.get(), &time));
    EXPECT_EQ(r->points, 100);
    // The values are in watts: -10 dBm is 10^((-10 - 30) / 10) = 1e-4 W, and each further antenna
    // lies 10 dB, a factor of ten, lower.
    EXPECT_NEAR(r->values0[50], 1e-4, 1e-10);
    EXPECT_NEAR(r->values1[50], 1e-5, 1e-11);
    EXPECT_NEAR(r->values2[50], 1e-6, 1e-12);
    EXPECT_DOUBLE_EQ(time, r->timestamp);
    EXPECT_TRUE(sent("SENS:CHAN3:ENAB ON"));
    const QStringList lines = log.take(Tracer::Debug);
    EXPECT_TRUE(lines.contains(QStringLiteral("Configuring OTA trace measurement...")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  Trigger Mode = 2, Trigger Source = 0, Level = -20 dBm ")));
    // The plain trace line must be absent, since the OTA configuration replaces it instead of
    // adding to it.
    EXPECT_FALSE(lines.contains(QStringLiteral("Configuring trace measurement...")));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 0);
}

TEST_F(COTATraceMeasScpiTest, AHeldTriggerGivesNoTriggerAndItsRelease)
{
    sensor->setTraceTriggerHeld(true);
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events->count("no_trigger") >= 2; }));
    // Two no_trigger events from one initiate show that the thread goes on waiting for the same
    // measurement and does not start it again.
    EXPECT_EQ(sensor->initiateCount(), 1);
    EXPECT_EQ(events->noTriggers[0], events->noTriggers[1]);
    sensor->setTraceTriggerHeld(false);
    ASSERT_TRUE(waitUntil([&] { return events->count("data_available") == 1; }));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
}

TEST_F(COTATraceMeasScpiTest, ASensorThatGoesAwayGivesOneErrorThenTheRunEnds)
{
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events->count("data_available") == 1; }));
    sensor->setPresent(false);
    // The sensor is already absent when the first result is released. Null targets are accepted,
    // and the call still counts as taking the result.
    ASSERT_TRUE(thread->takeResult(nullptr, nullptr));
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 1);
    EXPECT_EQ(events->events.last(), QStringLiteral("finished"));
    EXPECT_FALSE(device->isConnected());
}

} // namespace
