// The capture workers of the I/Q analyzer and the signal check end to end
// against the simulated frequency-selective sensor: the one-result
// hand-off, aborts on a settings change, missing triggers, the sensor's
// trigger-level corrections and every way a run ends.
#include "sqmtestsupport.h"

#include "foundation/cprecisiontimer.h"
#include "sqm/csqmanalyzermeas.h"
#include "sqm/csqmspectrummeas.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <cmath>
#include <memory>

using sqmtest::GatedDevice;
using sqmtest::waitUntil;

namespace {

// The worker's signals queued into the test's thread, as the windows get them.
class CaptureEvents : public QObject
{
public:
    // The collector lives in the test's thread and is the context of every connection, so the
    // worker's signals are delivered there. The lists therefore need no lock, but they grow only
    // while the test's thread processes events.
    explicit CaptureEvents(CSQMCaptureMeas* thread)
    {
        connect(thread, &QThread::started, this, [this] { events << QStringLiteral("started"); });
        connect(thread, &QThread::finished, this, [this] { events << QStringLiteral("finished"); });
        connect(thread, &CMeasThread::meas_error, this, [this] { events << QStringLiteral("meas_error"); });
        connect(thread, &CMeasThread::data_available, this, [this] { events << QStringLiteral("data"); });
        connect(thread, &CMeasThread::settings_applied, this,
                [this] { events << QStringLiteral("settings_applied"); });
        // Only the analyzer worker has these two signals. For the signal check the cast gives
        // null, and armTimes and triggers stay empty.
        if (auto* analyzer = qobject_cast<CSQMAnalyzerMeas*>(thread)) {
            connect(analyzer, &CSQMAnalyzerMeas::no_trigger, this, [this](const QDateTime& armed) {
                events << QStringLiteral("no_trigger");
                armTimes << armed;
            });
            connect(analyzer, &CSQMAnalyzerMeas::trigger_changed, this, [this](double l, double mn, double mx) {
                events << QStringLiteral("trigger_changed");
                triggers << QVector<double>{l, mn, mx};
            });
        }
    }
    int count(const char* name) const { return events.count(QLatin1String(name)); }
    bool finished() const { return events.contains(QStringLiteral("finished")); }

    // Kept in order of arrival, since several tests compare the positions of two events.
    QStringList events;
    QList<QDateTime> armTimes;
    // Level, minimum and maximum of each trigger_changed, in dBm.
    QList<QVector<double>> triggers;
};

// Holds either worker through their common base, so the same helpers start, stop and watch both. A
// test changes the record first and then calls one of the two make functions, which hand it over.
class CaptureMeasTest : public sqmtest::SqmSimFixture
{
protected:
    void SetUp() override
    {
        SqmSimFixture::SetUp();
        device = std::make_unique<GatedDevice>();
        ASSERT_TRUE(device->SetSensorType(QLatin1String(sqmtest::kType)));
        device->SetSerialNumber(QLatin1String(sqmtest::kSerial));
        analyzerRecord();
    }
    // The analyzer's record: 1024 I/Q pairs, auto trigger on the internal source.
    void analyzerRecord()
    {
        // Begins from a default record, so nothing of an earlier case stays behind, such as a
        // frequency out of range or the signal check's shorter record.
        settings = CSQMSignalCheckSettings();
        settings.frequency = 1e9;
        settings.recordLength = 1024;
        settings.iqData = true;
        settings.triggerSettingsOn = true;
        settings.triggerMode = 1;
        settings.triggerSource = 0;
        settings.triggerLevel = -30;
        settings.hysteresis = 0.1;
    }
    // The worker goes before the device it points to. The global counter source is put back only
    // when no worker is left to use it, so tests that speed up the clock needn't restore it
    // themselves.
    void TearDown() override
    {
        events.reset();
        thread.reset();
        device.reset();
        CPrecisionTimer::setCounterSource(nullptr);
        SqmSimFixture::TearDown();
    }

