// The limit monitor's TCP text server under a crowd: one accepted client
// reads incident lines that flow at 1000 lines/s while 49 more loopback
// clients connect, are closed and reconnect as fast as they can. Reports
// the event loop's latency (how late the 1 ms incident timer fires), the
// lines per second the accepted client receives and the refused
// connections per second; fails when a line is lost or out of order or a
// refused client receives anything but the reason.
//
// The login under attack: with a login and the program's own time-outs, a
// client reconnects every 10 ms from 127.0.0.2 and another guesses
// passwords from 250 addresses (127.0.0.3 on), while a person logs in five
// times in a row, 2 s before the name and before the password. The clients
// run on a thread of their own; the CPU the rest of the process takes (the
// server and its password checks) is reported as a share of one core.
// Fails when the person does not get in every time.
//
// The worst flood: with a login and the program's own time-outs and
// graces, 250 addresses hold two connections each that never log in (100
// of them idle and closed by the client after 2 s, before the first-line
// grace, and reopened; 50 that send one byte, 50 part of the name, 50 the
// name and then silence at the password prompt, each held until the server
// ends it and reopened), 4 more addresses connect and close again at 400
// a second, another client guesses passwords from 250 addresses, and a
// person logs in three times at 2 s per line, trying again half a second
// after a refusal. Reports the person's longest login (from the first
// connect of an attempt), the longest the event loop did not answer, the
// server's CPU as a share of one core, the process's memory before and at
// its peak, and the log lines written (none may be at an error level).
//
// The flood: with a login, 200 connections from as many addresses open at
// once and open again whenever the server closes one, another client
// guesses passwords from 250 addresses, and a person logs in three times
// at 2 s per line, trying again when refused. The crowd, and the guesser with the person, run on
// threads of their own; the server runs on this thread as on the GUI
// thread. Reports the longest the event loop did not answer (an event-gap
// probe), the CPU the rest of the process takes as a share of one core,
// and the log lines written (none may be at an error level).

#include "datasink/monitorpassword.h"
#include "datasink/monitorserver.h"
#include "foundation/tracer.h"
#include "../tests/monitortestsupport.h"
#include "eventgapprobe.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

constexpr int kOthers = 49;
const QByteArray kRefusal("Request rejected because another client is already connected.\r\n");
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
                    if (!c->received().isEmpty() && !kRefusal.startsWith(c->received()) && problem.isEmpty())
                        problem = QStringLiteral("a refused client received more than the reason");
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

// Listens on a free port with the login "kelp", "secret".
bool startWithLogin(MonitorTcpServer& server, const QString& allowList)
{
    MonitorServerSettings settings;
    settings.port = 0;
    settings.allowList = allowList;
    settings.authEnabled = true;
    settings.passwordHash = MonitorPassword::hash(QStringLiteral("secret"));
    return !settings.passwordHash.isEmpty() && server.start(settings);
}

