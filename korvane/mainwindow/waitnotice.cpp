#include "mainwindow/waitnotice.h"

#include "foundation/tracer.h"

#include <QCoreApplication>
#include <QStatusBar>
#include <QStringList>

#include <algorithm>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("WaitNotice", text);
}

// Whole seconds, rounded up: "up to 1 s" while any of it is left.
qint64 seconds(qint64 ms)
{
    return (std::max<qint64>(ms, 0) + 999) / 1000;
}

using Kind = silentcut::Wait::Kind;

// The waits of one kind still running at now, as the sensors() of their
// own: one whose time-out has run out is cut at once, not waited for.
QList<WaitNotice::Waiter> ofKind(const QList<WaitNotice::Waiter>& waiters, Kind kind, qint64 now)
{
    QList<WaitNotice::Waiter> only;
    for (const WaitNotice::Waiter& waiter : waiters) {
        WaitNotice::Waiter w{waiter.window, {}};
        for (const silentcut::Wait& wait : waiter.waits)
            if (wait.kind == kind && wait.remainingMs(now) > 0)
                w.waits << wait;
        if (!w.waits.isEmpty())
            only << w;
    }
    return only;
}

} // namespace

WaitNotice::WaitNotice(QStatusBar* bar)
    : m_bar(bar)
{
    m_tick.setSingleShot(true);
    m_tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_tick, &QTimer::timeout, m_bar, [this] { showCountdown(); });
}

QString WaitNotice::sensors(const QList<Waiter>& waiters, bool withWindow, int* count)
{
    QStringList named;
    for (const Waiter& waiter : waiters) {
        for (const silentcut::Wait& w : waiter.waits) {
            QString sensor = w.channel > 0 ? tr("channel %1, %2").arg(w.channel).arg(w.sensor) : w.sensor;
            if (withWindow)
                sensor = waiter.window + QStringLiteral(", ") + sensor;
            named << sensor;
        }
    }
    if (count)
        *count = named.size();
    return named.join(tr(" and "));
}

QString WaitNotice::text(const QString& reason, const QList<Waiter>& waiters, qint64 untilMs, bool withWindow,
                         qint64 now)
{
    QStringList said;
    for (Kind kind : {Kind::Overdue, Kind::FirstAnswer, Kind::LongTask}) {
        const QList<Waiter> these = ofKind(waiters, kind, now);
        int count = 0;
        const QString what = sensors(these, withWindow, &count);
        if (count == 0)
            continue;
        qint64 longest = 0;
        for (const Waiter& waiter : these)
            for (const silentcut::Wait& w : waiter.waits)
                longest = std::max(longest, w.remainingMs(now));
        if (untilMs > 0)
            longest = std::min(longest, untilMs - now);
        // Its time-out has run out: the cut follows at once, and "up to
        // 0 s" would say a wait that is over.
        if (longest <= 0)
            continue;
        const qint64 s = seconds(longest);
        switch (kind) {
        case Kind::Overdue:
            said << (count == 1 ? tr("waiting up to %1 s for %2, which does not answer")
                                : tr("waiting up to %1 s for %2, which do not answer"))
                        .arg(s)
                        .arg(what);
            break;
        case Kind::FirstAnswer:
            said << tr("waiting for the first answer of %1, up to %2 s").arg(what).arg(s);
            break;
        case Kind::LongTask:
            said << tr("waiting for %1 to finish a long task, up to %2 s").arg(what).arg(s);
            break;
        }
    }
    return said.isEmpty() ? QString() : reason + QStringLiteral(": ") + said.join(QStringLiteral("; "));
}

void WaitNotice::say(const QString& reason, const QList<Waiter>& waiters, qint64 untilMs, bool withWindow)
{
    m_reason = reason;
    m_waiters = waiters;
    m_untilMs = untilMs;
    m_withWindow = withWindow;
    const qint64 now = silentcut::nowMs();
    // Each wait once in the log, as it was when first said.
    for (const Waiter& waiter : waiters) {
        for (const silentcut::Wait& w : waiter.waits) {
            const QString key = QStringList{reason, waiter.window, QString::number(w.channel), w.sensor,
                                            QString::number(int(w.kind))}
                                    .join('\n');
            if (m_logged.contains(key))
                continue;
            const QString line = text(reason, {{waiter.window, {w}}}, untilMs, withWindow, now);
            if (line.isEmpty())
                continue;
            m_logged.insert(key);
            Tracer::traceInfo(line);
        }
    }
    showCountdown();
}

void WaitNotice::showCountdown()
{
    m_tick.stop();
    const qint64 now = silentcut::nowMs();
    // Between two calls of a sensor the waiter still waits: what was logged
    // of it is not logged again.
    const QString shown = text(m_reason, m_waiters, m_untilMs, m_withWindow, now);
    show(shown);
    if (shown.isEmpty())
        return;
    // Again when the seconds said change.
    qint64 next = 1000;
    for (const Waiter& waiter : qAsConst(m_waiters))
        for (const silentcut::Wait& w : waiter.waits)
            if (w.remainingMs(now) > 0)
                next = std::min(next, (w.remainingMs(now) - 1) % 1000 + 1);
    if (m_untilMs > now)
        next = std::min(next, (m_untilMs - now - 1) % 1000 + 1);
    m_tick.start(int(next));
}

void WaitNotice::sayLine(const QString& line, bool log)
{
    m_waiters.clear();
    m_tick.stop();
    if (log && !m_logged.contains(line)) {
        m_logged.insert(line);
        Tracer::traceInfo(line);
    }
    show(line);
}

void WaitNotice::show(const QString& shown)
{
    if (shown.isEmpty()) {
        // Another line said meanwhile stays.
        if (!m_shown.isEmpty() && m_bar->currentMessage() == m_shown)
            m_bar->clearMessage();
    } else if (m_bar->currentMessage() != shown) {
        m_bar->showMessage(shown);
    }
    m_shown = shown;
}

void WaitNotice::end()
{
    m_logged.clear();
    m_waiters.clear();
    m_tick.stop();
    show(QString());
}
