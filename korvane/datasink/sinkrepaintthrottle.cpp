#include "datasink/sinkrepaintthrottle.h"

#include <utility>

SinkRepaintThrottle::SinkRepaintThrottle()
{
    m_timer.start();
    restart();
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

void SinkRepaintThrottle::repainted()
{
    restart();
    ++m_count;
}
