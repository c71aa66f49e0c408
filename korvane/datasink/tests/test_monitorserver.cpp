// The monitor's TCP text server against real loopback clients, at the
// port the server actually listens on.
#include "datasink/monitorconnectionlog.h"
#include "datasink/monitorpassword.h"
#include "datasink/monitorserver.h"
#include "datasinktestsupport.h"
#include "monitortestsupport.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using monitortest::closedByServer;
using monitortest::greeting;
using monitortest::LoopbackClient;
using monitortest::pumpUntil;
using monitortest::receives;

const QByteArray kClosing("\r\nConnection closed by server.\r\n");
const QByteArray kLogin("\r\nLogin: ");
const QByteArray kPassword("\r\nPassword: ");
const QByteArray kAccepted("\r\nConnection accepted. Sending limit violations...\r\n\r\n");
const QByteArray kBusy("Request rejected because another client is already connected.\r\n");
const QByteArray kRestricted("Request rejected due to server restrictions.\r\n");
// The wait for an answer that follows a password check: the check is
// deliberately slow work, and a busy machine (or the sanitizers) makes its
// wall time many times longer.
constexpr int kCheckedMs = 60000;

class MonitorServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings.port = 0;
        // Wrong passwords pause the login for 10 ms per second.
        server.setLoginDelayUnitForTesting(10);
        QObject::connect(&server, &MonitorTcpServer::statusChanged,
                         [this](const QString& s) { statuses << s; });
    }
    void TearDown() override { server.stop(); }

    void startWithLogin(const QString& password = QStringLiteral("secret"))
    {
        settings.authEnabled = true;
        settings.passwordHash = MonitorPassword::hash(password);
        ASSERT_TRUE(server.start(settings));
    }
    // Logs in with the user name; the server then asks for the password.
    void reachPasswordPrompt(LoopbackClient& client)
    {
        ASSERT_TRUE(receives(client, greeting() + kLogin));
        client.take();
        ASSERT_TRUE(client.send("kelp\n"));
        ASSERT_TRUE(receives(client, kPassword));
        client.take();
    }
    // Waits until the server has taken everything the client sent.
    bool settled(LoopbackClient& client, int pending)
    {
        return pumpUntil([&] { return server.pendingInputSize() == pending; }, {&client});
    }
    bool accepted(LoopbackClient& client)
    {
        return pumpUntil([&] { return server.hasClient(); }, {&client});
    }

    datasinktest::TraceLines traces;
    MonitorServerSettings settings;
    MonitorTcpServer server;
    QStringList statuses;
};

TEST_F(MonitorServerTest, GreetingIncidentLinesAndTheRunEnd)
{
    ASSERT_TRUE(server.start(settings));
    const quint16 port = server.serverPort();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(traces.take(Tracer::Info).contains(QStringLiteral("TCP/IP server is listening on 127.0.0.1:0")));

    LoopbackClient client(port);
    ASSERT_TRUE(client.isConnected());
    ASSERT_TRUE(receives(client, greeting()));
    EXPECT_EQ(client.take(), greeting()) << "nothing after the greeting";
    EXPECT_EQ(server.clientState(), MonitorTcpServer::Connected);
    EXPECT_EQ(traces.take(Tracer::Info),
              (QStringList{"Connection request from IP address '127.0.0.1'",
                           "Incoming TCP/IP connection request accepted.", "Peer address: 127.0.0.1"}));

    server.sendIncident(QStringLiteral("12:34:56  Pav /W    ERROR HIGH    -3.5 dBm"));
    server.sendIncident(QStringLiteral("12:34:57  Pav /W    OK            -9 dBm"));
    const QByteArray lines("12:34:56  Pav /W    ERROR HIGH    -3.5 dBm\r\n12:34:57  Pav /W    OK            -9 dBm\r\n");
    ASSERT_TRUE(receives(client, lines));
    client.take();

    // The client's own lines are only logged.
    ASSERT_TRUE(client.send("hello there\r\n"));
    ASSERT_TRUE(pumpUntil([&] { return traces.take(Tracer::Info).contains("Inbound message: hello there"); }));

    server.stop();
    ASSERT_TRUE(closedByServer(client));
    EXPECT_EQ(client.take(), kClosing);
    EXPECT_FALSE(server.isListening());
    EXPECT_EQ(server.serverPort(), 0);
    EXPECT_TRUE(traces.take(Tracer::Info).contains(QStringLiteral("TCP/IP server is stopped.")));
    EXPECT_EQ(statuses, (QStringList{"listening", "connected"}));

    LoopbackClient late(port);
    EXPECT_FALSE(late.isConnected());
    EXPECT_EQ(late.connectError(), ECONNREFUSED);
}

TEST_F(MonitorServerTest, LoginExchangeWithWrongLoginAndWrongPassword)
{
    // Two checks within one login time.
    settings.authTimeout = MonitorServerSettings::kMaxAuthTimeout;
    ASSERT_NO_FATAL_FAILURE(startWithLogin());
    LoopbackClient client(server.serverPort());
    ASSERT_TRUE(receives(client, greeting() + kLogin));
    EXPECT_EQ(client.take(), greeting() + kLogin);
    EXPECT_EQ(server.clientState(), MonitorTcpServer::AwaitLogin);
    EXPECT_EQ(statuses.last(), QStringLiteral("authentication"));

    server.sendIncident(QStringLiteral("not before the login"));
    ASSERT_TRUE(client.send("nobody\r\n"));
    ASSERT_TRUE(receives(client, kLogin));
    EXPECT_EQ(client.take(), kLogin);

    ASSERT_TRUE(client.send("kelp\r\n"));
    ASSERT_TRUE(receives(client, kPassword));
    EXPECT_EQ(client.take(), kPassword);
    EXPECT_EQ(server.clientState(), MonitorTcpServer::AwaitPassword);
    server.sendIncident(QStringLiteral("not before the password"));

    ASSERT_TRUE(client.send("wrong\r\n"));
    ASSERT_TRUE(receives(client, kLogin, kCheckedMs));
    EXPECT_EQ(client.take(), kLogin);
    EXPECT_EQ(server.clientState(), MonitorTcpServer::AwaitLogin);
    EXPECT_TRUE(traces.take(Tracer::Warning).contains(QStringLiteral("Client authentication: Invalid password")));

    ASSERT_TRUE(client.send("kelp\n"));
    ASSERT_TRUE(receives(client, kPassword));
    client.take();
    ASSERT_TRUE(client.send("secret\r\n"));
    ASSERT_TRUE(receives(client, kAccepted, kCheckedMs));
    EXPECT_EQ(client.take(), kAccepted);
    EXPECT_EQ(server.clientState(), MonitorTcpServer::Connected);
    EXPECT_EQ(statuses.last(), QStringLiteral("connected"));

    server.sendIncident(QStringLiteral("now"));
    ASSERT_TRUE(receives(client, "now\r\n"));
    EXPECT_EQ(client.take(), QByteArray("now\r\n"));

    // Neither the login name nor a password ever reaches the trace log.
    const QStringList all = traces.take();
    EXPECT_TRUE(all.contains(QStringLiteral("Client authentication: successful")));
    for (const QString& l : all) {
        for (const char* secret : {"nobody", "kelp", "wrong", "secret"})
            EXPECT_FALSE(l.contains(QLatin1String(secret))) << l.toStdString();
    }
}

