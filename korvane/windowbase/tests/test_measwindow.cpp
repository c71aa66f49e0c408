// The measurement-window skeleton on its own: a window that gives only a
// profile, a worker and drain(), run through its lifecycle with a scripted
// worker, and one whose results come through a queue.
#include "windowbase/measwindow.h"

#include "measworker/measresultqueue.h"
#include "measworker/tests/workertestsupport.h"
#include "windowbase/tests/stubworker.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTranslator>
#include <QVector>

#include <atomic>

namespace {

using workertest::waitUntil;

// Opens its "sensor" or not, then fails with a text or measures until it is
// asked to stop, offering data now and then.
class ScriptedWorker : public StubWorker
{
public:
    using StubWorker::StubWorker;
    // Set this and the two fields below before start(): run() reads them on the worker's thread
    // without a lock.
    bool opens = true;
    bool fails = false;
    QString errorText;

protected:
    // Three ways through: a sensor that does not open returns without a signal, a failing run ends
    // after one meas_error, and any other run loops until a stop is requested. The window has to
    // notice the end of the thread itself in each case.
    void run() override
    {
        if (!opens)
            return;
        emit sensor_opened({});
        if (fails) {
            // The text comes before the signal, so that it is in place when the window handles the
            // error and asks for it.
            setErrorText(errorText);
            emit meas_error();
            return;
        }
        while (!isStopRequested()) {
            emit data_available();
            // Signals to the window's thread are queued there as events; without the pause the
            // loop would pile up offers faster than the window could handle them.
            msleep(2);
        }
    }
};

// Keeps the texts a window says and the signals it emits in two lists, because the profile changes
// the texts while the order of the signals has to stay the same.
class SketchWindow : public MeasWindow
{
public:
    explicit SketchWindow(const MeasWindowProfile& profile)
        : MeasWindow(nullptr, Qt::WindowFlags(), profile)
        , scripted(new ScriptedWorker(this))
    {
        setWorker(scripted);
        connect(this, &MeasWindow::send_message, this, [this](const QString& line) { messages << line; });
        connect(this, &MeasWindow::datasink_init, this, [this] { events << QStringLiteral("init"); });
        connect(this, &MeasWindow::started, this, [this] { events << QStringLiteral("started"); });
        connect(this, &MeasWindow::stopped, this, [this] { events << QStringLiteral("stopped"); });
    }
    bool canStart() override { return true; }
    void gui_settings_changed() override { ++handOvers; }
    void drain() override { ++drains; }

    ScriptedWorker* scripted;
    QStringList messages;
    QStringList events;
    int handOvers = 0;
    std::atomic<int> drains{0};
};

// Sets the texts and the icon and leaves the other fields at their defaults; each test then
// changes just the fields it is about.
MeasWindowProfile sketchProfile()
{
    MeasWindowProfile s;
    s.context = "SketchWindow";
    s.icon = ":/32points/action_contav.png";
    s.name = "Sketch";
    s.startedText = "Sketch started.";
    s.stoppedText = "Sketch stopped.";
    s.forcedEndText = "Sketch did not end in time.";
    return s;
}

// Every text asked for, as "context|text".
class RecordingTranslator : public QTranslator
{
public:
    // The null string returned makes Qt fall back to the source text, so a window still shows
    // "Sketch" while its question is recorded.
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        asked << QString::fromUtf8(context) + QLatin1Char('|') + QString::fromUtf8(sourceText);
        return QString();
    }
    // A QTranslator that has loaded no file reports itself empty; this one has to count as filled
    // to be installed as a working translator.
    bool isEmpty() const override { return false; }
    // Mutable because translate() is const in the base class and still has to record.
    mutable QStringList asked;
};

} // namespace