    // The 0 handed over with the record is the capture delay.
    void makeAnalyzer()
    {
        thread = std::make_unique<CSQMAnalyzerMeas>(nullptr, device.get());
        events = std::make_unique<CaptureEvents>(thread.get());
        thread->setSettings(settings, 0, &sqm);
    }
    // Overwrites three fields of the analyzer's record in place: 512 points, no I/Q data, no
    // trigger set-up. analyzerRecord() has to run again before the record can serve the analyzer.
    void makeSignalCheck()
    {
        settings.recordLength = 512;
        settings.iqData = false;
        settings.triggerSettingsOn = false;
        thread = std::make_unique<CSQMSpectrumMeas>(nullptr, device.get());
        events = std::make_unique<CaptureEvents>(thread.get());
        thread->setSettings(settings, 0, &sqm);
    }
    bool runEnds(int ms = 10000) { return waitUntil([&] { return events->finished(); }, ms); }
    // Used where the run would otherwise go on; tests in which a fault ends the run call runEnds()
    // alone, to show that no stop was needed.
    void stopRun()
    {
        thread->requestStop();
        ASSERT_TRUE(runEnds());
    }

    CSQMSignalCheckSettings settings;
    CSQMSettings sqm;
    std::unique_ptr<GatedDevice> device;
    std::unique_ptr<CSQMCaptureMeas> thread;
    std::unique_ptr<CaptureEvents> events;
};

} // namespace

// Works without a simulator or a started thread, as setSettings() stores the records and the delay
// in the caller's thread.
TEST(CSQMCaptureMeasSettings, AFreshWorkerHoldsTheDefaultRecordUntilTheWindowHandsOverItsOwn)
{
    CDeviceVisa device;
    CSQMAnalyzerMeas thread(nullptr, &device);
    const CSQMSignalCheckSettings fresh = thread.settingsCopy();
    EXPECT_DOUBLE_EQ(fresh.frequency, 1e9);
    EXPECT_DOUBLE_EQ(fresh.recordLength, 0);
    EXPECT_FALSE(fresh.iqData);
    EXPECT_FALSE(fresh.triggerSettingsOn);
    EXPECT_EQ(fresh.triggerMode, 4);
    EXPECT_EQ(fresh.slope, 1);
    EXPECT_DOUBLE_EQ(fresh.hysteresis, 1.0);
    EXPECT_DOUBLE_EQ(fresh.triggerLevel, -30.0);
    EXPECT_DOUBLE_EQ(thread.sqmSettingsCopy().resolutionBandwidth, 10e6);
    EXPECT_FALSE(thread.isSettingsChangePending());

    CSQMSignalCheckSettings record;
    record.recordLength = 2048;
    CSQMSettings shared;
    shared.filterType = CSQMSettings::FilterLte;
    // The LTE filter passes through unchanged here, unlike in the ACLR worker, which puts type 0
    // in its place. The delay of -5 is raised to 0.
    thread.setSettings(record, -5, &shared);
    EXPECT_TRUE(thread.isSettingsChangePending());
    EXPECT_DOUBLE_EQ(thread.settingsCopy().recordLength, 2048);
    EXPECT_EQ(thread.sqmSettingsCopy().filterType, CSQMSettings::FilterLte) << "the filter type goes out as it is";
    EXPECT_EQ(thread.captureDelay(), 0) << "a negative delay is none";
    // The caller's record changes, but null is handed over, so the worker must still hold its own
    // LTE copy. The new delay of 40 is taken all the same.
    shared.filterType = CSQMSettings::FilterFlat;
    thread.setSettings(record, 40, nullptr);
    EXPECT_EQ(thread.sqmSettingsCopy().filterType, CSQMSettings::FilterLte) << "no record: the copy stays";
    EXPECT_EQ(thread.captureDelay(), 40);

    // With no result waiting, takeResult() reports false instead of blocking. Null may be passed
    // for outputs that aren't wanted.
    CSQMSignalCheckResult result;
    EXPECT_FALSE(thread.takeResult(&result, nullptr, nullptr)) << "nothing waits";
}

