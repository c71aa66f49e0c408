#ifndef KVN_FOUNDATION_CPRECISIONTIMER_H
#define KVN_FOUNDATION_CPRECISIONTIMER_H

#include <QtGlobal>

// Where counter values come from. The default reads the monotonic clock in
// nanoseconds; tests install their own to run time at another pace.
struct CounterSource {
    qint64 (*frequency)();
    qint64 (*counter)();
};

// Stopwatch over a high-resolution counter.
class CPrecisionTimer
{
public:
    CPrecisionTimer();
    virtual ~CPrecisionTimer() = default;

    void restart();
    double elapsedSeconds() const;
    // The counter's own time in nanoseconds, independent of the start.
    quint64 counterNanoseconds() const;
    // Seconds per count.
    double resolution() const;

    // Null restores the monotonic clock.
    static void setCounterSource(const CounterSource* source);
    static const CounterSource& counterSource();

private:
    qint64 m_frequency = 0;
    qint64 m_start = 0;
};

#endif
