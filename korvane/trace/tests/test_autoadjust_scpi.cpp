// The trace auto-adjust end to end: the trace threads against the simulated
// SCPI sensor with set trace shapes (CW, noise, a pulse train of fixed rate),
// a three-antenna sensor, a model that samples too slowly, and the built-in
// simulation.
#include "tracetestsupport.h"

#include <gtest/gtest.h>

#include <cmath>

using scpisim::cwTraceShape;
using scpisim::noiseTraceShape;
using scpisim::pulseTrainTraceShape;
using tracetest::Autoset;
using tracetest::ThreadEvents;
using tracetest::traceSettings;
using tracetest::waitUntil;

namespace {

// Drives the trace auto-adjust through real measurement threads and checks what they hand on. A
// test starts the simulated sensor, gives its channels a trace shape, lets startAutoAdjust() bring
// a run up and place the request, and then waits for the outcome. The verdict comes from three
// records: the thread's events with the suggested settings, the log lines that name the path
// taken, and the commands the sensor received. The fixture is a template, so the trace thread and
// the OTA thread go through the same steps.
const QString kStart = QStringLiteral("START OF TRACE AUTO ADJUST ------");
// The OTA procedure opens with a line of its own; a test looks for this one and for the absence of
// kStart.
const QString kOtaStart = QStringLiteral("START OF OTA TRACE AUTO ADJUST ------");

// The settings that the threads hand on for CW and noise.
void expectFixedArguments(const Autoset& a)
{
    EXPECT_DOUBLE_EQ(a.lower, -80);
    EXPECT_DOUBLE_EQ(a.upper, 20);
    EXPECT_DOUBLE_EQ(a.trigger, -10);
    EXPECT_DOUBLE_EQ(a.traceTime, 0.001);
    EXPECT_TRUE(a.noStableRate);
    EXPECT_DOUBLE_EQ(a.dropout, 0);
}

// Written over the thread class because the two threads take their settings with different
// arguments; setSettings() hides that difference from the tests.
template <class Thread>
class AutoAdjustFixture : public tracetest::ScpiThreadFixture
{
protected:
    // The thread works on the device the base fixture holds, so it has to be gone before the base
    // tears down.
    void TearDown() override
    {
        thread.reset();
        ScpiThreadFixture::TearDown();
    }

    // Starts a run and asks for the auto-adjust once it has configured.
    void startAutoAdjust(const CTraceSettings& s)
    {
        thread = std::make_unique<Thread>(nullptr, device.get());
        // Attached before the start, so that no event of the run is missed.
        events = std::make_unique<ThreadEvents>(thread.get());
        setSettings(s);
        thread->startMeasurement();
        // Log and command record are cleared only after the run has configured. What the tests
        // find in them then stems from the time after the configuration and not from the opening.
        ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 1; }));
        log.clear();
        sensor->clearRecord();
        initiatesBefore = sensor->initiateCount();
        thread->requestAutoAdjust();
    }
    // Either outcome ends the wait, so a failed procedure shows up at once and not only when the
    // time limit runs out.
    bool autoAdjustEnds()
    {
        return waitUntil(
            [&] { return events->count("autoset_finished") + events->count("autoset_failed") > 0; }, 20000);
    }
    void stop()
    {
        thread->requestMeasurementStop();
        ASSERT_TRUE(waitUntil([&] { return events->finished(); }));
    }
    // Has no general definition: a further thread class needs its own specialization, as the two
    // below.
    void setSettings(const CTraceSettings& s);

    std::unique_ptr<Thread> thread;
    std::unique_ptr<ThreadEvents> events;
    tracetest::TraceLines log;
    // The sensor's trace count at the time of the request; the difference to it tells how many
    // traces were started since.
    int initiatesBefore = 0;
};

template <>
void AutoAdjustFixture<CMeasTrace>::setSettings(const CTraceSettings& s)
{
    thread->setSettings(s, 0, nullptr);
}

template <>
void AutoAdjustFixture<COTATraceMeas>::setSettings(const CTraceSettings& s)
{
    thread->setSettings(s, 0);
}

