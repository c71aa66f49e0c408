// The continuous-average worker against the simulated SCPI sensor through
// the stand-in VISA library: time-outs, range changes, settings during a
// reading, zeroing and a sensor that goes away.
#include "average/cmeascontav.h"
#include "averagetestsupport.h"
#include "sensortestsupport.h"

#include "sensor/device/cdevicevisa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using averagetest::ThreadEvents;
using averagetest::waitUntil;
using scpisim::SimulatedScpiSensor;

namespace {

// Here the worker talks to a simulated sensor through a server, so a test can look at the commands
// that arrived as well as at the events. Nothing is built in SetUp: each test calls serve first,
// and sensor, device, thread and events are null until then.
class CMeasContAvScpiTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        CDeviceWmxZ::setTimeScaleForTesting(1000);
    }
    void TearDown() override
    {
        // Taken down from the user to the used: the worker closes its device while the server is
        // still there, and the base fixture goes last.
        thread.reset();
        device.reset();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // A WMX-Z51 served over its USB resource; the sensor's own time runs a
    // thousand times faster when fastClock is set.
    void serve(bool fastClock = false)
    {
        // Left null unless the fast clock is asked for. The sensor is handed the pointer in both
        // cases.
        std::shared_ptr<scpisim::SimClock> clock;
        if (fastClock)
            clock = std::make_shared<sensortest::FastSimClock>();
        sensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"), clock);
        serveUsb(sensor);
        startServer();
        device = std::make_unique<CDeviceVisa>();
        // Type and serial number must match the identity served above, as the device finds its
        // sensor by them.
        ASSERT_TRUE(device->SetSensorType(QStringLiteral("WMX-Z51")));
        device->SetSerialNumber(QStringLiteral("101234"));
        thread = std::make_unique<CMeasContAv>(nullptr, device.get());
        events = std::make_unique<ThreadEvents>(thread.get());
        thread->setFastMode(true);
        thread->setSettings(settings(), nullptr);
    }

    static CContAvSettings settings(double offset = 0)
    {
        CContAvSettings s;
        s.frequency = 1e9;
        s.offset = offset;
        return s;
    }

    // Compares whole commands, so part of a command does not count. The list is held in a local
    // first, because both iterators must come from the same vector.
    bool sent(const std::string& command) const
    {
        const std::vector<std::string> all = sensor->receivedCommands();
        return std::find(all.begin(), all.end(), command) != all.end();
    }

    bool runEnds(int ms = 10000) { return waitUntil([&] { return events->finished(); }, ms); }

    std::shared_ptr<SimulatedScpiSensor> sensor;
    std::unique_ptr<CDeviceVisa> device;
    std::unique_ptr<CMeasContAv> thread;
    std::unique_ptr<ThreadEvents> events;
};

TEST_F(CMeasContAvScpiTest, AReadingThatNeverCompletesEndsTheRunWithTheTimeoutTextOnce)
{
    serve();
    // The sensor accepts the start of a reading but does not finish it, so only the worker's own
    // time-out can end the wait.
    sensor->setMeasurementCompletes(false);
    // Replaced before the start, so that the reading's time-out is measured with this counter from
    // the beginning.
    CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
    averagetest::TraceLines trace;
    thread->startMeasurement();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 1);
    EXPECT_TRUE(trace.take(Tracer::Error)
                    .contains(QStringLiteral("Power measurement did not complete in time and was aborted.")));
    QString text;
    thread->takeMeasurementError(&text);
    EXPECT_EQ(text, QStringLiteral("Timeout in continuous average measurement."));
    // Taking the text also clears it: the second take overwrites the variable with an empty
    // string.
    thread->takeMeasurementError(&text);
    EXPECT_EQ(text, QString());
    EXPECT_FALSE(device->isConnected());
}

