// The trace thread against the simulated SCPI sensor through the stand-in
// VISA library: the one pending result, single trigger mode, waits for a
// trigger, new settings and stops during a wait, a stop during connect, a
// sensor that goes away; on the built-in simulation; and an older sensor of
// the stand-in legacy driver with a questionable data transfer.
#include "tracetestsupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

using tracetest::ThreadEvents;
using tracetest::traceSettings;
using tracetest::waitUntil;

namespace {

// Pairs a trace thread with its event recorder on top of the base fixture's device and simulated
// sensor. Tests hold the sensor's trigger, delay a reply or remove the sensor to bring the thread
// to a known point, then check both the recorded events and the commands the sensor received.
class CMeasTraceScpiTest : public tracetest::ScpiThreadFixture
{
protected:
    void TearDown() override
    {
        // Destroying the thread stops a run that is still going and waits for it, so nothing uses
        // the device any more when the base class tears down.
        thread.reset();
        ScpiThreadFixture::TearDown();
    }

    void make(const CTraceSettings& s = traceSettings())
    {
        thread = std::make_unique<CMeasTrace>(nullptr, device.get());
        events = std::make_unique<ThreadEvents>(thread.get());
        thread->setSettings(s, 0, nullptr);
    }

    bool runEnds(int ms = 10000) { return waitUntil([&] { return events->finished(); }, ms); }
    // Counts notifications, not results taken. As a waiting result holds back the next
    // acquisition, reaching n + 1 in continuous operation needs the nth result to be taken first.
    bool dataCount(int n, int ms = 5000)
    {
        return waitUntil([&] { return events->count("data_available") >= n; }, ms);
    }
    // Lets the thread run some passes.
    static void idle(int ms) { waitUntil([] { return false; }, ms); }

    std::unique_ptr<CMeasTrace> thread;
    std::unique_ptr<ThreadEvents> events;
};

TEST_F(CMeasTraceScpiTest, OneResultIsPendingAtMostAndNoAcquisitionStartsWhileItWaits)
{
    serve();
    CTraceSettings s = traceSettings();
    s.pulseAnalysis = true;
    make(s);
    thread->startMeasurement();
    ASSERT_TRUE(dataCount(1));
    // Gives the thread time for a second acquisition if the waiting result did not hold it back.
    idle(150);
    EXPECT_EQ(events->count("data_available"), 1);
    EXPECT_EQ(sensor->initiateCount(), 1) << "no acquisition while the result waits";
    EXPECT_EQ(thread->pendingResults(), 1);

    auto result = std::make_unique<CTraceResult>();
    CTracePulseData pulse;
    CSQMStatus status;
    // The status is set to valid and the time to -1 beforehand, so the checks below prove that
    // takeResult wrote both rather than left them alone.
    status.valid = true;
    double time = -1;
    ASSERT_TRUE(thread->takeResult(result.get(), &pulse, &status, &time));
    EXPECT_EQ(result->points, 100);
    // Of the 100 points the second quarter is indices 25 to 49: index 30 lies in the pulse and
    // reads 1e-3, index 10 lies before it and reads 1e-6. A pulse over one quarter of the trace
    // also fits the duty cycle of 25.
    EXPECT_NEAR(result->values0[30], 1e-3, 1e-9) << "the simulator's pulse over the second quarter";
    EXPECT_NEAR(result->values0[10], 1e-6, 1e-12);
    EXPECT_DOUBLE_EQ(time, result->timestamp);
    EXPECT_GT(time, 0);
    EXPECT_TRUE(pulse.pulseValid) << "the pulse block travels with its trace";
    EXPECT_DOUBLE_EQ(pulse.dutyCycle, 25);
    EXPECT_DOUBLE_EQ(pulse.pulsePeriod, 0.001);
    EXPECT_FALSE(status.valid) << "no frequency-selective status from this sensor";
    EXPECT_FALSE(thread->takeResult(result.get(), &pulse, &status, &time));

    // Taking the first result released the next acquisition. This second result is left waiting,
    // so the stop below also has to work with a full slot.
    ASSERT_TRUE(dataCount(2));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 0);
    EXPECT_EQ(events->count("settings_applied"), 1);
    EXPECT_FALSE(device->isConnected());
    // The stop request is cleared once the run has ended, so it can't end the next run of the same
    // thread object.
    EXPECT_FALSE(thread->isStopRequested());
}

