// The ACLR window end to end against the simulated frequency-selective
// sensor, in process and as the kvn-sensor-sim program (its message log
// checked command by command), with the settings panel wired as the main
// window wires it.
#include "sqmtestsupport.h"
#include "testsupport.h"

#include "displays/cwidgettimeslot.h"
#include "foundation/uiprompter.h"
#include "sqm/dlgsqmsettings.h"
#include "windowbase/zeroled.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using sqmtest::AclrWindowEvents;
using sqmtest::waitUntil;

namespace {

// Holds a window, the recorder of what it emits and the settings record it shares with the panel.
// The simulated sensor comes from the base fixture; a test calls makeWindow() itself, so it can
// prepare the sensor's replies first.
class AclrEndToEndTest : public sqmtest::SqmSimFixture
{
protected:
    void TearDown() override
    {
        // The recorder goes before the window it listens to, and the window before the base class
        // takes the simulated sensor away.
        events.reset();
        dlg.reset();
        SqmSimFixture::TearDown();
    }

    // Without formFirst the window stays as the program's start leaves one
    // never opened, its bandwidth read from a file.
    void makeWindow(bool formFirst = true)
    {
        dlg = std::make_unique<CDlgSQMAclr>(nullptr, Qt::WindowFlags());
        events = std::make_unique<AclrWindowEvents>(dlg.get());
        dlg->setSQMSettings(&shared);
        // The value is in hertz in spite of the method's name: 1e9 reaches the sensor as
        // "SENS:FREQ 1e+09".
        dlg->setFreqGHz(1e9);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(dlg->setSensor(QLatin1String(sqmtest::kType), QLatin1String(sqmtest::kSerial), QString()));
        if (formFirst) {
            formOf(dlg)->settingsForm().le_bw->setVal(2.5e6);
            return;
        }
        // The directory is declared before the QSettings object, so the settings are closed before
        // their folder is deleted.
        QTemporaryDir dir;
        QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("SQMACLR/aclr.val.bw"), 2.5e6);
        dlg->readSettings(&s);
    }
    // Counts the values sent to the sinks so far for one channel; as a complete result carries
    // each channel once, this is also the number of results.
    int published(const QString& channel) const
    {
        int n = 0;
        for (const sqmtest::SinkValue& v : events->data)
            n += v.name == channel ? 1 : 0;
        return n;
    }

    // Declared first and so destroyed last: the window is given this record's address and goes
    // back to it on each updateSQMSettings().
    CSQMSettings shared;
    std::unique_ptr<CDlgSQMAclr> dlg;
    std::unique_ptr<AclrWindowEvents> events;
};

} // namespace

TEST_F(AclrEndToEndTest, AFixedReplyReachesTheSinksInChannelOrderAndTheBarsInDisplayOrder)
{
    // Results 50 ms apart, so the display is due every fifth.
    CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
    // The five numbers are watts in channel order: channel, adjacent low, adjacent high, alternate
    // low, alternate high.
    sensor->setFixedReply("FETCH?", "1e-3,2e-5,3e-5,4e-8,5e-8\n");
    makeWindow();
    // The two spellings of the key and the extra blanks are deliberate: both options must count,
    // and the blanks must shrink to one before the command is sent.
    QStringList options{QStringLiteral("sqmaclr.cmd=TRIG:DEL   0.001"), QStringLiteral("SQMACLR.CMD=TRIG:HOLD 0.5")};
    dlg->setDebugOptions(options);
    dlg->start();
    // Waits for both outputs, a drawn result for the bars and ten published ones for the sinks.
    ASSERT_TRUE(waitUntil([&] { return events->started == 1 && formOf(dlg)->barDisplay()->isDataValid()
                                       && published(QStringLiteral("ACLR:Channel:W")) >= 10; }));
    dlg->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    EXPECT_EQ(events->sinkInit, 1);
    EXPECT_EQ(events->messages.first(), QStringLiteral("ACLR measurement started."));
    EXPECT_EQ(events->messages.last(), QStringLiteral("ACLR measurement stopped."));
    EXPECT_EQ(events->showLog, 0);

    // Values arrive in whole blocks of five, one block for each result.
    ASSERT_EQ(events->data.size() % 5, 0);
    const double expected[] = {1e-3, 2e-5, 3e-5, 4e-8, 5e-8};
    for (int i = 0; i < events->data.size(); ++i) {
        const sqmtest::SinkValue& v = events->data.at(i);
        ASSERT_EQ(v.name, CDlgSQMAclr::channelNames().at(i % 5));
        EXPECT_DOUBLE_EQ(v.value, expected[i % 5]);
        // i - i % 5 is the first entry of the same block: for i = 7 it is 5, so entries 5 to 9
        // must share one time.
        EXPECT_DOUBLE_EQ(v.time, events->data.at(i - i % 5).time);
    }
    const QList<double> levels = formOf(dlg)->barDisplay()->averageLevels();
    ASSERT_EQ(levels.size(), 5);
    // The same numbers from left to right on the display: alternate low, adjacent low, channel,
    // adjacent high, alternate high.
    const double order[] = {4e-8, 2e-5, 1e-3, 3e-5, 5e-8};
    // The bars are in dBm: 1e-3 W gives 10 * -3 + 30 = 0 dBm.
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(levels.at(i), 10 * std::log10(order[i]) + 30, 1e-9) << i;
    const QStringList labels = formOf(dlg)->barDisplay()->labels();
    ASSERT_GE(labels.size(), 2);
    EXPECT_EQ(labels.at(1), QStringLiteral("FLT|2.5 MHz"));

    // The set-up: no filter type, the window's bandwidth, the extras last.
    EXPECT_FALSE(sentFilterType());
    EXPECT_GE(indexOf("SENS:BAND:RES 2.5e+06"), 0);
    // Taken as the last command of the regular set-up. The extra commands must follow it directly
    // and in the order of the options, hence the exact positions last + 1 and last + 2.
    const int last = indexOf("STAT:OPER:TRIG:PTR 0");
    ASSERT_GE(last, 0);
    EXPECT_EQ(indexOf("TRIG:DEL 0.001"), last + 1);
    EXPECT_EQ(indexOf("TRIG:HOLD 0.5"), last + 2);
    EXPECT_GE(indexOf("SYST:LED:MODE SENS"), 0) << "closed at the end";
}

