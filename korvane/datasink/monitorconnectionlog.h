#ifndef KVN_DATASINK_MONITORCONNECTIONLOG_H
#define KVN_DATASINK_MONITORCONNECTIONLOG_H

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

// What the monitor server logs of connection requests and of connections
// that end: the first few accepted requests of a period get their own
// lines, everything else is counted and logged as one line per period. A
// flood of requests, from one address or from hundreds, then costs the
// message log one line every period, never a line each, and never a red one.
class MonitorConnectionLog : public QObject
{
    Q_OBJECT
public:
    // ResetBeforeAccept: the client was gone before the server took the
    // connection; it has no address to count.
    enum Kind { AcceptedQuietly = 0, RejectedBusy = 1, RejectedByRules = 2, Closed = 3, ResetBeforeAccept = 4 };
    static constexpr int kKinds = 5;
    // Accepted requests per period that are logged line by line.
    static constexpr int kLoggedRequestsPerPeriod = 5;
    static constexpr int kDefaultPeriodMs = 10000;
    // Addresses told apart per kind and period; beyond, the count says "at
    // least".
    static constexpr int kMaxAddressesCounted = 4096;

    explicit MonitorConnectionLog(QObject* parent = nullptr);

    void setPeriodMs(int ms) { m_periodMs = ms; }
    int periodMs() const { return m_periodMs; }
    // A new listening period: nothing counted, the full budget of lines.
    void restart();
    // True when an accepted request gets lines of its own; otherwise it is
    // counted as AcceptedQuietly by the caller.
    bool takeLine();
    // Counts an event; the first of a quiet time is logged at once, the
    // rest with the line at the end of the period.
    void count(Kind kind, const QString& peer);
    // Logs what is counted, if anything; true when it logged.
    bool flush();

    // The line for these counts (events, addresses per kind); empty when
    // nothing is counted.
    static QString summaryText(const int events[kKinds], const int addresses[kKinds], const bool addressesCapped[kKinds]);

private:
    int m_periodMs = kDefaultPeriodMs;
    QTimer m_timer;
    QElapsedTimer m_lineWindow;
    int m_linesInWindow = 0;
    int m_events[kKinds] = {};
    QSet<QString> m_addresses[kKinds];
    bool m_capped[kKinds] = {};
};

#endif