TEST_F(CaptureMeasTest, TheAnalyzerConfiguresTheTriggerAndHandsOverOneIQRecord)
{
    // The blanks must shrink to one on the way to the sensor, as the search for the command below
    // expects.
    settings.extraCommands = QStringLiteral("TRIG:DEL   0.001");
    makeAnalyzer();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->waitingResults() == 1; }));
    EXPECT_EQ(events->events.mid(0, 2), (QStringList{"started", "settings_applied"}));

    CSQMSignalCheckResult r;
    CSQMStatus status;
    // Starts at -1, a value the check for at least 0 below would reject, so an output left
    // unwritten is noticed.
    double time = -1;
    ASSERT_TRUE(thread->takeResult(&r, &status, &time));
    EXPECT_EQ(thread->waitingResults(), 0);
    ASSERT_EQ(r.iqSamples.size(), 1024);
    EXPECT_NEAR(r.iqSamples.at(2).first, 0.0, 1e-6);
    EXPECT_NEAR(r.iqSamples.at(2).second, 0.01, 1e-6);
    EXPECT_DOUBLE_EQ(r.sampleRate, 12288000);
    EXPECT_TRUE(status.valid);
    // The separate time output repeats the time stamp carried by the record itself.
    EXPECT_DOUBLE_EQ(time, r.timeStamp);
    EXPECT_GE(time, 0.0);
    stopRun();
    EXPECT_EQ(events->count("meas_error"), 0);
    EXPECT_EQ(events->count("trigger_changed"), 0) << "a level the sensor took as it was";

    const std::vector<std::string> sent = received();
    // Checks presence only, not order. The level goes out in watts: -30 dBm is 0.001 mW, hence
    // 1e-06.
    for (const char* c : {"SENS:FUNC \"XTIM:VOLT:IQ\"", "SENS:TRAC:IQ:RLEN 1024", "TRIG:ATR:STAT OFF", "TRIG:SOUR INT",
                          "TRIG:SLOP POS", "TRIG:HYST 0.1", "TRIG:LEV 1e-06", "TRIG:ATR:STAT ON",
                          "SENS:TRAC:IQ:DATA:FORM IQP", "SENS:TRAC:IQ:DATA?", "SYST:LED:COL #H0000FF00"})
        EXPECT_GE(indexOf(c), 0) << c;
    EXPECT_EQ(indexOf("TRIG:DEL 0.001"), indexOf("STAT:OPER:TRIG:PTR 0") + 1) << "extras after the standard set-up";
    // The search starts at the first data query, so an ABOR sent during the set-up can't pass for
    // the one at the end of the run.
    const int abort = indexOf("ABOR", indexOf("SENS:TRAC:IQ:DATA?"));
    EXPECT_GT(abort, 0) << "the run ends with an abort";
    EXPECT_GT(indexOf("SYST:LED:MODE SENS", abort), abort) << "then the sensor is closed";
    EXPECT_FALSE(device->isConnected());
}

TEST_F(CaptureMeasTest, AResultNobodyTakesBlocksFurtherCapturesWhileSettingsAndStopAreServed)
{
    makeAnalyzer();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->waitingResults() == 1; }));
    // The count is taken once the slot is full. It has to stay the same through the pause and also
    // through the new configuration below.
    const int initiated = sensor->initiateCount();
    QThread::msleep(150);
    EXPECT_EQ(sensor->initiateCount(), initiated) << "no capture while the slot is full";
    EXPECT_EQ(thread->waitingResults(), 1);

    // A worker held up by the full slot must still notice a change: it configures the sensor for
    // 2048 pairs but starts no capture.
    settings.recordLength = 2048;
    thread->setSettings(settings, 0, &sqm);
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 2; }));
    EXPECT_GE(indexOf("SENS:TRAC:IQ:RLEN 2048"), 0);
    EXPECT_EQ(sensor->initiateCount(), initiated);
    stopRun();
    // Unlike the ACLR queue, which is emptied by a settings change, the slot keeps its result
    // through both the change and the stop.
    EXPECT_EQ(thread->waitingResults(), 1) << "the result stays for the window";
    EXPECT_EQ(events->count("data"), 1);
}

