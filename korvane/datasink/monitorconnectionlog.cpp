/*
 * Keeps a busy server from flooding the trace log by gathering connection events into at most one
 * summary line per period. count adds an event by kind and peer, and flush turns the totals into
 * text, clears them and writes the line. The single-shot timer links the two: while it runs,
 * events only add up. takeLine is a separate budget with its own clock, for lines a caller writes
 * itself.
 */
#include "datasink/monitorconnectionlog.h"

#include "foundation/tracer.h"

#include <QStringList>

namespace {

QString counted(int n, const char* one, const char* many)
{
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
}

QString addressCount(int n, bool capped)
{
    return (capped ? QStringLiteral("at least ") : QString()) + counted(n, "IP address", "IP addresses");
}

} // namespace

MonitorConnectionLog::MonitorConnectionLog(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Events go on: the next line comes a period later at the earliest.
        if (flush())
            m_timer.start(m_periodMs);
    });
    m_lineWindow.start();
}

void MonitorConnectionLog::restart()
{
    // Events not yet logged are dropped, not written. With the timer stopped, the next event is
    // logged at once.
    m_timer.stop();
    for (int k = 0; k < kKinds; ++k) {
        m_events[k] = 0;
        m_addresses[k].clear();
        m_capped[k] = false;
    }
    m_linesInWindow = 0;
    m_lineWindow.restart();
}

bool MonitorConnectionLog::takeLine()
{
    // The window is renewed by the first call after it has run out, so it needs no timer.
    if (m_lineWindow.elapsed() >= m_periodMs) {
        m_lineWindow.restart();
        m_linesInWindow = 0;
    }
    if (m_linesInWindow >= kLoggedRequestsPerPeriod)
        return false;
    ++m_linesInWindow;
    return true;
}

void MonitorConnectionLog::count(Kind kind, const QString& peer)
{
    ++m_events[kind];
    QSet<QString>& seen = m_addresses[kind];
    // A connection reset before its accept has no address to count.
    if (kind != ResetBeforeAccept) {
        // The cap bounds the memory a stream of new addresses can take. A new address beyond it is
        // not stored but marks the number as "at least".
        if (seen.size() < kMaxAddressesCounted)
            seen.insert(peer);
        else if (!seen.contains(peer))
            m_capped[kind] = true;
    }
    // The first event after a quiet time is logged at once; those that follow within the period
    // wait for the timeout.
    if (!m_timer.isActive()) {
        flush();
        m_timer.start(m_periodMs);
    }
}

bool MonitorConnectionLog::flush()
{
    int addresses[kKinds];
    for (int k = 0; k < kKinds; ++k)
        addresses[k] = m_addresses[k].size();
    // Text and warning level are both worked out before the loop below clears the counts.
    const QString text = summaryText(m_events, addresses, m_capped);
    const bool warn =
        m_events[RejectedBusy] + m_events[RejectedByRules] + m_events[Closed] + m_events[ResetBeforeAccept] > 0;
    for (int k = 0; k < kKinds; ++k) {
        m_events[k] = 0;
        m_addresses[k].clear();
        m_capped[k] = false;
    }
    // Returning false leaves the timer stopped after a period without events, which makes the next
    // event show immediately.
    if (text.isEmpty())
        return false;
    if (warn)
        Tracer::traceWarning(text);
    else
        Tracer::traceInfo(text);
    return true;
}

QString MonitorConnectionLog::summaryText(const int events[kKinds], const int addresses[kKinds],
                                          const bool addressesCapped[kKinds])
{
    QStringList parts;
    const auto part = [&](Kind kind, const char* one, const char* many, const QString& what) {
        // Kinds without events add nothing. Three rejections by the rules from two peers read "3
        // connection requests from 2 IP addresses rejected due to server restrictions".
        if (events[kind] > 0)
            parts << counted(events[kind], one, many) + QStringLiteral(" from ")
                         + addressCount(addresses[kind], addressesCapped[kind]) + QLatin1Char(' ') + what;
    };
    part(AcceptedQuietly, "more connection request", "more connection requests", tr("accepted"));
    part(RejectedBusy, "connection request", "connection requests",
         tr("rejected because another client is already connected"));
    part(RejectedByRules, "connection request", "connection requests", tr("rejected due to server restrictions"));
    part(Closed, "connection", "connections", tr("closed"));
    // Built without the helper above, as no addresses are gathered for this kind and it would say
    // "from 0 IP addresses".
    if (events[ResetBeforeAccept] > 0)
        parts << counted(events[ResetBeforeAccept], "connection", "connections")
                     + (events[ResetBeforeAccept] == 1 ? tr(" reset by the client before it was accepted")
                                                        : tr(" reset by the client before they were accepted"));
    if (parts.isEmpty())
        return QString();
    return tr("TCP/IP server: ") + parts.join(QStringLiteral("; ")) + QLatin1Char('.');
}