// Started from the main window without ever being shown: the form comes
// with the start, and the bandwidth read before it configures the sensor.
TEST_F(AclrEndToEndTest, AWindowNeverOpenedMeasuresAndPublishes)
{
    sensor->setFixedReply("FETCH?", "1e-3,2e-5,3e-5,4e-8,5e-8\n");
    makeWindow(false);
    dlg->req_datasink_channels();
    EXPECT_EQ(events->configured, CDlgSQMAclr::channelNames());
    // Naming the channels must not make the form, or the start below would no longer be that of an
    // unopened window.
    EXPECT_FALSE(dlg->hasForm());
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return published(QStringLiteral("ACLR:Channel:W")) >= 2; }));
    dlg->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    EXPECT_EQ(events->messages.first(), QStringLiteral("ACLR measurement started."));
    EXPECT_EQ(events->showLog, 0);
    // The third number of the reply, as adjacent high is the third channel.
    EXPECT_DOUBLE_EQ(events->channel(QStringLiteral("ACLR:Adj H:W")).value(0).value, 3e-5);
    EXPECT_GE(indexOf("SENS:BAND:RES 2.5e+06"), 0) << "the bandwidth as read";
}

TEST_F(AclrEndToEndTest, APanelChangeWhileRunningMakesTheThreadReconfigure)
{
    DlgSQMSettings panel(nullptr, Qt::WindowFlags(), &shared);
    makeWindow();
    // The signal carries no values: both sides use the same record, and the slot only makes the
    // window push it again. The names are looked up at run time, so a renamed slot would show up
    // here as a wait that times out.
    QObject::connect(&panel, SIGNAL(sqmSettingsChanged()), dlg.get(), SLOT(updateSQMSettings()));
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return published(QStringLiteral("ACLR:Channel:W")) >= 1; }));
    // The start itself applies the settings once, so the second message awaited below belongs to
    // the panel's change.
    const int applied = int(events->messages.count(QStringLiteral("Settings changed.")));
    EXPECT_EQ(applied, 1);
    // Forgets the first set-up, so that the commands found below can only come from the
    // reconfiguration.
    sensor->clearRecord();
    // Index 2 is the 30 dB entry. Setting it from code is enough, because the panel listens to
    // currentIndexChanged.
    panel.cb_attenuator->setCurrentIndex(2);
    ASSERT_TRUE(waitUntil([&] { return events->messages.count(QStringLiteral("Settings changed.")) == 2; }));
    EXPECT_GE(indexOf("SENS:INP:ATT 30"), 0);
    EXPECT_GE(indexOf("SENS:BAND:RES 2.5e+06"), 0) << "still the window's bandwidth";
    EXPECT_FALSE(sentFilterType());

    // No sensor change while running.
    workertest::TraceLines trace;
    // Refused with a return value and one trace line; the run goes on and is stopped normally
    // below.
    EXPECT_FALSE(dlg->setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_EQ(trace.take(Tracer::Error),
              QStringList{QStringLiteral("Sensor change not allowed because measurement is running.")});
    dlg->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
}