TEST_F(MonitorServerTest, LoginSplitOverThreePacketsAndLoginWithPasswordInOnePacket)
{
    ASSERT_NO_FATAL_FAILURE(startWithLogin());
    LoopbackClient client(server.serverPort());
    ASSERT_TRUE(receives(client, greeting() + kLogin));
    client.take();

    // The last packet holds only the line feed.
    ASSERT_TRUE(client.send("ke"));
    ASSERT_TRUE(settled(client, 2));
    ASSERT_TRUE(client.send("lp\r"));
    ASSERT_TRUE(settled(client, 5));
    ASSERT_TRUE(client.send("\n"));
    ASSERT_TRUE(receives(client, kPassword));
    EXPECT_EQ(client.take(), kPassword);

    // Back to the login: a wrong password.
    ASSERT_TRUE(client.send("x\n"));
    ASSERT_TRUE(receives(client, kLogin, kCheckedMs));
    client.take();

    // Name and password in one packet are one line, a wrong login name.
    ASSERT_TRUE(client.send("kelp\nsecret\n"));
    ASSERT_TRUE(receives(client, kLogin));
    EXPECT_EQ(client.take(), kLogin);
    EXPECT_EQ(server.clientState(), MonitorTcpServer::AwaitLogin);
}

TEST_F(MonitorServerTest, TheLoginTimeOutFreesTheSlotForTheNextClient)
{
    settings.authTimeout = 2;
    server.setAuthTimeUnitForTesting(50); // 2 "seconds" = 100 ms
    ASSERT_NO_FATAL_FAILURE(startWithLogin());
    LoopbackClient idle(server.serverPort());
    ASSERT_NO_FATAL_FAILURE(reachPasswordPrompt(idle));
    // Still waiting for the password at the end of the time-out.
    ASSERT_TRUE(closedByServer(idle));
    EXPECT_EQ(idle.take(), kClosing);
    EXPECT_FALSE(server.hasClient());
    EXPECT_EQ(server.clientState(), MonitorTcpServer::Idle);
    EXPECT_TRUE(traces.take(Tracer::Warning).contains(QStringLiteral("Client authentication: time-out")));
    EXPECT_EQ(statuses.last(), QStringLiteral("disconnected"));

    // The next client is accepted, and one that logs in in time stays.
    LoopbackClient next(server.serverPort());
    ASSERT_TRUE(receives(next, greeting() + kLogin));
    next.take();
    ASSERT_TRUE(next.send("kelp\n"));
    ASSERT_TRUE(receives(next, kPassword));
    ASSERT_TRUE(next.send("secret\n"));
    ASSERT_TRUE(receives(next, kPassword + kAccepted, kCheckedMs));
    next.take();
    pumpUntil([] { return false; }, {&next}, 300);
    EXPECT_FALSE(next.peerClosed());
    EXPECT_EQ(server.clientState(), MonitorTcpServer::Connected);
}

// A refused client reads why, and nothing else, before the close.
TEST_F(MonitorServerTest, ASecondClientAndARefusedPeerReadWhyBeforeTheClose)
{
    ASSERT_TRUE(server.start(settings));
    LoopbackClient first(server.serverPort());
    ASSERT_TRUE(receives(first, greeting()));
    first.take();
    traces.clear();

    LoopbackClient second(server.serverPort());
    ASSERT_TRUE(second.isConnected());
    ASSERT_TRUE(closedByServer(second));
    EXPECT_EQ(second.received(), kBusy);
    EXPECT_TRUE(traces.take(Tracer::Warning).contains(QStringLiteral(
        "TCP/IP server: 1 connection request from 1 IP address rejected because another client is already connected.")));

    server.sendIncident(QStringLiteral("still here"));
    ASSERT_TRUE(receives(first, "still here\r\n"));
    EXPECT_FALSE(first.peerClosed());
    server.stop();

    // Only 10.0.0.1 is allowed: the local client is refused.
    settings.allowList = QStringLiteral("10.0.0.1");
    ASSERT_TRUE(server.start(settings));
    LoopbackClient refused(server.serverPort());
    ASSERT_TRUE(closedByServer(refused));
    EXPECT_EQ(refused.received(), kRestricted);
    EXPECT_TRUE(traces.take(Tracer::Warning).contains(
        QStringLiteral("TCP/IP server: 1 connection request from 1 IP address rejected due to server restrictions.")));
    EXPECT_FALSE(server.hasClient());
    EXPECT_TRUE(traces.takeErrors().isEmpty());
}

TEST_F(MonitorServerTest, OversizedInputIsReportedAndTheClientStays)
{
    ASSERT_TRUE(server.start(settings));
    LoopbackClient client(server.serverPort());
    ASSERT_TRUE(receives(client, greeting()));
    traces.clear();

    // A read of exactly 1024 bytes.
    ASSERT_TRUE(client.send(QByteArray(1024, 'x')));
    ASSERT_TRUE(pumpUntil([&] {
        return traces.take(Tracer::Warning).contains("TCP/IP Server: Too much inbound data. Ignoring packet.");
    }));
    EXPECT_EQ(server.pendingInputSize(), 0);

    // 1250 bytes in 100-byte packets: the 11th would hold more than 1024.
    const QByteArray line = QByteArray(1100, 'a') + QByteArray(150, 'b') + '\n';
    for (int at = 0, packet = 1; at < line.size(); at += 100, ++packet) {
        ASSERT_TRUE(client.send(line.mid(at, 100)));
        if (packet == 11) {
            ASSERT_TRUE(pumpUntil([&] {
                return traces.take(Tracer::Warning).contains(
                    "TCP/IP Server: Too much inbound data without linefeed. Ignoring packet.");
            }));
        }
        if (packet < 13) {
            ASSERT_TRUE(settled(client, packet <= 10 ? packet * 100 : (packet - 11) * 100)) << packet;
        }
    }
    ASSERT_TRUE(pumpUntil([&] {
        return traces.take(Tracer::Info).contains(QStringLiteral("Inbound message: ") + QString(150, QLatin1Char('b')));
    }));
    EXPECT_TRUE(server.hasClient());
    EXPECT_FALSE(client.peerClosed());
}

TEST_F(MonitorServerTest, ANulEndsTheReadAndNothingPassesToTheNextPeer)
{
    ASSERT_TRUE(server.start(settings));
    {
        LoopbackClient client(server.serverPort());
        ASSERT_TRUE(receives(client, greeting()));
        ASSERT_TRUE(client.send(QByteArray("ab\0cd\n", 6)));
        ASSERT_TRUE(settled(client, 2));
        ASSERT_TRUE(client.send("ef\n"));
        ASSERT_TRUE(pumpUntil([&] { return traces.take(Tracer::Info).contains("Inbound message: abef"); }));
        // Goes mid-line.
        ASSERT_TRUE(client.send("partial"));
        ASSERT_TRUE(settled(client, 7));
    }
    ASSERT_TRUE(pumpUntil([&] { return !server.hasClient(); }));
    EXPECT_EQ(server.pendingInputSize(), 0);
    EXPECT_TRUE(traces.take(Tracer::Info).contains(QStringLiteral("Client disconnected from TCP/IP server.")));
    EXPECT_EQ(statuses.last(), QStringLiteral("disconnected"));

    LoopbackClient next(server.serverPort());
    ASSERT_TRUE(receives(next, greeting()));
    ASSERT_TRUE(next.send("x\n"));
    ASSERT_TRUE(pumpUntil([&] { return traces.take(Tracer::Info).contains("Inbound message: x"); }));
}

TEST_F(MonitorServerTest, AClientThatDoesNotReadIsDroppedAndTheServerNeverBlocks)
{
    ASSERT_TRUE(server.start(settings));
    LoopbackClient client(server.serverPort(), false, 4096);
    ASSERT_TRUE(accepted(client));
    client.setReading(false);
    traces.clear();
    const QString line = QStringLiteral("12:00:00  Pav /W    WARN HIGH     1.23457 dBm") + QString(60, QLatin1Char('-'));
    int sent = 0;
    // Far more than the system and the 64 KiB take.
    while (server.hasClient() && sent < 400000) {
        server.sendIncident(line);
        if (++sent % 500 == 0)
            QCoreApplication::processEvents();
    }
    EXPECT_FALSE(server.hasClient()) << sent << " lines";
    EXPECT_TRUE(traces.take(Tracer::Error).contains(
        QStringLiteral("TCP/IP Server: Client does not take its data. Connection closed.")));
    EXPECT_EQ(statuses.last(), QStringLiteral("disconnected"));

    // The server goes on: the next client is served.
    LoopbackClient next(server.serverPort());
    ASSERT_TRUE(receives(next, greeting()));
}