using TraceAutoAdjustTest = AutoAdjustFixture<CMeasTrace>;
using OtaAutoAdjustTest = AutoAdjustFixture<COTATraceMeas>;

TEST_F(TraceAutoAdjustTest, ACwSignalGivesCodeThreeWithTheFixedArgumentsAndHoldsAcquisitions)
{
    serve();
    sensor->setTraceShape(1, cwTraceShape(-10));
    startAutoAdjust(traceSettings());
    ASSERT_TRUE(autoAdjustEnds());
    ASSERT_EQ(events->autosets.size(), 1);
    expectFixedArguments(events->autosets[0]);
    const QStringList lines = log.take(Tracer::Debug);
    EXPECT_TRUE(lines.contains(kStart));
    EXPECT_TRUE(lines.contains(QStringLiteral("Signal identified as CW.")));
    // The level analysis starts at 200 ms and goes down to 0.002 ms; at 100 samples that is a
    // sample period of 20 ns.
    EXPECT_TRUE(lines.contains(QStringLiteral("[T=200 ms, Level Analysis] Acquiring trace...")));
    EXPECT_TRUE(lines.contains(QStringLiteral("[T=0.002 ms, Level Analysis] Acquiring trace...")))
        << "decades down to 100 sample periods (2 us)";
    EXPECT_TRUE(sent("TRIG:SOUR IMM")) << "free run";
    EXPECT_TRUE(sent("SENS:TRAC:POIN 100"));

    // Acquisitions wait for the next configuration; a zeroing does not.
    thread->takeResult(nullptr, nullptr, nullptr, nullptr);
    // Both counts are taken before the zeroing and must be unchanged after it: the zeroing is
    // carried out, but starts no trace and delivers no data.
    const int initiates = sensor->initiateCount();
    const int traces = events->count("data_available");
    thread->requestZero();
    ASSERT_TRUE(waitUntil([&] { return events->count("zero_end") == 1; }));
    EXPECT_EQ(sensor->initiateCount(), initiates);
    EXPECT_EQ(events->count("data_available"), traces);
    // The settings are handed over again just as before. The handover itself, not a changed value,
    // lets acquisitions go on, and one more result proves it.
    thread->setSettings(traceSettings(), 0, nullptr);
    ASSERT_TRUE(waitUntil([&] { return events->count("data_available") == traces + 1; }));
    stop();
    EXPECT_EQ(events->count("meas_error"), 0);
    EXPECT_EQ(events->count("autoset_failed"), 0);
}

TEST_F(TraceAutoAdjustTest, NoSignalGivesCodeFour)
{
    serve();
    sensor->setTraceShape(1, noiseTraceShape(-60));
    startAutoAdjust(traceSettings());
    ASSERT_TRUE(autoAdjustEnds());
    ASSERT_EQ(events->autosets.size(), 1);
    // Noise gives the same arguments as CW, so only the log line below tells the two cases apart.
    expectFixedArguments(events->autosets[0]);
    EXPECT_TRUE(log.take(Tracer::Debug).contains(QStringLiteral("Signal identified as noise.")));
    stop();
}

TEST_F(TraceAutoAdjustTest, APulseTrainGivesCodeOneWithTwoPeriodsOfTraceTime)
{
    serve();
    // 100 Hz, 25 % duty cycle, 0 dBm pulses on -45 dBm.
    sensor->setTraceShape(1, pulseTrainTraceShape(0.01, 0.25, 0, -45));
    startAutoAdjust(traceSettings());
    ASSERT_TRUE(autoAdjustEnds());
    ASSERT_EQ(events->autosets.size(), 1) << log.take().join('\n').toStdString();
    const Autoset a = events->autosets[0];
    EXPECT_FALSE(a.noStableRate);
    // Two periods, to one FFT bin of the stable try (10 Hz).
    EXPECT_NEAR(2 / a.traceTime, 100, 10);
    // The range found reaches 10 dB above the 0 dBm pulses and 25 dB below the -45 dBm floor.
    EXPECT_DOUBLE_EQ(a.upper, 10);
    EXPECT_DOUBLE_EQ(a.lower, -70);
    EXPECT_DOUBLE_EQ(a.trigger, -9);
    // 80 % of the time below the trigger level between two pulses (7.5 ms).
    EXPECT_NEAR(a.dropout, 0.8 * 0.0075, 0.8 * 3 * a.traceTime / 512);
    const QStringList lines = log.take(Tracer::Debug);
    EXPECT_TRUE(lines.contains(QStringLiteral("FFT frequency peak is stable.")));
    EXPECT_TRUE(lines.contains(QStringLiteral(" > FFT frequency peak at 0.1 kHz")));
    EXPECT_TRUE(lines.contains(QStringLiteral(" > Trigger level suggestion: -9 dBm")));
    stop();
}

