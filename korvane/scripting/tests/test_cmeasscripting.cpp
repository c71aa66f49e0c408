// The script thread end to end: the engine, the global "kvn", the queue to
// the GUI thread, failures, aborts and shutdown. Records are taken in the
// test's thread as the script window takes them.
#include "scriptingtestsupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <memory>

using scripttest::ScriptRunner;
using scripttest::TraceLines;

namespace {

// Gives each test its own script thread and its own collector of trace lines. Failures show up in
// two separate places: errors of kvn calls arrive as records in the runner, while script errors
// that end a run arrive as trace lines through errors().
class ScriptThreadTest : public ::testing::Test
{
protected:
    // Error-level trace lines since the last call.
    QStringList errors() { return traces.take(Tracer::Error); }

    // Starts the script, waits for its first record, aborts it and answers
    // how long the thread took to end after the abort (ms), -1 if it did not.
    qint64 abortAfterFirstRecord(const QString& script)
    {
        // Starting clears the runner's records, so the wait below cannot be satisfied by a record
        // of an earlier script.
        runner.start(script);
        // The first record proves that the script is already executing, so the abort hits the loop
        // or wait under test and not the start-up.
        if (!runner.waitForRecord())
            return -1;
        QElapsedTimer clock;
        clock.start();
        runner.thread->abortScript();
        if (!runner.waitFinished())
            return -1;
        return clock.elapsed();
    }

    // Declared before the runner and therefore destroyed after it, so the collector is still there
    // while the script thread shuts down.
    TraceLines traces;
    ScriptRunner runner;
};

} // namespace

// The script has one statement per line and each makes exactly one record, which lets the loop
// below compare the record number with the line number. 0.001 W is 0 dBm, hence "sink 3: 0";
// channel 9 lies outside 1 to 8 and gives an error record in the place of the sink value.
TEST_F(ScriptThreadTest, QueueCarriesTheRecordsInOrder)
{
    const QStringList lines = runner.run(QStringLiteral("kvn.print('hello');\n"
                                                        "kvn.sendScalarToSink(kvn.toDbm(0.001), 3);\n"
                                                        "kvn.sendScalarToSink(1.5, 9);\n"
                                                        "kvn.print(kvn.toDbW(-2));\n"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("message: hello"), QStringLiteral("sink 3: 0"),
                                  QStringLiteral("error: Invalid channel number used with SEND command."),
                                  QStringLiteral("message: -99.99")}));
    ASSERT_EQ(runner.records.size(), 4);
    const CScriptResult& sink = runner.records.at(1);
    EXPECT_EQ(sink.kind, CScriptResult::ResultSinkValue);
    EXPECT_EQ(sink.sinkChannel, 3);
    EXPECT_DOUBLE_EQ(sink.value, 0.0);
    EXPECT_FALSE(sink.error);
    EXPECT_FALSE(runner.records.at(0).error);
    EXPECT_TRUE(runner.records.at(2).error);
    double previous = 0;
    int line = 0;
    for (const CScriptResult& r : runner.records) {
        EXPECT_FALSE(r.warning);
        EXPECT_EQ(r.line, ++line) << "the script line that made the record";
        // Equal times are allowed, since two records can fall on the same clock reading. The start
        // value 0 also rules out negative times.
        EXPECT_GE(r.time, previous);
        previous = r.time;
    }
    // A rejected channel is reported as a record only; it neither ends the script nor leaves an
    // error in the trace.
    EXPECT_TRUE(errors().isEmpty());
}