// A frequency the table allows but the sensor does not is measured at the
// sensor's lowest, and the worker sends the range it held it in, once per
// run: the window's field must learn the same.
TEST_F(CMeasContAvScpiTest, TheFrequencyRangeSentIsTheOneTheRunUses)
{
    serve();
    // The precondition of the test: 5 MHz must lie above the table's minimum, or the table and not
    // the sensor would set the limit.
    ASSERT_LT(device->getTableMinFreq(), 5e6);
    QList<QPair<double, double>> sentRanges;
    // A functor connected without a context object runs in the thread that emits the signal. The
    // list is therefore read only after settings_applied has been seen.
    QObject::connect(thread.get(), &CMeasContAv::frequency_range_changed,
                     [&](double lo, double hi) { sentRanges.append({lo, hi}); });
    CContAvSettings s = settings();
    s.frequency = 5e6;
    thread->setSettings(s, nullptr);
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 1; }));
    ASSERT_EQ(sentRanges.size(), 1);
    EXPECT_EQ(sentRanges[0], qMakePair(8e6, 1.8e10)) << "the sensor's own range, not the table's";
    // 8 MHz may be written in either form, depending on how the number is formatted. Both mean the
    // same command.
    EXPECT_TRUE(sent("SENS:FREQ 8000000") || sent("SENS:FREQ 8e+06"));
    // The worker's own copy holds the raised frequency, while the local s still asks for 5 MHz.
    // Handing s over again below therefore repeats the correction and arrives at the same range.
    EXPECT_DOUBLE_EQ(thread->settingsCopy().frequency, 8e6);

    thread->setSettings(s, nullptr);
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 2; }));
    EXPECT_EQ(sentRanges.size(), 1) << "an unchanged range is not sent again";
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
}

TEST_F(CMeasContAvScpiTest, ALimitMovedByExactlyAThousandthOfADecibelIsNoRangeChange)
{
    serve();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 1; }));
    ASSERT_EQ(events->ranges.size(), 1);
    const double lower = events->ranges[0].first;
    // 1e-10 W in dBm is 10 * log10(1e-10) + 30 = -100 + 30 = -70.
    EXPECT_NEAR(lower, -70, 1e-9) << "MinPower 1e-10 W";

    // The sensor's information with its lower limit moved by a given step,
    // written with every digit so that the device reads the same number.
    const std::string info = sensor->execute("SYST:INFO?").bytes;
    // Turns a step in dB into a new sensor reply. From -70 with a step of 0.001 the power is
    // 10^(-9.9999), about 1.00023e-10 W. Rounding in pow and log10 can put the level slightly
    // above the step, so the loop goes down one double at a time, at most 64 times.
    auto withLowerLimitMovedBy = [&](double from, double step, double* to) {
        double w = std::pow(10.0, (from + step - 30) / 10);
        // The watt value nearest the step whose level moves by no more than it.
        for (int i = 0; i < 64 && 10 * std::log10(w) + 30 - from > step; ++i)
            w = std::nextafter(w, 0.0);
        *to = 10 * std::log10(w) + 30;
        std::string text = info;
        const std::string key = "MinPower:1e-10";
        const size_t at = text.find(key);
        EXPECT_NE(at, std::string::npos);
        // The replacement is made in a copy of the original reply, so the key is still found on
        // the second call. 17 significant digits bring a double back unchanged.
        text.replace(at, key.size(), "MinPower:" + QString::number(w, 'g', 17).toStdString());
        return text;
    };
    double moved = 0;
    sensor->setFixedReply("SYST:INFO?", withLowerLimitMovedBy(lower, 0.001, &moved));
    EXPECT_LE(moved - lower, 0.001);
    EXPECT_GT(moved - lower, 0.001 - 1e-12) << "exactly a thousandth, to the last bit";
    thread->setSettings(settings(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 2; }));
    EXPECT_EQ(events->ranges.size(), 1);
    // The device has taken over the moved limit although no range was sent, so the missing signal
    // comes from the comparison and not from an old reply.
    EXPECT_DOUBLE_EQ(device->getMinPower(), moved);

    double movedMore = 0;
    // Starts from the moved limit, so the total is 0.0021 dB from the range last sent and 0.0011
    // dB from the device's latest. Both exceed a thousandth.
    sensor->setFixedReply("SYST:INFO?", withLowerLimitMovedBy(moved, 0.0011, &movedMore));
    thread->setSettings(settings(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 3; }));
    ASSERT_EQ(events->ranges.size(), 2);
    EXPECT_DOUBLE_EQ(events->ranges[1].first, movedMore);
    // The list runs started, range_changed, settings_applied, settings_applied, range_changed,
    // settings_applied. Searching from index 2 skips the first range and finds 4, and the last
    // settings_applied is at 5, so 4 = 5 - 1.
    EXPECT_EQ(events->events.indexOf(QStringLiteral("range_changed"), 2),
              events->events.lastIndexOf(QStringLiteral("settings_applied")) - 1)
        << "the new range comes before settings_applied";
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 0);
}