TEST(MeasWindow, StartAndStopLinesFollowTheProfile)
{
    const struct {
        bool whenSensorOpens;
        bool onlyAfterStarted;
        bool sensorOpens;
        QStringList messages;
    } cases[] = {
        {false, false, true, {"Sketch started.", "Sketch stopped."}},
        {true, true, true, {"Sketch started.", "Sketch stopped."}},
        // A run whose sensor never opened did not start: nothing to say, or
        // only its end where every end is said.
        {true, true, false, {}},
        {true, false, false, {"Sketch stopped."}},
    };
    for (const auto& c : cases) {
        MeasWindowProfile profile = sketchProfile();
        profile.startedWhenSensorOpens = c.whenSensorOpens;
        profile.stoppedOnlyAfterStarted = c.onlyAfterStarted;
        SketchWindow w(profile);
        w.scripted->opens = c.sensorOpens;
        w.start();
        // Read before any event is handled: start() itself hands over the settings, once, whether
        // or not the sensor will open.
        EXPECT_EQ(w.handOvers, 1);
        ASSERT_TRUE(waitUntil([&] { return !w.events.isEmpty(); }));
        if (c.sensorOpens) {
            // The start line has to be out before stop() is called. Where it waits for the sensor,
            // stopping earlier could end the run without it, and with stoppedOnlyAfterStarted the
            // end line would be missing too.
            ASSERT_TRUE(waitUntil([&] { return w.messages.size() == 1; }));
            EXPECT_TRUE(w.isRunning());
            w.stop();
        }
        ASSERT_TRUE(waitUntil([&] { return w.events.contains(QStringLiteral("stopped")); }));
        EXPECT_EQ(w.messages, c.messages);
        // The same three signals in all four cases, also where the sensor never opened and no
        // stop() was called: the flags of the profile govern the texts, not the signals.
        EXPECT_EQ(w.events, (QStringList{"init", "started", "stopped"}));
        EXPECT_FALSE(w.isRunning());
    }
}

TEST(MeasWindow, AFailedRunIsToldAndItsTextLogged)
{
    // A null errorText says nothing to the user. An empty text from the worker is logged only with
    // traceEmptyError, and then as one empty line, so the last case expects a list holding an
    // empty string, not an empty list.
    const struct {
        const char* errorText;
        const char* workerText;
        bool traceEmpty;
        QStringList messages;
        QStringList errors;
    } cases[] = {
        {"Measurement error. See log for details.", "Lost the sensor.",
         false, {"Measurement error. See log for details."}, {"Lost the sensor."}},
        {nullptr, "", false, {}, {}},
        {nullptr, "", true, {}, {""}},
    };
    for (const auto& c : cases) {
        MeasWindowProfile profile = sketchProfile();
        // Without start and stop texts, the messages can hold nothing but the error line.
        profile.startedText = nullptr;
        profile.stoppedText = nullptr;
        profile.errorText = c.errorText;
        profile.traceEmptyError = c.traceEmpty;
        SketchWindow w(profile);
        w.scripted->fails = true;
        w.scripted->errorText = QString::fromUtf8(c.workerText);
        QSignalSpy showLog(&w, &MeasWindow::showLog);
        kvntest::TraceLines trace;
        w.start();
        ASSERT_TRUE(waitUntil([&] { return w.events.contains(QStringLiteral("stopped")); }));
        // The log is asked for once per failed run, even in the second case, where nothing is said
        // or logged.
        EXPECT_EQ(showLog.count(), 1);
        EXPECT_EQ(w.messages, c.messages);
        EXPECT_EQ(trace.take(Tracer::Error), c.errors);
    }
}

TEST(MeasWindow, DrainsOnThePollTimerOrOnTheWorkersOffer)
{
    // With 0 the timer stays off, so the drains can come only from the worker's data_available;
    // with 5 the timer has to run from start() until the run has ended.
    for (const int pollMs : {0, 5}) {
        MeasWindowProfile profile = sketchProfile();
        profile.pollMs = pollMs;
        SketchWindow w(profile);
        w.start();
        EXPECT_EQ(w.pollTimer().isActive(), pollMs > 0);
        ASSERT_TRUE(waitUntil([&] { return w.drains > 3; }));
        w.stop();
        ASSERT_TRUE(waitUntil([&] { return w.events.contains(QStringLiteral("stopped")); }));
        EXPECT_FALSE(w.pollTimer().isActive());
    }
}

TEST(MeasWindow, NameIconAndAbilitiesComeFromTheProfile)
{
    RecordingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    MeasWindowProfile profile = sketchProfile();
    profile.print = true;
    profile.saveImage = true;
    {
        SketchWindow w(profile);
        EXPECT_EQ(w.getName(), QStringLiteral("Sketch"));
        EXPECT_EQ(w.getIcon().size(), QSize(32, 32));
        EXPECT_TRUE(w.canPrint());
        EXPECT_TRUE(w.canSaveImage());
        EXPECT_FALSE(w.canCopyToClipboard());
        EXPECT_FALSE(w.canSaveData());
        EXPECT_FALSE(w.hasSettingsPanel());
        EXPECT_EQ(w.getSettingsWidget(), nullptr);
    }
    EXPECT_TRUE(translator.asked.contains(QStringLiteral("SketchWindow|Sketch")));
    // Forgets what the first window asked, or the check after the second one would find the old
    // entry.
    translator.asked.clear();
    profile.nameTranslated = false;
    {
        SketchWindow w(profile);
        EXPECT_EQ(w.getName(), QStringLiteral("Sketch"));
    }
    EXPECT_FALSE(translator.asked.contains(QStringLiteral("SketchWindow|Sketch")));
    QCoreApplication::removeTranslator(&translator);
}