// The array elements are evaluated from left to right, so the records come in that order, followed
// by the print of the return values: eight times true, and false for channel 0. The texts '4;5',
// '' and 'a,b' and the unknown panel name are passed on unchanged, because values and targets are
// examined only by the window that receives the records.
TEST_F(ScriptThreadTest, EverySendOperationMakesItsRecord)
{
    const QStringList lines = runner.run(QStringLiteral(
        "var r = [kvn.sendScalarToNumericField(1.5, 'Num 1', 'dBm'),\n"
        "         kvn.sendScalarToNumericField(2, 'Num 2'),\n"
        "         kvn.sendStringToTextField('any text', 'Text'),\n"
        "         kvn.sendArrayToTrace('1,2,3', 'Trace'),\n"
        "         kvn.sendArrayToBars('4;5', 'Bars'),\n"
        "         kvn.sendArrayToTimeSeries('', 'Series'),\n"
        "         kvn.sendArrayToTable('a,b', 'no such panel'),\n"
        "         kvn.sendScalarToSink(-1, 8),\n"
        "         kvn.sendScalarToSink(1, 0)];\n"
        "kvn.print(r.join(' '));\n"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("numeric Num 1: 1.5 dBm"), QStringLiteral("numeric Num 2: 2"),
                                  QStringLiteral("text Text: any text"), QStringLiteral("trace Trace: 1,2,3"),
                                  QStringLiteral("bars Bars: 4;5"), QStringLiteral("series Series: "),
                                  QStringLiteral("table no such panel: a,b"), QStringLiteral("sink 8: -1"),
                                  QStringLiteral("error: Invalid channel number used with SEND command."),
                                  QStringLiteral("message: true true true true true true true true false")}));
    ASSERT_GE(runner.records.size(), 2);
    EXPECT_EQ(runner.records.at(0).kind, CScriptResult::ResultNumeric);
    EXPECT_EQ(runner.records.at(0).unit, QStringLiteral("dBm"));
    // describe() trims the trailing blank, so the line above would look the same with a blank
    // unit; only the field itself shows that it is empty.
    EXPECT_TRUE(runner.records.at(1).unit.isEmpty());
}

// Zero and negative powers have no logarithm and give the floor -99.99, while toDbW(1000) is 10 *
// log10(1000) = 30. The times are in seconds but sleep() takes milliseconds, so sleep(2) must move
// the clocks on by at least 0.002. This is the thread's first run, and lastExecTime() is expected
// to be 0.
TEST_F(ScriptThreadTest, ConversionsAndTimes)
{
    const QStringList lines = runner.run(QStringLiteral(
        "kvn.print([kvn.toDbm(0.001), kvn.toDbm(0), kvn.toDbm(-1), kvn.toDbW(1000), kvn.toDbW(-1)].join(' '));\n"
        "kvn.print(kvn.lastExecTime());\n"
        "var t = kvn.time(); var u = kvn.userTime();\n"
        "kvn.print(t >= 0 && u >= 0 && kvn.timerResolution() > 0 && kvn.timerResolution() < 1e-3);\n"
        "kvn.sleep(2);\n"
        "kvn.print(kvn.userTime() >= 0.002 && kvn.time() >= t + 0.002);\n"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("message: 0 -99.99 -99.99 30 -99.99"), QStringLiteral("message: 0"),
                                  QStringLiteral("message: true"), QStringLiteral("message: true")}));
}

TEST_F(ScriptThreadTest, UndefinedNameOnLineThreeGivesTheLineTrace)
{
    const QStringList lines = runner.run(QStringLiteral("kvn.print('one');\n"
                                                        "kvn.print('two');\n"
                                                        "kvn.print(noSuchName);\n"
                                                        "kvn.print('four');\n"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("message: one"), QStringLiteral("message: two")}));
    EXPECT_EQ(errors(), QStringList{QStringLiteral("Script error in line 3: ReferenceError: Can't find variable: "
                                                   "noSuchName")});
}

TEST_F(ScriptThreadTest, SyntaxErrorAndThrownValuesAreReportedWithTheirLine)
{
    struct Case {
        const char* script;
        const char* trace;
    };
    const Case cases[] = {
        {"var a = 1;\nvar b = ;\n", "Script error in line 2: SyntaxError: Parse error"},
        {"\n\n\n\nthrow 'stopped here';\n", "Script error in line 5: stopped here"},
        {"kvn.scpi(1, 2, 3, 4).bogus();\n", "Script error in line 1: TypeError: Result of expression "
                                            "'kvn.scpi(1, 2, 3, 4).bogus' [undefined] is not a function."},
    };
    for (const Case& c : cases) {
        runner.run(QLatin1String(c.script));
        // Fetching the lines also empties the collector, so a case cannot pass on the message of
        // the one before.
        EXPECT_TRUE(errors().contains(QLatin1String(c.trace))) << c.script;
    }
}

