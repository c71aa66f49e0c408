#ifndef KVN_DATASINK_SINKREPAINTTHROTTLE_H
#define KVN_DATASINK_SINKREPAINTTHROTTLE_H

#include <QElapsedTimer>
#include <QtGlobal>

#include <functional>

// The pace of a sink window's full repaints: at most one per 200 ms however
// fast values arrive. It runs on a monotonic clock, so a clock of the day
// set back cannot hold the repaints up; tests and benchmarks put their own
// clock in.
class SinkRepaintThrottle
{
public:
    // Monotonic milliseconds; any origin.
    using Clock = std::function<qint64()>;
    static constexpr qint64 kIntervalMs = 200;

    SinkRepaintThrottle();

    // Null: the process's monotonic clock. Restarts the interval.
    void setClock(Clock clock);
    void restart();
    // More than the interval has passed since the last restart.
    bool isDue() const;
    // A full repaint was asked for: restarts the interval and counts it.
    void repainted();
    int repaintCount() const { return m_count; }

private:
    qint64 now() const;

    QElapsedTimer m_timer;
    Clock m_clock;
    qint64 m_start = 0;
    int m_count = 0;
};

#endif
