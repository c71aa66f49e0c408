// The limit monitor's TCP text server under a crowd: one accepted client
// reads incident lines that flow at 1000 lines/s while 49 more loopback
// clients connect, are closed and reconnect as fast as they can. Reports
// the event loop's latency (how late the 1 ms incident timer fires), the
// lines per second the accepted client receives and the refused
// connections per second; fails when a line is lost or out of order or a
// refused client receives a byte.
//
// The login under attack: with a login and the program's own time-outs, a
// client reconnects every 10 ms from 127.0.0.2 and another guesses
// passwords from 250 addresses (127.0.0.3 on), while a person logs in five
// times in a row, 2 s before the name and before the password. The clients
// run on a thread of their own; the CPU the rest of the process takes (the
// server and its password checks) is reported as a share of one core.
// Fails when the person does not get in every time.

#include "datasink/monitorpassword.h"
#include "datasink/monitorserver.h"
#include "foundation/tracer.h"
#include "../tests/monitortestsupport.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>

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

// CPU time in seconds of the process (RUSAGE_SELF) or the calling thread
// (RUSAGE_THREAD).
double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_MonitorServerLoginUnderAttack(benchmark::State& state)
{
    constexpr int kLogins = 5;
    const int pauseMs = int(state.range(0));
    double serverCpu = 0;
    double seconds = 0;
    int logins = 0;
    int reconnects = 0;
    int guessingConnections = 0;
    int guesses = 0;
    int wrongPasswords = 0;
    QString problem;
    for (auto _ : state) {
        MonitorTcpServer server;
        MonitorServerSettings settings;
        settings.port = 0;
        settings.allowList = QStringLiteral("127.0.0");
        settings.authEnabled = true;
        settings.passwordHash = MonitorPassword::hash(QStringLiteral("secret"));
        if (settings.passwordHash.isEmpty() || !server.start(settings)) {
            state.SkipWithError("the server does not listen with a login");
            return;
        }
        const quint16 port = server.serverPort();
        // The server's verdicts, counted from its log.
        Tracer log;
        log.setTraceMask(Tracer::Warning);
        log.takeTraceEntries();
        std::atomic<bool> finished{false};
        double clientCpu = 0;
        const double processBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer clock;
        clock.start();
        std::thread clients([&] {
            const double before = cpuSeconds(RUSAGE_THREAD);
            monitortest::Reconnector reconnector(port, monitortest::loopback(2), 10);
            monitortest::Guesser guesser(port, monitortest::loopback(3), 250, "kelp", 50);
            monitortest::PatientClient person(port, 0, "kelp", "secret", pauseMs, kLogins);
            QElapsedTimer limit;
            limit.start();
            while (!person.done() && limit.elapsed() < 30 * pauseMs * kLogins) {
                reconnector.poll();
                guesser.poll();
                person.poll();
                ::usleep(500);
            }
            logins = person.logins();
            if (!person.done() || person.logins() != kLogins)
                problem = QStringLiteral("the person got in %1 of %2 times: %3")
                              .arg(person.logins())
                              .arg(person.attempts())
                              .arg(person.failures().join(QStringLiteral("; ")));
            reconnects = reconnector.connections();
            guessingConnections = guesser.connections();
            guesses = guesser.guesses();
            clientCpu = cpuSeconds(RUSAGE_THREAD) - before;
            finished = true;
        });
        // The server's thread sleeps in its event loop between events.
        QEventLoop loop;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            for (const TraceEntry& e : log.takeTraceEntries())
                wrongPasswords += e.text.endsWith(QLatin1String("Client authentication: Invalid password")) ? 1 : 0;
            if (finished)
                loop.quit();
        });
        watch.start(50);
        loop.exec();
        clients.join();
        seconds = double(clock.nsecsElapsed()) / 1e9;
        serverCpu = cpuSeconds(RUSAGE_SELF) - processBefore - clientCpu;
        server.stop();
    }
    if (!problem.isEmpty()) {
        state.SkipWithError(problem.toLocal8Bit().constData());
        return;
    }
    state.counters["server_cpu_pct"] = seconds > 0 ? 100.0 * serverCpu / seconds : 0.0;
    state.counters["seconds"] = seconds;
    state.counters["logins"] = logins;
    state.counters["reconnects"] = reconnects;
    state.counters["guess_connections"] = guessingConnections;
    state.counters["guesses"] = guesses;
    state.counters["wrong_passwords"] = wrongPasswords;
}
// The pause of the person per line in milliseconds.
BENCHMARK(BM_MonitorServerLoginUnderAttack)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