TEST_F(AclrEndToEndTest, ZeroingWhileRunningTurnsTheLedGreen)
{
    makeWindow();
    dlg->start();
    EXPECT_TRUE(formOf(dlg)->settingsForm().pb_zero->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return published(QStringLiteral("ACLR:Channel:W")) >= 1; }));
    // The click only asks for the zeroing; the worker carries it out between results, and the
    // green picture reports that it has ended.
    formOf(dlg)->settingsForm().pb_zero->click();
    ASSERT_TRUE(waitUntil([&] {
        return formOf(dlg)->settingsForm().l_zero->pixmap(Qt::ReturnByValue).toImage()
               == QPixmap(QLatin1String(ZeroLed::kGreen)).toImage();
    }));
    EXPECT_GE(indexOf("CAL:ZERO:AUTO ONCE"), 0);
    dlg->stop();
    // The button is disabled by stop() itself, before the thread has reported its end.
    EXPECT_FALSE(formOf(dlg)->settingsForm().pb_zero->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
}

TEST_F(AclrEndToEndTest, ALostSensorEndsTheRunWithOneError)
{
    makeWindow();
    dlg->start();
    // Lost once the bars show a result.
    ASSERT_TRUE(waitUntil([&] { return formOf(dlg)->barDisplay()->isDataValid(); }));
    sensor->setPresent(false);
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }, 10000));
    // One failure opens the log once and leaves one message, however many results came before it.
    EXPECT_EQ(events->showLog, 1);
    EXPECT_EQ(events->messages.count(QStringLiteral("Measurement error. See log for details.")), 1);
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_FALSE(formOf(dlg)->barDisplay()->isDataValid()) << "no result held from before the failure";
    sensor->setPresent(true);
}

// A run that falls between two polls of the window: what the worker queued
// reaches the sinks before the window says it stopped.
TEST_F(AclrEndToEndTest, ResultsQueuedSinceTheLastPollGoOutBeforeTheStop)
{
    makeWindow();
    // An hour between polls, so the timer cannot drain the queue during this short run.
    dlg->pollTimer().setInterval(3600 * 1000);
    const QString channel = QStringLiteral("ACLR:Channel:W");
    int sentAtStop = -1;
    // Notes how much had gone out at the moment of the stop signal; the comparison below then
    // shows that nothing followed it.
    QObject::connect(dlg.get(), &MeasWindow::stopped, events.get(), [&] { sentAtStop = published(channel); });
    dlg->start();
    CSQMAclrMeas* thread = dlg->measurementThread();
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() >= 3; }));
    // Confirms the premise: at least three results are queued and none has been taken yet.
    ASSERT_EQ(published(channel), 0) << "no poll within the run";
    dlg->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    EXPECT_GE(published(channel), 3);
    EXPECT_EQ(sentAtStop, published(channel));
    EXPECT_EQ(thread->queuedResults(), 0);
    EXPECT_EQ(events->data.size(), 5 * published(channel));
    // The bars hold the last result.
    ASSERT_TRUE(formOf(dlg)->barDisplay()->isDataValid());
    // Bar 2 is the channel, and the fifth value from the end is the channel value of the last
    // result: with 15 values that is entry 10.
    EXPECT_NEAR(formOf(dlg)->barDisplay()->averageLevels().value(2),
                10 * std::log10(events->data.at(events->data.size() - 5).value) + 30, 1e-9);
}

// A drain ends at an overload and leaves the rest queued; the next run's
// first values are its own.
TEST_F(AclrEndToEndTest, WhatAnOverloadLeftQueuedIsNotTheNextRunsFirstResult)
{
    makeWindow();
    // The thread is not running yet; the test fills its queue by hand.
    CSQMAclrMeas* thread = dlg->measurementThread();
    CSQMAclrResult r;
    // One second is past the 200 ms display interval, so the first drain finds the display due and
    // looks at the overload flag.
    r.timeStamp = 1;
    r.values = {7, 7, 7, 7, 7};
    r.overload = true;
    ASSERT_TRUE(thread->putResult(r, CSQMStatus()));
    r.overload = false;
    ASSERT_TRUE(thread->putResult(r, CSQMStatus()));
    dlg->meas_hasdata();
    // The overloaded result was taken without being published, and the good one behind it is still
    // waiting.
    ASSERT_EQ(thread->queuedResults(), 1);
    ASSERT_TRUE(events->data.isEmpty());
    dlg->start();
    EXPECT_EQ(thread->queuedResults(), 0);
    ASSERT_TRUE(waitUntil([&] { return !events->data.isEmpty(); }));
    // 7 W is a marker that the simulated sensor is not set to send; seeing it first would mean the
    // leftover survived the start.
    EXPECT_NE(events->data.first().value, 7.0);
    dlg->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
}

