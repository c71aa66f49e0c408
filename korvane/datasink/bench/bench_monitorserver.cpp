// The limit monitor's TCP text server under a crowd: one accepted client
// reads incident lines that flow at 1000 lines/s while 49 more loopback
// clients connect, are closed and reconnect as fast as they can. Reports
// the event loop's latency (how late the 1 ms incident timer fires), the
// lines per second the accepted client receives and the refused
// connections per second; fails when a line is lost or out of order or a
// refused client receives a byte.

#include "datasink/monitorserver.h"
#include "../tests/monitortestsupport.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kOthers = 49;
constexpr int kLinesPerSecond = 1000;

QString incident(int n)
{
    return QStringLiteral("12:00:00  Pav /W    ERROR HIGH    %1 dBm").arg(n);
}

void BM_MonitorServerCrowd(benchmark::State& state)
{
    const int durationMs = int(state.range(0));
    qint64 delivered = 0;
    qint64 refused = 0;
    double seconds = 0;
    double worstLateMs = 0;
    double sumLateMs = 0;
    qint64 ticks = 0;
    QString problem;
    for (auto _ : state) {
        MonitorTcpServer server;
        MonitorServerSettings settings;
        settings.port = 0;
        if (!server.start(settings)) {
            state.SkipWithError("the server does not listen");
            return;
        }
        const quint16 port = server.serverPort();
        monitortest::LoopbackClient first(port);
        if (!monitortest::receives(first, monitortest::greeting())) {
            state.SkipWithError("no greeting");
            return;
        }
        first.take();

        std::vector<std::unique_ptr<monitortest::LoopbackClient>> others;
        for (int i = 0; i < kOthers; ++i)
            others.push_back(std::make_unique<monitortest::LoopbackClient>(port));

        int sent = 0;
        QElapsedTimer clock;
        clock.start();
        qint64 nextDueUs = 0;
        QTimer flow;
        flow.setTimerType(Qt::PreciseTimer);
        QObject::connect(&flow, &QTimer::timeout, [&] {
            const qint64 nowUs = clock.nsecsElapsed() / 1000;
            const double lateMs = double(std::max<qint64>(0, nowUs - nextDueUs)) / 1000.0;
            worstLateMs = std::max(worstLateMs, lateMs);
            sumLateMs += lateMs;
            ++ticks;
            // Catch up on the lines due by now, so the rate holds.
            while (qint64(sent) * 1000000 / kLinesPerSecond <= nowUs && sent < durationMs * kLinesPerSecond / 1000)
                server.sendIncident(incident(sent++));
            nextDueUs = qint64(sent) * 1000000 / kLinesPerSecond;
        });
        flow.start(1000 / kLinesPerSecond);

        monitortest::pumpUntil(
            [&] {
                for (auto& c : others) {
                    if (!c->received().isEmpty() && problem.isEmpty())
                        problem = QStringLiteral("a refused client received bytes");
                    if (c->peerClosed() || !c->isConnected()) {
                        ++refused;
                        c = std::make_unique<monitortest::LoopbackClient>(port);
                    }
                    c->readAvailable();
                }
                first.readAvailable();
                return clock.elapsed() >= durationMs;
            },
            {}, durationMs + 5000);
        flow.stop();
        seconds = double(clock.nsecsElapsed()) / 1e9;
        // Lines still on their way are waited for.
        const int expected = sent;
        QByteArray wanted;
        for (int n = 0; n < expected; ++n)
            wanted += incident(n).toLatin1() + "\r\n";
        monitortest::pumpUntil([&] { return first.received().size() >= wanted.size(); }, {&first}, 5000);
        if (first.received() != wanted && problem.isEmpty())
            problem = QStringLiteral("the accepted client did not receive every line in order");
        delivered = first.received().count('\n');
        server.stop();
    }
    if (!problem.isEmpty()) {
        state.SkipWithError(problem.toLocal8Bit().constData());
        return;
    }
    state.counters["lines_per_s"] = seconds > 0 ? double(delivered) / seconds : 0.0;
    state.counters["refused_per_s"] = seconds > 0 ? double(refused) / seconds : 0.0;
    state.counters["loop_late_ms_max"] = worstLateMs;
    state.counters["loop_late_ms_mean"] = ticks > 0 ? sumLateMs / double(ticks) : 0.0;
}
BENCHMARK(BM_MonitorServerCrowd)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