TEST_F(CaptureMeasTest, ASettingsChangeAbortsAWaitingCaptureAndIsAppliedBeforeTheNextResult)
{
    // The time-out of 120 s is too long to end the capture, so the abort below can only come from
    // the settings change.
    device->SetDefaultMeasTimeout(120);
    sensor->setMeasurementCompletes(false);
    makeAnalyzer();
    thread->startMeasurement();
    // Both conditions are needed: the set-up is done and one capture has been initiated, so the
    // change meets a capture that is really waiting.
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 1 && sensor->initiateCount() == 1; }));
    QThread::msleep(60);
    // Drops the set-up commands, so that the ABOR and the frequency found below were sent because
    // of the change.
    sensor->clearRecord();
    settings.frequency = 2e9;
    thread->setSettings(settings, 0, &sqm);
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 2; }));
    const int abort = indexOf("ABOR");
    ASSERT_GE(abort, 0) << "the waiting capture was aborted";
    EXPECT_GT(indexOf("SENS:FREQ 2e+09"), abort);

    // Captures can complete only from here on, after the second set-up, so the first data event
    // belongs to the new frequency.
    sensor->setMeasurementCompletes(true);
    ASSERT_TRUE(waitUntil([&] { return events->count("data") == 1; }));
    stopRun();
    // Looks for the last settings_applied, since the first belongs to the start of the run and
    // would precede the data anyway.
    const int applied = int(events->events.lastIndexOf(QStringLiteral("settings_applied")));
    EXPECT_LT(applied, events->events.indexOf(QStringLiteral("data")));
    EXPECT_EQ(events->count("meas_error"), 0);
    // A capture given up for new settings isn't reported as a missing trigger.
    EXPECT_EQ(events->count("no_trigger"), 0);
}

TEST_F(CaptureMeasTest, WithoutATriggerTheAnalyzerReportsTheSameArmTimeOncePerTimeOut)
{
    // The measurement time-out of one second passes at once.
    CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
    device->SetDefaultMeasTimeout(1);
    sensor->setMeasurementCompletes(false);
    makeAnalyzer();
    thread->startMeasurement();
    // Three reports against a single initiate show that the analyzer's time-out neither aborts nor
    // re-arms the capture: the worker reports and goes on waiting for the same one.
    ASSERT_TRUE(waitUntil([&] { return events->count("no_trigger") >= 3; }));
    stopRun();
    EXPECT_EQ(sensor->initiateCount(), 1) << "the armed capture goes on waiting";
    EXPECT_EQ(events->count("data"), 0);
    EXPECT_EQ(events->count("meas_error"), 0);
    ASSERT_GE(events->armTimes.size(), 3);
    EXPECT_TRUE(events->armTimes.first().isValid());
    // A capture armed anew would carry a later time.
    for (const QDateTime& t : events->armTimes)
        EXPECT_EQ(t, events->armTimes.first());
    EXPECT_EQ(indexOf("SENS:TRAC:IQ:DATA?"), -1);
}

TEST_F(CaptureMeasTest, ModeThreeSetsTheTriggerUpWithoutCapturing)
{
    // In this mode the worker writes the trigger settings but never initiates, so only the stop
    // ends the run.
    settings.triggerMode = 3;
    makeAnalyzer();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 1; }));
    // Leaves a worker that captured by mistake enough time to raise the initiate count.
    QThread::msleep(80);
    stopRun();
    EXPECT_EQ(sensor->initiateCount(), 0);
    EXPECT_GE(indexOf("TRIG:SOUR INT"), 0);
}