TEST_F(CMeasContAvScpiTest, SettingsWhileAReadingWaitsAbortItAndMeasuringGoesOn)
{
    serve();
    device->SetDefaultMeasTimeout(60);
    // An hour for one reading: it cannot end by itself during the test, so only an abort lets the
    // new settings through.
    sensor->setMeasurementMs(3600 * 1000);
    thread->startMeasurement();
    // Both conditions are needed: after settings_applied alone the reading may not have started,
    // and the settings would arrive with nothing to abort.
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 1 && sensor->isMeasuring(); }));
    thread->setSettings(settings(3), nullptr);
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 2; }));
    EXPECT_TRUE(sent("ABOR"));
    EXPECT_TRUE(sent("SENS:CORR:OFFS 3"));
    // The next reading waits again; once more, now for readings that end at once.
    ASSERT_TRUE(waitUntil([&] { return sensor->isMeasuring(); }));
    sensor->setMeasurementMs(0);
    // The values are the same as before, yet they still abort the waiting reading and are applied,
    // which makes the count below 3.
    thread->setSettings(settings(3), nullptr);
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 2; }));
    EXPECT_EQ(events->count("settings_applied"), 3);
    CContAvResult r;
    ASSERT_TRUE(thread->takeResult(&r, nullptr, nullptr, nullptr));
    EXPECT_GT(r.average, 0);
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 0);
    EXPECT_FALSE(thread->isStopRequested());
}

TEST_F(CMeasContAvScpiTest, AStopWhileAReadingWaitsEndsTheRunQuietly)
{
    serve();
    device->SetDefaultMeasTimeout(60);
    sensor->setMeasurementCompletes(false);
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 1 && sensor->isMeasuring(); }));
    thread->requestMeasurementStop();
    // Two seconds instead of the usual ten, so the run has to end through the stop and not by
    // waiting for the reading's time-out.
    ASSERT_TRUE(runEnds(2000));
    EXPECT_TRUE(sent("ABOR"));
    EXPECT_EQ(events->count("meas_error"), 0);
}

TEST_F(CMeasContAvScpiTest, ZeroingTurnsTheLedGreenAgainAndMeasuringGoesOn)
{
    serve(true);
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 1; }));
    // Removes the commands of the set-up, so those found below were sent after this point.
    sensor->clearRecord();
    thread->requestZero();
    ASSERT_TRUE(waitUntil([&] { return events->count("zero_end") == 1; }));
    // Drops readings from before the zeroing. The wait that follows is then met only by one queued
    // afterwards.
    thread->clearResults();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 1; }));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    const std::vector<std::string> all = sensor->receivedCommands();
    const auto zero = std::find(all.begin(), all.end(), "CAL:ZERO:AUTO ONCE");
    ASSERT_NE(zero, all.end());
    // The search begins at the zeroing command, so a green sent earlier does not count.
    EXPECT_NE(std::find(zero, all.end(), "SYST:LED:COL #H0000FF00"), all.end()) << "green after zeroing";
    EXPECT_EQ(events->count("zero_error"), 0);
    EXPECT_EQ(events->count("meas_error"), 0);
}

TEST_F(CMeasContAvScpiTest, ASensorThatGoesAwayGivesOneErrorAndEndsTheRun)
{
    serve();
    thread->startMeasurement();
    // Two readings first, so the sensor disappears from a run that is measuring and not from its
    // opening or set-up.
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 2; }));
    sensor->setPresent(false);
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 1);
    EXPECT_FALSE(device->isConnected());
}

} // namespace