// Why the person did not get in every time; empty when it did.
QString shortOfLogins(const monitortest::PatientClient& person, int logins)
{
    if (person.done() && person.logins() == logins)
        return QString();
    return QStringLiteral("the person got in %1 of %2 times: %3")
        .arg(person.logins())
        .arg(person.attempts())
        .arg(person.failures().join(QStringLiteral("; ")));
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
        if (!startWithLogin(server, QStringLiteral("127.0.0"))) {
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
            problem = shortOfLogins(person, kLogins);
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

// Resident memory of the process in MiB.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).simplified().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// What one flood run saw; the crowd fills its own three counts.
struct FloodFigures {
    qint64 worstGapMs = 0;
    qint64 quietGapMs = 0;
    qint64 busiestGapCpuMs = 0;
    double serverCpu = 0;
    double seconds = 0;
    double rssBefore = 0;
    double rssPeak = 0;
    int logins = 0;
    qint64 longestLoginMs = 0;
    int personRefused = 0;
    int guesses = 0;
    int crowdConnections = 0;
    int crowdRefused = 0;
    int mostPending = 0;
    int logLines = 0;
    int errorLines = 0;
    QString problem;
};

// Runs until the figures' crowd has stopped.
using CrowdRun = std::function<void(quint16 port, const std::atomic<bool>& finished, FloodFigures& figures)>;

// One flood: the server on this thread as on the GUI thread, the crowd on a
// thread of its own, and on another, after `personDelayMs`, a guesser from 250
// addresses from `guesserFirst` on beside a person who logs in three times at
// 2 s per line, trying again half a second after a refusal. The same probe
// over a quiet spell before the flood gives the machine's own gaps (a loaded
// machine leaves every thread waiting now and then), and the processor time
// this thread used between two ticks, at most, tells the server's own work
// from such waits. False (and the bench skipped) when something failed.
bool runFlood(benchmark::State& state, const CrowdRun& crowdRun, int guesserFirst, int personDelayMs,
              FloodFigures& f)
{
    constexpr int kLogins = 3;
    constexpr int kPauseMs = 2000;
    for (auto _ : state) {
        f = FloodFigures();
        MonitorTcpServer server;
        if (!startWithLogin(server, QStringLiteral("127"))) {
            state.SkipWithError("the server does not listen with a login");
            return false;
        }
        const quint16 port = server.serverPort();
        {
            kvntest::EventGapProbe quiet;
            quiet.start();
            QEventLoop spell;
            QTimer::singleShot(2000, &spell, &QEventLoop::quit);
            spell.exec();
            f.quietGapMs = quiet.stop();
        }
        f.rssBefore = residentMiB();
        // What the message log would take, at every level it shows.
        Tracer log;
        log.setTraceMask(Tracer::Info | Tracer::Warning | Tracer::Error | Tracer::Error2);
        log.takeTraceEntries();
        std::atomic<bool> finished{false};
        std::atomic<double> clientCpu{0};
        const auto addCpu = [&clientCpu](double s) {
            double old = clientCpu.load();
            while (!clientCpu.compare_exchange_weak(old, old + s)) {
            }
        };
        const double processBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer clock;
        clock.start();
        std::thread crowd([&] {
            const double before = cpuSeconds(RUSAGE_THREAD);
            crowdRun(port, finished, f);
            addCpu(cpuSeconds(RUSAGE_THREAD) - before);
        });
        std::thread clients([&] {
            const double before = cpuSeconds(RUSAGE_THREAD);
            ::usleep(useconds_t(personDelayMs) * 1000);
            monitortest::Guesser guesser(port, monitortest::loopback(guesserFirst), 250, "kelp", 50);
            monitortest::PatientClient person(port, 0, "kelp", "secret", kPauseMs, kLogins, 500);
            QElapsedTimer limit;
            limit.start();
            while (!person.done() && limit.elapsed() < 30 * kPauseMs * kLogins) {
                guesser.poll();
                person.poll();
                ::usleep(500);
            }
            f.logins = person.logins();
            f.longestLoginMs = person.longestLoginMs();
            f.personRefused = person.refused();
            f.problem = shortOfLogins(person, kLogins);
            f.guesses = guesser.guesses();
            addCpu(cpuSeconds(RUSAGE_THREAD) - before);
            finished = true;
        });
        kvntest::EventGapProbe probe;
        probe.start();
        QTimer busy;
        busy.setInterval(20);
        qint64 lastCpuMs = MonitorTcpServer::threadCpuMs();
        QObject::connect(&busy, &QTimer::timeout, [&] {
            const qint64 now = MonitorTcpServer::threadCpuMs();
            f.busiestGapCpuMs = std::max(f.busiestGapCpuMs, now - lastCpuMs);
            lastCpuMs = now;
            f.mostPending = std::max(f.mostPending, server.clientCount());
        });
        busy.start();
        QEventLoop loop;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            for (const TraceEntry& e : log.takeTraceEntries()) {
                ++f.logLines;
                f.errorLines += (e.level & (Tracer::Error | Tracer::Error2)) ? 1 : 0;
            }
            f.rssPeak = std::max(f.rssPeak, residentMiB());
            if (finished)
                loop.quit();
        });
        watch.start(50);
        loop.exec();
        f.worstGapMs = probe.stop();
        f.seconds = double(clock.nsecsElapsed()) / 1e9;
        // A connect that waits in a full listen queue ends only when the
        // server takes it or stops listening.
        server.stop();
        clients.join();
        crowd.join();
        f.serverCpu = cpuSeconds(RUSAGE_SELF) - processBefore - clientCpu.load();
    }
    if (!f.problem.isEmpty()) {
        state.SkipWithError(f.problem.toLocal8Bit().constData());
        return false;
    }
    state.counters["login_ms_max"] = double(f.longestLoginMs);
    state.counters["logins"] = f.logins;
    state.counters["login_refused"] = f.personRefused;
    state.counters["gap_ms_max"] = double(f.worstGapMs);
    state.counters["quiet_gap_ms_max"] = double(f.quietGapMs);
    state.counters["gap_cpu_ms_max"] = double(f.busiestGapCpuMs);
    state.counters["server_cpu_pct"] = f.seconds > 0 ? 100.0 * f.serverCpu / f.seconds : 0.0;
    state.counters["rss_mib_before"] = f.rssBefore;
    state.counters["rss_mib_peak"] = f.rssPeak;
    state.counters["seconds"] = f.seconds;
    state.counters["pending_max"] = f.mostPending;
    state.counters["crowd_connections"] = f.crowdConnections;
    state.counters["crowd_refused"] = f.crowdRefused;
    state.counters["guesses"] = f.guesses;
    state.counters["log_lines"] = f.logLines;
    state.counters["error_lines"] = f.errorLines;
    return true;
}