TEST_F(MonitorServerTest, AFloodingClientIsReadInBoundedChunksWithoutStalling)
{
    ASSERT_TRUE(server.start(settings));
    LoopbackClient client(server.serverPort());
    ASSERT_TRUE(accepted(client));
    traces.clear();
    int mostPending = 0;
    qint64 mostBuffered = 0;
    QObject probe;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &probe, [&] {
        mostPending = qMax(mostPending, server.pendingInputSize());
        mostBuffered = qMax(mostBuffered, server.bufferedInput());
    });
    watch.start(1);
    ASSERT_TRUE(client.send(QByteArray(2 * 1024 * 1024, 'z'), 30000));
    // Line feeds until one ends a line: then everything before it is read.
    bool lineSeen = false;
    for (int i = 0; i < 200 && !lineSeen; ++i) {
        ASSERT_TRUE(client.send("\n"));
        pumpUntil([&] {
            for (const QString& l : traces.take(Tracer::Info))
                lineSeen = lineSeen || l.startsWith(QStringLiteral("Inbound message: "));
            return lineSeen;
        }, {&client}, 100);
    }
    ASSERT_TRUE(lineSeen);
    ASSERT_TRUE(client.send("marker\n"));
    ASSERT_TRUE(pumpUntil([&] { return traces.take(Tracer::Info).contains("Inbound message: marker"); }, {&client}));
    EXPECT_LE(mostPending, MonitorInputBuffer::kMaxPending);
    EXPECT_LE(mostBuffered, MonitorTcpServer::kReadBufferBytes);
    EXPECT_GT(mostBuffered, 0);
    EXPECT_TRUE(server.hasClient());
}

TEST_F(MonitorServerTest, ATwentyMegabyteLineGivesALogLineASecondWithTheCount)
{
    ASSERT_TRUE(server.start(settings));
    LoopbackClient client(server.serverPort());
    ASSERT_TRUE(accepted(client));
    traces.clear();
    QStringList drops;
    QStringList inbound;
    const auto collect = [&] {
        for (const QString& l : traces.take()) {
            if (l.startsWith(QStringLiteral("TCP/IP Server: Too much inbound data")))
                drops << l;
            else if (l.startsWith(QStringLiteral("Inbound message: ")))
                inbound << l;
        }
        return !inbound.isEmpty();
    };
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(client.send(QByteArray(20 * 1024 * 1024, 'z'), 300000));
    // Line feeds until one ends the line (one that comes with the rest of
    // the line in a read is part of it), then a line of its own.
    for (int i = 0; i < 200 && !collect(); ++i) {
        ASSERT_TRUE(client.send("\n"));
        pumpUntil(collect, {&client}, 100);
    }
    ASSERT_FALSE(inbound.isEmpty());
    ASSERT_TRUE(client.send("marker\n"));
    ASSERT_TRUE(pumpUntil([&] {
        collect();
        return inbound.contains(QStringLiteral("Inbound message: marker"));
    }, {&client}, 60000));
    // The last count is written when the client goes at the latest.
    server.stop();
    collect();
    const qint64 seconds = clock.elapsed() / 1000 + 1;   // started seconds
    std::printf("[ flood    ] %lld log lines in %lld s\n", static_cast<long long>(drops.size()),
                static_cast<long long>(seconds));
    ASSERT_FALSE(drops.isEmpty());
    // One line per kind and started second, and one at the end.
    EXPECT_LE(drops.size(), 2 * (seconds + 2));
    EXPECT_EQ(drops.first(), QStringLiteral("TCP/IP Server: Too much inbound data. Ignoring packet."));
    qint64 dropped = 0;
    const QRegularExpression counted(QStringLiteral("^TCP/IP Server: Too much inbound data( without linefeed)?\\. "
                                                    "(Ignoring packet|Ignored (\\d+) packets)\\.$"));
    for (const QString& l : drops) {
        const QRegularExpressionMatch m = counted.match(l);
        ASSERT_TRUE(m.hasMatch()) << l.toStdString();
        dropped += m.captured(3).isEmpty() ? 1 : m.captured(3).toLongLong();
    }
    // Each drop discards at most a read and what was held before it.
    EXPECT_GE(dropped, 20 * 1024 * 1024 / (MonitorInputBuffer::kReadSize + MonitorInputBuffer::kMaxPending));
}

// Oversized input from two addresses at once: each address gets its own
// warning at once and then at most one line an interval with its count,
// and nothing at an error level.
TEST_F(MonitorServerTest, OversizedInputGivesEachAddressALineAnInterval)
{
    settings.allowList = QStringLiteral("127.0.0");
    ASSERT_NO_FATAL_FAILURE(startWithLogin());
    const quint16 port = server.serverPort();
    LoopbackClient first(port, false, 0, monitortest::loopback(2));
    LoopbackClient second(port, false, 0, monitortest::loopback(3));
    ASSERT_TRUE(receives(first, greeting() + kLogin));
    ASSERT_TRUE(receives(second, greeting() + kLogin));
    traces.clear();
    QElapsedTimer clock;
    clock.start();
    // Three rounds of twenty reads each, half an interval apart.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(first.send(QByteArray(20 * 1024, 'x')));
        ASSERT_TRUE(second.send(QByteArray(20 * 1024, 'y')));
        pumpUntil([] { return false; }, {&first, &second}, MonitorTcpServer::kDropLogIntervalMs / 2);
    }
    // The last counts come an interval later.
    pumpUntil([] { return false; }, {&first, &second}, 2 * MonitorTcpServer::kDropLogIntervalMs);
    const QStringList lines = traces.take(Tracer::Warning).filter(QStringLiteral("TCP/IP Server: Too much"));
    const qint64 intervals = clock.elapsed() / MonitorTcpServer::kDropLogIntervalMs + 1;
    EXPECT_EQ(lines.count(QStringLiteral("TCP/IP Server: Too much inbound data. Ignoring packet.")), 2)
        << lines.join('\n').toStdString();
    EXPECT_LE(lines.size(), 2 * (intervals + 1)) << lines.join('\n').toStdString();
    EXPECT_GE(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_TRUE(traces.takeErrors().isEmpty());
    EXPECT_FALSE(first.peerClosed());
    EXPECT_FALSE(second.peerClosed());
}

TEST_F(MonitorServerTest, WrongPasswordsAreAnsweredAfterAGrowingPause)
{
    const int expected[] = {0, 1, 2, 4, 8, 16, 30, 30, 30};
    for (int failures = 0; failures < 9; ++failures)
        EXPECT_EQ(MonitorTcpServer::loginDelaySeconds(failures), expected[failures]) << failures;
    EXPECT_EQ(MonitorTcpServer::loginDelaySeconds(1000000), MonitorTcpServer::kMaxLoginDelaySeconds);

    const int unitMs = 100;
    server.setLoginDelayUnitForTesting(unitMs);
    // Four checks and their pauses, all within one login time.
    settings.authTimeout = MonitorServerSettings::kMaxAuthTimeout;
    ASSERT_NO_FATAL_FAILURE(startWithLogin());
    LoopbackClient client(server.serverPort());
    ASSERT_NO_FATAL_FAILURE(reachPasswordPrompt(client));
    for (int attempt = 1; attempt <= 3; ++attempt) {
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(client.send("wrong\n"));
        // The check after a wrong one waits for the spacing first.
        ASSERT_TRUE(pumpUntil([&] { return server.clientState() == MonitorTcpServer::AwaitLogin; }, {&client},
                              kCheckedMs));
        // Sent during the pause: read only after the next prompt.
        ASSERT_TRUE(client.send("kelp\n"));
        ASSERT_TRUE(receives(client, kLogin + kPassword, 30000)) << attempt;
        // Timers may fire a little early; the pause doubles each time.
        const qint64 pauseMs = MonitorTcpServer::loginDelaySeconds(attempt) * unitMs;
        EXPECT_GE(clock.elapsed(), pauseMs * 9 / 10) << attempt;
        client.take();
    }
    EXPECT_EQ(traces.take(Tracer::Warning).count(QStringLiteral("Client authentication: Invalid password")), 3);

    // The right password still gets in.
    ASSERT_TRUE(client.send("secret\n"));
    ASSERT_TRUE(receives(client, kAccepted, kCheckedMs));
    EXPECT_EQ(server.clientState(), MonitorTcpServer::Connected);
}

