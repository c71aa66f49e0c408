#ifndef KVN_AVERAGE_BENCH_GUILAGPROBE_H
#define KVN_AVERAGE_BENCH_GUILAGPROBE_H

// A 1 ms precise timer on the GUI thread that notes how late it fires: the
// lag a window's queue drain leaves to everything else the event loop does.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

class GuiLagProbe
{
public:
    GuiLagProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const qint64 late = std::max<qint64>(0, now - m_last - 1000000);
            m_worstNs = std::max(m_worstNs, late);
            m_sumNs += double(late);
            ++m_count;
            m_last = now;
        });
    }

    void start()
    {
        m_worstNs = 0;
        m_sumNs = 0;
        m_count = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }

    double worstMs() const { return double(m_worstNs) * 1e-6; }
    double meanMs() const { return m_count ? m_sumNs / double(m_count) * 1e-6 : 0.0; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worstNs = 0;
    double m_sumNs = 0;
    qint64 m_count = 0;
};

#endif
