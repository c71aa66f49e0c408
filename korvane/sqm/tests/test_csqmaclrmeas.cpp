// The ACLR worker end to end against the simulated frequency-selective
// sensor: the run, the hand-over of settings, aborts on a settings change,
// zeroing, the queue and every way a run ends.
#include "sqmtestsupport.h"

#include "sensor/device/cdevicevisa.h"

#include <gtest/gtest.h>

#include <memory>

using sqmtest::AclrThreadEvents;
using sqmtest::waitUntil;

namespace {

using sqmtest::GatedDevice;

// Every test follows the same order: adjust the settings and the device, call make(), then start
// the run. make() passes the record as it stands at that moment, so a later edit of settings
// reaches the worker only through another setSettings() call.
class CSQMAclrMeasTest : public sqmtest::SqmSimFixture
{
protected:
    void SetUp() override
    {
        SqmSimFixture::SetUp();
        device = std::make_unique<GatedDevice>();
        ASSERT_TRUE(device->SetSensorType(QLatin1String(sqmtest::kType)));
        device->SetSerialNumber(QLatin1String(sqmtest::kSerial));
        settings.frequency = 1e9;
        settings.bandwidth = 2.5e6;
    }
    // The worker works on a raw pointer to the device, so it has to be gone before the device is.
    // The base fixture goes last because the device talks to its simulated sensor.
    void TearDown() override
    {
        events.reset();
        thread.reset();
        device.reset();
        SqmSimFixture::TearDown();
    }

    // The event collector is connected before any start, so the started signal can't be missed.
    // The settings are handed over here as well, which makes the first pass of the run apply them
    // and gives one settings_applied event even without a change by the test.
    void make(int capacity = CSQMAclrMeas::kQueueCapacity)
    {
        thread = std::make_unique<CSQMAclrMeas>(nullptr, device.get(), capacity);
        events = std::make_unique<AclrThreadEvents>(thread.get());
        thread->setSettings(settings, &sqm);
    }
    // Goes by the collected finished event, so make() must have been called before.
    bool runEnds(int ms = 10000) { return waitUntil([&] { return events->finished(); }, ms); }
    // A failed ASSERT leaves only this helper. The failure is recorded, but the calling test goes
    // on.
    void stopRun()
    {
        thread->requestStop();
        ASSERT_TRUE(runEnds());
    }

    // The window's own record supplies the bandwidth, while sqm supplies shared values such as the
    // attenuation.
    CSQMAclrSettings settings;
    CSQMSettings sqm;
    // Declared before the worker, so that even implicit destruction, which runs in reverse order,
    // removes the worker first.
    std::unique_ptr<GatedDevice> device;
    std::unique_ptr<CSQMAclrMeas> thread;
    std::unique_ptr<AclrThreadEvents> events;
};

} // namespace

// Needs no simulator and no running thread: setSettings() merges the two records in the caller's
// thread, so the copies can be read right after the call.
TEST(CSQMAclrMeasSettings, TheSensorCopyTakesTheWindowsFilterTypeAndBandwidth)
{
    CDeviceVisa device;
    CSQMAclrMeas thread(nullptr, &device);
    const CSQMSettings initial = thread.sqmSettingsCopy();
    EXPECT_EQ(initial.referenceClockSource, 0);
    EXPECT_DOUBLE_EQ(initial.referenceFrequency, 10e6);
    EXPECT_EQ(initial.attenuationMode, 0);
    EXPECT_FALSE(initial.frequencyTracking);
    EXPECT_EQ(initial.filterType, 0);
    EXPECT_DOUBLE_EQ(initial.resolutionBandwidth, 10e6);
    EXPECT_EQ(initial.averagingType, 0);
    EXPECT_EQ(thread.queueCapacity(), 10000);
    EXPECT_FALSE(thread.isSettingsChangePending());

    // The shared record asks for the LTE filter and 40 MHz. Both have to lose: the copy gets
    // filter type 0 and the window's 3 MHz, while the attenuation passes through.
    CSQMSettings shared;
    shared.filterType = CSQMSettings::FilterLte;
    shared.resolutionBandwidth = 40e6;
    shared.attenuationMode = CSQMSettings::Attenuation30dB;
    CSQMAclrSettings record;
    record.bandwidth = 3e6;
    record.extraCommands = QStringLiteral("TRIG:DEL 0");
    thread.setSettings(record, &shared);
    EXPECT_TRUE(thread.isSettingsChangePending());
    CSQMSettings copy = thread.sqmSettingsCopy();
    EXPECT_EQ(copy.filterType, 0);
    EXPECT_DOUBLE_EQ(copy.resolutionBandwidth, 3e6);
    EXPECT_EQ(copy.attenuationMode, 2);
    EXPECT_EQ(thread.settingsCopy().extraCommands, QStringLiteral("TRIG:DEL 0"));
    EXPECT_DOUBLE_EQ(shared.resolutionBandwidth, 40e6) << "the shared record stays as it is";

    // Without a record the previous copy stays, with the new bandwidth.
    record.bandwidth = 1e6;
    thread.setSettings(record, nullptr);
    copy = thread.sqmSettingsCopy();
    EXPECT_EQ(copy.attenuationMode, 2);
    EXPECT_DOUBLE_EQ(copy.resolutionBandwidth, 1e6);
}