// Clients logging in wait side by side: within the first-line grace a
// request never pushes out another, whatever it sent; beyond the bound (of
// all addresses, and of one) it is refused with the reason. The first to
// log in stays, and the others make way for it.
TEST_F(MonitorServerTest, LoginsInProgressKeepTheirPlaceUpToTheBound)
{
    settings.allowList = QStringLiteral("127.0.0");
    // A pool as small as it takes to fill it by hand; the grace (3 s) lasts
    // the test.
    constexpr int kPool = 8;
    server.setMaxPendingLoginsForTesting(kPool);
    ASSERT_NO_FATAL_FAILURE(startWithLogin());
    const quint16 port = server.serverPort();
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<LoopbackClient>> pending;
    for (int i = 0; i < kPool; ++i) {
        // Two from 127.0.0.1, the others from an address each.
        const quint32 source = i < 2 ? 0 : monitortest::loopback(quint32(10 + i));
        pending.push_back(std::make_unique<LoopbackClient>(port, false, 0, source));
        ASSERT_TRUE(receives(*pending.back(), greeting() + kLogin)) << i;
        pending.back()->take();
        // An empty name: a new prompt, and a client that is logging in.
        ASSERT_TRUE(pending.back()->send("\n"));
        ASSERT_TRUE(receives(*pending.back(), kLogin)) << i;
        pending.back()->take();
    }
    EXPECT_EQ(server.clientCount(), kPool);
    traces.clear();
    // Timers and clocks of a loaded machine: the refusals below hold only
    // within the grace.
    const auto graceLapsed = [&] { return clock.elapsed() >= server.firstLineGraceMs() * 2 / 3; };
    if (graceLapsed())
        GTEST_SKIP() << "the machine took longer than the first-line grace to connect the clients";

    LoopbackClient beyond(port, false, 0, monitortest::loopback(99));
    ASSERT_TRUE(closedByServer(beyond));
    EXPECT_EQ(beyond.received(), kBusy);
    // Every earlier one is still there and goes on with its login.
    ASSERT_TRUE(pending.front()->send("kelp\n"));
    ASSERT_TRUE(receives(*pending.front(), kPassword));
    pending.front()->take();
    for (auto& c : pending)
        EXPECT_FALSE(c->peerClosed());
    EXPECT_EQ(server.clientCount(), kPool);

    // With room again, a third one of 127.0.0.1 is still refused.
    pending.back()->close();
    ASSERT_TRUE(pumpUntil([&] { return server.clientCount() == kPool - 1; }));
    if (graceLapsed())
        GTEST_SKIP() << "the machine took longer than the first-line grace to get here";
    LoopbackClient third(port);
    ASSERT_TRUE(closedByServer(third));
    EXPECT_EQ(third.received(), kBusy);
    LoopbackClient other(port, false, 0, monitortest::loopback(98));
    ASSERT_TRUE(receives(other, greeting() + kLogin));
    EXPECT_EQ(server.clientCount(), kPool);
    EXPECT_EQ(statuses.last(), QStringLiteral("authentication"));

    // The second client logs in, the one that asked first for its password
    // has not sent it: the others make way.
    ASSERT_TRUE(pending.at(1)->send("kelp\n"));
    ASSERT_TRUE(receives(*pending.at(1), kPassword));
    pending.at(1)->take();
    ASSERT_TRUE(pending.at(1)->send("secret\n"));
    ASSERT_TRUE(receives(*pending.at(1), kAccepted, kCheckedMs));
    pending.at(1)->take();
    for (std::size_t i = 0; i + 1 < pending.size(); ++i) {
        if (i == 1)
            continue;
        ASSERT_TRUE(closedByServer(*pending.at(i))) << i;
        EXPECT_EQ(pending.at(i)->take(), kClosing) << i;
    }
    ASSERT_TRUE(closedByServer(other));
    EXPECT_TRUE(other.received().endsWith(kClosing));
    EXPECT_EQ(server.clientCount(), 1);
    EXPECT_EQ(server.clientState(), MonitorTcpServer::Connected);
    EXPECT_EQ(statuses.last(), QStringLiteral("connected"));
    server.sendIncident(QStringLiteral("for the one logged in"));
    ASSERT_TRUE(receives(*pending.at(1), "for the one logged in\r\n"));
    LoopbackClient late(port, false, 0, monitortest::loopback(97));
    ASSERT_TRUE(closedByServer(late));
    EXPECT_EQ(late.received(), kBusy);
    // The refusals are counted into the line of the period.
    int refusals = 0;
    const QRegularExpression busy(
        QStringLiteral("(\\d+) connection requests? from \\d+ IP address(es)? rejected because another client"));
    ASSERT_TRUE(pumpUntil([&] {
        for (const QString& l : traces.take(Tracer::Warning)) {
            const QRegularExpressionMatch m = busy.match(l);
            refusals += m.hasMatch() ? m.captured(1).toInt() : 0;
        }
        return refusals == 3;
    }, {}, 2 * MonitorConnectionLog::kDefaultPeriodMs)) << refusals;
}

// Places short (the pool of 8, or an address's share): which client gives
// way to a new request, if any. Clients are numbered in the order they
// came; `newcomer` and the sources are 127.0.0.n.
struct GiveWayCase {
    const char* name;
    std::vector<quint32> sources;   // in the order they connect
    std::vector<quint32> penalised; // connect and leave three times first
    enum Progress { Nothing, Bytes, WrongName, Name } progress; // what every client sent
    enum Wait { None, PastFirstLine, PastPassword } wait;      // before the request
    quint32 newcomer;
    int givesWay;                   // index into sources, -1: refused
};

class MonitorServerGiveWay : public MonitorServerTest, public ::testing::WithParamInterface<GiveWayCase>
{
};

