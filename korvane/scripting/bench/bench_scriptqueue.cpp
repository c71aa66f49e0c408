// The script result queue under load: a script prints in a tight loop while
// the GUI thread takes the records as the script window does. Reports
// records per second through the queue, and how long the producer waits on
// a full queue before a freed slot lets it go on.

#include "scripting/cmeasscripting.h"
#include "scripting/cscriptextension.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

void drain(CMeasScripting& thread, qint64* taken)
{
    CScriptResult r;
    while (thread.takeResult(r, nullptr))
        ++*taken;
}

// One script of n prints per iteration; the consumer drains on every
// data_available, in the GUI thread.
void BM_PrintThroughQueue(benchmark::State& state)
{
    const int n = int(state.range(0));
    CMeasScripting thread(nullptr);
    qint64 taken = 0;
    QObject::connect(&thread, &CMeasScripting::data_available, &thread, [&] { drain(thread, &taken); });
    thread.setScript(QStringLiteral("for (var i = 0; i < %1; ++i) kvn.print('x');").arg(n));
    for (auto _ : state) {
        taken = 0;
        thread.start();
        while (!thread.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QCoreApplication::processEvents();
        drain(thread, &taken);
        if (taken != n)
            state.SkipWithError("records lost");
    }
    const CScriptExtension::QueueStatistics s = thread.scriptExtension()->queueStatistics();
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["blocked_posts"] = benchmark::Counter(double(s.blockedPosts), benchmark::Counter::kAvgIterations);
    state.counters["wait_us_per_blocked_post"] =
        s.blockedPosts ? double(s.blockedNanoseconds) / double(s.blockedPosts) / 1000.0 : 0.0;
}
BENCHMARK(BM_PrintThroughQueue)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The queue is full and the producer waits; each iteration frees one slot
// and times until the producer has filled it and waits again.
void BM_ProducerWakeUpOnFullQueue(benchmark::State& state)
{
    CMeasScripting thread(nullptr);
    CScriptExtension* api = thread.scriptExtension();
    thread.setScript(QStringLiteral("while (true) kvn.print('x');"));
    thread.start();
    while (api->queueStatistics().blockedPosts == 0)
        std::this_thread::yield();
    qint64 totalNs = 0;
    for (auto _ : state) {
        const qint64 before = api->queueStatistics().blockedPosts;
        const auto t0 = std::chrono::steady_clock::now();
        CScriptResult r;
        thread.takeResult(r, nullptr);
        while (api->queueStatistics().blockedPosts == before) {
        }
        totalNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["wake_up_us"] = double(totalNs) / double(state.iterations()) / 1000.0;
    thread.abortScript();
    while (!thread.wait(10)) {
        CScriptResult r;
        while (thread.takeResult(r, nullptr)) {
        }
    }
    QCoreApplication::processEvents();
}
BENCHMARK(BM_ProducerWakeUpOnFullQueue)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A 1 MiB block of doubles (the largest a script may read) as text.
void BM_FormatDoubleBlock(benchmark::State& state)
{
    QByteArray block(CScriptExtension::kMaxBlockBytes, '\0');
    for (int i = 0; i < block.size() / 8; ++i) {
        const double v = 1e-3 * i - 7.25;
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int b = 0; b < 8; ++b)
            block[i * 8 + b] = char((bits >> (8 * (7 - b))) & 0xFF);
    }
    QString text;
    for (auto _ : state)
        benchmark::DoNotOptimize(CScriptExtension::formatDoubleBlock(block, &text));
    state.SetItemsProcessed(state.iterations() * (block.size() / 8));
}
BENCHMARK(BM_FormatDoubleBlock)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The script window's dispatch needs widgets; no screen is needed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