TEST_F(CSQMAclrMeasTest, ARunConfiguresWithoutAFilterTypeAndQueuesFiveValuesWithTheirStatus)
{
    // The three blanks are deliberate. The sensor is expected to receive the command with a single
    // one, and the semicolon has to split the text into two commands.
    settings.extraCommands = QStringLiteral("TRIG:DEL   0.001;TRIG:HOLD 0.5");
    make();
    thread->startMeasurement();
    // Nobody takes results during the run, so the queue can only grow and still holds at least
    // these three after the stop.
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 3; }));
    stopRun();
    // Only the first two events have a fixed place; how many follow depends on how far the run
    // gets before the stop.
    EXPECT_EQ(events->events.mid(0, 2), (QStringList{"started", "settings_applied"}));
    EXPECT_EQ(events->count("meas_error"), 0);
    EXPECT_EQ(device->disconnects.load(), 1);
    EXPECT_FALSE(device->isConnected());

    CSQMAclrResult r;
    CSQMStatus status;
    int pending = 0;
    // Results outlive the run and can be taken after the thread has finished. Only three are
    // certain to be queued, so expecting at least 3 pending means that the one being taken counts
    // too.
    ASSERT_TRUE(thread->takeResult(&r, &status, &pending));
    EXPECT_GE(pending, 3);
    EXPECT_EQ(r.values, (QVector<double>{0.001, 1.25e-07, 9.5e-08, 1.5e-09, 8e-10}));
    EXPECT_FALSE(r.overload);
    EXPECT_TRUE(status.valid);
    EXPECT_DOUBLE_EQ(status.resolutionBandwidth, 2.5e6) << "the window's bandwidth reached the sensor";

    EXPECT_FALSE(sentFilterType()) << "no filter-type command in this mode";
    EXPECT_GE(indexOf("SENS:BAND:RES 2.5e+06"), 0);
    // The extras must sit directly behind the last standard command, at positions +1 and +2, so
    // that they act on a complete standard set-up and can override it.
    const int lastStandard = indexOf("STAT:OPER:TRIG:PTR 0");
    ASSERT_GE(lastStandard, 0);
    EXPECT_EQ(indexOf("TRIG:DEL 0.001"), lastStandard + 1) << "extra commands follow the standard ones";
    EXPECT_EQ(indexOf("TRIG:HOLD 0.5"), lastStandard + 2);
    EXPECT_GE(indexOf("SYST:LED:COL #H0000FF00"), 0) << "status LED green";
}

