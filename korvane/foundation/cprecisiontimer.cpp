/*
 * Measures time from a replaceable counter: a timer takes frequency and start count on restart,
 * and later readings divide new counts by that stored frequency. The source is one atomic pointer
 * shared by all timers, so a timer that lives through a switch needs a restart.
 */
#include "cprecisiontimer.h"

#include <atomic>
#include <ctime>

namespace {

qint64 monotonicFrequency()
{
    return 1000000000LL;
}

qint64 monotonicCounter()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

const CounterSource kMonotonic = {&monotonicFrequency, &monotonicCounter};
std::atomic<const CounterSource*> g_source{&kMonotonic};

} // namespace

void CPrecisionTimer::setCounterSource(const CounterSource* source)
{
    // Only the pointer is kept, so the source must outlive its time in use.
    g_source.store(source ? source : &kMonotonic);
}

const CounterSource& CPrecisionTimer::counterSource()
{
    return *g_source.load();
}

CPrecisionTimer::CPrecisionTimer()
{
    restart();
}

void CPrecisionTimer::restart()
{
    const CounterSource& src = counterSource();
    m_frequency = src.frequency();
    m_start = src.counter();
}

double CPrecisionTimer::elapsedSeconds() const
{
    // Guards the division: a source that reports frequency 0 reads as no time passed.
    if (m_frequency == 0)
        return 0.0;
    const double now = double(counterSource().counter());
    return (now - double(m_start)) / double(m_frequency);
}

quint64 CPrecisionTimer::counterNanoseconds() const
{
    if (m_frequency == 0)
        return 0;
    return quint64(double(counterSource().counter()) / double(m_frequency) * 1e9);
}

double CPrecisionTimer::resolution() const
{
    if (m_frequency == 0)
        return 0.0;
    return 1.0 / double(m_frequency);
}