TEST_F(ScriptThreadTest, RecordsCarryTheLineOfTheCallThatMadeThem)
{
    const QStringList lines = runner.run(QStringLiteral("function report(text) {\n"
                                                        "    kvn.print(text);\n"
                                                        "}\n"
                                                        "report('in a function');\n"
                                                        "\n"
                                                        "kvn.sendScalarToSink(1, 0);\n"
                                                        "kvn.scpi(7, '*IDN?');\n"
                                                        "kvn.sendArrayToBars('1,2',\n"
                                                        "                    'b');\n"));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("message: in a function"),
                                  QStringLiteral("error: Invalid channel number used with SEND command."),
                                  QStringLiteral("error: Unknown device ID specified. Use DEVICE instruction first."),
                                  QStringLiteral("bars b: 1,2")}));
    QList<int> numbers;
    for (const CScriptResult& r : runner.records)
        numbers << r.line;
    // A call over two lines counts where it ends.
    EXPECT_EQ(numbers, (QList<int>{2, 6, 7, 9}));
}

// The open brace makes the whole text incomplete. It is refused before anything is executed, so
// even the complete first statement prints nothing.
TEST_F(ScriptThreadTest, IncompleteTextRunsNothingAndStillFinishes)
{
    // Attached before the start, so the signal of a very short run cannot be missed.
    QSignalSpy finished(runner.thread.get(), &QThread::finished);
    const QStringList lines = runner.run(QStringLiteral("kvn.print('never');\nif (true) {\n  kvn.print('x');\n"));
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(errors(), QStringList{QStringLiteral("Cannot evaluate script file.")});
    // The thread says finished after its run has reported.
    ASSERT_TRUE(runner.thread->wait(10000));
    EXPECT_EQ(finished.count(), 1);
}

// The runs share one thread object and its engine, so what one run defines at global level is
// there for the next.
TEST_F(ScriptThreadTest, GlobalsAndChangesToKvnPersistAcrossRuns)
{
    runner.run(QStringLiteral("var carried = 42; function twice(x) { return 2 * x; }\n"));
    EXPECT_EQ(runner.run(QStringLiteral("kvn.print(twice(carried));")), QStringList{QStringLiteral("message: 84")});

    // A script may replace "kvn" for later runs, but the object lives on.
    runner.run(QStringLiteral("var saved = kvn; kvn = { print: function(t) { saved.print('wrapped ' + t); } };"));
    // The replacement reaches the real object through "saved", which shows that it still works
    // when the global name no longer refers to it.
    EXPECT_EQ(runner.run(QStringLiteral("kvn.print('x');")), QStringList{QStringLiteral("message: wrapped x")});
    EXPECT_EQ(runner.run(QStringLiteral("kvn = saved; kvn.print('y');")), QStringList{QStringLiteral("message: y")});
    EXPECT_TRUE(errors().isEmpty());
}

// Scripts must see only the operations meant for them. The first half tries to delete the object,
// the second looks for names from QObject and from the C++ side of the interface.
TEST_F(ScriptThreadTest, ScriptsCannotDestroyOrReachTheQueueOfKvn)
{
    runner.run(QStringLiteral("kvn.deleteLater();"));
    EXPECT_EQ(errors(), QStringList{QStringLiteral("Script error in line 1: TypeError: Result of expression "
                                                   "'kvn.deleteLater' [undefined] is not a function.")});
    QCoreApplication::processEvents();
    // Plain event processing may leave deferred deletions pending. Delivering them here for this
    // thread's objects means that a deletion that had slipped through would take effect before the
    // next run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(runner.run(QStringLiteral("kvn.print('still here');")),
              QStringList{QStringLiteral("message: still here")});

    const QStringList hidden = {"deleteLater", "destroyed",  "objectName",          "postResult",
                                "takeResult",  "clearResults", "resetTimers",       "setCurrentSensor",
                                "beginRun",    "setAbortRequested", "setAcceptAnyInstrument", "interruptWaits",
                                "queueStatistics", "formatNumber"};
    QString script = QStringLiteral("var names = [");
    // The comma after the last name adds no element to a JavaScript array.
    for (const QString& name : hidden)
        script += QLatin1Char('\'') + name + QStringLiteral("',");
    script += QStringLiteral("];\nfor (var i = 0; i < names.length; ++i)\n"
                             "  if (typeof kvn[names[i]] != 'undefined') kvn.print(names[i]);\n"
                             "kvn.print(typeof kvn.print + ' ' + typeof kvn.sendScalarToNumericField);\n");
    // The loop prints any name that is visible, so a single line means that all are hidden. The
    // two typeof results show that kvn itself is intact and the names are not missing just because
    // the object is.
    EXPECT_EQ(runner.run(script), QStringList{QStringLiteral("message: function function")});
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(ScriptThreadTest, AbortEndsEndlessScriptsWithoutAMessage)
{
    // These cover different places for the abort to land: a loop without any kvn call, one long
    // wait, a wait of 1e12 ms that exceeds 32 bits, a gap between many short waits, and a script
    // that catches exceptions and would go on if the abort were an ordinary one.
    const char* const scripts[] = {
        "kvn.print('go'); while (true) {}",
        "kvn.print('go'); kvn.sleep(600000);",
        "kvn.print('go'); kvn.sleep(1e12);",
        "kvn.print('go'); for (;;) kvn.sleep(5);",
        "kvn.print('go'); while (true) { try { kvn.sleep(600000); } catch (e) {} }",
    };
    for (const char* script : scripts) {
        const qint64 ms = abortAfterFirstRecord(QLatin1String(script));
        // -1 stands for a script that made no record or did not end within the runner's time
        // limit.
        EXPECT_GE(ms, 0) << script;
        // The abort takes effect at once; the bound only guards against a
        // wait that runs its full length.
        EXPECT_LT(ms, 5000) << script;
        EXPECT_TRUE(errors().isEmpty()) << script;
        std::printf("[ abort    ] %-72s %lld ms\n", script, static_cast<long long>(ms));
    }
}