TEST_F(TraceAutoAdjustTest, WithAnOffsetTheTriggerSuggestionLiesBetweenMinimumAndPeak)
{
    serve();
    // At the input -14 dBm pulses on -33 dBm; with 30 dB offset the sensor
    // reads 16 and -3 dBm.
    sensor->setTraceShape(1, pulseTrainTraceShape(0.01, 0.25, -14, -33));
    CTraceSettings s = traceSettings();
    s.offset = 30;
    s.triggerLevel = 0;
    startAutoAdjust(s);
    ASSERT_TRUE(autoAdjustEnds());
    ASSERT_EQ(events->autosets.size(), 1);
    const Autoset a = events->autosets[0];
    EXPECT_FALSE(a.noStableRate);
    EXPECT_GT(a.trigger, -3);
    EXPECT_LT(a.trigger, 16);
    // The offset less 20 is 10, and midway between 10 and 16 lies 13. The trigger thus keeps the
    // offset in it, unlike the two levels below.
    EXPECT_DOUBLE_EQ(a.trigger, 13) << "midway between 16 and offset - 20";
    // The levels come without the offset.
    EXPECT_DOUBLE_EQ(a.upper, 20 - 30);
    EXPECT_DOUBLE_EQ(a.lower, -30 - 30);
    EXPECT_TRUE(log.take(Tracer::Debug).contains(QStringLiteral("  Offset          : 30 dBm")));
    stop();
}

TEST_F(TraceAutoAdjustTest, NoiseAboveTheFloorGivesCodeTwoWithANoiseLikeRate)
{
    serve();
    sensor->setTraceShape(1, noiseTraceShape(-10, 2));
    startAutoAdjust(traceSettings());
    ASSERT_TRUE(autoAdjustEnds());
    ASSERT_EQ(events->autosets.size(), 1);
    const Autoset a = events->autosets[0];
    EXPECT_TRUE(a.noStableRate);
    // Two periods of 1 kHz .. 100 kHz.
    EXPECT_GE(a.traceTime, 2 / 1e5 - 1e-12);
    EXPECT_LE(a.traceTime, 2 / 1e3 + 1e-12);
    EXPECT_TRUE(log.take(Tracer::Debug).contains(QStringLiteral("This is most likely a noise-like signal.")));
    stop();
}

// A sensor that falls silent during the auto-adjust: the procedure's
// failure names it as its opening would, and no empty line stands for the
// procedure's text.
TEST_F(TraceAutoAdjustTest, ASensorSilentDuringTheProcedureIsNamed)
{
    // Shortened so that the silent sensor is noticed soon. The setting is static and outlives the
    // test, which is why the last line sets it again.
    VisaDevice::setSessionTimeoutForTesting(1000);
    serve();
    sensor->setTraceShape(1, pulseTrainTraceShape(0.01, 0.25, 0, -40));
    startAutoAdjust(traceSettings());
    QStringList lines;
    // Waits for the procedure's first line, so that the silence falls within the procedure and not
    // before it. The lines are gathered over the polls, as each poll takes what the log holds at
    // that moment.
    ASSERT_TRUE(waitUntil([&] {
        lines += log.take();
        return lines.contains(kStart);
    }));
    sensor->setHung(true);
    // Waits for the end of the run and not just of the auto-adjust, since the silent sensor ends
    // both.
    ASSERT_TRUE(waitUntil([&] { return events->finished(); }, 30000));
    EXPECT_EQ(events->count("autoset_finished"), 0);
    EXPECT_EQ(events->count("autoset_failed"), 1);
    QString text;
    thread->takeMeasurementError(&text);
    EXPECT_EQ(text, QStringLiteral("The sensor WMX-Z51, 101234 does not answer. Check that it is connected and "
                                   "switched on."));
    const QStringList errors = log.take(Tracer::Error);
    EXPECT_FALSE(errors.contains(QString())) << errors.join('\n').toStdString();
    // The sensor answers again before the fixture is torn down.
    sensor->setHung(false);
    VisaDevice::setSessionTimeoutForTesting(0);
}

