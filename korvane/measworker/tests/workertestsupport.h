#ifndef KVN_MEASWORKER_TESTS_WORKERTESTSUPPORT_H
#define KVN_MEASWORKER_TESTS_WORKERTESTSUPPORT_H

// What the tests of every measurement worker and window share: waiting on
// the event loop, and a worker's signals recorded as a window gets them.

#include "foundation/tracer.h"
#include "measworker/measthread.h"
#include "tracelines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <functional>
#include <ostream>
#include <string>

namespace workertest {

// Runs the event loop until done() or the time is up; answers done(). The
// limit is generous: a loaded two-core machine under the sanitizers runs the
// simulated sensor's round trips many times slower, and a passing wait ends
// as soon as done() holds.
inline bool waitUntil(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
    return done();
}

// The thread's signals queued into the test's thread, as a window gets them;
// the signals of a thread class that has them (range, trigger) too.
class ThreadEvents : public QObject
{
public:
    // Any measurement thread; the range and trigger signals of the threads
    // that have them are watched too.
    template <class Thread>
    explicit ThreadEvents(Thread* thread)
    {
        connect(thread, &QThread::started, this, [this] { events << QStringLiteral("started"); });
        // Every announcement counted, listed once (a multi-channel worker
        // announces each pass).
        connect(thread, &CMeasThread::data_available, this, [this] {
            if (dataAvailable++ == 0)
                events << QStringLiteral("data_available");
        });
        connect(thread, &QThread::finished, this, [this] { events << QStringLiteral("finished"); });
        connect(thread, &CMeasThread::meas_error, this, [this] { events << QStringLiteral("meas_error"); });
        connect(thread, &CMeasThread::settings_applied, this,
                [this] { events << QStringLiteral("settings_applied"); });
        connect(thread, &CMeasThread::zero_begin, this, [this] { events << QStringLiteral("zero_begin"); });
        connect(thread, &CMeasThread::zero_end, this, [this] { events << QStringLiteral("zero_end"); });
        connect(thread, &CMeasThread::zero_error, this, [this] { events << QStringLiteral("zero_error"); });
        watchRange(thread, 0);
        watchTrigger(thread, 0);
    }

    int count(const char* name) const { return events.count(QLatin1String(name)); }
    bool finished() const { return events.contains(QStringLiteral("finished")); }

    QStringList events;
    QList<QPair<double, double>> ranges;
    // Level, min, max of each trigger_changed.
    QList<QList<double>> triggers;
    int dataAvailable = 0;

private:
    template <class Thread>
    auto watchRange(Thread* thread, int) -> decltype(&Thread::range_changed, void())
    {
        connect(thread, &Thread::range_changed, this, [this](double lo, double hi) {
            events << QStringLiteral("range_changed");
            ranges << qMakePair(lo, hi);
        });
    }
    template <class Thread>
    void watchRange(Thread*, long)
    {
    }
    template <class Thread>
    auto watchTrigger(Thread* thread, int) -> decltype(&Thread::trigger_changed, void())
    {
        connect(thread, &Thread::no_trigger, this, [this] { events << QStringLiteral("no_trigger"); });
        connect(thread, &Thread::trigger_changed, this, [this](double level, double min, double max) {
            events << QStringLiteral("trigger_changed");
            triggers << QList<double>{level, min, max};
        });
    }
    template <class Thread>
    void watchTrigger(Thread*, long)
    {
    }
};

using TraceLines = kvntest::TraceLines;

} // namespace workertest

#endif