TEST_F(ScriptThreadTest, AnAbortRightAfterTheStartIsHonoured)
{
    // The abort races with the start-up, so several rounds give it different moments to arrive.
    // They use the same thread, so each start also follows an aborted run.
    for (int i = 0; i < 5; ++i) {
        runner.start(QStringLiteral("kvn.print('ran'); while (true) {}"));
        runner.thread->abortScript();
        // A lost abort would leave the loop running. On a loaded machine the
        // thread may print before the abort arrives; nothing after that.
        ASSERT_TRUE(runner.waitFinished(20000)) << i;
        EXPECT_LE(runner.records.size(), 1) << i;
    }
    EXPECT_TRUE(errors().isEmpty());
    // The request belongs to that start only.
    EXPECT_EQ(runner.run(QStringLiteral("kvn.print('next');")), QStringList{QStringLiteral("message: next")});
}

// The arguments cover negative, zero, fractional, non-finite and non-numeric values. Taken as an
// unsigned 32-bit number, -1 would mean a wait of about 49 days.
TEST_F(ScriptThreadTest, SleepArgumentsThatDoNotWait)
{
    // Without clamping, -1 would become 4294967295 ms and the script would hang.
    // The bound leaves room for a loaded machine; a real wait is far longer.
    const QStringList lines = runner.run(QStringLiteral(
        "var t = kvn.time(); kvn.sleep(-1); kvn.sleep(0); kvn.sleep(1); kvn.sleep(1.9); kvn.sleep(NaN);\n"
        "kvn.sleep(-Infinity); kvn.sleep('x'); kvn.print(kvn.time() - t < 0.5 ? 'at once' : 'waited');\n"));
    EXPECT_EQ(lines, QStringList{QStringLiteral("message: at once")});
}

TEST_F(ScriptThreadTest, AbortBeforeAnyScriptDoesNothing)
{
    runner.thread->abortScript();
    // The short sleep gives a left-over abort request a wait to break off; if one survived into
    // this run, the print would not be reached.
    EXPECT_EQ(runner.run(QStringLiteral("kvn.sleep(3); kvn.print('ran');")),
              QStringList{QStringLiteral("message: ran")});
    // The same between two runs, when the thread has already finished once.
    runner.thread->abortScript();
    EXPECT_EQ(runner.run(QStringLiteral("kvn.sleep(3); kvn.print('ran again');")),
              QStringList{QStringLiteral("message: ran again")});
}

TEST_F(ScriptThreadTest, RecordsOfAnAbortedRunAreDroppedAtTheNextStart)
{
    // Leaves the records in the thread's queue, where the runner would otherwise take them at each
    // announcement.
    runner.draining = false;
    runner.start(QStringLiteral("kvn.print('a'); kvn.print('b'); kvn.print('c'); kvn.sleep(600000);"));
    // Each record is announced on its own, so three announcements mean that a, b and c are queued.
    ASSERT_TRUE(runner.waitForAnnouncements(3));
    CScriptResult r;
    int pending = 0;
    ASSERT_TRUE(runner.thread->takeResult(r, &pending));
    EXPECT_EQ(r.text, QStringLiteral("a"));
    // The count is taken before the removal and includes "a" itself. That leaves b and c in the
    // queue when the script is aborted.
    EXPECT_EQ(pending, 3);
    runner.thread->abortScript();
    ASSERT_TRUE(runner.waitFinished());
    runner.draining = true;
    // The runner clears only its own list at the start. If b and c were still in the thread's
    // queue, they would come out ahead of "new".
    EXPECT_EQ(runner.run(QStringLiteral("kvn.print('new');")), QStringList{QStringLiteral("message: new")});
}