TEST_F(TraceAutoAdjustTest, AModelThatSamplesTooSlowlyFailsBeforeAnyAcquisitionAndEndsTheRun)
{
    // 100 sample periods of 3 ms: longer than the first trace (0.2 s).
    tracetest::ChangedPropertyTable table(QStringLiteral("WMX-Z51"), QStringLiteral("SAMPLO"),
                                          QStringLiteral("3000000"));
    // The changed table must be in place before serve(); the sample period checked below shows
    // that the device took it: 3000000 became 3 ms.
    ASSERT_TRUE(table.isValid());
    serve();
    ASSERT_DOUBLE_EQ(device->getSamplePeriod(), 0.003);
    startAutoAdjust(traceSettings());
    ASSERT_TRUE(waitUntil([&] { return events->finished(); }));
    EXPECT_EQ(events->count("autoset_failed"), 1);
    EXPECT_EQ(events->count("autoset_finished"), 0);
    EXPECT_EQ(events->count("meas_error"), 0);
    EXPECT_FALSE(sentStartingWith("SENS:TRAC:TIME")) << "no acquisition";
    // The run's own cycle in flight when the request arrives may still start
    // its trace; the auto-adjust itself starts none.
    EXPECT_LE(sensor->initiateCount() - initiatesBefore, 1);
    // 100 periods of 3 ms are 300 ms, or 300000 us, more than the 200 ms of the first trace.
    EXPECT_TRUE(log.take(Tracer::Debug).contains(QStringLiteral("  Tmin for trace  : 300000 us")));
    EXPECT_FALSE(device->isConnected());
}

TEST_F(TraceAutoAdjustTest, RefusedTraceTimesInScanAndFinalStepReportTheirTextAndEndTheRun)
{
    // No trace shorter than 150 ms: the scan's first trace (200 ms) is
    // taken, its second (100 ms) refused; the final trace of two periods of
    // the noise-like 1 kHz is refused too.
    tracetest::ChangedPropertyTable table(QStringLiteral("WMX-Z51"), QStringLiteral("TIMELO"),
                                          QStringLiteral("150000"));
    ASSERT_TRUE(table.isValid());
    serve();
    sensor->setTraceShape(1, pulseTrainTraceShape(0.01, 0.25, 0, -40));
    CTraceSettings s = traceSettings();
    // The run's own trace time lies above the 150 ms limit as well, so its configuration adds no
    // error to the two counted below.
    s.traceTime = 0.2;
    startAutoAdjust(s);
    ASSERT_TRUE(waitUntil([&] { return events->finished(); }, 20000));
    // One error for the refused scan trace and one for the refused final trace.
    EXPECT_EQ(events->count("meas_error"), 2);
    EXPECT_EQ(events->count("autoset_failed"), 1);
    // The failure must be the event right after the last error, so a receiver has the errors
    // before it learns of the end.
    EXPECT_EQ(events->events.indexOf(QStringLiteral("autoset_failed")),
              events->events.lastIndexOf(QStringLiteral("meas_error")) + 1)
        << "the failure follows the procedure's errors";
    QString text;
    thread->takeMeasurementError(&text);
    EXPECT_EQ(text, QStringLiteral("Failed to setup trace (free running).\n"));
    const QStringList lines = log.take(Tracer::Debug);
    EXPECT_TRUE(lines.contains(QStringLiteral("No stable frequency found but level range is OK.")));
    // Two periods of 1000 Hz take 2 ms, far below the 150 ms limit, hence the second refusal.
    EXPECT_TRUE(lines.contains(QStringLiteral(" > Using f=1000 Hz.")));
}