TEST_F(AclrEndToEndTest, AStopWithAFullUntakenQueueEndsTheThreadAndTheWindowsDestructionReturns)
{
    makeWindow();
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return published(QStringLiteral("ACLR:Channel:W")) >= 1; }));
    // From here on nothing takes results out, so the queue can only grow.
    dlg->pollTimer().stop();
    CSQMAclrMeas* thread = dlg->measurementThread();
    // Stops one short of the capacity and leaves the last place to the worker, so that the running
    // thread itself brings the queue to its limit.
    while (thread->queuedResults() < thread->queueCapacity() - 1)
        ASSERT_TRUE(thread->putResult(CSQMAclrResult(), CSQMStatus()));
    ASSERT_TRUE(waitUntil([&] { return thread->queuedResults() == thread->queueCapacity(); }));
    dlg->stop();
    events.reset();
    // There was no wait for the stopped signal, so the destruction has to end the thread on its
    // own.
    dlg.reset();
    // Getting here is the check: a worker stuck on its full queue would keep the destructor from
    // returning.
    SUCCEED();
}

TEST_F(AclrEndToEndTest, WaitThenTerminateReturnsAtOnceForAStoppedThread)
{
    ScriptedUiPrompter prompter;
    makeWindow();
    // The measurement was never started, so there is nothing to wait for and no question to put to
    // the user.
    dlg->wait_for_stop_and_terminate(100);
    EXPECT_TRUE(prompter.asked.isEmpty());
}

// The window against the simulator program, whose log shows every message
// the program sent, in order.
TEST_F(AclrEndToEndTest, TheSimulatorProgramLogsTheSetUpWithoutAFilterType)
{
    const QString program = kvntest::binaryDir() + QStringLiteral("/kvn-sensor-sim");
    const QString resources = m_dir.filePath(QStringLiteral("sim.rsrc"));
    const QString log = m_dir.filePath(QStringLiteral("messages.log"));
    QProcess sim;
    sim.start(program, {QStringLiteral("--resource-file=") + resources, QStringLiteral("--log=") + log,
                        QStringLiteral("--model=") + QLatin1String(sqmtest::kType),
                        QStringLiteral("--serial=") + QLatin1String(sqmtest::kSerial)});
    ASSERT_TRUE(sim.waitForStarted(5000));
    QByteArray out;
    // The output is collected, since the word may arrive split over two reads. A time-out or an
    // early exit ends the loop, and the assertion then prints what did arrive.
    while (!out.contains("ready") && sim.waitForReadyRead(10000))
        out += sim.readAllStandardOutput();
    ASSERT_TRUE(out.contains("ready")) << out.constData();
    // Set once the program is ready and before the window chooses its sensor.
    qputenv("KVN_VISA_RESOURCES", resources.toLocal8Bit());

    makeWindow();
    QStringList options{QStringLiteral("sqmaclr.cmd=TRIG:DEL 0.001")};
    dlg->setDebugOptions(options);
    dlg->start();
    // The last channel of a result is awaited, so three complete results are out.
    ASSERT_TRUE(waitUntil([&] { return published(QStringLiteral("ACLR:Alt H:W")) >= 3; }));
    dlg->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    // Counted after the stop, when the number can no longer grow.
    const int results = published(QStringLiteral("ACLR:Channel:W"));
    sim.terminate();
    // The log is read only after the program has ended, when it has written its last line.
    ASSERT_TRUE(kvntest::waitForExit(sim, 5000));

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // These must appear in this order, but other messages may stand between them.
    const QStringList milestones{"*RST",
                                 "SENS:FUNC \"POW:ACLR:AVG\"",
                                 "SENS:FREQ 1e+09",
                                 "SENS:INP:ATT:AUTO ON",
                                 "SENS:BAND:RES 2.5e+06;*OPC?",
                                 "STAT:OPER:TRIG:PTR 0",
                                 "TRIG:DEL 0.001",
                                 "INIT:IMM",
                                 "FETCH?",
                                 "SYST:LED:MODE SENS"};
    int at = 0;
    for (const QString& m : milestones) {
        // The search starts behind the previous milestone, so an earlier occurrence does not
        // count. If one is missing, the start stays where it was and the remaining ones are still
        // checked.
        const int found = int(lines.indexOf(m, at));
        EXPECT_GE(found, at) << m.toStdString();
        if (found >= 0)
            at = found + 1;
    }
    for (const QString& l : lines)
        EXPECT_FALSE(l.startsWith(QStringLiteral("SENS:BAND:RES:TYPE ")) || l.startsWith(QStringLiteral("SENS:BAND:RES:TYPE:AUTO")))
            << l.toStdString();
    // A lower bound only: a reply may have been fetched and not published, but no result can be
    // published without a fetch.
    EXPECT_GE(lines.count(QStringLiteral("FETCH?")), results) << "no result lost on the way";
}
