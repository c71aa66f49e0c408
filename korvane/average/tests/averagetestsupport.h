#ifndef KVN_AVERAGE_TESTS_AVERAGETESTSUPPORT_H
#define KVN_AVERAGE_TESTS_AVERAGETESTSUPPORT_H

// Helpers of the average-power tests: the signals of a measurement thread
// as its window receives them, and waits that keep the event loop turning.

#include "average/cmeascontav.h"
#include "foundation/tracer.h"
#include "tracelines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <functional>
#include <ostream>
#include <string>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace averagetest {

// Runs the event loop until done() or the time is up; answers done().
inline bool waitUntil(const std::function<bool()>& done, int ms = 5000)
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

// The thread's signals queued into the test's thread, as a window gets them.
class ThreadEvents : public QObject
{
    Q_OBJECT
public:
    explicit ThreadEvents(CMeasThread* thread)
    {
        connect(thread, &QThread::started, this, [this] { events << QStringLiteral("started"); });
        // Each pass of a multi-channel worker: counted, not listed.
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
        if (auto* contAv = qobject_cast<CMeasContAv*>(thread)) {
            connect(contAv, &CMeasContAv::range_changed, this, [this](double lo, double hi) {
                events << QStringLiteral("range_changed");
                ranges << qMakePair(lo, hi);
            });
        }
    }

    int count(const char* name) const { return events.count(QLatin1String(name)); }
    bool finished() const { return events.contains(QStringLiteral("finished")); }

    QStringList events;
    QList<QPair<double, double>> ranges;
    int dataAvailable = 0;
};

using TraceLines = kvntest::TraceLines;

} // namespace averagetest

#endif