void BM_MonitorServerFlood(benchmark::State& state)
{
    FloodFigures f;
    runFlood(state, [](quint16 port, const std::atomic<bool>& finished, FloodFigures& figures) {
        // 127.0.1.0 on.
        monitortest::IdleHolder holder(port, monitortest::IdleHolder::spread(monitortest::loopback(256), 200, 1));
        while (!finished) {
            holder.poll();
            ::usleep(500);
        }
        figures.crowdConnections = holder.opened();
    }, /* 127.0.2.1 on */ 513, 0, f);
}
BENCHMARK(BM_MonitorServerFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MonitorServerWorstFlood(benchmark::State& state)
{
    using Crowd = monitortest::FloodCrowd;
    FloodFigures f;
    runFlood(state, [](quint16 port, const std::atomic<bool>& finished, FloodFigures& figures) {
        const auto plan = [](Crowd::Behaviour b, int addresses, int rotateMs, int perSecond) {
            Crowd::Plan p;
            p.behaviour = b;
            p.connections = b == Crowd::Vanish ? 16 : 2 * addresses;
            p.addresses = addresses;
            p.rotateMs = rotateMs;
            p.connectsPerSecond = perSecond;
            return p;
        };
        // 127.0.1.0 on: 250 addresses in four groups, and four more.
        std::vector<std::unique_ptr<Crowd>> crowds;
        crowds.push_back(std::make_unique<Crowd>(port, monitortest::loopback(256),
                                                 plan(Crowd::Silent, 100, 2000, 400)));
        crowds.push_back(std::make_unique<Crowd>(port, monitortest::loopback(356),
                                                 plan(Crowd::OneByte, 50, 0, 200)));
        crowds.push_back(std::make_unique<Crowd>(port, monitortest::loopback(406),
                                                 plan(Crowd::PartialLine, 50, 0, 200)));
        crowds.push_back(std::make_unique<Crowd>(port, monitortest::loopback(456),
                                                 plan(Crowd::NameThenSilence, 50, 0, 200)));
        crowds.push_back(std::make_unique<Crowd>(port, monitortest::loopback(506),
                                                 plan(Crowd::Vanish, 4, 0, 400)));
        while (!finished) {
            for (auto& c : crowds)
                c->poll();
            ::usleep(500);
        }
        for (auto& c : crowds) {
            figures.crowdConnections += c->opened();
            figures.crowdRefused += c->refused();
        }
    }, /* 127.0.3.0 on, once the crowd has taken its places */ 768, 3000, f);
}
BENCHMARK(BM_MonitorServerWorstFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