TEST_F(CaptureMeasTest, ALevelTheSensorCorrectedComesBackAsTriggerChanged)
{
    // The sensor answers every level query with 10 uW (-20 dBm).
    sensor->setFixedReply("TRIG:LEV?", "1e-5\n");
    makeAnalyzer();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events->count("settings_applied") == 1; }));
    stopRun();
    // Level, minimum and maximum all come from the fixed reply: 1e-5 W is 0.01 mW, and ten times
    // the logarithm of 0.01 gives -20 dBm.
    ASSERT_EQ(events->triggers.size(), 1);
    for (double v : events->triggers.first())
        EXPECT_NEAR(v, -20.0, 1e-9);
    // The corrected level has to arrive first, so that it is known by the time the settings are
    // reported as applied.
    EXPECT_LT(events->events.indexOf(QStringLiteral("trigger_changed")),
              events->events.indexOf(QStringLiteral("settings_applied")));
}

TEST_F(CaptureMeasTest, AStopDuringTheConnectEndsTheRun)
{
    device->gateConnect = true;
    makeAnalyzer();
    thread->startMeasurement();
    // The worker is held inside the connect. Requesting the stop before the release makes sure
    // that it finds the request as soon as the connect returns.
    ASSERT_TRUE(waitUntil([&] { return device->waiting.load(); }));
    thread->requestStop();
    device->release = true;
    ASSERT_TRUE(runEnds());
    EXPECT_EQ(events->events, (QStringList{"started", "finished"}));
    EXPECT_EQ(device->disconnects.load(), 1) << "the sensor opened meanwhile is closed";
    EXPECT_EQ(indexOf("SENS:FUNC \"XTIM:VOLT:IQ\""), -1) << "nothing configured";
}

TEST_F(CaptureMeasTest, ASensorInUseEndsTheRunSilently)
{
    device->inUseByOthers = true;
    makeAnalyzer();
    thread->startMeasurement();
    ASSERT_TRUE(runEnds());
    // The exact list rules out an error event as well as settings_applied: the run ends before the
    // set-up.
    EXPECT_EQ(events->events, (QStringList{"started", "finished"}));
}

TEST_F(CaptureMeasTest, ASensorLostBetweenCapturesEndsTheRunWithOneError)
{
    makeAnalyzer();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->waitingResults() == 1; }));
    sensor->setPresent(false);
    // Collects errors from here on, before the take lets the worker go on to the capture that
    // meets the loss.
    workertest::TraceLines trace;
    // Taken only to free the slot; all three outputs are declined.
    ASSERT_TRUE(thread->takeResult(nullptr, nullptr, nullptr));
    ASSERT_TRUE(runEnds());
    sensor->setPresent(true);
    EXPECT_EQ(events->count("meas_error"), 1) << events->events.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(trace.take(Tracer::Error).isEmpty()) << "the device's failure context";
    EXPECT_EQ(device->disconnects.load(), 1);
    EXPECT_FALSE(device->isConnected());
}

TEST_F(CaptureMeasTest, TheSignalCheckReadsTheSensorsSpectrumWithoutTriggerCommands)
{
    makeSignalCheck();
    thread->startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return thread->waitingResults() == 1; }));
    CSQMSignalCheckResult r;
    ASSERT_TRUE(thread->takeResult(&r, nullptr, nullptr));
    // The first take must free the slot for another capture without any further call.
    ASSERT_TRUE(waitUntil([&] { return thread->waitingResults() == 1; })) << "the next capture after the take";
    stopRun();
    ASSERT_EQ(r.spectrum.size(), 512);
    // The simulated peak lies in the middle of the 512 points, at 512 / 2 = 256, and the edge is
    // 60 dB below it. A shifted or reversed order of the halves would move the peak.
    EXPECT_NEAR(r.spectrum.at(256), 0.0, 1e-3);
    EXPECT_NEAR(r.spectrum.at(0), -60.0, 1e-3);
    EXPECT_TRUE(r.iqSamples.isEmpty());
    // With the trigger settings off, not even a command that disables the trigger may go out.
    EXPECT_FALSE(sentAny("TRIG:"));
    EXPECT_FALSE(sentAny("SENS:TRAC:IQ:DATA:FORM"));
    EXPECT_GE(indexOf("SENS:TRAC:IQ:FFT:SPEC:ABS:DATA?"), 0);
    EXPECT_GE(indexOf("SENS:TRAC:IQ:RLEN 512"), 0);
}

