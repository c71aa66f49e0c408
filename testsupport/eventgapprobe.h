#ifndef KVN_TESTSUPPORT_EVENTGAPPROBE_H
#define KVN_TESTSUPPORT_EVENTGAPPROBE_H

// How long the GUI thread did not answer: the longest gap between two ticks
// of a 20 ms timer while the probe runs, which a click or a repaint would
// have waited as long.
//
// ownGap() leaves out of each gap the time the thread was ready to run but
// waited for a processor (the kernel's run-queue delay): what the program
// itself spent waiting or working, as a loaded machine cannot inflate it.

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace kvntest {

class EventGapProbe
{
public:
    EventGapProbe()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_lastQueuedMs = queuedMs();
        m_worst = 0;
        m_worstOwn = 0;
        m_timer.start();
    }
    // The longest gap, in milliseconds, up to now.
    qint64 stop()
    {
        m_timer.stop();
        tick();
        return m_worst;
    }
    // The longest gap without the thread's run-queue delay within it (the
    // whole gap where the kernel does not tell that delay).
    qint64 ownGap() const { return m_worstOwn; }

private:
    void tick()
    {
        const qint64 now = m_clock.elapsed();
        const qint64 queued = queuedMs();
        const qint64 gap = now - m_last;
        m_worst = std::max(m_worst, gap);
        m_worstOwn = std::max(m_worstOwn, queued < 0 || m_lastQueuedMs < 0 ? gap : gap - (queued - m_lastQueuedMs));
        m_last = now;
        m_lastQueuedMs = queued;
    }
    // The calling thread's time spent runnable but not running, in ms (-1: not told).
    static qint64 queuedMs()
    {
        QFile f(QStringLiteral("/proc/thread-self/schedstat"));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QList<QByteArray> fields = f.readAll().simplified().split(' ');
        bool ok = false;
        const qint64 ns = fields.size() >= 2 ? fields.at(1).toLongLong(&ok) : 0;
        return ok ? ns / 1000000 : -1;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastQueuedMs = -1;
    qint64 m_worst = 0;
    qint64 m_worstOwn = 0;
};

} // namespace kvntest

#endif
