// The worker-to-window pipeline of the continuous-average window under
// full load: a producer thread fills the worker's queue as fast as it
// takes results, a 20 ms tick drains it into the window, which publishes
// every result on the data-sink signal (one receiver counts them) and
// redraws its readouts at most every 200 ms. Reports results per second and
// how late a 1 ms probe timer fires meanwhile (the GUI's lag).

#include "average/cmeascontav.h"
#include "average/contavdlg.h"
#include "measworker/measresultqueue.h"
#include "foundation/cappoptions.h"
#include "pipelinebench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

void BM_ContAvPipeline(benchmark::State& state)
{
    ContAvDlg dlg(nullptr, Qt::WindowFlags());
    dlg.setFreqGHz(1e9);
    dlg.setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString());
    // Its form as when the window is shown; made on first show otherwise.
    dlg.ensureForm();
    dlg.pb_trendstat->setChecked(true);
    dlg.pb_analog->setChecked(true);
    dlg.resize(800, 700);
    dlg.show();
    CMeasContAv* worker = dlg.measurementThread();

    qint64 published = 0;
    QObject::connect(&dlg, &ContAvDlg::datasink_send_data, &dlg, [&published](const QString& name, double, double) {
        if (name == QLatin1String("Continuous:Pav:W"))
            ++published;
    });
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &dlg, &ContAvDlg::meas_hasdata);

    GuiLagProbe probe;

    std::atomic<bool> stop{false};
    QElapsedTimer measurementClock;
    measurementClock.start();
    std::thread producer([&] {
        CContAvResult r;
        r.averageCount = 16;
        r.aperture = 0.02;
        qint64 i = 0;
        while (!stop.load()) {
            r.average = 1e-3 * (1 + 1e-3 * double(i % 7));
            r.peak = 1.4e-3;
            r.timestamp = double(measurementClock.nsecsElapsed()) * 1e-9;
            ++i;
            if (!worker->putResult(r, CSQMStatus()))
                break;
        }
    });

    const double totalSeconds = runDrainTicks(state, poll, probe);
    // The worker's stop flag lets the producer out of a full queue.
    worker->requestMeasurementStop();
    stop = true;
    producer.join();

    state.counters["results_per_s"] = double(published) / totalSeconds;
    state.counters["probe_worst_ms"] = probe.worstMs();
    state.counters["probe_mean_ms"] = probe.meanMs();
    state.counters["refreshes"] = dlg.readoutRefreshes();
}
BENCHMARK(BM_ContAvPipeline)->Arg(2000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare queue between two threads: entries per second handed over.
void BM_ResultQueueHandOff(benchmark::State& state)
{
    CMeasResultQueue<CContAvQueueEntry> queue(int(state.range(0)));
    std::atomic<bool> stop{false};
    constexpr int kEntries = 200000;
    for (auto _ : state) {
        std::thread producer([&] {
            CContAvQueueEntry e;
            for (int i = 0; i < kEntries; ++i) {
                e.result.timestamp = i;
                queue.put(e, stop);
            }
        });
        CContAvQueueEntry e;
        int taken = 0;
        while (taken < kEntries) {
            if (queue.take(&e, nullptr))
                ++taken;
        }
        producer.join();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ResultQueueHandOff)->Arg(10000)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CAppOptions::load(QStringList{QStringLiteral("kvn_average_bench")}, QStringLiteral("/nonexistent/.kvnoptions"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