TEST_F(CMeasTraceScpiTest, SingleModeTakesOneTracePerConfigurationAndPerTriggerRequest)
{
    serve();
    make(traceSettings(3));
    thread->startMeasurement();
    ASSERT_TRUE(dataCount(1));
    ASSERT_TRUE(thread->takeResult(nullptr, nullptr, nullptr, nullptr));
    // The slot is empty now, so only single mode can be what keeps the thread from acquiring again
    // during this time.
    idle(150);
    EXPECT_EQ(events->count("data_available"), 1);
    EXPECT_EQ(sensor->initiateCount(), 1);

    thread->requestTrigger();
    ASSERT_TRUE(dataCount(2));
    EXPECT_EQ(sensor->initiateCount(), 2);

    // A request while a trace is pending acts once that trace is taken.
    thread->requestTrigger();
    // The trigger request is already made, but the second trace still fills the slot; the initiate
    // count must therefore stay at 2 until it is taken.
    idle(150);
    EXPECT_EQ(events->count("data_available"), 2);
    EXPECT_EQ(sensor->initiateCount(), 2);
    ASSERT_TRUE(thread->takeResult(nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(dataCount(3));
    ASSERT_TRUE(thread->takeResult(nullptr, nullptr, nullptr, nullptr));
    // The remembered request is good for one trace only: it has been used up by the third, and no
    // fourth may follow.
    idle(100);
    EXPECT_EQ(events->count("data_available"), 3);

    // A new configuration allows one more.
    thread->setSettings(traceSettings(3), 0, nullptr);
    ASSERT_TRUE(dataCount(4));
    ASSERT_TRUE(thread->takeResult(nullptr, nullptr, nullptr, nullptr));
    idle(100);
    EXPECT_EQ(events->count("data_available"), 4);
    EXPECT_EQ(events->count("settings_applied"), 2);
    // The four acquisitions are one for the first configuration, two for the trigger requests and
    // one for the new configuration.
    EXPECT_EQ(sensor->initiateCount(), 4);
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 0);
}

TEST_F(CMeasTraceScpiTest, AHeldTriggerGivesNoTriggerWithTheArmedTimeAndNoSecondInit)
{
    serve();
    sensor->setTraceTriggerHeld(true);
    make();
    // Together with the current time read further down, this brackets the arming time that the
    // events report.
    const QDateTime before = QDateTime::currentDateTime();
    thread->startMeasurement();
    // Two seconds of time-out, a hundred times faster.
    ASSERT_TRUE(waitUntil([&] { return events->count("no_trigger") >= 3; }));
    // Three time-outs with a single initiate mean that the acquisition stays armed across passes.
    // Arming anew each time would risk missing a trigger between two of them.
    EXPECT_EQ(sensor->initiateCount(), 1) << "the next pass waits on without arming again";
    EXPECT_FALSE(sent("ABOR"));
    const QDateTime armed = events->noTriggers.first();
    EXPECT_GE(armed, before);
    EXPECT_LE(armed, QDateTime::currentDateTime());
    for (const QDateTime& t : events->noTriggers)
        EXPECT_EQ(t, armed) << "the time the still-armed acquisition was armed";
    // The text is filled beforehand so that an empty string afterwards shows it was overwritten: a
    // missing trigger leaves no measurement error behind.
    QString text = QStringLiteral("x");
    thread->takeMeasurementError(&text);
    EXPECT_EQ(text, QString());
    EXPECT_EQ(events->count("meas_error"), 0);

    // The released trigger completes the acquisition armed at the start, which is why the initiate
    // count is still 1 once the trace has arrived.
    sensor->setTraceTriggerHeld(false);
    ASSERT_TRUE(dataCount(1));
    EXPECT_EQ(sensor->initiateCount(), 1);
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
}

TEST_F(CMeasTraceScpiTest, NewSettingsAbortAWaitSilentlyAndTheNextPassReconfigures)
{
    serve();
    // The long time-out keeps no_trigger events out of this test, so only the new settings can end
    // the wait.
    device->SetDefaultMeasTimeout(120);
    sensor->setTraceTriggerHeld(true);
    make();
    thread->startMeasurement();
    // Both conditions are needed: the settings are in force and the acquisition is armed, so the
    // change below falls into the wait for the trigger.
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 1 && sensor->initiateCount() == 1; }));
    idle(30);
    CTraceSettings s = traceSettings();
    s.triggerLevel = -25;
    thread->setSettings(s, 0, nullptr);
    // The aborted acquisition is lost, so after the second set-up the sensor has to be armed a
    // second time.
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 2 && sensor->initiateCount() == 2; }));
    EXPECT_TRUE(sent("ABOR"));
    // The level is given in dBm and sent in watts: -25 dBm is 10^(-2.5) mW, about 3.16e-6 W.
    // Comparing only the beginning leaves the further digits open.
    EXPECT_TRUE(sentStartingWith("TRIG:LEV 3.16"));
    EXPECT_EQ(events->count("meas_error"), 0);
    EXPECT_EQ(events->count("no_trigger"), 0);
    EXPECT_EQ(events->count("data_available"), 0);
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
}

