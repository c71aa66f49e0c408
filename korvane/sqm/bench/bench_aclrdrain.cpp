// The ACLR results' way from the worker through the queue into the window's
// 20 ms drain, each with its five data-sink values delivered to a sink.
#include "sqm/cdlgsqmaclr.h"
#include "sqm/csqmaclrmeas.h"

#include <benchmark/benchmark.h>

#include "benchapplication.h"

#include <QApplication>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// A data sink as the main window wires one: a direct call per value.
struct Sink : QObject {
    long long values = 0;
    double sum = 0;
    void receive(const QString&, double v, double) { ++values, sum += v; }
};

CSQMAclrResult result(double time)
{
    CSQMAclrResult r;
    r.values = {1e-3, 2e-6, 3e-6, 4e-9, 5e-9};
    r.timeStamp = time;
    return r;
}

// A producer thread that puts results as fast as the queue takes them while
// the window drains it tick by tick; results per second through the whole way.
void BM_ProducerThroughQueueIntoDrain(benchmark::State& state)
{
    app();
    CDlgSQMAclr dlg(nullptr, Qt::WindowFlags());
    // Its form, as a start makes it: the drain draws the bars.
    dlg.ensureForm();
    Sink sink;
    QObject::connect(&dlg, &CDlgSQMAclr::datasink_send_data, &sink, &Sink::receive);
    CSQMAclrMeas* queue = dlg.measurementThread();
    const int perIteration = int(state.range(0));
    long long results = 0;
    for (auto _ : state) {
        std::thread producer([&] {
            for (int i = 0; i < perIteration; ++i)
                queue->putResult(result(i * 1e-3), CSQMStatus());
        });
        long long before = sink.values;
        while (sink.values - before < 5LL * perIteration)
            dlg.meas_hasdata();
        producer.join();
        results += perIteration;
    }
    state.counters["results/s"] = benchmark::Counter(double(results), benchmark::Counter::kIsRate);
    state.counters["sink values/s"] = benchmark::Counter(double(sink.values), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProducerThroughQueueIntoDrain)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One tick on a full queue of 10000 results: all drained, every fifth of a
// second of measurement time drawn.
void BM_OneTickDrainsAFullQueue(benchmark::State& state)
{
    app();
    CDlgSQMAclr dlg(nullptr, Qt::WindowFlags());
    // Its form, as a start makes it: the drain draws the bars.
    dlg.ensureForm();
    Sink sink;
    QObject::connect(&dlg, &CDlgSQMAclr::datasink_send_data, &sink, &Sink::receive);
    CSQMAclrMeas* queue = dlg.measurementThread();
    long long drained = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < queue->queueCapacity(); ++i)
            queue->putResult(result(i * 1e-3), CSQMStatus());
        state.ResumeTiming();
        dlg.meas_hasdata();
        state.PauseTiming();
        drained += queue->queueCapacity() - queue->queuedResults();
        if (queue->queuedResults() != 0)
            state.SkipWithError("a tick left results in the queue");
        state.ResumeTiming();
    }
    state.counters["results/tick"] = benchmark::Counter(double(drained) / double(state.iterations()));
    state.counters["results/s"] = benchmark::Counter(double(drained), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OneTickDrainsAFullQueue)->Unit(benchmark::kMillisecond);

} // namespace
