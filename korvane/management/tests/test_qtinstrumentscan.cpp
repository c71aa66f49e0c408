// LAN discovery on loopback against our own VXI-11 host: the scanner binds
// 127.0.0.1, asks the host's portmapper only and identifies the instrument
// over its core channel, with faults the host is told to make.
#include "managementtestsupport.h"

#include "eventgapprobe.h"
#include "simulatorprocess.h"

#include <gtest/gtest-spi.h>

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <functional>

using namespace managementtest;
using scpisim::Vxi11Call;
using scpisim::Vxi11Fault;

namespace {

const QRegExp kLanFilter(QLatin1String(DlgVisaConnections::kLanFilter), Qt::CaseInsensitive);

class ScanTest : public ::testing::Test
{
protected:
    // Starts a scan and waits for its end; counts both end signals and
    // keeps the loop running past the UDP time-out to catch a second one.
    void run(const QRegExp& filter = kLanFilter)
    {
        QSignalSpy found(&scan, &QtInstrumentScan::newVxiInstrs);
        QSignalSpy none(&scan, &QtInstrumentScan::noVxiInstrs);
        QElapsedTimer sinceStart;
        sinceStart.start();
        scan.startLanInstrScan(filter);
        // A wait for the end, not a limit on its speed: a busy machine
        // stretches the scan's UDP rounds.
        ASSERT_TRUE(waitFor([&] { return found.count() + none.count() > 0; }, 30000));
        spinFor(std::max<int>(300, int(kScanUdpTimeoutMs + 100 - sinceStart.elapsed())));
        foundSignals = found.count();
        noneSignals = none.count();
    }
    // Nothing but the peer was dialled or sent to.
    void expectOnlyPeerContacted(const Vxi11Peer& peer)
    {
        for (const auto& e : scan.contactedEndpoints()) {
            EXPECT_EQ(e.first, QHostAddress(peer.address));
            EXPECT_TRUE(e.second == peer.ports.portmapper || e.second == peer.ports.core) << e.second;
        }
    }