TEST_F(CMeasTraceScpiTest, AStopEndsAWaitWithAbortAndDisconnectWithinASecond)
{
    serve();
    device->SetDefaultMeasTimeout(120);
    sensor->setTraceTriggerHeld(true);
    make();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return sensor->initiateCount() == 1; }));
    idle(30);
    // Empties the record of the connect and set-up, so that the abort and the closing command
    // found below belong to the stop.
    sensor->clearRecord();
    QElapsedTimer clock;
    clock.start();
    thread->requestMeasurementStop();
    ASSERT_TRUE(thread->wait(5000));
    EXPECT_LT(clock.elapsed(), 1000);
    ASSERT_TRUE(runEnds());
    // The closing command is awaited before the record is copied; otherwise the copy could be made
    // too early to hold it.
    ASSERT_TRUE(arrives("SYST:LED:MODE SENS"));
    const std::vector<std::string> all = sensor->receivedCommands();
    const auto abort = std::find(all.begin(), all.end(), "ABOR");
    ASSERT_NE(abort, all.end());
    // The search begins at the abort, so a closing command sent before it would not count.
    EXPECT_NE(std::find(abort, all.end(), "SYST:LED:MODE SENS"), all.end()) << "disconnected after the abort";
    EXPECT_EQ(events->count("meas_error"), 0);
    EXPECT_FALSE(device->isConnected());
}

TEST_F(CMeasTraceScpiTest, AStopWhileConnectingEndsTheRunRightAfterConnecting)
{
    serve("WMX-Z51", "0x0051", "101234", true);
    // The delayed reply to the identification query holds the connect open for 300 ms, which gives
    // the stop a sure place inside it.
    sensor->setReplyDelayMs("*IDN?", 300);
    make();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return sent("*IDN?"); }));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    // The stop's grace time runs from the request: on a loaded machine the
    // rest of the connect can outlast it, and the stop then cuts the I/O
    // and lets the sensor go without its closing command, quietly as well.
    RecordProperty("io_cut", device->isIoAborted() ? 1 : 0);
    if (!device->isIoAborted()) {
        EXPECT_TRUE(arrives("SYST:LED:MODE SENS")) << "disconnected";
    }
    EXPECT_FALSE(sentStartingWith("SENS:TRAC:POIN"));
    EXPECT_EQ(sensor->initiateCount(), 0) << "no trace taken";
    // The whole list is compared: a stop during the connect may give neither settings_applied nor
    // an error.
    EXPECT_EQ(events->events, (QStringList{"started", "finished"}));
    EXPECT_FALSE(device->isConnected());
}

TEST_F(CMeasTraceScpiTest, ASensorThatGoesAwayGivesOneErrorThenTheRunEnds)
{
    serve();
    make();
    thread->startMeasurement();
    ASSERT_TRUE(dataCount(1));
    ASSERT_TRUE(thread->takeResult(nullptr, nullptr, nullptr, nullptr));
    // With the second result waiting the thread starts no acquisition, so the sensor disappears
    // between two measurements and not in the middle of one.
    ASSERT_TRUE(dataCount(2));
    tracetest::TraceLines log;
    sensor->setPresent(false);
    // Freeing the slot sets off the pass that runs into the missing sensor; the log was opened
    // before it and so holds the lines of this failure.
    ASSERT_TRUE(thread->takeResult(nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 1);
    EXPECT_EQ(events->events.last(), QStringLiteral("finished"));
    // The method's name goes to the debug output, not to the message log.
    EXPECT_TRUE(log.take(Tracer::Debug).contains(QStringLiteral(" Method: CDeviceVisa::MeasureTrace()")));
    EXPECT_FALSE(device->isConnected());
}

TEST_F(CMeasTraceScpiTest, TriggerChangedWhenTheSensorTakesAnotherLevel)
{
    serve();
    make();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 1; }));
    EXPECT_EQ(events->count("trigger_changed"), 0) << "the level as asked, the limits as before";

    CTraceSettings s = traceSettings();
    // Unlike a trace time out of range, which ends the run, too high a trigger level is replaced:
    // 30 becomes 20, and the event reports that level with the limits -40 and 20.
    s.triggerLevel = 30; // above the sensor's 20 dBm
    thread->setSettings(s, 0, nullptr);
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 2; }));
    ASSERT_EQ(events->triggerChanges.size(), 1);
    EXPECT_NEAR(events->triggerChanges[0][0], 20, 1e-6);
    EXPECT_NEAR(events->triggerChanges[0][1], -40, 1e-6);
    EXPECT_NEAR(events->triggerChanges[0][2], 20, 1e-6);
    // The corrected level has to be announced before the second settings_applied, so a listener
    // already has it when the set-up is reported as done.
    EXPECT_LT(events->events.indexOf(QStringLiteral("trigger_changed")),
              events->events.lastIndexOf(QStringLiteral("settings_applied")));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
}

