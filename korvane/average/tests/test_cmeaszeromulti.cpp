// Zeroing of several sensors: older sensors of the stand-in legacy driver
// (each with its own zeroing time), simulated SCPI sensors and the built-in
// simulation; the status texts, the end of a run and its failures.
#include "average/cmeaszeromulti.h"
#include "multitestsupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>

#include <atomic>
#include <memory>

using averagetest::waitUntil;
using multitest::ZeroEvents;

namespace {

// Two seconds of the stopwatch per reading: the 20 s limit passes after a
// few polls.
std::atomic<qint64>& slowNow()
{
    // Atomic because the worker's thread reads the counter, and static so that it keeps counting
    // from call to call.
    static std::atomic<qint64> now{0};
    return now;
}
qint64 slowFrequency() { return 1000; }
// fetch_add() returns the value before the addition, so the readings are 0, 2000, 4000 and so on.
// At 1000 counts per second each step is two seconds, and 20 s have passed after about ten
// readings.
qint64 slowCounter() { return slowNow().fetch_add(2000); }
// The source is handed over by address, so it is static and stays valid for as long as a timer may
// use it.
const CounterSource& twoSecondsPerReading()
{
    static const CounterSource source = {&slowFrequency, &slowCounter};
    return source;
}

class CMeasZeroMultiTest : public multitest::MultiSensorFixture
{
protected:
    void TearDown() override
    {
        // A null source restores the normal counter. It is done here for each test, so the fast
        // one does not leak into the next test even when an ASSERT ends a test early.
        CPrecisionTimer::setCounterSource(nullptr);
        MultiSensorFixture::TearDown();
    }

