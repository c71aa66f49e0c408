// What the program says while it waits for a sensor, and what the channel
// shows, as a user meets it: in the program's main window, Multi Channel
// measures simulated USB-TMC sensors, each a simulator program of its own,
// with the sensor time-out of the Preferences. The sensor waited for is
// silent (its program stopped with SIGSTOP), stalled (it stopped for a while
// and answered again, then fell silent), late (it answers every message
// late, within its time-out), slow (every answer takes half, three quarters
// or nine tenths of its time-out, and the wait comes before or after its
// first reading) or healthy; the wait is a Stop (F11), the Exit
// (Ctrl+X), the end of a run that another sensor's loss ended, or a Start
// held back by the opening of the sensor just chosen in the general panel.
//
// A silent sensor is waited for until its own time-out ends the wait: the
// window's title stops saying RUNNING, the status bar names the sensor and
// channel with the longest the wait may still take, counting down, and the
// Message Log says it once; its row shows it waiting well before. Nothing is
// said of a late, slow or healthy sensor, its row never shows it waiting
// and never ends on "no answer": it answers within its time-out; one that
// has not answered yet is never said to not answer. A stall that ended
// teaches nothing: the silence after it is shown as the first one was.
// Times are recorded as properties of each case, not judged: a loaded
// machine stretches them; that the wait ends by the sensor's own time-out,
// not sooner, is.
#include "average/multidlg.h"
#include "foundation/uiprompter.h"
#include "mainwindow/cdlgtracelog.h"
#include "mainwindow/generaldlg.h"
#include "mainwindow/tests/mainwindowrun.h"
#include "measworker/measthread.h"
#include "simulatorprocess.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QRegularExpression>
#include <QSettings>
#include <QStatusBar>
#include <QTest>
#include <QVector>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class Wait { Stop, Exit, RunEnd, SensorChange };
enum class Subject { Silent, Late, Healthy, Slow, Stalled };

struct Case {
    Wait wait;
    Subject subject;
    int timeoutMs;
    // Slow: every answer takes this share of the time-out, in per cent,
    // and the wait comes before the sensor's first reading or after it.
    int percent = 0;
    bool beforeReading = false;
    // Stalled: how long the stall lasted before it answered again.
    int stallMs = 0;
};

// Every message of a late sensor leaves this much later: a reading of some
// eight messages takes about two seconds, well within each time-out.
constexpr int kLateMs = 250;

const QString kSteady = QStringLiteral("101234");
const QString kSubject = QStringLiteral("101300");

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    static const char* const waits[] = {"Stop", "Exit", "RunEnd", "SensorChange"};
    static const char* const subjects[] = {"Silent", "Late", "Healthy", "Slow", "Stalled"};
    const Case& c = info.param;
    std::string name = std::string(waits[int(c.wait)]) + "_" + subjects[int(c.subject)] + "_";
    if (c.subject == Subject::Slow)
        name += std::to_string(c.percent) + "pc_" + (c.beforeReading ? "BeforeReading_" : "AfterReading_");
    if (c.subject == Subject::Stalled)
        name += std::to_string(c.stallMs / 1000) + "s_";
    return name + std::to_string(c.timeoutMs / 1000) + "s";
}

std::vector<Case> everyCase()
{
    std::vector<Case> cases;
    for (int timeout : {2000, 5000, 30000})
        for (Subject s : {Subject::Silent, Subject::Late, Subject::Healthy})
            for (Wait w : {Wait::Stop, Wait::Exit, Wait::RunEnd, Wait::SensorChange})
                cases.push_back({w, s, timeout});
    // Each share of a time-out that leaves its answers a second or more
    // before it: closer, a loaded machine makes some of them late for real.
    // A sensor this slow opens and reads in many minutes at a 30 s time-out.
    const struct {
        int timeoutMs;
        int percent;
    } slow[] = {{2000, 50}, {5000, 50}, {5000, 75}, {10000, 90}};
    for (const auto& share : slow)
        for (bool before : {true, false})
            for (Wait w : {Wait::Stop, Wait::Exit, Wait::RunEnd})
                cases.push_back({w, Subject::Slow, share.timeoutMs, share.percent, before});
    // A first answer 2.5 s late with a 5 s time-out, at the sensor's
    // openings for a start held back by them.
    cases.push_back({Wait::SensorChange, Subject::Slow, 5000, 50, true});
    // After a stall that ended, the next silence is shown as the first
    // would be, and a Stop names it at once; one that stalled two thirds of
    // its time-out is still shown before its time-out names it. The Exit
    // and a run's end wait for it as for any silent one.
    for (Wait w : {Wait::Stop, Wait::Exit, Wait::RunEnd})
        cases.push_back({w, Subject::Stalled, 30000, 0, false, 12000});
    cases.push_back({Wait::Stop, Subject::Stalled, 30000, 0, false, 20000});
    return cases;
}

bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class WaitCaseTest : public mainwindowtest::MainWindowRun, public ::testing::WithParamInterface<Case>
{
protected:
    void TearDown() override
    {
        // A thread the exit left running ends once its sensor answers.
        if (subject)
            subject->resume();
        MainWindowRun::TearDown();
        subject.reset();
        steady.reset();
    }

    // The two sensors' programs, the connection list that lists them, the
    // Preferences' time-out, and Multi Channel's channels.
    void serveAndConfigure(const Case& c)
    {
        const auto serve = [&](const QString& serial, int delayMs) {
            QStringList args{QStringLiteral("--model=WMX-Z51"), QStringLiteral("--serial=") + serial,
                             QStringLiteral("--resource-file=") + m_dir.filePath(serial + QStringLiteral(".rsrc"))};
            if (delayMs > 0)
                args << QStringLiteral("--reply-delay=%1").arg(delayMs);
            return std::make_unique<kvntest::SimulatorProcess>(args);
        };
        steady = serve(kSteady, 0);
        subject = serve(kSubject, c.subject == Subject::Late   ? kLateMs
                                  : c.subject == Subject::Slow ? c.timeoutMs * c.percent / 100
                                                               : 0);
        ASSERT_TRUE(steady->isReady()) << steady->output().constData();
        ASSERT_TRUE(subject->isReady()) << subject->output().constData();
        std::string resources;
        for (const QString& serial : {kSteady, kSubject}) {
            QFile f(m_dir.filePath(serial + QStringLiteral(".rsrc")));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            resources += f.readAll().toStdString();
        }
        writeResourceFile(resources);

        QSettings s(settingsPath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("SpecialFn/enable.sensor.timo"), 1);
        s.setValue(QStringLiteral("SpecialFn/set.sensor.timo"), c.timeoutMs);
        const QString serials[] = {kSteady, kSubject};
        s.setValue(QStringLiteral("SensorManagement/smgm.val.count"), 2);
        for (int i = 0; i < 2; ++i) {
            const auto key = [i](const char* name) { return QStringLiteral("SensorManagement/%1%2").arg(name).arg(i); };
            s.setValue(key("smgm.val.name"), QStringLiteral("0X0051::") + serials[i]);
            s.setValue(key("smgm.stat.en"), 1);
            s.setValue(key("smgm.val.intf"), 1);
            s.setValue(key("smgm.val.usbid"), 0x51);
            s.setValue(key("smgm.val.type"), QStringLiteral("WMX-Z51"));
            s.setValue(key("smgm.val.serial"), serials[i]);
        }
        s.setValue(QStringLiteral("Multi/multi.sens.type1"), QStringLiteral("WMX-Z51"));
        s.setValue(QStringLiteral("Multi/multi.sens.serial1"), kSteady);
        if (c.wait != Wait::SensorChange) {
            s.setValue(QStringLiteral("Multi/multi.sens.type2"), QStringLiteral("WMX-Z51"));
            s.setValue(QStringLiteral("Multi/multi.sens.serial2"), kSubject);
        }
        s.setValue(QStringLiteral("Global/misc.sens.type"), QStringLiteral("WMX-Z51"));
        s.setValue(QStringLiteral("Global/misc.sens.serial"), kSteady);
    }

    // The program started, the case's window in front (Multi Channel, or
    // Continuous, which measures the sensor chosen in the general panel),
    // what it shows recorded.
    void startProgram(const Case& c)
    {
        start();
        win->show();
        QApplication::setActiveWindow(win.get());
        open(QStringLiteral("MultiDlg"));
        multi = window<MultiDlg>(QStringLiteral("MultiDlg"));
        ASSERT_NE(multi, nullptr);
        front = multi;
        if (c.wait == Wait::SensorChange) {
            open(QStringLiteral("ContAvDlg"));
            front = window<BaseDlg>(QStringLiteral("ContAvDlg"));
            ASSERT_NE(front, nullptr);
        }
        frontClass = c.wait == Wait::SensorChange ? QStringLiteral("ContAvDlg") : QStringLiteral("MultiDlg");
        // A slow sensor's details take it minutes.
        ASSERT_TRUE(waitFor([&] { return !multi->isReadingSensors() && !win->sensorWindow()->isOpening(); },
                            c.subject == Subject::Slow ? 600000 : 30000));
        QObject::connect(win->findChild<QStatusBar*>(), &QStatusBar::messageChanged, &scope,
                         [this](const QString& m) { statusTexts << m; });
        clock.start();
        QObject::connect(front, &BaseDlg::datasink_send_data, &scope,
                         [this](const QString& name, double, double) {
                             ++readings[name];
                             if (name == QLatin1String("Multi:Ch 2:W"))
                                 subjectReadAt << clock.elapsed();
                         });
        logLines();
    }

    // Keys as the user presses them, to the window in front, the main
    // window active again (as the user clicks it after the log came up).
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QApplication::setActiveWindow(win.get());
        QTest::keyClick(front, Qt::Key(key), modifiers);
    }
    QString title() const { return win->subWindowList().at(indexOf(frontClass))->windowTitle(); }
    int readingsOf(int channel) const { return readings.value(QStringLiteral("Multi:Ch %1:W").arg(channel)); }
    QStringList logLines()
    {
        QStringList lines;
        QListWidget* log = win->logWindow()->lw_log;
        for (int i = 0; i < log->count(); ++i)
            shownLog << log->item(i)->text().mid(14);
        log->clear();
        return shownLog;
    }
    // The row of channel 2 showed the subject waiting; sampled as it goes.
    void sampleRow()
    {
        if (multi->rows().size() > 1 && multi->rows().at(1).sWaiting.startsWith(QLatin1String("waiting"))) {
            if (!rowWaiting)
                firstMark = multi->rows().at(1).sWaiting;
            rowWaiting = true;
        }
    }
    // The seconds the row's first mark said ("waiting N s").
    int markSeconds() const { return firstMark.section(QLatin1Char(' '), 1, 1).toInt(); }
    // The waits said in the status bar by reason, and the seconds each said.
    QList<int> saidSeconds(const QString& text) const
    {
        QList<int> seconds;
        const QRegularExpression pattern(QRegularExpression::escape(text).replace(QStringLiteral("NN"),
                                                                                   QStringLiteral("(\\d+)")));
        for (const QString& m : statusTexts) {
            const QRegularExpressionMatch match = pattern.match(m);
            if (match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == m.size())
                seconds << match.captured(1).toInt();
        }
        return seconds;
    }

    ScriptedUiPrompter prompter;
    QObject scope;
    std::unique_ptr<kvntest::SimulatorProcess> steady;
    std::unique_ptr<kvntest::SimulatorProcess> subject;
    MultiDlg* multi = nullptr;
    BaseDlg* front = nullptr;
    QString frontClass;
    QStringList statusTexts;
    QStringList shownLog;
    QHash<QString, int> readings;
    // When the subject's readings were shown, by the test's clock.
    QElapsedTimer clock;
    QVector<qint64> subjectReadAt;
    // The longest turn between two of them: a question can go out up to one
    // turn before the sensor falls silent, and its time-out runs from there.
    qint64 longestTurn() const
    {
        qint64 longest = 0;
        for (int i = 1; i < subjectReadAt.size(); ++i)
            longest = std::max(longest, subjectReadAt.at(i) - subjectReadAt.at(i - 1));
        return longest;
    }
    bool rowWaiting = false;
    QString firstMark;
};