    TraceCapture traces;
    QtInstrumentScan scan;
    int foundSignals = 0;
    int noneSignals = 0;
};

TEST_F(ScanTest, FindsTheInstrumentWithModelSerialAndFirmware)
{
    Vxi11Peer peer;
    aimAt(scan, peer.address, peer.ports.portmapper);
    run();
    EXPECT_EQ(foundSignals, 1);
    EXPECT_EQ(noneSignals, 0);
    ASSERT_EQ(scan.instruments().size(), 1);
    const VxiInstr& r = scan.instruments().first();
    EXPECT_EQ(r.interfaceType, QStringLiteral("TCPIP"));
    EXPECT_EQ(r.address, QHostAddress(peer.address));
    EXPECT_EQ(r.port, peer.ports.core);
    EXPECT_EQ(r.host, QStringLiteral("127.0.0.2"));
    EXPECT_EQ(r.resource, QStringLiteral("TCPIP::127.0.0.2::INSTR"));
    EXPECT_EQ(r.manufacturer, QStringLiteral("Velda&Kornish"));
    EXPECT_EQ(r.model, QStringLiteral("WMX-Z56N"));
    EXPECT_EQ(r.serialNumber, QStringLiteral("101234"));
    EXPECT_EQ(r.firmwareVersion, QStringLiteral("01.20-21.07.0102 rel"));

    QList<VxiInstrInfo*> infos;
    scan.getVxiInstrList(infos);
    ASSERT_EQ(infos.size(), 1);
    EXPECT_EQ(infos[0]->model, QStringLiteral("WMX-Z56N"));
    EXPECT_EQ(infos[0]->serialNumber, QStringLiteral("101234"));
    EXPECT_EQ(infos[0]->resource, QStringLiteral("TCPIP::127.0.0.2::INSTR"));
    EXPECT_EQ(infos[0]->firmwareVersion, QStringLiteral("01.20-21.07.0102 rel"));
    EXPECT_EQ(infos[0]->interfaceType, QStringLiteral("TCPIP"));
    EXPECT_TRUE(infos[0]->reserved.isEmpty());
    EXPECT_FALSE(infos[0]->flag);
    qDeleteAll(infos);

    // GETPORT 1001, then four calls 1002 ... 1005.
    EXPECT_EQ(scan.transactionCounter(), 1005u);
    for (Vxi11Call c : {Vxi11Call::GetPortUdp, Vxi11Call::CreateLink, Vxi11Call::DeviceWrite, Vxi11Call::DeviceRead,
                        Vxi11Call::DestroyLink})
        EXPECT_EQ(peer.server.vxi11CallCount(c), 1) << int(c);
    EXPECT_EQ(peer.sensor->receivedCommands(), std::vector<std::string>{"*IDN?"});
    expectOnlyPeerContacted(peer);
    EXPECT_EQ(scan.contactedEndpoints().size(), 2);
    const QStringList lines = traces.take();
    EXPECT_TRUE(lines.contains(QStringLiteral("Binding to IPv4 address 127.0.0.1")));
    EXPECT_TRUE(lines.contains(QStringLiteral("RPC reply ACCEPTED from 127.0.0.2, VXI-11 port %1").arg(peer.ports.core)));
    EXPECT_TRUE(lines.contains(QStringLiteral("LAN search discovered 1 instruments.")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Instrument found. Host is 127.0.0.2. Instrument is Velda&Kornish,WMX-Z56N,101234")));
}

TEST_F(ScanTest, IdentificationAnswersGiveSerialAndFirmwareOrDropTheInstrument)
{
    struct Case {
        const char* idn;
        bool filtered;
        bool kept;
        const char* serial;
        const char* firmware;
    };
    const Case cases[] = {
        {"Velda&Kornish,WMX-Z56N,101234,1.0\n", true, true, "101234", "1.0"},
        {"Velda&Kornish,WMX-Z56N,1.2,1.0\n", true, true, "", "1.0"},
        {"Velda&Kornish,WMX-Z56N, 77 / 88 , 2.0 \n", true, true, "77", "2.0"},
        {"Velda&Kornish,WMX-Z56N\n", true, true, "", ""},
        {"Velda&Kornish,WMX8SN,1234.1/5,3\n", true, true, "5", "3"},
        {"Velda&Kornish,SQMS-6,1/2,4\n", true, true, "1", "4"},
        {"Velda&Kornish,WMX-Z51,1/2,1\n", true, false, "", ""},
        {"Other,KSG4000,1,1\n", true, false, "", ""},
        {"Velda&Kornish,WMX-Z51,1/2,1\n", false, true, "1", "1"},
        {"\n", true, false, "", ""},
    };
    for (const Case& c : cases) {
        Vxi11Peer peer;
        peer.sensor->setFixedReply("*IDN?", c.idn);
        aimAt(scan, peer.address, peer.ports.portmapper);
        traces.take();
        run(c.filtered ? kLanFilter : QRegExp());
        EXPECT_EQ(foundSignals, 1) << c.idn;
        ASSERT_EQ(scan.instruments().size(), c.kept ? 1 : 0) << c.idn;
        if (c.kept) {
            EXPECT_EQ(scan.instruments().first().serialNumber, QLatin1String(c.serial)) << c.idn;
            EXPECT_EQ(scan.instruments().first().firmwareVersion, QLatin1String(c.firmware)) << c.idn;
        } else {
            const QString model = QString::fromLatin1(c.idn).section(QLatin1Char(','), 1, 1).trimmed();
            EXPECT_TRUE(traces.take(16).contains(
                QStringLiteral("Removing host 127.0.0.2 from list. Invalid instrument type '%1'. Search pattern was '%2'")
                    .arg(model, kLanFilter.pattern())))
                << c.idn;
        }
    }
}

TEST_F(ScanTest, HostsKnownByNameNeedTheFilterToMatchTheirFirstLabel)
{
    struct Case {
        const char* name;
        bool filtered;
        const char* host;   // empty: refused
    };
    const Case cases[] = {{"wmx-z56n-101234.lab.example", true, "wmx-z56n-101234"},
                          {"WMX8SN-123456", true, "WMX8SN-123456"},
                          {"wmx-z56n-101234.lab.example", false, ""},
                          {"printer.lab.example", true, ""}};
    for (const Case& c : cases) {
        Vxi11Peer peer;
        aimAt(scan, peer.address, peer.ports.portmapper);
        QStringList asked;
        scan.setReverseResolver([&](const QString& a) {
            asked << a;
            return QString::fromLatin1(c.name);
        });
        run(c.filtered ? kLanFilter : QRegExp());
        EXPECT_EQ(asked, QStringList{peer.address}) << c.name;
        if (*c.host) {
            EXPECT_EQ(foundSignals, 1) << c.name;
            ASSERT_EQ(scan.instruments().size(), 1) << c.name;
            EXPECT_EQ(scan.instruments().first().host, QLatin1String(c.host));
            EXPECT_EQ(scan.instruments().first().resource, QStringLiteral("TCPIP::%1::INSTR").arg(QLatin1String(c.host)));
        } else {
            EXPECT_EQ(noneSignals, 1) << c.name;
            EXPECT_EQ(peer.server.vxi11CallCount(Vxi11Call::CreateLink), 0) << c.name;
        }
    }
}

TEST_F(ScanTest, ASecondReplyFromTheSameHostIsRefused)
{
    Vxi11Peer peer;
    aimAt(scan, peer.address, peer.ports.portmapper, 2);
    run();
    EXPECT_EQ(foundSignals, 1);
    EXPECT_EQ(scan.instruments().size(), 1);
    EXPECT_EQ(peer.server.vxi11CallCount(Vxi11Call::GetPortUdp), 2);
    EXPECT_EQ(peer.server.vxi11CallCount(Vxi11Call::CreateLink), 1);
    const QStringList lines = traces.take(16);
    const QString reply = QStringLiteral("RPC reply %1 from 127.0.0.2, VXI-11 port %2");
    EXPECT_EQ(lines.count(reply.arg(QStringLiteral("ACCEPTED")).arg(peer.ports.core)), 1);
    EXPECT_EQ(lines.count(reply.arg(QStringLiteral("REJECTED")).arg(peer.ports.core)), 1);
}

TEST_F(ScanTest, PortmapperRepliesThatFailTheirChecksFindNothing)
{
    const struct {
        const char* what;
        Vxi11Fault fault;
    } cases[] = {
        {"port 0", {Vxi11Fault::Port, 0}},
        {"port above 65535", {Vxi11Fault::Port, 65536 + 1024}},
        {"other transaction", {Vxi11Fault::WrongXid, 0}},
        {"denied", {Vxi11Fault::Denied, 0}},
        {"program unavailable", {Vxi11Fault::AcceptState, 1}},
        {"version mismatch", {Vxi11Fault::AcceptState, 2}},
        {"procedure unavailable", {Vxi11Fault::AcceptState, 3}},
        {"garbage arguments", {Vxi11Fault::AcceptState, 4}},
        {"cut", {Vxi11Fault::Truncated, 22}},
        {"no answer", {Vxi11Fault::Silent, 0}},
    };
    for (const auto& c : cases) {
        Vxi11Peer peer;
        peer.server.setVxi11Fault(Vxi11Call::GetPortUdp, c.fault);
        aimAt(scan, peer.address, peer.ports.portmapper);
        run();
        EXPECT_EQ(noneSignals, 1) << c.what;
        EXPECT_EQ(foundSignals, 0) << c.what;
        EXPECT_TRUE(scan.instruments().isEmpty()) << c.what;
        EXPECT_EQ(peer.server.vxi11CallCount(Vxi11Call::CreateLink), 0) << c.what;
        expectOnlyPeerContacted(peer);
    }
}

TEST_F(ScanTest, AFailingVxi11StepDropsTheInstrument)
{
    const QString connectFail = QStringLiteral("Cannot create VXI-11 link to host 127.0.0.2:%1");
    const QString writeFail = QStringLiteral("Cannot write to VXI-11 host 127.0.0.2");
    const QString readFail = QStringLiteral("Cannot read from VXI-11 host 127.0.0.2");
    const struct {
        const char* what;
        Vxi11Call call;
        Vxi11Fault fault;
        int kept;
        QString warning;   // empty: no warning at all
    } cases[] = {
        {"create_link of another transaction", Vxi11Call::CreateLink, {Vxi11Fault::WrongXid, 0}, 0, connectFail},
        {"create_link denied", Vxi11Call::CreateLink, {Vxi11Fault::Denied, 0}, 0, connectFail},
        {"create_link accept state 1", Vxi11Call::CreateLink, {Vxi11Fault::AcceptState, 1}, 0, connectFail},
        {"create_link accept state 2", Vxi11Call::CreateLink, {Vxi11Fault::AcceptState, 2}, 0, connectFail},
        {"create_link accept state 3", Vxi11Call::CreateLink, {Vxi11Fault::AcceptState, 3}, 0, connectFail},
        {"create_link accept state 4", Vxi11Call::CreateLink, {Vxi11Fault::AcceptState, 4}, 0, connectFail},
        {"create_link device error", Vxi11Call::CreateLink, {Vxi11Fault::DeviceError, 3}, 0, connectFail},
        {"create_link in fragments", Vxi11Call::CreateLink, {Vxi11Fault::Fragmented, 3}, 1, QString()},
        {"device_write error", Vxi11Call::DeviceWrite, {Vxi11Fault::DeviceError, 17}, 0, writeFail},
        {"device_read cut in the header", Vxi11Call::DeviceRead, {Vxi11Fault::Truncated, 20}, 0, readFail},
        {"device_read announcing 1 MiB", Vxi11Call::DeviceRead, {Vxi11Fault::Oversized, 1u << 20}, 0, readFail},
        {"device_read never answered", Vxi11Call::DeviceRead, {Vxi11Fault::Silent, 0}, 0, readFail},
        {"device_read cut by a close", Vxi11Call::DeviceRead, {Vxi11Fault::CloseMidReply, 0}, 0, readFail},
        {"device_read in fragments", Vxi11Call::DeviceRead, {Vxi11Fault::Fragmented, 8}, 1, QString()},
        {"destroy_link error", Vxi11Call::DestroyLink, {Vxi11Fault::DeviceError, 4}, 0, QString()},
    };
    for (const auto& c : cases) {
        Vxi11Peer peer;
        peer.server.setVxi11Fault(c.call, c.fault);
        aimAt(scan, peer.address, peer.ports.portmapper);
        traces.take();
        run();
        EXPECT_EQ(foundSignals, 1) << c.what;
        EXPECT_EQ(noneSignals, 0) << c.what;
        EXPECT_EQ(scan.instruments().size(), c.kept) << c.what;
        const QStringList warnings = traces.take(2);
        if (c.warning.isEmpty())
            EXPECT_TRUE(warnings.isEmpty()) << c.what << ": " << warnings.join(QLatin1Char('|')).toStdString();
        else
            EXPECT_EQ(warnings, QStringList{c.warning.contains(QLatin1String("%1")) ? c.warning.arg(peer.ports.core)
                                                                                    : c.warning})
                << c.what;
        expectOnlyPeerContacted(peer);
    }
}

// A sensor that answers the broadcast and falls silent before it is asked
// who it is (its simulator process stopped): the window's thread keeps
// turning while the identification waits for it, and the search ends with
// one warning and nothing found.
TEST_F(ScanTest, ASensorThatFallsSilentHoldsNoWindow)
{
    kvntest::SimulatorProcess sim({QStringLiteral("--model=WMX-Z56N"), QStringLiteral("--vxi11=127.0.0.2"),
                                   QStringLiteral("--portmapper-port=0")});
    ASSERT_TRUE(sim.isReady()) << sim.output().constData();
    aimAt(scan, QStringLiteral("127.0.0.2"), sim.portmapperPort());
    // Made before the scan's own connection, so it runs first.
    QObject whileSimLives;
    QObject::connect(&scan, &QtInstrumentScan::newUdpRpcReplys, &whileSimLives, [&] { EXPECT_TRUE(sim.silence()); });
    kvntest::EventGapProbe gaps;
    gaps.start();
    run();
    const qint64 worst = gaps.stop();
    RecordProperty("worst_gap_ms", int(worst));
    // Waiting for the sensor would stop the window for the whole reply
    // time-out (2 s); half of it leaves room for a loaded machine.
    EXPECT_LT(worst, 1000) << "the window waited for the silent sensor";
    EXPECT_EQ(foundSignals, 1);
    EXPECT_EQ(noneSignals, 0);
    EXPECT_TRUE(scan.instruments().isEmpty());
    EXPECT_FALSE(scan.isIdentifying());
    const QStringList warnings = traces.take(2);
    EXPECT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(warnings.value(0).startsWith(QStringLiteral("Cannot create VXI-11 link to host 127.0.0.2:")))
        << warnings.join(QLatin1Char('|')).toStdString();
}

// A scanner that goes while its identification waits on a silent sensor
// tells it to stop: the close of the window does not wait for the sensor.
TEST_F(ScanTest, AScannerThatGoesDoesNotWaitForItsIdentification)
{
    Vxi11Peer peer;
    peer.server.setVxi11Fault(Vxi11Call::DeviceRead, {Vxi11Fault::Silent, 0});
    QElapsedTimer took;
    {
        QtInstrumentScan going;
        aimAt(going, peer.address, peer.ports.portmapper);
        going.setReplyTimeoutMs(60000);
        going.startLanInstrScan(kLanFilter);
        ASSERT_TRUE(waitFor([&] { return going.isIdentifying(); }, 30000));
        ASSERT_TRUE(waitFor([&] { return peer.server.vxi11CallCount(Vxi11Call::DeviceRead) == 1; }, 30000));
        took.start();
    }
    // Its waits end within 100 ms of the stop; generous for a loaded machine.
    EXPECT_LT(took.elapsed(), 1000);
}

// The identification talks to each sensor: called on the GUI thread it
// fails the case, and still does its work.
TEST_F(ScanTest, TheIdentificationOnTheGuiThreadFailsTheCase)
{
    Vxi11Peer peer;
    QtInstrumentScan::IdentifyJob job;
    VxiInstr r;
    r.address = QHostAddress(peer.address);
    r.port = peer.ports.core;
    r.host = peer.address;
    job.instruments << r;
    job.replyTimeoutMs = 2000;
    EXPECT_NONFATAL_FAILURE(QtInstrumentScan::identify(job), "Device I/O on the GUI thread: QtInstrumentScan::identify");
    ASSERT_EQ(job.instruments.size(), 1);
    EXPECT_EQ(job.instruments.first().serialNumber, QStringLiteral("101234"));
}

TEST_F(ScanTest, WithoutAPeerOrALocalAddressTheScanEndsOnceWithNoInstruments)
{
    // A port nobody listens on.
    QUdpSocket probe;
    ASSERT_TRUE(probe.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    const quint16 deadPort = probe.localPort();
    probe.close();
    aimAt(scan, QStringLiteral("127.0.0.2"), deadPort);
    run();
    EXPECT_EQ(noneSignals, 1);
    EXPECT_EQ(foundSignals, 0);

    scan.setLocalAddresses({});
    traces.take();
    run();
    EXPECT_EQ(noneSignals, 1);
    EXPECT_EQ(foundSignals, 0);
    EXPECT_TRUE(scan.contactedEndpoints().isEmpty());
    EXPECT_TRUE(traces.take(16).contains(QStringLiteral("CINSSC  : No VXI-11 instrument replied!")));
}

// A host that answers the broadcast late: it hands the query on to a peer's
// portmapper after a delay and sends the peer's answer back from the peer's
// address, as often as asked (in small bursts, as a busy network would).
// Stands between the scanner and a peer's portmapper: passes the scanner's
// query on after delayMs (or once a condition holds) and the peer's reply
// back, once or as a paced flood.
class LateResponder : public QObject
{
public:
    LateResponder(const Vxi11Peer& peer, int delayMs)
        : m_peer(QHostAddress(peer.address)), m_peerPort(peer.ports.portmapper), m_delayMs(delayMs)
    {
        EXPECT_TRUE(m_socket.bind(m_peer, 0));
        QObject::connect(&m_socket, &QUdpSocket::readyRead, this, [this] { onDatagrams(); });
    }
    quint16 port() const { return m_socket.localPort(); }
    // The query waits until `open` holds, looked at every few milliseconds.
    void holdUntil(std::function<bool()> open) { m_open = std::move(open); }
    // The reply goes out a burst at a time, a burst every few milliseconds,
    // until `enough` holds, and then once more a burst: as many as it takes
    // whatever the system drops on a busy machine.
    void floodUntil(std::function<bool()> enough) { m_enough = std::move(enough); }
    // Copies sent before and after `enough` held.
    int sent() const { return m_sent; }
    int sentAfterwards() const { return m_sentAfterwards; }

private:
    static constexpr int kBurst = 16;
    static constexpr int kPaceMs = 2;
    // A scanner that never has enough does not make the test send forever.
    static constexpr int kMaxCopies = 64 * QtInstrumentScan::kMaxReplies;

    void onDatagrams()
    {
        while (m_socket.hasPendingDatagrams()) {
            QByteArray data(int(m_socket.pendingDatagramSize()), '\0');
            QHostAddress from;
            quint16 fromPort = 0;
            if (m_socket.readDatagram(data.data(), data.size(), &from, &fromPort) < 0)
                continue;
            if (from == m_peer && fromPort == m_peerPort) {
                if (m_enough)
                    flood(data);
                else
                    m_socket.writeDatagram(data, m_client, m_clientPort);
            } else {
                m_client = from;
                m_clientPort = fromPort;
                if (m_open)
                    passOnWhenOpen(data);
                else
                    QTimer::singleShot(m_delayMs, this, [this, data] { m_socket.writeDatagram(data, m_peer, m_peerPort); });
            }
        }
    }
    void passOnWhenOpen(const QByteArray& query)
    {
        if (m_open())
            m_socket.writeDatagram(query, m_peer, m_peerPort);
        else
            QTimer::singleShot(kPaceMs, this, [this, query] { passOnWhenOpen(query); });
    }
    int burst(const QByteArray& reply)
    {
        int sent = 0;
        for (int i = 0; i < kBurst; ++i)
            sent += m_socket.writeDatagram(reply, m_client, m_clientPort) == reply.size() ? 1 : 0;
        return sent;
    }
    void flood(const QByteArray& reply)
    {
        if (m_enough()) {
            m_sentAfterwards += burst(reply);
            return;
        }
        m_sent += burst(reply);
        if (m_sent < kMaxCopies)
            QTimer::singleShot(kPaceMs, this, [this, reply] { flood(reply); });
    }

    QUdpSocket m_socket;
    QHostAddress m_peer;
    quint16 m_peerPort;
    int m_delayMs;
    std::function<bool()> m_open;
    std::function<bool()> m_enough;
    int m_sent = 0;
    int m_sentAfterwards = 0;
    QHostAddress m_client;
    quint16 m_clientPort = 0;
};

TEST_F(ScanTest, EveryHostThatAnswersWithinTheReplyWindowIsFound)
{
    Vxi11Peer first("127.0.0.2", "101234");
    Vxi11Peer second("127.0.0.3", "101235");
    LateResponder late(second, 150);
    aimAt(scan, first.address, first.ports.portmapper);
    scan.setTargets({{QHostAddress(first.address), first.ports.portmapper},
                     {QHostAddress(second.address), late.port()}});
    scan.setUdpTimeoutMs(3000);
    scan.setReplyWindowMs(600);
    run();
    EXPECT_EQ(foundSignals, 1);
    EXPECT_EQ(noneSignals, 0);
    ASSERT_EQ(scan.instruments().size(), 2);
    EXPECT_EQ(scan.instruments().at(0).resource, QStringLiteral("TCPIP::127.0.0.2::INSTR"));
    EXPECT_EQ(scan.instruments().at(0).serialNumber, QStringLiteral("101234"));
    EXPECT_EQ(scan.instruments().at(1).resource, QStringLiteral("TCPIP::127.0.0.3::INSTR"));
    EXPECT_EQ(scan.instruments().at(1).serialNumber, QStringLiteral("101235"));
    EXPECT_EQ(scan.repliesRead(), 2);
    EXPECT_TRUE(traces.take().contains(QStringLiteral("LAN search discovered 2 instruments.")));
}

// A host that floods its reply: the scan reads up to its bound and then
// identifies at once, without waiting for the reply window. Replies after
// the bound, more copies and the first reply of another host, are ignored.
// The flood lasts until the bound is read, so datagrams the system drops
// on a busy machine do not matter.
TEST_F(ScanTest, ManyRepliesToOneSearchAreReadOnlyUpToTheBound)
{
    Vxi11Peer peer("127.0.0.3");
    Vxi11Peer after("127.0.0.2", "101235");
    const auto boundRead = [this] { return scan.repliesRead() >= QtInstrumentScan::kMaxReplies; };
    LateResponder flood(peer, 0);
    flood.floodUntil(boundRead);
    LateResponder late(after, 0);
    late.holdUntil(boundRead);
    aimAt(scan, peer.address, peer.ports.portmapper);
    scan.setTargets({{QHostAddress(peer.address), flood.port()}, {QHostAddress(after.address), late.port()}});
    scan.setUdpTimeoutMs(20000);
    scan.setReplyWindowMs(15000);
    QElapsedTimer clock;
    clock.start();
    run();
    EXPECT_LT(clock.elapsed(), 10000) << "the bound ends the reply window";
    EXPECT_GE(flood.sent(), QtInstrumentScan::kMaxReplies);
    EXPECT_GT(flood.sentAfterwards(), 0);
    EXPECT_EQ(foundSignals, 1);
    EXPECT_EQ(scan.repliesRead(), QtInstrumentScan::kMaxReplies);
    ASSERT_EQ(scan.instruments().size(), 1);
    EXPECT_EQ(scan.instruments().first().address, QHostAddress(peer.address));
    EXPECT_EQ(peer.server.vxi11CallCount(Vxi11Call::CreateLink), 1);
    EXPECT_EQ(after.server.vxi11CallCount(Vxi11Call::GetPortUdp), 1) << "the other host did answer";
    EXPECT_EQ(after.server.vxi11CallCount(Vxi11Call::CreateLink), 0);
    EXPECT_TRUE(traces.take(2).contains(
        QStringLiteral("LAN search read %1 replies, the most it takes; later ones are ignored.")
            .arg(QtInstrumentScan::kMaxReplies)));
}

TEST_F(ScanTest, InterfaceAddressesAreIpv4AndNotLoopback)
{
    for (const QHostAddress& a : QtInstrumentScan::interfaceAddresses()) {
        EXPECT_EQ(a.protocol(), QAbstractSocket::IPv4Protocol) << a.toString().toStdString();
        EXPECT_FALSE(a.isLoopback()) << a.toString().toStdString();
    }
}

} // namespace