    // Older sensors 82000n with their zeroing times.
    QVector<CDeviceVisa*> legacySensors(const QVector<int>& zeroMs)
    {
        // Index and serial number go together: {60, 3000} creates 820000 with 60 ms and 820001
        // with 3000 ms. The index is appended as it is, so the serial keeps six digits for up to
        // ten sensors.
        QVector<CDeviceVisa*> devices;
        for (int i = 0; i < zeroMs.size(); ++i) {
            const std::string serial = "82000" + std::to_string(i);
            WmxSimAddSensor("WMX-Z81", serial.c_str(), 0x0081, 1);
            WmxSimSetZeroTime(serial.c_str(), zeroMs[i]);
            devices << device(QStringLiteral("WMX-Z81"), QString::fromStdString(serial));
        }
        return devices;
    }
};

TEST_F(CMeasZeroMultiTest, AnEmptySelectionSucceedsAfterOnePollWithAnEmptyStatus)
{
    CMeasZeroMulti thread(nullptr, {}, {});
    ZeroEvents events(&thread);
    QElapsedTimer clock;
    clock.start();
    thread.startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    // The five milliseconds allow for timers that fire slightly early.
    EXPECT_GE(clock.elapsed(), qint64(CMeasZeroMulti::kPollMs) - 5);
    // One status that is an empty string, which is not the same as no status: a poll did take
    // place, with no channel to report.
    EXPECT_EQ(events.states, QStringList{QString()});
    EXPECT_EQ(events.events, (QStringList{"meas_ok", "finished"}));
    EXPECT_TRUE(thread.succeeded());
}

TEST_F(CMeasZeroMultiTest, FewerDevicesThanSelectionFlagsTouchNothing)
{
    // One device for two flags. The worker refuses the run before it opens anything, which is why
    // no status appears.
    CMeasZeroMulti thread(nullptr, {device("WMX-Z00", "000000")}, {true, true});
    ZeroEvents events(&thread);
    thread.startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    EXPECT_EQ(events.errors, QStringList{"Incorrect number of sensor drivers."});
    EXPECT_TRUE(events.states.isEmpty());
    EXPECT_FALSE(thread.succeeded());
}

TEST_F(CMeasZeroMultiTest, ThreeChannelsReportOneCharacterEachUntilTheLastIsDone)
{
    // Channel 0 is done first, channel 2 last; each state between lasts two
    // seconds, twenty polls, so a busy machine does not skip it.
    QVector<CDeviceVisa*> devices = legacySensors({100, 2100, 4100});
    CMeasZeroMulti thread(nullptr, devices, {true, true, true});
    ZeroEvents events(&thread);
    thread.startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    EXPECT_EQ(events.events, (QStringList{"meas_ok", "finished"})) << events.errors.join('|').toStdString();
    ASSERT_GE(events.states.size(), 3);
    EXPECT_EQ(events.states.first().mid(1), QStringLiteral("11")) << "channel 0 may be done at the first poll";
    EXPECT_EQ(events.states.last(), QStringLiteral("000"));
    // Once channel 0 has read '0' it may not go back to '1' in a later status. The flag is updated
    // after the check, so the status that first shows '0' is not tested against itself.
    bool firstDone = false;
    for (const QString& s : events.states) {
        ASSERT_EQ(s.size(), 3) << s.toStdString();
        if (firstDone) {
            EXPECT_EQ(s.at(0), QLatin1Char('0')) << "done stays done: " << s.toStdString();
        }
        firstDone = firstDone || s.at(0) == QLatin1Char('0');
        // Nobody finishes before a channel with a shorter time.
        EXPECT_FALSE(s.at(1) == QLatin1Char('0') && s.at(0) == QLatin1Char('1')) << s.toStdString();
        // Together with the line above this allows only 111, 011, 001 and 000, the order given by
        // the zeroing times of 100, 2100 and 4100 ms.
        EXPECT_FALSE(s.at(2) == QLatin1Char('0') && s.at(1) == QLatin1Char('1')) << s.toStdString();
    }
    // Channel 0 is done after 0.1 s and channel 1 after 2.1 s, so 011 lasts about two seconds, and
    // so does 001 after it.
    EXPECT_TRUE(events.states.contains(QStringLiteral("011")));
    EXPECT_TRUE(events.states.contains(QStringLiteral("001")));
    for (CDeviceVisa* d : devices)
        EXPECT_FALSE(d->isConnected());
}

TEST_F(CMeasZeroMultiTest, AFailedCompletionQueryShowsAtOnceAndTheRunEndsAsAFailureNamingTheChannel)
{
    auto failing = addFastScpiSensor("101001");
    startServer();
    // The last channel zeroes for three seconds: a loaded machine may hold
    // the failure back for a good part of a second, and a channel already
    // done by then would leave no state between the failure and the end.
    QVector<CDeviceVisa*> devices = legacySensors({60, 3000});
    // Put between the two older sensors, the failing one has index 1 in the status text but is
    // channel 2 in the error text, which counts from 1.
    devices.insert(1, device("WMX-Z51", "101001"));
    CMeasZeroMulti thread(nullptr, devices, {true, true, true});
    ZeroEvents events(&thread);
    thread.startMeasurement();
    // The sensor's error queue fails its completion query.
    ASSERT_TRUE(waitUntil([&] { return received(*failing, "CAL:ZERO:AUTO ONCE"); }, 2000));
    // Queued only after the zeroing command has arrived. An error queued earlier could fail the
    // set-up instead of the completion query.
    failing->pushError(-240, "Hardware error");
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    ASSERT_GE(events.states.size(), 2) << events.states.join('|').toStdString();
    // The failure shows at the first poll; how far the other channels got
    // by then is the machine's pace (a loaded one can poll before 60 ms).
    EXPECT_EQ(events.states.first().at(1), QLatin1Char('E')) << events.states.join('|').toStdString();
    for (const QString& s : events.states)
        EXPECT_EQ(s.at(1), QLatin1Char('E')) << "E from then on";
    // Both older sensors still reach '0', the second after three seconds, so one failure does not
    // cut the zeroing of the others short.
    EXPECT_EQ(events.states.last(), QStringLiteral("0E0")) << "the others still finish";
    EXPECT_EQ(events.count("meas_ok"), 0);
    EXPECT_EQ(events.count("meas_error"), 2) << "once at the failure, once at the end";
    // Index 0 means that the error came before every other recorded event, "finished" included.
    EXPECT_EQ(events.events.indexOf(QStringLiteral("meas_error")), 0) << "shown before the run ends";
    EXPECT_EQ(events.errors.last(), QStringLiteral("Zeroing failed for channel 2."));
    EXPECT_FALSE(thread.succeeded());
    for (CDeviceVisa* d : devices)
        EXPECT_FALSE(d->isConnected()) << "the failed sensor is closed at the end too";
}

TEST_F(CMeasZeroMultiTest, SeveralFailedChannelsAreNamedTogether)
{
    auto first = addFastScpiSensor("101001");
    auto third = addFastScpiSensor("101003");
    startServer();
    QVector<CDeviceVisa*> devices = legacySensors({60});
    // With one sensor put in front and one behind, the list is SCPI, legacy, SCPI. The failures
    // are therefore channels 1 and 3, and the good channel in the middle must not be named.
    devices.prepend(device("WMX-Z51", "101001"));
    devices.append(device("WMX-Z51", "101003"));
    CMeasZeroMulti thread(nullptr, devices, {true, true, true});
    ZeroEvents events(&thread);
    thread.startMeasurement();
    // The third channel is the last in the list, so its command is the one to wait for before both
    // errors are queued.
    ASSERT_TRUE(waitUntil([&] { return received(*third, "CAL:ZERO:AUTO ONCE"); }, 2000));
    first->pushError(-240, "Hardware error");
    third->pushError(-240, "Hardware error");
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    EXPECT_EQ(events.states.last(), QStringLiteral("E0E"));
    // Whichever signal comes first takes the text.
    EXPECT_TRUE(events.errors.contains(QStringLiteral("Zeroing failed for channels 1, 3.")))
        << events.errors.join('|').toStdString();
}

TEST_F(CMeasZeroMultiTest, ASensorThatNeverFinishesEndsTheRunAfterTwentySeconds)
{
    // The second sensor would need 3,600,000 ms, one hour, so only the time limit can end this
    // run.
    QVector<CDeviceVisa*> devices = legacySensors({60, 3600 * 1000});
    // Has to be set before the run starts, so that the whole waiting time is measured with the
    // same counter.
    CPrecisionTimer::setCounterSource(&twoSecondsPerReading());
    CMeasZeroMulti thread(nullptr, devices, {true, true});
    ZeroEvents events(&thread);
    thread.startMeasurement();
    // The wait is ten real seconds, less than the limit of 20 s, so the test passes only if the
    // worker really measures with the fast counter.
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }, 10000));
    EXPECT_EQ(events.errors, QStringList{"Some sensors failed to zero. Timeout!"});
    EXPECT_EQ(events.count("meas_ok"), 0);
    ASSERT_FALSE(events.states.isEmpty());
    // A channel that ran out of time still reads '1' for busy; 'E' is kept for a sensor that
    // reported a failure.
    EXPECT_EQ(events.states.last().at(1), QLatin1Char('1'));
    EXPECT_FALSE(devices[1]->isConnected());
}

