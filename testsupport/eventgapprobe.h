#ifndef KVN_TESTSUPPORT_EVENTGAPPROBE_H
#define KVN_TESTSUPPORT_EVENTGAPPROBE_H

// How long the GUI thread did not answer: the longest gap between two ticks
// of a 20 ms timer while the probe runs, which a click or a repaint would
// have waited as long.

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace kvntest {

class EventGapProbe
{
public:
    EventGapProbe()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            m_worst = std::max(m_worst, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_last = 0;
        m_worst = 0;
        m_timer.start();
    }
    // The longest gap, in milliseconds, up to now.
    qint64 stop()
    {
        m_timer.stop();
        m_worst = std::max(m_worst, m_clock.elapsed() - m_last);
        return m_worst;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

} // namespace kvntest

#endif