TEST_F(CSQMAclrMeasTest, ASettingsChangeAbortsTheAcquisitionDropsTheQueueAndConfiguresFirst)
{
    // With 120 s to wait, the hanging acquisition can't be ended by its time-out, which leaves the
    // settings change as the cause of the abort.
    device->SetDefaultMeasTimeout(120);
    make();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 3; }));
    // The next acquisition hangs until the change aborts it.
    sensor->setMeasurementCompletes(false);
    // Gives the worker time to finish the acquisition under way and to hang in the next. The
    // record is cleared after that, so an ABOR found later belongs to the change.
    QThread::msleep(50);
    sensor->clearRecord();
    settings.bandwidth = 7e6;
    thread->setSettings(settings, &sqm);
    // The first settings_applied came from the set-up in make(), the second from this change.
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 2; }));
    // The sensor still completes nothing at this point, so no new result can refill the queue
    // before the check.
    EXPECT_EQ(thread->queuedResults(), 0) << "results of the old settings are dropped";
    // The order matters: the old acquisition is aborted before the new bandwidth goes out, and its
    // result is never fetched.
    const int abort = indexOf("ABOR");
    ASSERT_GE(abort, 0);
    EXPECT_GT(indexOf("SENS:BAND:RES 7e+06"), abort);
    EXPECT_EQ(indexOf("FETCH?"), -1);

    sensor->setMeasurementCompletes(true);
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 1; }));
    stopRun();
    EXPECT_EQ(events->count("meas_error"), 0);
}

TEST_F(CSQMAclrMeasTest, AZeroRequestIsServedBeforeTheNextAcquisitionAndTheLedTurnsGreenAgain)
{
    make();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 1; }));
    // Starts an empty record, so the commands searched below follow the zero request and not the
    // set-up.
    sensor->clearRecord();
    thread->requestZero();
    ASSERT_TRUE(waitUntil([&] { return events->count("zero_end") == 1; }));
    // The end of zeroing isn't enough to stop on: the order check below needs a FETCH? sent after
    // the zeroing. While the zero command isn't found, indexOf gives -1 and max() lets the search
    // begin at 0.
    ASSERT_TRUE(waitUntil([&] { return indexOf("FETCH?", std::max(0, indexOf("CAL:ZERO:AUTO ONCE"))) >= 0; }));
    stopRun();
    const int zero = indexOf("CAL:ZERO:AUTO ONCE");
    ASSERT_GE(zero, 0);
    const int led = indexOf("SYST:LED:COL #H0000FF00", zero);
    EXPECT_GT(led, zero);
    EXPECT_GT(indexOf("FETCH?", zero), led) << "the LED is set before the next result";
    EXPECT_EQ(events->count("zero_begin"), 1);
    EXPECT_EQ(events->count("zero_error"), 0);
    EXPECT_FALSE(thread->isZeroRequested());
}

TEST_F(CSQMAclrMeasTest, ASensorInUseEndsTheRunWithoutAnError)
{
    // The connect is refused, so there is nothing to close and no disconnect is expected.
    device->inUseByOthers = true;
    make();
    thread->startMeasurement();
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->events, (QStringList{"started", "finished"}));
    EXPECT_EQ(device->disconnects.load(), 0);
}

TEST_F(CSQMAclrMeasTest, AStopDuringTheConnectEndsTheRun)
{
    device->gateConnect = true;
    make();
    thread->startMeasurement();
    // The worker now stands inside the connect. The stop has to be requested before the release,
    // otherwise the worker could already be configuring the sensor when it arrives.
    ASSERT_TRUE(waitUntil([&] { return device->waiting.load(); }));
    thread->requestStop();
    device->release = true;
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->events, (QStringList{"started", "finished"}));
    EXPECT_EQ(device->disconnects.load(), 1) << "the sensor opened meanwhile is closed";
    EXPECT_EQ(indexOf("SENS:FUNC \"POW:ACLR:AVG\""), -1) << "nothing configured";
}

TEST_F(CSQMAclrMeasTest, StaleRequestsOfAnEarlierRunDoNotEndOrZeroTheNext)
{
    make();
    // Both requests come before the start, which has to discard them. Two queued results show that
    // the old stop didn't end the run, and a surviving zero request would have been served before
    // an acquisition.
    thread->requestStop();
    thread->requestZero();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 2; }));
    EXPECT_EQ(events->count("zero_begin"), 0);
    stopRun();
}