// Every case ends its run by itself with one error and no data. This includes the signal check's
// time-out, whereas the analyzer reports a missing trigger and waits on.
TEST_F(CaptureMeasTest, FailuresEndOrContinueTheRunByTheDevicesCode)
{
    struct Case {
        const char* name;
        bool analyzer;
        std::function<void()> arrange;
        // Compared as part of an entry, so the log line may hold more text around it.
        const char* trace; // expected in the error log; null: none asked for
        int errors;
    };
    // The expected 8192 bytes are 1024 pairs of 8 bytes each. In the reply #18abcdefgh the 1 says
    // that one digit of length follows, the 8 is that length, and eight bytes of data come after
    // it. The record length of 100001 lies just beyond the bound.
    const Case cases[] = {
        {"signal check time-out", false, [this] { sensor->setMeasurementCompletes(false); }, nullptr, 1},
        {"frequency out of range", true, [this] { settings.frequency = 1e12; }, "Frequency out of range", 1},
        {"record length beyond the bound", true,
         [this] { sensor->setFixedReply("SENS:TRAC:IQ:RLEN?", "100001\n"); },
         "Sensor reports invalid result length. Value < 100 000 expexted.", 1},
        {"wrong block length", true, [this] { sensor->setFixedReply("SENS:TRAC:IQ:DATA?", "#18abcdefgh\n"); },
         "Binary data block has invalid length. Expected 8192, received 8.", 1},
        {"sample rate not positive", false, [this] { sensor->setFixedReply("SENS:TRAC:SRAT?", "0\n"); }, nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the replies and the blocked measurement of the case before; arrange then sets up
        // the new fault, which has to be in place before the worker is made.
        sensor->clearOverrides();
        sensor->setMeasurementCompletes(true);
        if (c.arrange)
            c.arrange();
        device->disconnects = 0;
        // Together with the time-out of 1 s, the fast counter lets the capture that never
        // completes run out at once. The other cases fail without needing it.
        CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
        device->SetDefaultMeasTimeout(1);
        if (c.analyzer)
            makeAnalyzer();
        else
            makeSignalCheck();
        workertest::TraceLines trace;
        thread->startMeasurement();
        // No stop is requested, so the run can end only through the fault.
        ASSERT_TRUE(runEnds());
        EXPECT_EQ(events->count("meas_error"), c.errors) << events->events.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(events->count("data"), 0);
        if (c.trace) {
            EXPECT_FALSE(trace.take(Tracer::Error).filter(QLatin1String(c.trace)).isEmpty());
        }
        EXPECT_FALSE(device->isConnected());
        EXPECT_EQ(device->disconnects.load(), 1);
        // The initial text makes sure that the empty result comes from takeError() and not from an
        // untouched string.
        QString text = QStringLiteral("x");
        thread->takeError(&text);
        EXPECT_TRUE(text.isEmpty()) << "the device logs the details";
        // The worker has to be gone before the next round changes the simulator and the device's
        // time-out.
        events.reset();
        thread.reset();
        // Comes at the end of the round because the next arrange call edits the record before it
        // is handed over. Without it, the frequency of 1e12 or the signal check's fields would
        // carry over into the next case.
        analyzerRecord();
    }
}
