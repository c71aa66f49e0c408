#ifndef KVN_SCRIPTING_TESTS_SCRIPTINGTESTSUPPORT_H
#define KVN_SCRIPTING_TESTS_SCRIPTINGTESTSUPPORT_H

// Runs scripts in the real script thread and takes their records in the
// test's (GUI) thread, as the script window does.

#include "scripting/cmeasscripting.h"
#include "scripting/cscriptextension.h"

#include "foundation/tracer.h"
#include "tracelines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <ostream>

namespace scripttest {

// A record as one line: "message: hello", "error: text", "sink 3: 0",
// "numeric a.b: 1.5 dBm", "trace a: 1,2,3".
inline QString describe(const CScriptResult& r)
{
    const QString number = QString::number(r.value, 'g', 12);
    switch (r.kind) {
    case CScriptResult::ResultMessage:
        return (r.error ? QStringLiteral("error: ") : QStringLiteral("message: ")) + r.text;
    case CScriptResult::ResultSinkValue:
        return QStringLiteral("sink %1: %2").arg(r.sinkChannel).arg(number);
    case CScriptResult::ResultNumeric:
        return QStringLiteral("numeric %1: %2 %3").arg(r.target, number, r.unit).trimmed();
    case CScriptResult::ResultTable: return QStringLiteral("table %1: %2").arg(r.target, r.values);
    case CScriptResult::ResultTrace: return QStringLiteral("trace %1: %2").arg(r.target, r.values);
    case CScriptResult::ResultBars: return QStringLiteral("bars %1: %2").arg(r.target, r.values);
    case CScriptResult::ResultTextField: return QStringLiteral("text %1: %2").arg(r.target, r.values);
    case CScriptResult::ResultTimeSeries: return QStringLiteral("series %1: %2").arg(r.target, r.values);
    default: return QStringLiteral("kind %1").arg(r.kind);
    }
}

using TraceLines = kvntest::TraceLines;

// One script thread; records are taken whenever data_available arrives,
// unless draining is switched off.
class ScriptRunner
{
public:
    ScriptRunner() : thread(std::make_unique<CMeasScripting>(nullptr))
    {
        QObject::connect(thread.get(), &CMeasScripting::data_available, thread.get(), [this] {
            ++announcements;
            if (draining)
                drain();
        });
    }

    void drain()
    {
        CScriptResult r;
        int pending = 0;
        while (thread->takeResult(r, &pending))
            records.append(r);
    }

    void start(const QString& script)
    {
        records.clear();
        thread->setScript(script);
        thread->start();
    }

    // Runs the event loop until the thread has finished (true) or the time is up.
    bool waitFinished(int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!thread->isFinished() && clock.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            thread->wait(2);
        }
        // finished() and the last data_available are queued to this thread.
        QCoreApplication::processEvents();
        if (draining)
            drain();
        return thread->isFinished();
    }

    // Runs the script to its end; the records it produced.
    QStringList run(const QString& script)
    {
        start(script);
        if (!waitFinished())
            return {QStringLiteral("<script did not end>")};
        return lines();
    }

    // Runs the event loop until a record has arrived (true) or the time is up.
    bool waitForRecord(int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (records.isEmpty() && clock.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (draining)
                drain();
        }
        return !records.isEmpty();
    }

    // Runs the event loop until a message with the text has arrived.
    bool waitForText(const QString& text, int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            for (const CScriptResult& r : records)
                if (r.kind == CScriptResult::ResultMessage && r.text == text)
                    return true;
            if (clock.elapsed() >= timeoutMs)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (draining)
                drain();
        }
    }

    // Runs the event loop until data_available has arrived n times in all.
    bool waitForAnnouncements(int n, int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (announcements < n && clock.elapsed() < timeoutMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return announcements >= n;
    }

    QStringList lines() const
    {
        QStringList out;
        for (const CScriptResult& r : records)
            out << describe(r);
        return out;
    }

    std::unique_ptr<CMeasScripting> thread;
    QList<CScriptResult> records;
    bool draining = true;
    int announcements = 0;
};

} // namespace scripttest

#endif