TEST_P(WaitCaseTest, WhatIsSaidAndShownWhileTheProgramWaitsForASensor)
{
    const Case c = GetParam();
    ASSERT_NO_FATAL_FAILURE(serveAndConfigure(c));
    ASSERT_NO_FATAL_FAILURE(startProgram(c));
    // A stalled one falls silent again after its stall.
    const bool silent = c.subject == Subject::Silent || c.subject == Subject::Stalled;
    const int seconds = c.timeoutMs / 1000;
    QElapsedTimer sinceSilence;
    qint64 turnBeforeSilence = 0;

    if (c.wait == Wait::SensorChange) {
        // The subject chosen in the general panel with the keyboard, and
        // Start pressed while it is being opened: the start waits for that
        // opening, then the run opens the sensor itself.
        if (silent) {
            ASSERT_TRUE(subject->silence());
        }
        sinceSilence.start();
        QComboBox* sensors = win->generalPanel()->cb_sensor;
        const int target = sensors->findText(QStringLiteral("WMX-Z51, ") + kSubject);
        ASSERT_GE(target, 0);
        ASSERT_TRUE(sensors->isEnabled());
        sensors->setFocus();
        for (int presses = 0; sensors->currentIndex() != target && presses < sensors->count(); ++presses)
            QTest::keyClick(sensors, sensors->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(sensors->currentIndex(), target) << sensors->currentText().toStdString();
        press(Qt::Key_F10);
        EXPECT_FALSE(front->isRunning()) << "Start waits for the opening";
        const auto reading = [&] {
            int n = 0;
            for (int count : readings)
                n += count;
            return n;
        };
        // A sensor this slow is opened, but its readings take longer than
        // the continuous mode waits for one: its run starting is enough.
        const auto started = [&] { return !statusTexts.filter(QStringLiteral("measurement started"), Qt::CaseInsensitive).isEmpty(); };
        ASSERT_TRUE(waitFor([&] { return silent ? !win->isRunningFlagSet() && !win->sensorWindow()->isOpening()
                                       : c.subject == Subject::Slow ? started()
                                                                    : reading() >= 2; },
                            c.subject == Subject::Slow ? 600000 : 2 * c.timeoutMs + 60000))
            << logLines().join('\n').toStdString();
        const qint64 doneMs = sinceSilence.elapsed();
        RecordProperty("done_ms", int(doneMs));
        // A sensor the program has heard from is said to not answer; one it
        // has not, as waited for its first answer.
        QList<int> said = saidSeconds(QStringLiteral("Starting: waiting up to NN s for WMX-Z51 ") + kSubject
                                      + QStringLiteral(", which does not answer"));
        const QList<int> first = saidSeconds(QStringLiteral("Starting: waiting for the first answer of WMX-Z51 ")
                                             + kSubject + QStringLiteral(", up to NN s"));
        const QStringList log = logLines();
        if (c.subject == Subject::Slow) {
            // Within its time-out: at most waited for, never said to not answer.
            EXPECT_TRUE(said.isEmpty()) << statusTexts.join('\n').toStdString();
            EXPECT_TRUE(log.filter(QStringLiteral("answer")).filter(QStringLiteral("not")).isEmpty())
                << log.join('\n').toStdString();
        }
        if (said.isEmpty() && silent)
            said = first;
        // A wait of no more than the time-out may end before it is worth
        // saying; a longer one is said, once, counting down.
        if (silent && c.timeoutMs > silentcut::kSayAfterMs) {
            ASSERT_FALSE(said.isEmpty()) << statusTexts.join('\n').toStdString();
            EXPECT_LE(said.first(), seconds);
            // The opening for the sensor window, then the run's own: two
            // waits, each counting down.
            int restarts = 0;
            for (int i = 1; i < said.size(); ++i)
                restarts += said.at(i) > said.at(i - 1) ? 1 : 0;
            EXPECT_LE(restarts, 1) << statusTexts.join('\n').toStdString();
            EXPECT_LT(said.last(), said.first()) << "counting down";
            EXPECT_EQ(log.filter(QStringLiteral("Starting: waiting")).size(), 2) << log.join('\n').toStdString();
            EXPECT_GE(doneMs, 2 * c.timeoutMs - 1000) << "each waited the sensor's own time-out";
        }
        if (!silent && c.subject != Subject::Slow && !kvntest::sanitizedBuild()) {
            EXPECT_TRUE(said.isEmpty()) << statusTexts.join('\n').toStdString();
            EXPECT_TRUE(log.filter(QStringLiteral("Starting: waiting")).isEmpty()) << log.join('\n').toStdString();
        }
        EXPECT_EQ(log.count(QStringLiteral("The sensor WMX-Z51, %1 does not answer.").arg(kSubject)), silent ? 1 : 0)
            << log.join('\n').toStdString();
        EXPECT_EQ(log.count(QStringLiteral("Sensor WMX-Z51, %1 could not be opened: it does not answer.").arg(kSubject)),
                  silent ? 1 : 0)
            << log.join('\n').toStdString();
        if (!silent) {
            press(Qt::Key_F11);
            ASSERT_TRUE(waitFor([&] { return !win->isRunningFlagSet(); }, 30000))
                << logLines().join('\n').toStdString() << "\n" << statusTexts.join('\n').toStdString()
                << front->isRunning() << front->isEnding();
        }
        return;
    }

    press(Qt::Key_F10);
    const bool slow = c.subject == Subject::Slow;
    if (slow) {
        // The wait comes while a call of the slow one is well on its way:
        // before its first reading, or after it.
        ASSERT_TRUE(waitFor([&] {
            sampleRow();
            return readingsOf(1) >= 3 && (c.beforeReading || readingsOf(2) >= 1);
        }, 600000)) << logLines().join('\n').toStdString();
        waitFor([&] {
            sampleRow();
            return false;
        }, c.timeoutMs * c.percent / 100 * 3 / 2);
        if (c.beforeReading) {
            ASSERT_EQ(readingsOf(2), 0) << "the wait comes before its first reading";
        }
    } else {
        // Measuring, the subject's pace known from several readings.
        ASSERT_TRUE(waitFor([&] { return readingsOf(1) >= 3 && readingsOf(2) >= 3; }, 90000))
            << logLines().join('\n').toStdString();
    }
    EXPECT_TRUE(title().endsWith(QLatin1String("RUNNING")));
    if (c.subject == Subject::Stalled) {
        // Stopped for a while, then it answers again and reads on.
        ASSERT_TRUE(subject->silence());
        waitFor([&] {
            sampleRow();
            return false;
        }, c.stallMs);
        subject->resume();
        const int before = readingsOf(2);
        ASSERT_TRUE(waitFor([&] { return readingsOf(2) >= before + 3; }, 60000))
            << logLines().join('\n').toStdString();
        EXPECT_TRUE(rowWaiting) << "the stall was shown";
        rowWaiting = false;
        subjectReadAt.clear();
        ASSERT_TRUE(waitFor([&] { return readingsOf(2) >= before + 6; }, 60000));
    }
    if (silent) {
        const qint64 turn = longestTurn();
        ASSERT_TRUE(subject->silence());
        sinceSilence.start();
        turnBeforeSilence = turn;
        ASSERT_TRUE(waitFor([&] {
            sampleRow();
            return rowWaiting;
        }, c.timeoutMs + 10000)) << "its row shows it waiting";
        RecordProperty("row_waiting_ms", int(sinceSilence.elapsed()));
        // Shown within 3 s of the call it left unanswered, which went out
        // at most one turn after it fell silent.
        EXPECT_LE(sinceSilence.elapsed(), 3000 + turnBeforeSilence) << firstMark.toStdString();
        if (c.subject == Subject::Stalled) {
            // Judged by what it taught when healthy: the mark came after
            // seconds, not after the stall's length again.
            EXPECT_LT(markSeconds(), c.stallMs / 1000) << firstMark.toStdString();
        }
    } else if (!slow) {
        // As long as a silent one would take to show it.
        waitFor([&] {
            sampleRow();
            return false;
        }, 2500);
    }
    const int steadyBefore = readingsOf(1);
    waitFor([&] {
        sampleRow();
        return readingsOf(1) >= steadyBefore + 2;
    }, 10000);
    EXPECT_GE(readingsOf(1), steadyBefore + 2) << "the other channel reads on";

    QElapsedTimer ending;
    ending.start();
    // Start pressed twice while the window still stops: said once, and
    // nothing starts.
    bool startDuringStop = false;
    if (c.wait == Wait::Stop) {
        press(Qt::Key_F11);
        EXPECT_FALSE(title().contains(QLatin1String("RUNNING"))) << title().toStdString();
        if (front->isRunning() && front->isEnding()) {
            startDuringStop = true;
            press(Qt::Key_F10);
            press(Qt::Key_F10);
            EXPECT_FALSE(title().contains(QLatin1String("RUNNING"))) << title().toStdString();
        }
    } else if (c.wait == Wait::RunEnd) {
        steady->kill();
        ASSERT_TRUE(waitFor([&] { return !title().contains(QLatin1String("RUNNING")) || !win->isRunningFlagSet(); },
                            30000));
        // The run ends on the loss, and waits for the silent one.
        if (silent) {
            EXPECT_EQ(title(), QStringLiteral("Multi Channel  STOPPING"));
        }
    } else {
        press(Qt::Key_X, Qt::ControlModifier);
        EXPECT_TRUE(win->hasClosed());
    }
    if (c.wait != Wait::Exit) {
        ASSERT_TRUE(waitFor([&] {
            sampleRow();
            return !win->isRunningFlagSet();
        }, c.timeoutMs + 60000));
        EXPECT_EQ(title(), QStringLiteral("Multi Channel"));
    }
    RecordProperty("ended_ms", int(ending.elapsed()));
    if (silent)
        RecordProperty("ended_after_silence_ms", int(sinceSilence.elapsed()));
    const QStringList log = logLines();

    const QString reason = c.wait == Wait::Exit ? QStringLiteral("Exit") : QStringLiteral("Stopping");
    const QString sensor = c.wait == Wait::Exit ? QStringLiteral("Multi Channel, channel 2, WMX-Z51 ") + kSubject
                                                : QStringLiteral("channel 2, WMX-Z51 ") + kSubject;
    const QList<int> said =
        saidSeconds(reason + QStringLiteral(": waiting up to NN s for ") + sensor + QStringLiteral(", which does not answer"));
    // The sensors' waits; the window's own end is said apart.
    QStringList logged = log.filter(reason + QStringLiteral(": waiting up to"));
    const QStringList endLine = logged.filter(QRegularExpression(QStringLiteral(" to end$")));
    for (const QString& line : endLine)
        logged.removeAll(line);
    // Said while it lasts with the bound of its closing calls, counting
    // down, logged once; never "up to 0 s".
    const QList<int> endSaid = saidSeconds(reason + QStringLiteral(": waiting up to NN s for Multi Channel to end"));
    EXPECT_LE(endLine.size(), 1) << log.join('\n').toStdString();
    // At most the call in flight and the closing calls, each at its
    // time-out; the exit waits at least its own limit.
    const int endingS = (c.timeoutMs * (1 + CMeasThread::kClosingCalls) + CMeasThread::kEndingSlackMs + 999) / 1000;
    const int bound = c.wait == Wait::Exit ? std::max(endingS, MainDlg::kExitWaitMs / 1000) : endingS;
    for (int s : endSaid) {
        EXPECT_GT(s, 0);
        EXPECT_LE(s, bound) << statusTexts.join('\n').toStdString();
    }
    EXPECT_TRUE(std::is_sorted(endSaid.rbegin(), endSaid.rend())) << "counting down";
    EXPECT_TRUE(statusTexts.filter(QStringLiteral("up to 0 s")).isEmpty()) << statusTexts.join('\n').toStdString();
    EXPECT_TRUE(log.filter(QStringLiteral("up to 0 s")).isEmpty()) << log.join('\n').toStdString();
    const QString stillStopping = QStringLiteral("Multi Channel is still stopping; press Start again once it has stopped.");
    EXPECT_EQ(log.count(stillStopping), startDuringStop ? 1 : 0) << log.join('\n').toStdString();
    const bool leftRunning = silent && c.wait == Wait::Exit && c.timeoutMs > MainDlg::kExitWaitMs;
    if (silent) {
        ASSERT_FALSE(said.isEmpty()) << statusTexts.join('\n').toStdString();
        EXPECT_LE(said.first(), c.wait == Wait::Exit ? std::min(seconds, MainDlg::kExitWaitMs / 1000) : seconds);
        EXPECT_TRUE(std::is_sorted(said.rbegin(), said.rend())) << "counting down";
        if (seconds > 2) {
            EXPECT_LT(said.last(), said.first()) << "counting down";
        }
        EXPECT_EQ(logged.size(), 1) << log.join('\n').toStdString();
        if (!leftRunning) {
            EXPECT_GE(sinceSilence.elapsed(), c.timeoutMs - 500 - turnBeforeSilence)
                << "the sensor's own time-out, not less (its last question went out at most one turn, "
                << turnBeforeSilence << " ms, before the silence)";
        }
    } else if (slow || !kvntest::sanitizedBuild()) {
        // Judged by what the sensor took before: a sanitized build on a
        // loaded machine can hold a fast sensor's answer, or the program's
        // own thread, past two seconds (see sanitizedBuild); a slow one has
        // half its answer's time, and a second, to spare.
        EXPECT_TRUE(said.isEmpty()) << statusTexts.join('\n').toStdString();
        EXPECT_TRUE(logged.isEmpty()) << log.join('\n').toStdString();
        EXPECT_FALSE(rowWaiting) << "a late, slow or healthy row never waits";
        EXPECT_TRUE(log.filter(QStringLiteral("does not answer")).isEmpty()) << log.join('\n').toStdString();
    }
    EXPECT_TRUE(statusTexts.filter(QStringLiteral("which does not answer")).size() == said.size())
        << "no other sensor is named: " << statusTexts.join('\n').toStdString();
    EXPECT_TRUE(log.filter(QStringLiteral("Channel 1: The sensor")).isEmpty()) << log.join('\n').toStdString();

    if (c.wait == Wait::Exit) {
        // A sensor that answers, late or slowly, gets its closing calls:
        // the exit waits for them as long as they may take. One at nine
        // tenths of its time-out makes more calls in its end than that
        // bound counts, and may be left.
        const bool closable = !silent && !(slow && c.percent >= 90);
        if (!slow || closable) {
            EXPECT_EQ(win->threadsLeftRunning(), leftRunning);
        }
        if (closable) {
            // Its run's opening was followed by its closing.
            const int opened = log.lastIndexOf(QStringLiteral("Opening sensor WMX-Z51, %1 as VISA device...").arg(kSubject));
            const int closed = log.lastIndexOf(QStringLiteral("Closing sensor connection to WMX-Z51, %1.").arg(kSubject));
            EXPECT_GT(closed, opened) << log.join('\n').toStdString();
            EXPECT_TRUE(log.filter(QStringLiteral("did not end in time")).isEmpty()) << log.join('\n').toStdString();
        }
        // The exit ends at its limit: it said what it waited for while it
        // waited, and no box holds the program.
        EXPECT_TRUE(prompter.asked.isEmpty());
        return;
    }
    // Named by its own time-out where the run ended on another's loss; cut
    // quietly by a stop.
    const QString named = QStringLiteral("Channel 2: The sensor WMX-Z51, %1 does not answer. Check that it is "
                                         "connected and switched on.")
                              .arg(kSubject);
    EXPECT_EQ(log.count(named), silent && c.wait == Wait::RunEnd ? 1 : 0) << log.join('\n').toStdString();
    if (c.wait == Wait::RunEnd) {
        EXPECT_EQ(multi->rows().at(0).sStatus, QStringLiteral("Lost"));
        EXPECT_EQ(multi->rows().at(1).sStatus, silent ? QStringLiteral("No answer") : QString());
        if (!silent) {
            EXPECT_EQ(multi->rows().at(1).sWaiting, QString());
        }
    } else {
        EXPECT_EQ(multi->rows().at(1).sWaiting, silent ? QStringLiteral("no answer") : QString())
            << "what the row shows at the end; status '" << multi->rows().at(1).sStatus.toStdString() << "', "
            << subjectReadAt.size() << " readings, the log:\n"
            << log.join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(EveryWaitEverySensorEveryTimeOut, WaitCaseTest, ::testing::ValuesIn(everyCase()), caseName);

// The words of a wait, true to what it is, and each said once in the log
// however often the status bar says it again.
TEST(WaitNoticeText, NamesEachSensorAndTheLongestWaitInTrueWords)
{
    using W = silentcut::Wait;
    using K = W::Kind;
    constexpr qint64 now = 100000;
    // Unanswered since now - unanswered, with the time-out limit.
    const auto wait = [](const char* sensor, int channel, qint64 unanswered, int limit, K kind = K::Overdue) {
        return W{QLatin1String(sensor), channel, now - unanswered, limit, kind, nullptr};
    };
    const struct {
        const char* reason;
        QList<WaitNotice::Waiter> waiters;
        qint64 untilMs;
        bool withWindow;
        const char* text;
    } cases[] = {
        {"Stopping", {{"Multi Channel", {wait("WMX-Z51 103001", 2, 3000, 30000)}}}, 0, false,
         "Stopping: waiting up to 27 s for channel 2, WMX-Z51 103001, which does not answer"},
        {"Stopping", {{"Multi Channel", {wait("WMX-Z51 103001", 2, 3999, 30000), wait("127.0.0.2", 4, 3000, 5000)}}},
         0, false, "Stopping: waiting up to 27 s for channel 2, WMX-Z51 103001 and channel 4, 127.0.0.2, which do not answer"},
        {"Starting", {{"Sensor", {wait("WMX-Z51 101300", 0, 2500, 2501)}}}, 0, false,
         "Starting: waiting up to 1 s for WMX-Z51 101300, which does not answer"},
        {"Exit", {{"Multi Channel", {wait("WMX-Z51 103001", 2, 3000, 30000)}}}, now + 8200, true,
         "Exit: waiting up to 9 s for Multi Channel, channel 2, WMX-Z51 103001, which does not answer"},
        // Not answered yet: never "does not answer" before the time-out.
        {"Starting", {{"Multi Channel", {wait("WMX-Z51 102001", 1, 2000, 5000, K::FirstAnswer)}}}, 0, false,
         "Starting: waiting for the first answer of channel 1, WMX-Z51 102001, up to 3 s"},
        {"Stopping", {{"Scripting", {wait("WMX-Z51 102001", 0, 2000, 25000, K::LongTask)}}}, 0, false,
         "Stopping: waiting for WMX-Z51 102001 to finish a long task, up to 23 s"},
        {"Stopping",
         {{"Multi Channel",
           {wait("WMX-Z51 103001", 2, 3000, 30000), wait("WMX-Z51 102001", 3, 2000, 5000, K::FirstAnswer)}}},
         0, false,
         "Stopping: waiting up to 27 s for channel 2, WMX-Z51 103001, which does not answer; waiting for the first "
         "answer of channel 3, WMX-Z51 102001, up to 3 s"},
        {"Stopping", {{"Multi Channel", {}}}, 0, false, ""},
        // A time-out that has run out, or the exit's limit reached: the
        // wait is over, never "up to 0 s".
        {"Stopping", {{"Multi Channel", {wait("WMX-Z51 103001", 2, 30000, 30000)}}}, 0, false, ""},
        {"Exit", {{"Multi Channel", {wait("WMX-Z51 103001", 2, 3000, 30000)}}}, now, true, ""},
        {"Stopping",
         {{"Multi Channel", {wait("WMX-Z51 103001", 2, 30000, 30000), wait("WMX-Z51 102001", 3, 2000, 5000)}}}, 0,
         false, "Stopping: waiting up to 3 s for channel 3, WMX-Z51 102001, which does not answer"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WaitNotice::text(QLatin1String(c.reason), c.waiters, c.untilMs, c.withWindow, now),
                  QLatin1String(c.text));

    QStatusBar bar;
    Tracer tracer;
    tracer.setTraceMask(0x1F);
    tracer.takeTraceEntries();
    WaitNotice notice(&bar);
    const qint64 since = silentcut::nowMs() - 3000;
    const QList<WaitNotice::Waiter> first{{"Multi Channel", {W{"WMX-Z51 103001", 2, since, 30000, K::Overdue, nullptr}}}};
    notice.say(QStringLiteral("Stopping"), first);
    notice.say(QStringLiteral("Stopping"), first);
    EXPECT_TRUE(bar.currentMessage().startsWith(QStringLiteral("Stopping: waiting up to 27 s for channel 2, WMX-Z51 "
                                                               "103001, which does not answer")))
        << bar.currentMessage().toStdString();
    QStringList logged;
    for (const TraceEntry& e : tracer.takeTraceEntries())
        logged << e.text.mid(14);
    EXPECT_EQ(logged, QStringList{QStringLiteral("Stopping: waiting up to 27 s for channel 2, WMX-Z51 103001, which "
                                                 "does not answer")});
    // Another line said meanwhile stays when the wait ends.
    bar.showMessage(QStringLiteral("Multi Channel Measurement stopped."));
    notice.end();
    EXPECT_EQ(bar.currentMessage(), QStringLiteral("Multi Channel Measurement stopped."));
    notice.say(QStringLiteral("Stopping"), first);
    notice.end();
    EXPECT_TRUE(bar.currentMessage().isEmpty());
    EXPECT_EQ(tracer.takeTraceEntries().size(), 1) << "a new wait is said anew";
}

} // namespace