TEST_F(CMeasZeroMultiTest, UnselectedChannelsAreNeverOpenedAndReadZero)
{
    auto scpi = addScpiSensor("101001");
    startServer();
    QVector<CDeviceVisa*> devices = legacySensors({60});
    // Index 1 is a real SCPI sensor that is not selected, index 2 the simulation, which is
    // selected but has nothing to wait for. Both must read '0' from the first status on.
    devices << device("WMX-Z51", "101001") << device("WMX-Z00", "000000");
    CMeasZeroMulti thread(nullptr, devices, {true, false, true});
    ZeroEvents events(&thread);
    thread.startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
    EXPECT_EQ(events.count("meas_ok"), 1) << events.errors.join('|').toStdString();
    for (const QString& s : events.states)
        EXPECT_EQ(s.mid(1), QStringLiteral("00")) << "unselected and the simulation read 0";
    // An empty command list proves that the sensor was left alone; opening it would already have
    // sent something.
    EXPECT_TRUE(scpi->receivedCommands().empty());
}

TEST_F(CMeasZeroMultiTest, ScpiSensorsAreZeroedAndClosed)
{
    auto first = addFastScpiSensor("101001");
    auto second = addFastScpiSensor("101002");
    startServer();
    CMeasZeroMulti thread(nullptr, {device("WMX-Z51", "101001"), device("WMX-Z51", "101002")}, {true, true});
    ZeroEvents events(&thread);
    thread.startMeasurement();
    ASSERT_TRUE(waitUntil([&] { return events.finished(); }, 15000));
    EXPECT_EQ(events.count("meas_ok"), 1) << traces().join('\n').toStdString();
    // Checks both sensors, since a worker that served only the first of them could still report
    // success.
    for (const auto& s : {first, second}) {
        EXPECT_TRUE(received(*s, "CAL:ZERO:AUTO ONCE"));
        EXPECT_TRUE(received(*s, "SYST:LED:MODE SENS"));
    }
}