TEST_P(MonitorServerGiveWay, TheLeastProgressedGivesWay)
{
    const GiveWayCase& c = GetParam();
    settings.allowList = QStringLiteral("127.0.0");
    settings.authTimeout = 30;
    // The first-line grace 3 "seconds": 1.5 s; the password grace 2 s from
    // the prompt; the login time-out 15 s.
    const int unitMs = 500;
    server.setAuthTimeUnitForTesting(unitMs);
    server.setMaxPendingLoginsForTesting(8);
    ASSERT_NO_FATAL_FAILURE(startWithLogin());
    const quint16 port = server.serverPort();
    for (quint32 source : c.penalised) {
        for (int i = 0; i < 3; ++i) {
            LoopbackClient leaving(port, false, 0, monitortest::loopback(source));
            ASSERT_TRUE(receives(leaving, greeting() + kLogin));
        }
    }
    ASSERT_TRUE(pumpUntil([&] { return !server.hasClient(); }));
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    QElapsedTimer clock;
    clock.start();
    for (quint32 source : c.sources) {
        clients.push_back(std::make_unique<LoopbackClient>(port, false, 0, monitortest::loopback(source)));
        LoopbackClient& client = *clients.back();
        ASSERT_TRUE(receives(client, greeting() + kLogin));
        client.take();
        switch (c.progress) {
        case GiveWayCase::Nothing:
            break;
        case GiveWayCase::Bytes:
            ASSERT_TRUE(client.send("ke"));
            break;
        case GiveWayCase::WrongName:
            ASSERT_TRUE(client.send("guest\n"));
            ASSERT_TRUE(receives(client, kLogin));
            break;
        case GiveWayCase::Name:
            ASSERT_TRUE(client.send("kelp\n"));
            ASSERT_TRUE(receives(client, kPassword));
            break;
        }
        client.take();
    }
    ASSERT_EQ(server.clientCount(), int(c.sources.size()));
    const int firstLineMs = server.firstLineGraceMs();
    const int passwordMs = server.passwordGraceMs();
    ASSERT_EQ(firstLineMs, MonitorTcpServer::kFirstLineGraceSeconds * unitMs);
    ASSERT_EQ(passwordMs, MonitorTcpServer::kPasswordGraceSeconds * unitMs);
    const int waitMs = c.wait == GiveWayCase::None ? 0 : (c.wait == GiveWayCase::PastFirstLine ? firstLineMs : passwordMs) + 50;
    pumpUntil([] { return false; }, {}, waitMs);
    // Past the first-line grace but not past the password grace: the
    // machine must have been quick enough to tell them apart.
    const int deadlineMs = c.wait == GiveWayCase::None ? firstLineMs : (c.wait == GiveWayCase::PastFirstLine ? passwordMs : 1 << 30);
    if (clock.elapsed() >= deadlineMs - 100)
        GTEST_SKIP() << "the machine took longer than a grace to connect the clients";

    LoopbackClient newcomer(port, false, 0, monitortest::loopback(c.newcomer));
    if (c.givesWay < 0) {
        ASSERT_TRUE(closedByServer(newcomer));
        EXPECT_EQ(newcomer.received(), kBusy);
    } else {
        ASSERT_TRUE(receives(newcomer, greeting() + kLogin));
        ASSERT_TRUE(closedByServer(*clients.at(std::size_t(c.givesWay))));
        EXPECT_EQ(clients.at(std::size_t(c.givesWay))->take(), kClosing);
    }
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (int(i) == c.givesWay)
            continue;
        clients.at(i)->readAvailable();
        EXPECT_FALSE(clients.at(i)->peerClosed()) << i;
    }
    EXPECT_TRUE(traces.takeErrors().isEmpty());
}

const std::vector<quint32> kFourAddressesTwice{2, 2, 3, 3, 4, 4, 5, 5};
const std::vector<quint32> kEightAddresses{2, 3, 4, 5, 6, 7, 8, 9};

INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorServerGiveWay,
    ::testing::Values(
        // Within the first-line grace nobody goes, whoever holds the places.
        GiveWayCase{"WithinTheGraceNobodyGoes", kEightAddresses, {}, GiveWayCase::Nothing, GiveWayCase::None, 1, -1},
        GiveWayCase{"FourAddressesTwiceKeepTheirPlaces", kFourAddressesTwice, {}, GiveWayCase::Nothing,
                    GiveWayCase::None, 1, -1},
        // Past it, the oldest without its name goes, whatever it sent.
        GiveWayCase{"PastTheGraceTheOldestGoes", kEightAddresses, {}, GiveWayCase::Nothing,
                    GiveWayCase::PastFirstLine, 1, 0},
        GiveWayCase{"BytesAreNoProgress", kFourAddressesTwice, {}, GiveWayCase::Bytes, GiveWayCase::PastFirstLine, 1,
                    0},
        GiveWayCase{"WrongNamesAreNoProgress", kEightAddresses, {}, GiveWayCase::WrongName,
                    GiveWayCase::PastFirstLine, 1, 0},
        // At the password prompt a client keeps its place for the password
        // grace, then goes as well.
        GiveWayCase{"ThePasswordPromptKeepsItsPlace", kEightAddresses, {}, GiveWayCase::Name,
                    GiveWayCase::PastFirstLine, 1, -1},
        GiveWayCase{"AnUnansweredPasswordPromptGoes", kEightAddresses, {}, GiveWayCase::Name,
                    GiveWayCase::PastPassword, 1, 0},
        // A penalised address loses the grace of its newcomers to one
        // without penalty.
        GiveWayCase{"APenalisedAddressYields", {3, 4, 5, 2, 6, 7, 8, 9}, {2}, GiveWayCase::Nothing,
                    GiveWayCase::None, 1, 3},
        // A penalised newcomer finds no place in a crowded pool.
        GiveWayCase{"APenalisedNewcomerIsRefusedInACrowd", {3, 4, 5, 2, 6, 7, 8, 9}, {2, 10},
                    GiveWayCase::Nothing, GiveWayCase::PastFirstLine, 10, -1},
        // An address at its own bound: only its own oldest, past the grace.
        GiveWayCase{"OwnBoundBeforeTheGrace", {2, 2}, {}, GiveWayCase::Nothing, GiveWayCase::None, 2, -1},
        GiveWayCase{"OwnBoundPastTheGrace", {3, 2, 2}, {}, GiveWayCase::Nothing, GiveWayCase::PastFirstLine, 2, 1}),
    [](const ::testing::TestParamInfo<GiveWayCase>& info) { return std::string(info.param.name); });

// The period's line: how many of each kind and from how many addresses,
// only the kinds that happened, one and many told apart.
TEST(MonitorConnectionLogText, NamesEachKindThatHappened)
{
    struct Case {
        int events[MonitorConnectionLog::kKinds];
        int addresses[MonitorConnectionLog::kKinds];
        bool capped[MonitorConnectionLog::kKinds];
        const char* text;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {false, false, false, false}, ""},
        {{0, 1, 0, 0}, {0, 1, 0, 0}, {false, false, false, false},
         "TCP/IP server: 1 connection request from 1 IP address rejected because another client is already "
         "connected."},
        {{3, 699, 2, 12}, {2, 250, 1, 4}, {false, false, false, false},
         "TCP/IP server: 3 more connection requests from 2 IP addresses accepted; 699 connection requests from 250 "
         "IP addresses rejected because another client is already connected; 2 connection requests from 1 IP "
         "address rejected due to server restrictions; 12 connections from 4 IP addresses closed."},
        {{0, 0, 0, 5000}, {0, 0, 0, 4096}, {false, false, false, true},
         "TCP/IP server: 5000 connections from at least 4096 IP addresses closed."},
        {{0, 0, 0, 0, 1}, {}, {}, "TCP/IP server: 1 connection reset by the client before it was accepted."},
        {{0, 2, 0, 0, 7}, {0, 1, 0, 0, 0}, {},
         "TCP/IP server: 2 connection requests from 1 IP address rejected because another client is already "
         "connected; 7 connections reset by the client before they were accepted."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MonitorConnectionLog::summaryText(c.events, c.addresses, c.capped), QLatin1String(c.text));
}

// Eight connections from four addresses that send nothing and open again
// whenever one is closed, in a pool of eight, do not keep out a person who
// logs in at two seconds per line, in real time, trying again half a second
// after a refusal: five logins of five, each within ten seconds.
TEST_F(MonitorServerTest, IdleConnectionsThatReopenDoNotKeepAPersonOut)
{
    settings.allowList = QStringLiteral("127.0.0");
    constexpr int kPool = 8;
    server.setMaxPendingLoginsForTesting(kPool);
    ASSERT_NO_FATAL_FAILURE(startWithLogin());
    const quint16 port = server.serverPort();
    monitortest::IdleHolder holders(port, monitortest::loopback(2), 4, 2);
    ASSERT_TRUE(pumpUntil([&] {
        holders.poll();
        return server.clientCount() == kPool;
    }));
    monitortest::PatientClient person(port, 0, "kelp", "secret", 2000, 5, 500);
    int mostPending = 0;
    // Generous: five logins at four seconds of typing each.
    ASSERT_TRUE(pumpUntil([&] {
        holders.poll();
        person.poll();
        mostPending = std::max(mostPending, server.clientCount());
        return person.done();
    }, {}, 5 * kCheckedMs));
    std::printf("[ idle     ] %d reopened, longest login %lld ms\n", holders.closed(),
                static_cast<long long>(person.longestLoginMs()));
    EXPECT_EQ(person.logins(), 5) << person.failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_LE(person.longestLoginMs(), 10000);
    // The idle ones held the pool full, and were closed and came back.
    EXPECT_EQ(mostPending, kPool);
    EXPECT_GT(holders.closed(), 5);
    EXPECT_TRUE(traces.takeErrors().isEmpty());
}