TEST_F(CMeasTraceScpiTest, PulseSettingsReachTheSensorAndSurviveARestartWithoutTheOldResult)
{
    serve();
    CTraceSettings s = traceSettings();
    s.pulseAnalysis = true;
    make(s);
    thread->startMeasurement();
    ASSERT_TRUE(dataCount(1));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
    // The end of a run does not discard a result that was not taken; it stays until the next start
    // drops it.
    EXPECT_EQ(thread->pendingResults(), 1) << "never taken";

    CAutoPulseSettings pulse;
    pulse.lo = 20;
    pulse.mid = 40;
    pulse.hi = 80;
    pulse.volt = true;
    pulse.algo = 2;
    pulse.highres = true;
    pulse.duty = true;
    // These values are merged into the trace settings the thread already holds: lo, mid and hi
    // become the low, duration and high references. The change is marked as pending, so the next
    // run sends it.
    thread->setAutoPulseSettings(pulse);
    const CTraceSettings copy = thread->settingsCopy();
    EXPECT_DOUBLE_EQ(copy.lowReference, 20);
    EXPECT_DOUBLE_EQ(copy.durationReference, 40);
    EXPECT_DOUBLE_EQ(copy.highReference, 80);
    EXPECT_TRUE(copy.referencesInVoltage);
    EXPECT_EQ(copy.pulseAlgorithm, 2);
    EXPECT_TRUE(copy.equivalentSampling);
    EXPECT_TRUE(thread->isSettingsChangePending());

    sensor->clearRecord();
    // The recorder keeps counting across runs. Without this the data_available of the first run
    // would satisfy the wait below at once.
    events->events.clear();
    thread->startMeasurement();
    // The old result no longer counts: a new trace comes.
    ASSERT_TRUE(dataCount(1));
    EXPECT_EQ(events->count("settings_applied"), 1);
    EXPECT_TRUE(sent("SENS:TRAC:MEAS:ALG PEAK"));
    // Power goes with the square of the voltage, so a reference of 20 % in voltage has to be sent
    // as 4 % in power.
    EXPECT_TRUE(sent("SENS:TRAC:MEAS:DEF:TRAN:LREF 4")) << "(20 / 100)^2 x 100";
    EXPECT_TRUE(sent("SENS:TRAC:MEAS:TRANS:ESAM:AUTO ON"));
    thread->requestMeasurementStop();
    ASSERT_TRUE(runEnds());
}

TEST_F(CMeasTraceScpiTest, ARefusedSetupGivesOneErrorAndEndsTheRun)
{
    serve();
    CTraceSettings s = traceSettings();
    s.traceTime = 5; // longer than any trace
    make(s);
    tracetest::TraceLines log;
    thread->startMeasurement();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->count("meas_error"), 1);
    EXPECT_EQ(events->count("settings_applied"), 0);
    EXPECT_EQ(sensor->initiateCount(), 0);
    EXPECT_TRUE(log.take(Tracer::Error).join('\n').contains(QStringLiteral("Trace time out of range")));
    // Settings count as applied only after a successful set-up, so a refused one leaves the change
    // pending.
    EXPECT_TRUE(thread->isSettingsChangePending()) << "the next run configures again";
    EXPECT_FALSE(device->isConnected());
}

TEST_F(CMeasTraceScpiTest, DestroyingTheThreadDuringARunStopsAndWaitsForIt)
{
    serve();
    // The held trigger keeps the run in its wait, so the destructor meets an armed acquisition
    // that it has to abort.
    sensor->setTraceTriggerHeld(true);
    make();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return sensor->initiateCount() == 1; }));
    // The destructor returns only when the run is over, so the device can be checked right away
    // without waiting for an event.
    thread.reset();
    EXPECT_FALSE(device->isConnected());
    EXPECT_TRUE(sent("ABOR"));
}

