/*
 * Requests either repaint at once or arm a single-shot timer for the rest of the interval; both
 * paths end in repaintNow(), which starts the next interval.
 */
#include "datasink/sinkrepaintthrottle.h"

#include <algorithm>
#include <utility>

SinkRepaintThrottle::SinkRepaintThrottle()
{
    m_timer.start();
    m_late.setSingleShot(true);
    // The interval is over on the throttle's clock, not only on the timer's.
    QObject::connect(&m_late, &QTimer::timeout, [this] {
        if (isDue())
            repaintNow();
        else
            m_late.start(msUntilDue());
    });
    restart();
}

void SinkRepaintThrottle::setRepaint(std::function<void()> repaint)
{
    m_repaint = std::move(repaint);
}

void SinkRepaintThrottle::setClock(Clock clock)
{
    m_clock = std::move(clock);
    restart();
}

qint64 SinkRepaintThrottle::now() const
{
    return m_clock ? m_clock() : m_timer.elapsed();
}

void SinkRepaintThrottle::restart()
{
    m_start = now();
}

bool SinkRepaintThrottle::isDue() const
{
    return now() - m_start > kIntervalMs;
}

int SinkRepaintThrottle::msUntilDue() const
{
    // With 50 ms elapsed this gives 151, as isDue() needs more than 200; the cap bounds the wait
    // if the clock steps back.
    const qint64 left = kIntervalMs + 1 - (now() - m_start);
    return int(std::max<qint64>(1, std::min<qint64>(left, kIntervalMs + 1)));
}

void SinkRepaintThrottle::pace()
{
    // A pending shot keeps its time, so a stream of values cannot postpone the repaint.
    if (isDue())
        repaintNow();
    else if (!m_late.isActive())
        m_late.start(msUntilDue());
}

void SinkRepaintThrottle::repaintNow()
{
    m_late.stop();
    m_repaint();
    // Restarting after m_repaint returns keeps its running time out of the next interval.
    repainted();
}

void SinkRepaintThrottle::repainted()
{
    restart();
    ++m_count;
}