// A script that prints faster than its records are taken must wait at a full queue, so that memory
// stays bounded. With draining off, the test alone decides when a slot becomes free.
TEST_F(ScriptThreadTest, PrintLoopIsHeldAtTheQueueBound)
{
    runner.draining = false;
    runner.start(QStringLiteral("kvn.print('go'); while (true) kvn.print('x');"));
    CScriptExtension* api = runner.thread->scriptExtension();
    QElapsedTimer clock;
    clock.start();
    // The counter tells when a post had to wait, which means that the queue is full. Polling has a
    // time limit, so a missing bound fails the test instead of hanging it.
    while (api->queueStatistics().blockedPosts == 0 && clock.elapsed() < 30000)
        QThread::msleep(1);
    ASSERT_GT(api->queueStatistics().blockedPosts, 0);
    CScriptResult r;
    int pending = 0;
    ASSERT_TRUE(runner.thread->takeResult(r, &pending));
    EXPECT_EQ(r.text, QStringLiteral("go"));
    EXPECT_EQ(pending, CScriptExtension::kQueueSlots) << "the count includes the record taken";
    // The producer fills the freed slot and waits again.
    clock.restart();
    // The counter runs on and is not reset by taking a record, so the second wait shows as 2.
    while (api->queueStatistics().blockedPosts < 2 && clock.elapsed() < 30000)
        QThread::msleep(1);
    ASSERT_TRUE(runner.thread->takeResult(r, &pending));
    EXPECT_EQ(pending, CScriptExtension::kQueueSlots);

    clock.restart();
    // The script is now held inside a post, so the abort has to wake it there and not in a sleep
    // or between statements.
    runner.thread->abortScript();
    ASSERT_TRUE(runner.waitFinished());
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(errors().isEmpty());
}

// A QThread must not be destroyed while it is running, so the destructor has to abort the script
// and wait for its end. The scripts are caught in a sleep, at the full queue and in a loop without
// calls.
TEST_F(ScriptThreadTest, DestroyingTheThreadEndsARunningScript)
{
    const char* const scripts[] = {
        "kvn.print('go'); kvn.sleep(600000);",
        "kvn.print('go'); while (true) kvn.print('x');",
        "kvn.print('go'); while (true) {}",
    };
    for (const char* script : scripts) {
        auto runner = std::make_unique<ScriptRunner>();
        // Nothing empties the queue on its own, so the print loop can run into the bound.
        runner->draining = false;
        runner->start(QLatin1String(script));
        QElapsedTimer clock;
        clock.start();
        CScriptResult r;
        // Takes records straight from the queue, without the event loop. The first one shows that
        // the script is running; the pending count is not needed.
        while (!runner->thread->takeResult(r, nullptr) && clock.elapsed() < 30000)
            QThread::msleep(1);
        // Restarted so that only the destruction is timed, not the start-up.
        clock.restart();
        runner.reset();
        EXPECT_LT(clock.elapsed(), 5000) << script;
    }
    // Destroyed while starting up: the abort is repeated until it lands.
    for (int i = 0; i < 5; ++i) {
        auto runner = std::make_unique<ScriptRunner>();
        // The runner goes out of scope right after this, with no wait for a record. There is no
        // time check; an abort that got lost would keep the destructor from returning.
        runner->start(QStringLiteral("while (true) {}"));
    }
}

// No script is started, so the settings must be accepted while the thread is idle.
TEST_F(ScriptThreadTest, CurrentSensorAndInstrumentFlagAreTakenFromTheGuiThread)
{
    runner.thread->setCurrentSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString());
    runner.thread->setAcceptAnyInstrument(true);
    // The flag is read back after being set both ways, so its initial value cannot make the test
    // pass.
    EXPECT_TRUE(runner.thread->scriptExtension()->acceptsAnyInstrument());
    runner.thread->setAcceptAnyInstrument(false);
    EXPECT_FALSE(runner.thread->scriptExtension()->acceptsAnyInstrument());
}
