#ifndef KVN_DATASINK_SINKREPAINTTHROTTLE_H
#define KVN_DATASINK_SINKREPAINTTHROTTLE_H

#include <QElapsedTimer>
#include <QTimer>
#include <QtGlobal>

#include <functional>

// The pace of a sink window's full repaints: at most one per 200 ms however
// fast values arrive, and the latest value always shown: a value that comes
// within the interval is painted once the interval is over. It runs on a
// monotonic clock, so a clock of the day set back cannot hold the repaints
// up; tests and benchmarks put their own clock in.
class SinkRepaintThrottle
{
public:
    // Monotonic milliseconds; any origin.
    using Clock = std::function<qint64()>;
    static constexpr qint64 kIntervalMs = 200;

    SinkRepaintThrottle();

    // What a repaint does; request() calls it. Until it is given there is
    // no view to repaint, and requests pass.
    void setRepaint(std::function<void()> repaint);
    // Null: the process's monotonic clock. Restarts the interval.
    void setClock(Clock clock);
    void restart();
    // More than the interval has passed since the last restart.
    bool isDue() const;
    // Milliseconds until isDue() answers true (at least 1).
    int msUntilDue() const;
    // A value was taken: repaints now when due, else once the interval ends.
    void request()
    {
        if (m_repaint)
            pace();
    }
    // A full repaint was asked for: restarts the interval and counts it.
    void repainted();
    int repaintCount() const { return m_count; }
    bool isRepaintPending() const { return m_late.isActive(); }

private:
    void pace();
    qint64 now() const;
    void repaintNow();

    QElapsedTimer m_timer;
    Clock m_clock;
    std::function<void()> m_repaint;
    QTimer m_late;
    qint64 m_start = 0;
    int m_count = 0;
};

#endif
