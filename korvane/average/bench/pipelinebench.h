#ifndef KVN_AVERAGE_BENCH_PIPELINEBENCH_H
#define KVN_AVERAGE_BENCH_PIPELINEBENCH_H

// What the window pipeline benchmarks share: a 1 ms precise timer on the
// GUI thread that notes how late it fires (the lag a window's queue drain
// leaves to everything else the event loop does), and the timed runs of the
// event loop with the window's drain tick.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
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

// Each iteration runs the event loop for state.range(0) ms with the drain
// tick and the probe going; answers the seconds run in all. Nothing is
// drained between iterations.
inline double runDrainTicks(benchmark::State& state, QTimer& drainTick, GuiLagProbe& probe)
{
    const qint64 runMs = state.range(0);
    double seconds = 0;
    for (auto _ : state) {
        drainTick.start();
        probe.start();
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < runMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        probe.stop();
        drainTick.stop();
        seconds += double(run.nsecsElapsed()) * 1e-9;
    }
    return seconds;
}

#endif