// The built-in simulation of the device (no sensor property row, no
// sensor): traces, a zeroing between two of them.
class CMeasTraceSimTest : public ::testing::Test
{
protected:
    // The time scale is static, shared by all devices of the process, so TearDown resets it after
    // the thread and the device are gone.
    void SetUp() override { CDeviceWmxZ::setTimeScaleForTesting(1000); }
    void TearDown() override
    {
        thread.reset();
        device.reset();
        CDeviceWmxZ::resetForTesting();
    }

    std::unique_ptr<CDeviceVisa> device = std::make_unique<CDeviceVisa>();
    std::unique_ptr<CMeasTrace> thread;
};

TEST_F(CMeasTraceSimTest, TracesAndAZeroingBetweenTwoOfThem)
{
    thread = std::make_unique<CMeasTrace>(nullptr, device.get());
    ThreadEvents events(thread.get());
    CTraceSettings s = traceSettings(2, 200);
    // 200 points over 1e-4 are 5e-7 apart, and the offset of -1e-5 shifts the start by 20 points.
    s.traceTime = 1e-4;
    s.traceOffset = -1e-5;
    thread->setSettings(s, 0, nullptr);
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events.count("data_available") == 1; }));
    // Requested while the first trace is waiting, so the zeroing comes after that trace is taken
    // and before the second is acquired.
    thread->requestZero();
    ASSERT_TRUE(thread->takeResult(nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(waitUntil([&] { return events.count("zero_end") == 1 && events.count("data_available") == 2; }));
    auto r = std::make_unique<CTraceResult>();
    ASSERT_TRUE(thread->takeResult(r.get(), nullptr, nullptr, nullptr));
    EXPECT_EQ(r->points, 200);
    // Only the maximum is checked, which leaves open where in the trace the pulse lies.
    EXPECT_GT(*std::max_element(r->values0, r->values0 + 200), 5e-3) << "the simulated pulse";
    thread->requestMeasurementStop();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    EXPECT_EQ(events.count("meas_error"), 0);
    EXPECT_LT(events.events.indexOf(QStringLiteral("zero_begin")), events.events.indexOf(QStringLiteral("zero_end")));
}

TEST(CMeasTraceLegacyTest, AQuestionableTransferIsReportedOnceAndTheRunGoesOn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CDeviceWmxZ::setTimeScaleForTesting(20);
    sensortest::startLegacyDriver(dir);
    // The sensor is added once the driver is running and before the device looks for it; type and
    // serial number must match those set on the device below.
    WmxSimAddSensor("WMX-Z81", "101234", 0x81, 1);
    {
        CDeviceVisa device;
        ASSERT_TRUE(device.SetSensorType(QStringLiteral("WMX-Z81")));
        device.SetSerialNumber(QStringLiteral("101234"));
        // Declared after the device and before the recorder, so at the end of the block the
        // recorder goes first, then the thread, then the device it uses.
        CMeasTrace thread(nullptr, &device);
        ThreadEvents events(&thread);
        tracetest::TraceLines log;
        // The settings ask for the usual 100 points, while the extra command makes the sensor send
        // 50, so each transfer comes out short.
        CTraceSettings s = traceSettings(4);
        // The sensor is told to deliver fewer points than the device expects.
        s.extraCommands = QStringLiteral("SENS:TRAC:POIN 50");
        thread.setSettings(s, 0, nullptr);
        thread.startMeasurement();
        ASSERT_TRUE(waitUntil([&] { return events.count("meas_error") == 1; }));
        // Further transfers of the same kind say nothing.
        waitUntil([] { return false; }, 300);
        // In contrast to the statistics thread, which reports a failed measurement on each pass,
        // this one keeps to a single error while the run goes on.
        EXPECT_EQ(events.count("meas_error"), 1);
        EXPECT_FALSE(events.finished());
        EXPECT_EQ(log.take(Tracer::Error).count(QStringLiteral(" Questionable USB data transfer.")), 1);
        thread.requestMeasurementStop();
        ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
        // A short transfer is not handed out as a trace, not even in part.
        EXPECT_EQ(events.count("data_available"), 0);
    }
    // The driver is stopped only after the inner block has destroyed the device that talks through
    // it.
    sensortest::stopLegacyDriver();
    CDeviceWmxZ::resetForTesting();
}

} // namespace
