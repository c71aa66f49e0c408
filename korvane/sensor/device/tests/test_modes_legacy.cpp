// Continuous average, statistics and timeslot on the driver path, end to
// end: CDeviceVisa with an older sensor model through the vkwmxz adapter and
// the stand-in WmxControl2 with its simulated sensor.
#include "sensor/device/cdevicevisa.h"
#include "sensortestsupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

namespace {

// Opens a session with an older model in SetUp, so the tests start with a connected device.
// Settings go in through a Setup call, and the Measure calls then return a status code or, for
// statistics, a bool. The stop and changed flags and the timer live in the fixture because the
// measurements take them by address.
class ModesLegacyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Errors alone are recorded, so an empty trace list means that no error was reported.
        m_tracer.setTraceMask(Tracer::Error);
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        sensortest::startLegacyDriver(m_dir);
        WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
        // -20 dBm is 0.01 mW or 1e-5 W, the average the tests expect.
        WmxSimSetPower(-20);
        m_device = std::make_unique<CDeviceVisa>();
        ASSERT_TRUE(m_device->SetSensorType(QStringLiteral("WMX-Z81")));
        m_device->SetSerialNumber(QStringLiteral("810001"));
        bool inUse = true;
        ASSERT_TRUE(m_device->device_connect(&inUse)) << traces().join(QLatin1Char('\n')).toStdString();
        traces();
    }
    void TearDown() override
    {
        // The device is a member and would outlive this method, so it has to be destroyed before
        // the driver it uses is stopped.
        m_device.reset();
        sensortest::stopLegacyDriver();
        CPrecisionTimer::setCounterSource(nullptr);
        CDeviceWmxZ::resetForTesting();
    }

    // Empties the tracer with each call and cuts the first 14 characters of every entry.
    QStringList traces()
    {
        QStringList lines;
        for (const TraceEntry& e : m_tracer.takeTraceEntries())
            lines << e.text.mid(14);
        return lines;
    }

    QTemporaryDir m_dir;
    Tracer m_tracer;
    std::unique_ptr<CDeviceVisa> m_device;
    std::atomic<bool> stop{false};
    std::atomic<bool> changed{false};
    CPrecisionTimer timer;
};

} // namespace

TEST_F(ModesLegacyTest, ContinuousAverageSetupAndMeasure)
{
    CContAvSettings s;
    // With automatic averaging off, the count of 64 is what the results must report.
    s.autoAveraging = false;
    s.averageCount = 64;
    ASSERT_TRUE(m_device->SetupContav(s)) << traces().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_device->getModeCode(), 1);
    EXPECT_EQ(m_device->lastContAvSettings().averageCount, 64u);

    CContAvResult r;
    ASSERT_EQ(m_device->MeasureContav(&r, &stop, &changed, &timer), 0) << traces().join(QLatin1Char('\n')).toStdString();
    EXPECT_NEAR(r.average, 1e-5, 1e-7);
    EXPECT_NEAR(r.peak, 1.1e-5, 1e-7) << "the third value of a model with peak values";
    EXPECT_EQ(r.averageCount, 64);
    EXPECT_FALSE(r.overload);
    // A finished measurement leaves the acquisition marked as initiated, and the next call can
    // measure again without a new setup.
    EXPECT_TRUE(m_device->isContAvInitiated());
    ASSERT_EQ(m_device->MeasureContav(&r, &stop, &changed, &timer), 0);

    double average = 0, peak = 0, aperture = 0;
    int count = 0;
    ASSERT_TRUE(m_device->InitContav());
    // 5 means not ready yet and 0 a valid result. If the loop runs out, the code is still 5 and
    // the check after it fails.
    int code = 5;
    // The simulated measurement takes a few milliseconds; never longer than two seconds.
    for (int i = 0; i < 2000 && (code = m_device->FetchContavIfReady(&average, &peak, &count, &aperture)) == 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(code, 0);
    EXPECT_NEAR(average, 1e-5, 1e-7);
    EXPECT_EQ(count, 64);
    EXPECT_TRUE(traces().isEmpty());
}

