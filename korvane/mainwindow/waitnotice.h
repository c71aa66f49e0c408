#ifndef KVN_MAINWINDOW_WAITNOTICE_H
#define KVN_MAINWINDOW_WAITNOTICE_H

#include "sensor/device/silentcut.h"

#include <QList>
#include <QSet>
#include <QString>

class QStatusBar;

// What the program waits for, said while it lasts. Whoever waits for a
// sensor (a run that ends after a stop or a failure, the exit, a start
// held back by the opening of a sensor just chosen) hands its waits here:
// the status bar names each sensor that has gone unanswered, with its
// channel and the longest the wait may still take, counting down as it is
// said again; the Message Log says each wait once.
class WaitNotice
{
public:
    // Who waits: a window by its name, and the sensors it waits for.
    struct Waiter {
        QString window;
        QList<silentcut::Wait> waits;
    };

    explicit WaitNotice(QStatusBar* bar);

    // reason: what waits ("Stopping", "Exit", "Starting"); limitMs: the
    // longest the waiter itself waits from now on, -1 for no limit of its
    // own; withWindow: each sensor is named with its window. Shows nothing
    // when no sensor is waited for at the moment; what was logged stays
    // logged until end(), however often the wait goes and comes back.
    void say(const QString& reason, const QList<Waiter>& waiters, qint64 limitMs = -1, bool withWindow = false);
    // The same, with its words already built by text().
    void sayWords(const QString& words, const QString& reason, const QList<Waiter>& waiters, qint64 limitMs = -1,
                  bool withWindow = false);
    // A wait that is not a sensor's silence (a start held back while a
    // sensor's details are read): shown, and logged once until end().
    void sayLine(const QString& line);
    // Nothing is waited for any more: the status bar's text goes, and the
    // next wait is logged anew.
    void end();
    // What the status bar shows of it; empty when nothing.
    QString shown() const { return m_shown; }

    // The words of a wait; withWindow names each waiter's window too.
    static QString text(const QString& reason, const QList<Waiter>& waiters, qint64 limitMs, bool withWindow);
    // The sensors waited for, one after the other; *count of them, and the
    // *longest any of them may still take.
    static QString sensors(const QList<Waiter>& waiters, bool withWindow, int* count = nullptr,
                           qint64* longest = nullptr);

private:
    // The status bar shows this (empty: takes back what it showed).
    void show(const QString& shown);

    QStatusBar* const m_bar;
    QString m_shown;
    // The waits logged since the last end().
    QSet<QString> m_logged;
};

#endif