TEST_F(CMeasZeroMultiTest, ASensorThatCannotBeOpenedEndsTheRunAndClosesTheOthers)
{
    // The two ways in which opening can fail, with the number of context lines the trace must then
    // hold: one for a sensor that is not connected, none for one that is in use elsewhere.
    struct Case {
        bool inUse;
        int contextLines;
    };
    for (const Case& c : {Case{false, 1}, Case{true, 0}}) {
        // Each turn adds the serials 820000 and 820001 again, so the driver is emptied first. This
        // also removes the fault set in the turn before.
        WmxSimReset();
        QVector<CDeviceVisa*> devices = legacySensors({60, 60});
        if (c.inUse)
            WmxSimSetInUse("820001", 1);
        else
            WmxSimSetConnected("820001", 0);
        // The fault is on the second sensor, so the first is already open when the run fails and
        // has to be closed again.
        CMeasZeroMulti thread(nullptr, devices, {true, true});
        ZeroEvents events(&thread);
        // Discards what has been traced so far. Otherwise the context line of the first case would
        // be counted in the second, which expects none.
        traces();
        thread.startMeasurement();
        ASSERT_TRUE(waitUntil([&] { return events.finished(); }));
        EXPECT_EQ(events.count("meas_error"), 1) << c.inUse;
        // The run fails while the sensors are being opened, before the first poll could report a
        // status.
        EXPECT_TRUE(events.states.isEmpty());
        EXPECT_FALSE(devices[0]->isConnected()) << "the one opened is closed again";
        EXPECT_EQ(traces().filter(QStringLiteral(" Method: CDeviceWmxZ::device_connect()")).size(), c.contextLines)
            << c.inUse;
    }
}

TEST_F(CMeasZeroMultiTest, AStopEndsTheRunAtTheNextPollAndClosesTheSensors)
{
    QVector<CDeviceVisa*> devices = legacySensors({3600 * 1000});
    // Held by pointer so that the test can destroy the worker while it runs; the recorder lives on
    // and is read afterwards.
    auto thread = std::make_unique<CMeasZeroMulti>(nullptr, devices, QVector<bool>{true});
    ZeroEvents events(thread.get());
    thread->startMeasurement();
    // A first status shows that the sensor is open and zeroing, so the stop really meets a run in
    // progress.
    ASSERT_TRUE(waitUntil([&] { return !events.states.isEmpty(); }));
    QElapsedTimer clock;
    clock.start();
    // Destroying the worker is the stop. It returns only when the run is over, so the checks below
    // need no waiting, and the time measured covers closing the sensor too.
    thread.reset();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(devices[0]->isConnected());
    EXPECT_EQ(events.count("meas_ok"), 0);
}

} // namespace