// The flood family: crowds that never learn the password hold, rotate,
// reopen and refill places, while a person logs in from 127.0.0.1 with a
// pause of 2 "seconds" before the name and before the password, trying
// again shortly after a refusal. Every time, the person gets in within 10
// "seconds" of the first connect (a crowd that overfills a pool shrunk to
// eight places may add the first-line grace). Time runs at kUnitMs per
// "second" for the server's time-outs, graces and penalties and for the
// crowd alike.
struct FloodCase {
    const char* name;
    monitortest::FloodCrowd::Behaviour behaviour;
    int connections;
    int addresses;
    double rotateSeconds; // 0: held until the server ends them
    bool freshAddresses;
    int connectsPerSecond;
    int pool;             // 0: the server's own
};

class MonitorServerFlood : public MonitorServerTest, public ::testing::WithParamInterface<FloodCase>
{
};

TEST_P(MonitorServerFlood, ThePersonLogsInEveryTime)
{
    const FloodCase& c = GetParam();
    constexpr int kUnitMs = 500;
    constexpr int kLogins = 2;
    settings.allowList = QStringLiteral("127");
    server.setAuthTimeUnitForTesting(kUnitMs);
    server.setLoginDelayUnitForTesting(kUnitMs);
    if (c.pool > 0)
        server.setMaxPendingLoginsForTesting(c.pool);
    const int pool = c.pool > 0 ? c.pool : MonitorTcpServer::kMaxPendingLogins;
    ASSERT_NO_FATAL_FAILURE(startWithLogin());
    const quint16 port = server.serverPort();
    monitortest::FloodCrowd::Plan plan;
    plan.behaviour = c.behaviour;
    plan.connections = c.connections;
    plan.addresses = c.addresses;
    plan.rotateMs = int(c.rotateSeconds * kUnitMs);
    plan.freshAddresses = c.freshAddresses;
    plan.connectsPerSecond = c.connectsPerSecond;
    // The crowd runs on a thread of its own, as it would from elsewhere;
    // this thread runs the server and the person.
    struct Tally {
        std::atomic<int> opened{0}, ended{0}, refused{0}, rotated{0};
    } tally;
    std::atomic<bool> stop{false};
    std::thread crowdThread([&] {
        // 127.0.1.0 on.
        monitortest::FloodCrowd crowd(port, monitortest::loopback(256), plan);
        QElapsedTimer limit;
        limit.start();
        while (!stop && limit.elapsed() < 300000) {
            crowd.poll();
            tally.opened = crowd.opened();
            tally.ended = crowd.ended();
            tally.refused = crowd.refused();
            tally.rotated = crowd.rotated();
            ::usleep(500);
        }
    });
    struct Join {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join()
        {
            stop = true;
            thread.join();
        }
    } join{stop, crowdThread};
    // The crowd first takes what it can hold: what its address bound, the
    // pool and its pace allow.
    int held = c.behaviour == monitortest::FloodCrowd::Vanish
                   ? 0
                   : std::min({c.connections, pool,
                               c.freshAddresses ? c.connections
                                                : c.addresses * MonitorTcpServer::kMaxPendingLoginsPerAddress});
    if (plan.rotateMs > 0)
        held = std::min(held, c.connectsPerSecond * plan.rotateMs / 1000 / 2);
    int mostPending = 0;
    const bool crowdIn = pumpUntil([&] {
        mostPending = std::max(mostPending, server.clientCount());
        return tally.opened >= c.connections && mostPending >= held;
    }, {}, 30000);
    // A sanitized build cannot keep a fast crowd's pace: the person still
    // has to get in beside what the crowd holds by then.
    if (!kvntest::sanitizedBuild()) {
        ASSERT_TRUE(crowdIn) << server.clientCount() << " of " << held << " held; the crowd opened "
                             << tally.opened << ", saw " << tally.ended << " ended (" << tally.refused
                             << " refused) and rotated " << tally.rotated;
    }
    // A rotating crowd has gone round once before the person comes.
    pumpUntil([] { return false; }, {}, plan.rotateMs);
    monitortest::PatientClient person(port, 0, "kelp", "secret", 2 * kUnitMs, kLogins, kUnitMs / 4);
    traces.clear();
    const bool done = pumpUntil([&] {
        person.poll();
        mostPending = std::max(mostPending, server.clientCount());
        return person.done();
    }, {}, kLogins * 40 * kUnitMs);
    std::printf("[ flood    ] %d opened, %d ended by the server (%d refused), %d rotated, most pending %d, "
                "longest login %.1f \"s\"\n",
                tally.opened.load(), tally.ended.load(), tally.refused.load(), tally.rotated.load(), mostPending,
                double(person.longestLoginMs()) / kUnitMs);
    ASSERT_TRUE(done) << person.failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(person.logins(), kLogins) << person.failures().join(QLatin1Char('\n')).toStdString();
    // Beside a crowd the pool has room for, 10 "seconds"; a crowd that fills
    // a small pool costs the person up to the first-line grace more, while
    // its places lapse.
    const int graceSeconds = c.pool > 0 ? MonitorTcpServer::kFirstLineGraceSeconds : 0;
    if (!kvntest::sanitizedBuild()) {
        EXPECT_LE(person.longestLoginMs(), (10 + graceSeconds) * kUnitMs);
    }
    if (!kvntest::sanitizedBuild()) {
        EXPECT_GT(tally.opened, c.connections);
    }
    if (plan.rotateMs > 0) {
        EXPECT_GT(tally.rotated, 0);
    }
    EXPECT_TRUE(traces.takeErrors().isEmpty());
}

using Crowd = monitortest::FloodCrowd;