TEST_F(OtaAutoAdjustTest, TheOtaThreadReadsAntennaTwoForTheRateAndAntennaOneForTheFloor)
{
    serve("WMX-Z58", "0x0058", "580001");
    // Each antenna gets a different signal, so the result shows which one was read: only antenna 2
    // has a rate, and the floors differ.
    sensor->setTraceShape(1, cwTraceShape(-33));
    sensor->setTraceShape(2, pulseTrainTraceShape(0.01, 0.25, 0, -45));
    sensor->setTraceShape(3, cwTraceShape(-50));
    CTraceSettings s = traceSettings();
    s.ota = true;
    // One bit per antenna: 1 + 2 + 4 switches on all three.
    s.otaChannels = 7;
    startAutoAdjust(s);
    ASSERT_TRUE(autoAdjustEnds());
    ASSERT_EQ(events->autosets.size(), 1) << log.take().join('\n').toStdString();
    const Autoset a = events->autosets[0];
    EXPECT_FALSE(a.noStableRate);
    EXPECT_NEAR(2 / a.traceTime, 100, 10);
    EXPECT_DOUBLE_EQ(a.upper, 10);
    // With the -45 dBm floor the trace mode test above gets -70, so -60 can be told from it.
    EXPECT_DOUBLE_EQ(a.lower, -60) << "antenna 1's -33 dBm floor, not antenna 2's -45";
    const QStringList lines = log.take(Tracer::Debug);
    EXPECT_TRUE(lines.contains(kOtaStart));
    EXPECT_FALSE(lines.contains(kStart));
    EXPECT_TRUE(sent("SENS:CHAN2:ENAB ON"));
    stop();
    EXPECT_EQ(events->count("meas_error"), 0);
}

TEST_F(OtaAutoAdjustTest, ACwSignalGivesTheFixedArgumentsAsInTheTraceMode)
{
    serve("WMX-Z58", "0x0058", "580001");
    // All three antennas carry the same level, because the procedure does not take everything from
    // one antenna.
    sensor->setTraceShape(1, cwTraceShape(-10));
    sensor->setTraceShape(2, cwTraceShape(-10));
    sensor->setTraceShape(3, cwTraceShape(-10));
    CTraceSettings s = traceSettings();
    s.ota = true;
    startAutoAdjust(s);
    ASSERT_TRUE(autoAdjustEnds());
    ASSERT_EQ(events->autosets.size(), 1);
    expectFixedArguments(events->autosets[0]);
    stop();
}

// The auto-adjust on the device's built-in simulation: one pulse per trace.
TEST(AutoAdjustSimTest, TheBuiltInSimulationFindsItsPulse)
{
    // A static setting of the device class; resetForTesting() undoes it at the end.
    CDeviceWmxZ::setTimeScaleForTesting(1000);
    {
        // The block ends before the reset, so thread and device are gone by then. The thread is
        // declared after the device and is therefore destroyed first.
        CDeviceVisa device;
        CMeasTrace thread(nullptr, &device);
        ThreadEvents events(&thread);
        tracetest::TraceLines log;
        thread.setSettings(traceSettings(), 0, nullptr);
        thread.startMeasurement();
        // Requested right after the start, without waiting for the configuration as the fixture
        // does.
        thread.requestAutoAdjust();
        ASSERT_TRUE(waitUntil([&] { return events.count("autoset_finished") == 1; }, 20000))
            << log.take().join('\n').toStdString();
        const Autoset a = events.autosets[0];
        // Only relations are checked here, because the simulation's pulse is not set by the test.
        EXPECT_GT(a.upper, a.lower);
        EXPECT_GT(a.traceTime, 0);
        EXPECT_TRUE(log.take(Tracer::Debug).contains(QStringLiteral("Starting FFT scan..."))) << "a pulsed signal";
        thread.requestMeasurementStop();
        ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
        EXPECT_EQ(events.count("meas_error"), 0);
    }
    CDeviceWmxZ::resetForTesting();
}

} // namespace
