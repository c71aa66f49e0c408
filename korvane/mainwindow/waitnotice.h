#ifndef KVN_MAINWINDOW_WAITNOTICE_H
#define KVN_MAINWINDOW_WAITNOTICE_H

#include "foundation/silentcut.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>

class QStatusBar;

// What the program waits for, said while it lasts. Whoever waits for a
// sensor (a run that ends after a stop or a failure, the exit, a start
// held back by the opening of a sensor just chosen) hands its waits here
// whenever they change: the status bar names each sensor waited for, with
// its channel, in words true to its wait (it does not answer, or has not
// answered yet, or works on a long task) and the longest the wait may still
// take, counting down by itself; the Message Log says each wait once.
class WaitNotice
{
public:
    // Who waits: a window by its name, and the sensors it waits for.
    struct Waiter {
        QString window;
        QList<silentcut::Wait> waits;
    };

    explicit WaitNotice(QStatusBar* bar);

    // reason: what waits ("Stopping", "Exit", "Starting"); untilMs: when
    // the waiter itself stops waiting (silentcut clock), 0 for no limit of
    // its own; withWindow: each sensor is named with its window. Shows
    // nothing when no sensor is waited for at the moment; what was logged
    // stays logged until end(), however often the wait goes and comes back.
    void say(const QString& reason, const QList<Waiter>& waiters, qint64 untilMs = 0, bool withWindow = false);
    // A wait that is not a sensor's (a start held back while a sensor's
    // details are read, a thread that ends): shown, and logged once until
    // end() when log is set.
    void sayLine(const QString& line, bool log = true);
    // Nothing is waited for any more: the status bar's text goes, and the
    // next wait is logged anew.
    void end();
    // What the status bar shows of it; empty when nothing.
    QString shown() const { return m_shown; }

    // The words of the waits at nowMs; withWindow names each waiter's
    // window too; empty when there is no wait.
    static QString text(const QString& reason, const QList<Waiter>& waiters, qint64 untilMs, bool withWindow,
                        qint64 nowMs);
    // The sensors waited for, one after the other; *count of them.
    static QString sensors(const QList<Waiter>& waiters, bool withWindow, int* count = nullptr);

private:
    // The status bar shows this (empty: takes back what it showed).
    void show(const QString& shown);
    // The waits said last, at the clock's time: the countdown.
    void showCountdown();

    QStatusBar* const m_bar;
    QString m_shown;
    // The waits logged since the last end().
    QSet<QString> m_logged;
    // What say() was given last, counted down by the tick while shown.
    QString m_reason;
    QList<Waiter> m_waiters;
    qint64 m_untilMs = 0;
    bool m_withWindow = false;
    QTimer m_tick;
};

#endif