TEST_F(ModesLegacyTest, ContinuousAverageTimeOutAndStop)
{
    ASSERT_TRUE(m_device->SetupContav(CContAvSettings()));
    // Installed after the setup, so that the time-out of the measurement passes quickly.
    CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
    WmxSimSetTiming(20, 600000, 50); // measurements that do not end in the test
    CContAvResult r;
    EXPECT_EQ(m_device->MeasureContav(&r, &stop, &changed, &timer), 2);
    EXPECT_EQ(traces(), QStringList{QStringLiteral(" Power measurement did not complete in time and was aborted.")});
    EXPECT_TRUE(m_device->isContAvInitiated()) << "the next call waits for the same acquisition";

    stop = true;
    // A stop gives 4 and, unlike the time-out with 2, drops the acquisition.
    EXPECT_EQ(m_device->MeasureContav(&r, &stop, &changed, &timer), 4);
    EXPECT_FALSE(m_device->isContAvInitiated());
}

TEST_F(ModesLegacyTest, StatisticsSetupAndMeasure)
{
    CStatisticsSettings s;
    s.frequency = 1e9;
    // The level axis starts at the reference level and spans the range: from -40 to -40 + 40 = 0,
    // spread over 500 points.
    s.referenceLevel = -40;
    s.range = 40;
    ASSERT_TRUE(m_device->SetupStatistics(s)) << traces().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_device->getModeCode(), 3);
    CStatisticsResult r;
    ASSERT_TRUE(m_device->MeasureStatistics(&r, &timer)) << traces().join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(r.yValues.size(), 500);
    EXPECT_DOUBLE_EQ(r.powerLevels.first(), -40);
    EXPECT_NEAR(r.powerLevels.last(), 0, 1e-9);
    EXPECT_GT(r.meanPower, 0);

    // Refused by the setup itself, with a message of its own.
    s.sampleCount = 800000000;
    EXPECT_FALSE(m_device->SetupStatistics(s));
    EXPECT_EQ(traces(), QStringList{QStringLiteral("Number of points out of range.")});
}

TEST_F(ModesLegacyTest, TimeslotSetupAndMeasure)
{
    CTimeslotSettings s;
    s.slotCount = 8;
    s.triggerSource = 6; // the second input is the first one on this path
    ASSERT_TRUE(m_device->SetupTimeslot(s)) << traces().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(m_device->getModeCode(), 2);
    CTimeslotResult r;
    ASSERT_EQ(m_device->MeasureTimeslot(&r, &timer), 0) << traces().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.slotCount, 8);
    ASSERT_EQ(r.averages.size(), 8);
    EXPECT_NEAR(r.averages[0], 1e-5, 1e-7);

    // No trigger within the time-out: abort and 3.
    CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
    WmxSimSetTiming(20, 600000, 50);
    CPrecisionTimer t;
    EXPECT_EQ(m_device->MeasureTimeslot(&r, &t), 3);
    // The result keeps its eight entries even though this measurement failed.
    EXPECT_EQ(r.averages.size(), 8);
    EXPECT_GT(r.elapsedMs, 0);

    // A stop ends the wait for the trigger with 4.
    stop = true;
    EXPECT_EQ(m_device->MeasureTimeslot(&r, &t, &stop), 4);
}

TEST_F(ModesLegacyTest, FailingExtraCommandFailsUnlessAResetFollows)
{
    CContAvSettings s;
    // A successful setup first, so that the extra command is the one thing that differs in the
    // next call.
    ASSERT_TRUE(m_device->SetupContav(s));
    s.extraCommands = QStringLiteral("BOGUS:HEADER  1   2");
    EXPECT_FALSE(m_device->SetupContav(s));
    const QStringList lines = traces();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral(" Error configuring power measurement."));
    // The first run of blanks separates header and parameters, and further runs shrink to one
    // blank: "1   2" becomes "1 2".
    EXPECT_EQ(m_device->currentFunction(), QStringLiteral("vkwmxz_WriteCustomCommand( 'BOGUS:HEADER <1 2>' )"));

    s.frequency += 10; // the averaging reset is due and decides
    // The bad command is still in the settings. The changed frequency brings a reset after it, and
    // the result of that reset replaces the failure.
    EXPECT_TRUE(m_device->SetupContav(s)) << traces().join(QLatin1Char('\n')).toStdString();
}