INSTANTIATE_TEST_SUITE_P(
    Family, MonitorServerFlood,
    ::testing::Values(
        // Idle connections held, from 1, 4 and 250 addresses.
        FloodCase{"IdleHeldFromOneAddress", Crowd::Silent, 8, 1, 0, false, 400, 0},
        FloodCase{"IdleHeldFromFourAddresses", Crowd::Silent, 8, 4, 0, false, 400, 0},
        FloodCase{"IdleHeldFromEachOf250Addresses", Crowd::Silent, 250, 250, 0, false, 400, 0},
        FloodCase{"TwoIdleFromEachOf250Addresses", Crowd::Silent, 500, 250, 0, false, 400, 0},
        // Rotated before any grace, reopened from new addresses.
        FloodCase{"IdleRotatedAt9FromNewAddresses", Crowd::Silent, 8, 1000, 9, true, 400, 0},
        FloodCase{"IdleRotatedAt2FromNewAddresses", Crowd::Silent, 64, 1000, 2, true, 400, 0},
        FloodCase{"IdleRotatedAt1From250Addresses", Crowd::Silent, 500, 250, 1, false, 600, 0},
        // Bytes that never make a name line, and the name then silence.
        FloodCase{"OneByteFromFourAddresses", Crowd::OneByte, 8, 4, 0, false, 400, 0},
        FloodCase{"PartialLineFrom250Addresses", Crowd::PartialLine, 500, 250, 0, false, 400, 0},
        FloodCase{"NameThenSilenceFrom250Addresses", Crowd::NameThenSilence, 500, 250, 0, false, 400, 0},
        // Connect and go at once, several hundred a second.
        FloodCase{"ConnectAndCloseFromFourAddresses", Crowd::Vanish, 32, 4, 0, false, 600, 0},
        // More than the pool holds: the grace and the penalties decide.
        FloodCase{"IdleFillingASmallPool", Crowd::Silent, 8, 4, 0, false, 400, 8},
        FloodCase{"OneByteFillingASmallPool", Crowd::OneByte, 8, 4, 0, false, 400, 8},
        FloodCase{"IdleRotatingOverASmallPool", Crowd::Silent, 16, 16, 1, false, 400, 8}),
    [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

// What the period's line counts is what the clients did: requests accepted
// beyond the first few, refused (busy, and by the rules), closed, and
// reset before the server could take them, each with its addresses.
TEST_F(MonitorServerTest, TheSummaryCountsWhatTheClientsDid)
{
    settings.allowList = QStringLiteral("127.0.0");
    // One period for the whole test: the first event at once, the rest at
    // the stop.
    server.setPeerLogPeriodForTesting(600000);
    ASSERT_NO_FATAL_FAILURE(startWithLogin());
    const quint16 port = server.serverPort();
    std::vector<std::unique_ptr<LoopbackClient>> clients;
    const auto admitted = [&](quint32 n) {
        clients.push_back(std::make_unique<LoopbackClient>(port, false, 0, monitortest::loopback(n)));
        return receives(*clients.back(), greeting() + kLogin);
    };
    const auto refused = [&](quint32 n, const QByteArray& reason) {
        LoopbackClient c(port, false, 0, n);
        return closedByServer(c) && c.received() == reason;
    };
    // Five requests with lines of their own.
    for (quint32 n : {1, 1, 2, 2, 3})
        ASSERT_TRUE(admitted(n)) << n;
    // The first refusal is logged at once.
    ASSERT_TRUE(refused(monitortest::loopback(1), kBusy));
    ASSERT_TRUE(traces.take(Tracer::Warning).contains(QStringLiteral(
        "TCP/IP server: 1 connection request from 1 IP address rejected because another client is already connected.")));
    for (quint32 n : {4, 4, 5, 5})
        ASSERT_TRUE(admitted(n)) << n;
    for (quint32 n : {4, 5, 5})
        ASSERT_TRUE(refused(monitortest::loopback(n), kBusy)) << n;
    // 127.0.1.1 is not allowed.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(refused(monitortest::loopback(257), kRestricted));
    // Reset while the server does not turn its loop.
    for (int i = 0; i < 2; ++i) {
        LoopbackClient gone(port, false, 0, monitortest::loopback(6));
        ASSERT_TRUE(gone.isConnected());
        gone.reset();
    }
    // Taken in the order they came: once this one is in, so are the resets.
    ASSERT_TRUE(admitted(7));
    // The two of 127.0.0.4 leave.
    clients.at(5)->close();
    clients.at(6)->close();
    ASSERT_TRUE(pumpUntil([&] { return server.clientCount() == 8; }));
    server.stop();
    const QStringList summaries = traces.take(Tracer::Warning).filter(QStringLiteral("TCP/IP server: "));
    EXPECT_EQ(summaries, QStringList{QStringLiteral(
                             "TCP/IP server: 5 more connection requests from 3 IP addresses accepted; 3 connection "
                             "requests from 2 IP addresses rejected because another client is already connected; 2 "
                             "connection requests from 1 IP address rejected due to server restrictions; 2 "
                             "connections from 1 IP address closed; 2 connections reset by the client before they "
                             "were accepted.")});
    EXPECT_TRUE(traces.takeErrors().isEmpty());
}

// Each client logging in has its own time-out, counted from its own accept.
TEST_F(MonitorServerTest, EachLoginInProgressHasItsOwnTimeOut)
{
    settings.authTimeout = 2;
    const int unitMs = 500; // 2 "seconds" = 1 s
    server.setAuthTimeUnitForTesting(unitMs);
    ASSERT_NO_FATAL_FAILURE(startWithLogin());
    QElapsedTimer clock;
    clock.start();
    LoopbackClient first(server.serverPort());
    ASSERT_TRUE(receives(first, greeting() + kLogin));
    pumpUntil([] { return false; }, {&first}, 600);
    const qint64 secondAt = clock.elapsed();
    LoopbackClient second(server.serverPort());
    ASSERT_TRUE(receives(second, greeting() + kLogin));
    // Timers may fire a little early.
    const qint64 timeoutMs = 2 * unitMs * 9 / 10;
    ASSERT_TRUE(closedByServer(first, 30000));
    EXPECT_GE(clock.elapsed(), timeoutMs);
    EXPECT_TRUE(first.received().endsWith(kClosing));
    ASSERT_TRUE(closedByServer(second, 30000));
    EXPECT_GE(clock.elapsed() - secondAt, timeoutMs);
    EXPECT_TRUE(second.received().endsWith(kClosing));
    EXPECT_EQ(traces.take(Tracer::Warning).count(QStringLiteral("Client authentication: time-out")), 2);
    EXPECT_FALSE(server.hasClient());
    EXPECT_EQ(statuses.last(), QStringLiteral("disconnected"));
}

// Wrong passwords of different addresses are checked one after the other,
// with a pause after each, so guessing from many addresses is as slow as
// from one address without its growing pause.
TEST_F(MonitorServerTest, WrongPasswordsOfManyAddressesArePacedTogether)
{
    EXPECT_EQ(MonitorTcpServer::failedCheckSpacingMs(0), MonitorTcpServer::kMinFailedCheckSpacingMs);
    EXPECT_EQ(MonitorTcpServer::failedCheckSpacingMs(20), MonitorTcpServer::kMinFailedCheckSpacingMs);
    EXPECT_EQ(MonitorTcpServer::failedCheckSpacingMs(100), 100 * MonitorTcpServer::kFailedCheckCostFactor);

    settings.allowList = QStringLiteral("127.0.0");
    ASSERT_NO_FATAL_FAILURE(startWithLogin());
    constexpr int kGuessers = 4;
    std::vector<std::unique_ptr<LoopbackClient>> guessers;
    QList<LoopbackClient*> all;
    for (int i = 0; i < kGuessers; ++i) {
        guessers.push_back(std::make_unique<LoopbackClient>(server.serverPort(), false, 0,
                                                            monitortest::loopback(quint32(20 + i))));
        all << guessers.back().get();
        ASSERT_NO_FATAL_FAILURE(reachPasswordPrompt(*guessers.back()));
    }
    traces.clear();
    QElapsedTimer clock;
    clock.start();
    for (auto& g : guessers)
        ASSERT_TRUE(g->send("wrong\n"));
    int verdicts = 0;
    ASSERT_TRUE(pumpUntil([&] {
        verdicts += traces.take(Tracer::Warning).count(QStringLiteral("Client authentication: Invalid password"));
        return verdicts == kGuessers;
    }, all, kGuessers * kCheckedMs));
    // Each check after the first waited; timers may fire a little early.
    EXPECT_GE(clock.elapsed(), (kGuessers - 1) * MonitorTcpServer::kMinFailedCheckSpacingMs * 9 / 10);
}

// What a check costs is the processor time of the thread that made it: on a
// busy machine the check also waits for a core, and a pause grown from that
// wait would hold up the right password as much as the wrong ones.
TEST(MonitorServerCheckCost, IsTheProcessorTimeOfTheCheckingThread)
{
    const qint64 before = MonitorTcpServer::threadCpuMs();
    // Another thread's work, waited for here.
    std::thread busy([] {
        const qint64 start = MonitorTcpServer::threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        while (MonitorTcpServer::threadCpuMs() - start < 200 && wall.elapsed() < 60000) {
        }
    });
    busy.join();
    QThread::msleep(200);
    EXPECT_LT(MonitorTcpServer::threadCpuMs() - before, 100) << "waiting costs nothing";

    QElapsedTimer wall;
    wall.start();
    volatile unsigned sink = 0;
    while (MonitorTcpServer::threadCpuMs() - before < 150 && wall.elapsed() < 60000) {
        for (unsigned i = 0; i < 100000; ++i)
            sink = sink + i;
    }
    EXPECT_GE(MonitorTcpServer::threadCpuMs() - before, 150) << "own work counts";
}

// The address table has room for so many addresses; a full one forgets
// first the addresses without wrong passwords, so the pause after the next
// wrong one of an address still grows.
TEST_F(MonitorServerTest, AnAddressWithWrongPasswordsIsKeptWhenTheTableIsFull)
{
    settings.allowList = QStringLiteral("127.0.0");
    server.setMaxPeerRecordsForTesting(4);
    const int unitMs = 500;
    server.setLoginDelayUnitForTesting(unitMs);
    ASSERT_NO_FATAL_FAILURE(startWithLogin());
    const quint16 port = server.serverPort();
    const auto guess = [&](qint64* pauseMs) {
        LoopbackClient guesser(port, false, 0, monitortest::loopback(2));
        ASSERT_NO_FATAL_FAILURE(reachPasswordPrompt(guesser));
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(guesser.send("wrong\n"));
        ASSERT_TRUE(receives(guesser, kLogin, kCheckedMs));
        *pauseMs = clock.elapsed();
    };
    qint64 pauseMs = 0;
    ASSERT_NO_FATAL_FAILURE(guess(&pauseMs));
    for (quint32 n = 3; n < 13; ++n) {
        LoopbackClient passing(port, false, 0, monitortest::loopback(n));
        ASSERT_TRUE(receives(passing, greeting() + kLogin)) << n;
    }
    // The second wrong password in a row: twice the pause. Timers may fire
    // a little early.
    ASSERT_NO_FATAL_FAILURE(guess(&pauseMs));
    EXPECT_GE(pauseMs, MonitorTcpServer::loginDelaySeconds(2) * unitMs * 9 / 10);
}

// With a login, a client that reconnects every 10 ms from one address and
// another that guesses passwords from 250 addresses do not keep out a client
// that types its name and password with a pause of 2 "seconds" per line: it
// gets in every time.
TEST_F(MonitorServerTest, AGoodClientGetsInWhileOthersReconnectAndGuess)
{
    settings.allowList = QStringLiteral("127.0.0");
    // 30 "seconds" to log in.
    const int unitMs = 200;
    server.setAuthTimeUnitForTesting(unitMs);
    server.setLoginDelayUnitForTesting(unitMs);
    ASSERT_NO_FATAL_FAILURE(startWithLogin());
    const quint16 port = server.serverPort();
    monitortest::Reconnector reconnector(port, monitortest::loopback(2), 10);
    monitortest::Guesser guesser(port, monitortest::loopback(3), 250, "kelp", 50);
    monitortest::PatientClient good(port, 0, "kelp", "secret", 2 * unitMs, 5);
    traces.clear();
    int wrong = 0;
    ASSERT_TRUE(pumpUntil([&] {
        reconnector.poll();
        guesser.poll();
        good.poll();
        wrong += traces.take(Tracer::Warning).count(QStringLiteral("Client authentication: Invalid password"));
        return good.done();
    }, {}, 120000));
    std::printf("[ attack   ] %d reconnects, %d guesses on %d connections, %d wrong passwords checked\n",
                reconnector.connections(), guesser.guesses(), guesser.connections(), wrong);
    EXPECT_EQ(good.logins(), 5) << good.failures().join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(reconnector.connections(), 50);
    EXPECT_GT(guesser.guesses(), 0);
    EXPECT_EQ(guesser.welcomed(), 0);
}

TEST_F(MonitorServerTest, ADisconnectNoticeAfterTheStopTouchesNothing)
{
    ASSERT_TRUE(server.start(settings));
    LoopbackClient client(server.serverPort());
    ASSERT_TRUE(receives(client, greeting()));
    server.stop();
    EXPECT_FALSE(server.hasClient());
    client.close();
    traces.clear();
    // The stale notice, and one without a sender.
    pumpUntil([] { return false; }, {}, 100);
    QMetaObject::invokeMethod(&server, "handleConnDisc");
    QMetaObject::invokeMethod(&server, "handleDataRead");
    pumpUntil([] { return false; }, {}, 50);
    EXPECT_FALSE(traces.take(Tracer::Info).contains(QStringLiteral("Client disconnected from TCP/IP server.")));
    EXPECT_EQ(server.clientState(), MonitorTcpServer::Idle);
}

TEST_F(MonitorServerTest, HostsThatAreNoNumericAddressListenNowhere)
{
    const quint16 port = monitortest::freePort();
    ASSERT_NE(port, 0);
    for (const char* host : {"", "localhost", "garbage", " 127.0.0.1", "127.0.0.1 ", "127.1", "1.2.3.4.5", "256.0.0.1",
                             "0x7f.0.0.1", "127.0.0.-1", "::1::2", "[::1]"}) {
        SCOPED_TRACE(host);
        settings.host = QLatin1String(host);
        settings.port = port;
        statuses.clear();
        EXPECT_FALSE(server.start(settings));
        EXPECT_FALSE(server.isListening());
        EXPECT_EQ(statuses, QStringList{QStringLiteral("failure")});
        EXPECT_EQ(traces.take(Tracer::Error),
                  QStringList{QStringLiteral("Cannot start TCP/IP server on host %1:%2").arg(host).arg(port)});
        LoopbackClient probe(port);
        EXPECT_FALSE(probe.isConnected());
        QTcpServer any;
        EXPECT_TRUE(any.listen(QHostAddress::Any, port)) << "nothing holds the port on any address";
    }
}

TEST_F(MonitorServerTest, NumericHostsAndPortsModulo65536)
{
    const struct {
        const char* text;
        bool ok;
        const char* address;
    } cases[] = {
        {"127.0.0.1", true, "127.0.0.1"},   {"127.000.000.001", true, "127.0.0.1"},
        {"010.0.0.1", true, "10.0.0.1"},    {"0.0.0.0", true, "0.0.0.0"},
        {"::1", true, "::1"},               {"fe80::1", true, "fe80::1"},
        {"::ffff:1.2.3.4", true, "::ffff:1.2.3.4"}, {"1.2.3", false, ""},
        {"12a", false, ""},                 {"", false, ""},
    };
    for (const auto& k : cases) {
        QHostAddress a;
        EXPECT_EQ(MonitorTcpServer::parseHost(QLatin1String(k.text), &a), k.ok) << k.text;
        if (k.ok) {
            EXPECT_EQ(a.toString(), QLatin1String(k.address)) << k.text;
        }
    }
    EXPECT_EQ(MonitorTcpServer::peerText(QHostAddress(QStringLiteral("::ffff:10.1.2.3"))), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(MonitorTcpServer::peerText(QHostAddress(QStringLiteral("::1"))), QStringLiteral("::1"));

    const quint16 port = monitortest::freePort();
    settings.port = port + 65536;
    ASSERT_TRUE(server.start(settings));
    EXPECT_EQ(server.serverPort(), port);
    EXPECT_TRUE(traces.take(Tracer::Info).contains(QStringLiteral("TCP/IP server is listening on 127.0.0.1:%1").arg(port)));
    LoopbackClient client(port);
    EXPECT_TRUE(receives(client, greeting()));
}

TEST_F(MonitorServerTest, AnIpv6PeerMatchesOnlyAll)
{
    if (!monitortest::hasIpv6Loopback())
        GTEST_SKIP() << "no IPv6 loopback on this system";
    settings.host = QStringLiteral("::1");
    ASSERT_TRUE(server.start(settings));
    LoopbackClient refused(server.serverPort(), true);
    ASSERT_TRUE(closedByServer(refused));
    EXPECT_EQ(refused.received(), kRestricted);
    EXPECT_TRUE(traces.take(Tracer::Warning).contains(
        QStringLiteral("TCP/IP server: 1 connection request from 1 IP address rejected due to server restrictions.")));
    server.stop();

    settings.allowList = QStringLiteral("127.0.0.1, all");
    ASSERT_TRUE(server.start(settings));
    LoopbackClient welcome(server.serverPort(), true);
    EXPECT_TRUE(receives(welcome, greeting()));
}

} // namespace
