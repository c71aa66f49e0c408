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

} // namespace

WaitNotice::WaitNotice(QStatusBar* bar)
    : m_bar(bar)
{
}

QString WaitNotice::sensors(const QList<Waiter>& waiters, bool withWindow, int* count, qint64* longest)
{
    QStringList named;
    qint64 most = 0;
    for (const Waiter& waiter : waiters) {
        for (const silentcut::Wait& w : waiter.waits) {
            QString sensor = w.channel > 0 ? tr("channel %1, %2").arg(w.channel).arg(w.sensor) : w.sensor;
            if (withWindow)
                sensor = waiter.window + QStringLiteral(", ") + sensor;
            named << sensor;
            most = std::max(most, w.remainingMs);
        }
    }
    if (count)
        *count = named.size();
    if (longest)
        *longest = most;
    return named.join(tr(" and "));
}

QString WaitNotice::text(const QString& reason, const QList<Waiter>& waiters, qint64 limitMs, bool withWindow)
{
    int count = 0;
    qint64 longest = 0;
    const QString what = sensors(waiters, withWindow, &count, &longest);
    if (count == 0)
        return QString();
    if (limitMs >= 0)
        longest = std::min(longest, limitMs);
    return (count == 1 ? tr("%1: waiting up to %2 s for %3, which does not answer")
                       : tr("%1: waiting up to %2 s for %3, which do not answer"))
        .arg(reason)
        .arg(seconds(longest))
        .arg(what);
}

void WaitNotice::say(const QString& reason, const QList<Waiter>& waiters, qint64 limitMs, bool withWindow)
{
    sayWords(text(reason, waiters, limitMs, withWindow), reason, waiters, limitMs, withWindow);
}

void WaitNotice::sayWords(const QString& shown, const QString& reason, const QList<Waiter>& waiters, qint64 limitMs,
                          bool withWindow)
{
    if (shown.isEmpty()) {
        // Between two calls of a sensor the waiter still waits: what was
        // logged of it is not logged again.
        show(QString());
        return;
    }
    // Each wait once in the log, as it was when first said.
    for (const Waiter& waiter : waiters) {
        for (const silentcut::Wait& w : waiter.waits) {
            const QString key = QStringList{reason, waiter.window, QString::number(w.channel), w.sensor}.join('\n');
            if (m_logged.contains(key))
                continue;
            m_logged.insert(key);
            Tracer::traceInfo(text(reason, {{waiter.window, {w}}}, limitMs, withWindow));
        }
    }
    show(shown);
}

void WaitNotice::sayLine(const QString& line)
{
    if (!m_logged.contains(line)) {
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
    show(QString());
}