// Each case runs a new worker on the same device and simulator. A fault ends the run with one
// error, except for the time-out, which is reported and followed by another acquisition.
TEST_F(CSQMAclrMeasTest, FailuresEndOrContinueTheRunByTheDevicesCode)
{
    struct Case {
        const char* name;
        // Null stands for a fault that is brought about only after the first result, as with the
        // lost sensor.
        std::function<void()> arrange;
        // Must match a whole entry of the error trace, not just a part of it.
        const char* trace;
        bool runGoesOn;
    };
    const Case cases[] = {
        {"fetch without five values", [this] { sensor->setFixedReply("FETCH?", "1,2,3\n"); },
         "Measurement result does not contain 5 values.", false},
        {"set-up refused", [this] { settings.extraCommands = QStringLiteral("SENS:BOGUS 1"); },
         "Error configuring SQM ACLR measurement.", false},
        {"sensor lost", nullptr, "ACLR measurement failed.", false},
        {"time-out", [this] { sensor->setMeasurementCompletes(false); },
         "ACLR measurement did not complete in time and was aborted.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes back what the case before arranged; this has to come before the new arrange call.
        sensor->clearOverrides();
        sensor->setMeasurementCompletes(true);
        sensor->setPresent(true);
        // The sensor lost in the case before is served again first.
        ASSERT_TRUE(server.waitUntilPresenceServed());
        settings.extraCommands.clear();
        if (c.arrange)
            c.arrange();
        device->disconnects = 0;
        // The time-out passes at once.
        CPrecisionTimer::setCounterSource(c.runGoesOn ? &sensortest::fastCounterSource() : nullptr);
        make();
        // Set up before the start, so that errors during the configuration are caught too.
        workertest::TraceLines trace;
        thread->startMeasurement();
        if (!c.arrange) {
            ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 1; }));
            sensor->setPresent(false);
        }
        if (c.runGoesOn) {
            // One error could also come from a run that is ending; the second proves that it
            // measured again.
            ASSERT_TRUE(waitUntil([&] { return events->count("meas_error") >= 2; }))
                << events->events.join(QLatin1Char(' ')).toStdString() << " | "
                << trace.take(Tracer::Error).join(QLatin1Char('|')).toStdString();
            EXPECT_FALSE(events->finished()) << "the run measures again";
            thread->requestStop();
        }
        ASSERT_TRUE(runEnds());
        if (!c.runGoesOn) {
            EXPECT_EQ(events->count("meas_error"), 1) << events->events.join(QLatin1Char(' ')).toStdString();
        }
        EXPECT_TRUE(trace.take(Tracer::Error).contains(QLatin1String(c.trace)));
        EXPECT_FALSE(device->isConnected());
        EXPECT_EQ(device->disconnects.load(), 1);
        // Starts non-empty, so an empty text afterwards proves that takeError() wrote to it.
        QString text = QStringLiteral("x");
        thread->takeError(&text);
        EXPECT_TRUE(text.isEmpty()) << "the device logs the details";
        events.reset();
        thread.reset();
    }
    // The counter source is global and would otherwise stay in force for later tests.
    CPrecisionTimer::setCounterSource(nullptr);
    sensor->setPresent(true);
}

TEST_F(CSQMAclrMeasTest, AStopReachesAWorkerWaitingOnAFullQueue)
{
    make(3);
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() == 3; }));
    // Time in which a worker that doesn't wait would have ended or gone past the limit.
    QThread::msleep(60);
    EXPECT_FALSE(events->finished()) << "the worker waits for a free slot";
    stopRun();
    EXPECT_EQ(events->count("meas_error"), 0);
    EXPECT_EQ(thread->queuedResults(), 3);

    // A new worker of the class has the whole capacity of its own.
    CSQMAclrMeas other(nullptr, device.get());
    // Five is more than the three slots of the full worker, so these calls would not all succeed
    // if the two shared a queue.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(other.putResult(CSQMAclrResult(), CSQMStatus()));
    EXPECT_EQ(other.queuedResults(), 5);
}

TEST_F(CSQMAclrMeasTest, DestroyingTheWorkerWithAFullQueueReturns)
{
    // No stop is requested here: the destructor itself has to wake the worker from its wait for a
    // free slot and end it. If it didn't, the test would hang in the reset.
    make(2);
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() == 2; }));
    thread.reset();
    events.reset();
    SUCCEED();
}