namespace {

// Queues its batch and ends at once, failing after it where asked: the whole
// run falls between two ticks of the window's poll.
class QueueingWorker : public ScriptedWorker
{
public:
    using ScriptedWorker::ScriptedWorker;
    QVector<int> batch;
    CMeasResultQueue<int> queue{16};

protected:
    void run() override
    {
        emit sensor_opened({});
        for (int v : batch)
            queue.put(v, m_stopRequest);
        if (fails) {
            setErrorText(errorText);
            emit meas_error();
        }
    }
    // The test of leftovers below rests on this: results that stayed in the queue would otherwise
    // be taken ahead of those of the next run.
    void discardResults() override { queue.clear(); }
};

// Records what it takes, at most `budget` entries a drain (a window that
// stops at an overload takes less than there is).
class QueueWindow : public MeasWindow
{
public:
    explicit QueueWindow(const MeasWindowProfile& profile)
        : MeasWindow(nullptr, Qt::WindowFlags(), profile)
        , queueing(new QueueingWorker(this))
    {
        setWorker(queueing);
        connect(this, &MeasWindow::started, this, [this] { events << QStringLiteral("started"); });
        connect(this, &MeasWindow::stopped, this, [this] { events << QStringLiteral("stopped"); });
    }
    bool canStart() override { return true; }
    void gui_settings_changed() override {}
    // The budget holds for one call, not for a run: with 1, each drain takes a single entry and
    // leaves the rest queued. An empty queue ends the loop early.
    void drain() override
    {
        int v = 0;
        for (int n = budget; n > 0 && queueing->queue.take(&v, nullptr); --n)
            events << QString::number(v);
    }
    // Reads runFailed at the moment of the call, so the base class must have set it before it
    // calls this hook.
    void runFinished() override { events << (runFailed ? QStringLiteral("failed") : QStringLiteral("finished")); }

    QueueingWorker* queueing;
    QStringList events;
    int budget = 100;
};

// A poll that never ticks within a run.
MeasWindowProfile rarelyPolled()
{
    MeasWindowProfile profile = sketchProfile();
    profile.errorText = "Measurement error. See log for details.";
    // One hour in milliseconds. The worker here does not emit data_available either, so whatever
    // is drained during these tests is drained because the run ended.
    profile.pollMs = 3600 * 1000;
    return profile;
}

} // namespace

TEST(MeasWindow, WhatTheWorkerQueuedLastIsTakenBeforeTheRunEnds)
{
    for (const bool fails : {false, true}) {
        QueueWindow w(rarelyPolled());
        w.queueing->batch = {1, 2, 3};
        w.queueing->fails = fails;
        w.start();
        // The window says stopped last, so once that is in the list the order of everything before
        // it is settled and the lists can be compared whole.
        ASSERT_TRUE(waitUntil([&] { return w.events.contains(QStringLiteral("stopped")); }));
        // A result queued before a failure is still a result; the window's
        // runFinished() knows of the failure when it comes.
        EXPECT_EQ(w.events, (QStringList{"started", "1", "2", "3", fails ? "failed" : "finished", "stopped"}))
            << w.events.join(' ').toStdString();
        EXPECT_FALSE(w.pollTimer().isActive());
    }
}

TEST(MeasWindow, ANewRunNeverTakesWhatAnEarlierOneLeftQueued)
{
    QueueWindow w(rarelyPolled());
    w.queueing->batch = {1, 2, 3};
    // The drain at the end of the run takes 1 and leaves 2 and 3 behind, which also shows that it
    // happens once: a second drain would have added "2" to the events.
    w.budget = 1;
    w.start();
    ASSERT_TRUE(waitUntil([&] { return w.events.contains(QStringLiteral("stopped")); }));
    EXPECT_EQ(w.events, (QStringList{"started", "1", "finished", "stopped"}));
    EXPECT_EQ(w.queueing->queue.size(), 2);

    w.events.clear();
    // The batch is changed only after stopped was seen, when the worker no longer reads it.
    w.queueing->batch = {10, 11};
    w.budget = 100;
    w.start();
    ASSERT_TRUE(waitUntil([&] { return w.events.contains(QStringLiteral("stopped")); }));
    // With the leftovers still queued this would read 2, 3, 10, 11; the budget of 100 would have
    // let them all through.
    EXPECT_EQ(w.events, (QStringList{"started", "10", "11", "finished", "stopped"}))
        << w.events.join(' ').toStdString();
}
