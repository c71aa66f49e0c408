// The worker-to-window pipeline of the multi-channel window under full
// load: sixteen channels of the simulation and four math channels over
// them; a producer thread fills the worker's one queue of 1000 round robin
// as fast as it takes readings, a 20 ms tick drains it into the rows and
// math channels and publishes every value on the data-sink signal (one
// receiver counts them); the table redraws at most every 200 ms. Reports
// channel readings per second and how late a 1 ms probe timer fires.

#include "average/cmeasmulti.h"
#include "average/multidlg.h"
#include "average/multisensorlist.h"
#include "pipelinebench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

void BM_MultiPipeline16Channels(benchmark::State& state)
{
    MultiDlg dlg(nullptr, Qt::WindowFlags());
    dlg.ensureForm();
    const QString sim = QStringLiteral("WMX-Z00");
    const QString serial = QStringLiteral("000000");
    dlg.slot_addSensor(sim, serial, QString(), QString());
    for (int ch = 0; ch < MultiDlg::kChannels; ++ch) {
        while (dlg.currentChannelIndex() != ch)
            dlg.gui_next_sensor();
        dlg.cb_sensor->setCurrentIndex(dlg.sensorList().find(sim, serial, QString()));
    }
    // Sum, difference, ratio and reflection coefficient over channel pairs.
    for (int m = 0; m < MultiDlg::kMathChannels; ++m) {
        while (dlg.currentMathIndex() != m)
            dlg.gui_next_math();
        dlg.cb_chan_a->setCurrentIndex(2 * m + 1);
        dlg.cb_chan_b->setCurrentIndex(2 * m + 1);
        dlg.cb_math->setCurrentIndex(m);
    }
    dlg.resize(900, 700);
    dlg.show();
    CMeasMulti* worker = dlg.measurementThread();

    qint64 channelValues = 0;
    qint64 mathValues = 0;
    QObject::connect(&dlg, &MultiDlg::datasink_send_data, &dlg,
                     [&](const QString& name, double, double) {
                         if (name.startsWith(QLatin1String("Multi:Ch")))
                             ++channelValues;
                         else
                             ++mathValues;
                     });
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &dlg, &MultiDlg::meas_hasdata);
    GuiLagProbe probe;

    QElapsedTimer measurementClock;
    measurementClock.start();
    std::thread producer([&] {
        CMultiMeasResult r;
        r.averageCount = 16;
        r.aperture = 0.02;
        r.minPower = 1e-9;
        qint64 i = 0;
        for (;;) {
            r.channel = qint32(i % MultiDlg::kChannels);
            r.average = 1e-3 * (1 + 1e-3 * double(i % 7));
            r.peak = r.average;
            r.time = double(measurementClock.nsecsElapsed()) * 1e-9;
            ++i;
            // False once the worker's stop flag is raised.
            if (!worker->putResult(r))
                break;
        }
    });

    const double totalSeconds = runDrainTicks(state, poll, probe);
    worker->requestMeasurementStop();
    producer.join();

    state.counters["results_per_s"] = double(channelValues) / totalSeconds;
    state.counters["math_per_s"] = double(mathValues) / totalSeconds;
    state.counters["probe_worst_ms"] = probe.worstMs();
    state.counters["probe_mean_ms"] = probe.meanMs();
    state.counters["refreshes"] = dlg.readoutRefreshes();
}
BENCHMARK(BM_MultiPipeline16Channels)->Arg(2000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
