#include "datasink/monitorserver.h"

#include "datasink/monitoraccess.h"
#include "datasink/monitorpassword.h"
#include "foundation/tracer.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

#include <time.h>

namespace {

// How long a client that is being closed may take to receive its last lines.
constexpr int kCloseGraceMs = 3000;

const QString kCloseLine = QStringLiteral("\nConnection closed by server.\n");
const char* const kBusyLine = "Request rejected because another client is already connected.\r\n";
const char* const kRestrictedLine = "Request rejected due to server restrictions.\r\n";

// The pool of waiting clients needs descriptors beyond the usual soft limit;
// the hard limit is what the process may take without privileges.
void raiseDescriptorLimit(rlim_t wanted)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted || limit.rlim_cur == limit.rlim_max)
        return;
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}
const QString kLoginPrompt = QStringLiteral("\nLogin: ");

bool decimalByte(const QStringRef& text, quint32* value)
{
    if (text.isEmpty() || text.size() > 3)
        return false;
    quint32 v = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + quint32(c.unicode() - '0');
    }
    *value = v;
    return v <= 255;
}

} // namespace

void MonitorServerSettings::ensurePasswordHash()
{
    if (!passwordHash.isEmpty())
        return;
    QString error;
    passwordHash = MonitorPassword::hash(MonitorPassword::defaultPassword(), &error);
    if (passwordHash.isEmpty())
        Tracer::traceError(QCoreApplication::translate("MonitorTcpServer", "Cannot make the server password: %1.")
                               .arg(error));
}

// One client: connected, logged in or logging in.
class MonitorTcpServer::Session : public QObject
{
public:
    explicit Session(QObject* parent)
        : QObject(parent)
    {
        authTimer.setSingleShot(true);
        loginDelayTimer.setSingleShot(true);
    }

    QTcpSocket* socket = nullptr;
    quint64 serial = 0;
    QString peer;
    // The request was only counted: its client's lines are not logged.
    bool quiet = false;
    ClientState state = Idle;
    MonitorInputBuffer input;
    QTimer authTimer;
    QTimer loginDelayTimer;
    // While a password waits for its check or the pause after a wrong one
    // runs, the client's input stays unread.
    bool loginBusy = false;
    // The login time ran out while the password waited for its verdict.
    bool authExpired = false;
    bool readQueued = false;
    // Until its check starts.
    QString password;
    // On the server's clock: the accept, and the last password prompt.
    qint64 acceptedAtMs = 0;
    qint64 passwordPromptAtMs = 0;
};

MonitorTcpServer::MonitorTcpServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &MonitorTcpServer::handleConnRequest);
    m_dropLogTimer.setSingleShot(true);
    connect(&m_dropLogTimer, &QTimer::timeout, this, [this] {
        // Drops go on: the next line comes an interval later at the earliest.
        logDroppedReads();
        if (!m_drops.isEmpty())
            m_dropLogTimer.start(kDropLogIntervalMs);
    });
    m_acceptTimer.setSingleShot(true);
    connect(&m_acceptTimer, &QTimer::timeout, this, &MonitorTcpServer::acceptPending);
    m_reopenTimer.setSingleShot(true);
    connect(&m_reopenTimer, &QTimer::timeout, this, &MonitorTcpServer::reopenAccepting);
    // Qt takes no more from the system than one turn's share while these wait.
    m_server.setMaxPendingConnections(kMaxAcceptsPerTurn);
    m_checkTimer.setSingleShot(true);
    connect(&m_checkTimer, &QTimer::timeout, this, &MonitorTcpServer::startNextCheck);
    m_clock.start();
}

MonitorTcpServer::~MonitorTcpServer()
{
    releaseAll(false);
    m_server.close();
}

bool MonitorTcpServer::parseHost(const QString& text, QHostAddress* address)
{
    for (const QChar c : text) {
        if (c.isSpace())
            return false;
    }
    if (text.contains(QLatin1Char(':'))) {
        QHostAddress a;
        if (!a.setAddress(text) || a.protocol() != QAbstractSocket::IPv6Protocol)
            return false;
        *address = a;
        return true;
    }
    const QVector<QStringRef> parts = text.splitRef(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint32 ip = 0;
    for (const QStringRef& p : parts) {
        quint32 b = 0;
        if (!decimalByte(p, &b))
            return false;
        ip = (ip << 8) | b;
    }
    *address = QHostAddress(ip);
    return true;
}

QString MonitorTcpServer::peerText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

bool MonitorTcpServer::start(const MonitorServerSettings& settings)
{
    stop();
    releaseAll(false);
    m_settings = settings;
    m_peers.clear();
    m_drops.clear();
    raiseDescriptorLimit(rlim_t(kDescriptorsWanted));
    m_connectionLog.restart();
    m_acceptBudget = kMaxAcceptsPerTurn;
    m_acceptBudgetAtMs = m_clock.elapsed();
    const quint16 port = quint16(settings.port & 0xFFFF);
    QHostAddress address;
    // An empty or unparsed address would make Qt listen on every interface.
    if (!parseHost(settings.host, &address) || !m_server.listen(address, port)) {
        Tracer::traceError(tr("Cannot start TCP/IP server on host %1:%2").arg(settings.host).arg(port));
        setStatus(QStringLiteral("failure"));
        return false;
    }
    // Qt queues few connections; a burst beyond the queue would wait for
    // the system's retry, seconds later, the person among it.
    ::listen(int(m_server.socketDescriptor()), kListenBacklog);
    Tracer::traceInfo(tr("TCP/IP server is listening on %1:%2").arg(settings.host).arg(port));
    setStatus(QStringLiteral("listening"));
    return true;
}

void MonitorTcpServer::stop()
{
    if (!m_server.isListening())
        return;
    for (Session* s : std::vector<Session*>(m_sessions)) {
        send(s, kCloseLine);
        if (s->socket)
            releaseClient(s, true);
    }
    m_server.close();
    m_acceptTimer.stop();
    m_reopenTimer.stop();
    m_connectionLog.flush();
    m_connectionLog.restart();
    Tracer::traceInfo(tr("TCP/IP server is stopped."));
}

MonitorTcpServer::Session* MonitorTcpServer::sessionOf(const QObject* socket) const
{
    return socket ? m_bySocket.value(socket, nullptr) : nullptr;
}

MonitorTcpServer::Session* MonitorTcpServer::sessionBySerial(quint64 serial) const
{
    return m_bySerial.value(serial, nullptr);
}

void MonitorTcpServer::addSession(Session* s)
{
    m_sessions.push_back(s);
    m_bySocket.insert(s->socket, s);
    m_bySerial.insert(s->serial, s);
    ++m_pendingByPeer[s->peer];
}

void MonitorTcpServer::removeSession(Session* s)
{
    const auto it = std::find(m_sessions.begin(), m_sessions.end(), s);
    if (it == m_sessions.end())
        return;
    m_sessions.erase(it);
    m_bySocket.remove(s->socket);
    m_bySerial.remove(s->serial);
    const auto count = m_pendingByPeer.find(s->peer);
    if (count != m_pendingByPeer.end() && --*count <= 0)
        m_pendingByPeer.erase(count);
}

MonitorTcpServer::Session* MonitorTcpServer::loggedIn() const
{
    for (Session* s : m_sessions) {
        if (s->state == Connected)
            return s;
    }
    return nullptr;
}

MonitorTcpServer::Session* MonitorTcpServer::current() const
{
    Session* s = loggedIn();
    return s ? s : (m_sessions.empty() ? nullptr : m_sessions.front());
}

MonitorTcpServer::ClientState MonitorTcpServer::clientState() const
{
    const Session* s = current();
    return s ? s->state : Idle;
}

int MonitorTcpServer::pendingInputSize() const
{
    const Session* s = current();
    return s ? s->input.pendingSize() : 0;
}

qint64 MonitorTcpServer::bufferedInput() const
{
    const Session* s = current();
    return s && s->socket ? s->socket->bytesAvailable() : 0;
}

int MonitorTcpServer::pendingFrom(const QString& peer) const
{
    return m_pendingByPeer.value(peer, 0);
}

void MonitorTcpServer::handleConnRequest()
{
    // Qt announces each connection it takes within one turn; they are
    // handled together in the next one.
    if (!m_acceptTimer.isActive())
        m_acceptTimer.start(0);
}

void MonitorTcpServer::acceptPending()
{
    const qint64 now = m_clock.elapsed();
    m_acceptBudget = std::min<double>(kMaxAcceptsPerTurn, m_acceptBudget + double(now - m_acceptBudgetAtMs)
                                                                              * kAcceptsPerSecond / 1000.0);
    m_acceptBudgetAtMs = now;
    m_leftLookedFor = false;
    int taken = 0;
    while (m_server.isListening() && m_server.hasPendingConnections() && taken < kMaxAcceptsPerTurn
           && m_acceptBudget >= 1.0) {
        QTcpSocket* socket = m_server.nextPendingConnection();
        if (!socket)
            break;
        ++taken;
        m_acceptBudget -= 1.0;
        acceptOne(socket);
    }
    if (!m_server.isListening())
        return;
    // A flood waits in the system's listen queue, which costs nothing here:
    // the loop wakes for it once a batch, and every wake-up polls each
    // client that waits.
    m_server.pauseAccepting();
    const double missing = std::max(0.0, 1.0 - m_acceptBudget);
    m_reopenTimer.start(std::max(kAcceptBatchIntervalMs, int(std::ceil(missing * 1000.0 / kAcceptsPerSecond))));
}

void MonitorTcpServer::reopenAccepting()
{
    if (!m_server.isListening())
        return;
    m_server.resumeAccepting();
    if (m_server.hasPendingConnections())
        acceptPending();
}

// Wrong passwords come at most once per kMinFailedCheckSpacingMs, and a
// pause lasts at most kMaxLoginDelaySeconds: the addresses whose pause runs
// always fit into the table.
static_assert(MonitorTcpServer::kMaxLoginDelaySeconds * 1000 / MonitorTcpServer::kMinFailedCheckSpacingMs
                  < MonitorTcpServer::kMaxPeerRecords / 2,
              "paused addresses must fit into the address table");
static_assert(MonitorTcpServer::kSourcesWithstood * MonitorTcpServer::kMaxPendingLoginsPerAddress
                  < MonitorTcpServer::kMaxPendingLogins,
              "addresses that never log in must leave places in the pool");
static_assert(MonitorTcpServer::kSourcesWithstood < MonitorTcpServer::kMaxPeerRecords / 2,
              "the penalties of a crowd must fit into the address table");

MonitorTcpServer::PeerRecord& MonitorTcpServer::peerRecord(const QString& peer)
{
    auto it = m_peers.find(peer);
    if (it != m_peers.end())
        return *it;
    if (m_peers.size() >= m_maxPeerRecords) {
        // Room goes first to addresses without wrong passwords, the least
        // penalised first (forgotten, a penalised address would look like a
        // new one), then to the one whose pause ended first.
        const auto earlier = [this](const PeerRecord& a, const PeerRecord& b) {
            if ((a.failedLogins == 0) != (b.failedLogins == 0))
                return a.failedLogins == 0;
            if (a.failedLogins == 0)
                return penaltyNow(a) < penaltyNow(b);
            return a.pauseUntilMs < b.pauseUntilMs;
        };
        auto victim = m_peers.begin();
        for (auto old = m_peers.begin(); old != m_peers.end(); ++old) {
            if (earlier(*old, *victim))
                victim = old;
        }
        m_peers.erase(victim);
    }
    return *m_peers.insert(peer, PeerRecord());
}

double MonitorTcpServer::penaltyNow(const PeerRecord& r) const
{
    if (r.penalty <= 0)
        return 0;
    const double halves = double(m_clock.elapsed() - r.penaltyAtMs) / (double(kPenaltyHalfLifeSeconds) * m_authUnitMs);
    return r.penalty * std::exp2(-halves);
}

double MonitorTcpServer::penaltyOf(const QString& peer) const
{
    const auto it = m_peers.constFind(peer);
    return it == m_peers.constEnd() ? 0 : penaltyNow(*it);
}

void MonitorTcpServer::addPenalty(const QString& peer)
{
    PeerRecord& r = peerRecord(peer);
    r.penalty = penaltyNow(r) + 1.0;
    r.penaltyAtMs = m_clock.elapsed();
}

int MonitorTcpServer::firstLineGraceMs() const
{
    const int timeout = qBound(MonitorServerSettings::kMinAuthTimeout, m_settings.authTimeout,
                               MonitorServerSettings::kMaxAuthTimeout);
    return std::min(kFirstLineGraceSeconds, timeout) * m_authUnitMs;
}

int MonitorTcpServer::passwordGraceMs() const
{
    const int timeout = qBound(MonitorServerSettings::kMinAuthTimeout, m_settings.authTimeout,
                               MonitorServerSettings::kMaxAuthTimeout);
    return std::min(kPasswordGraceSeconds, timeout) * m_authUnitMs;
}

MonitorTcpServer::Standing MonitorTcpServer::standing(const Session* s, qint64 nowMs) const
{
    switch (s->state) {
    case Connected:
    case Idle:
        return Served;
    case AwaitPassword:
        // A password waiting for its verdict is an answer.
        if (s->loginBusy || nowMs - s->passwordPromptAtMs < passwordGraceMs())
            return Progressing;
        return Stalled;
    case AwaitLogin:
        break;
    }
    // Bytes, wrong names and a wrong password are no progress.
    return nowMs - s->acceptedAtMs < firstLineGraceMs() ? Fresh : Lapsed;
}

MonitorTcpServer::Session* MonitorTcpServer::clientToGiveWay(const QString& peer, bool ownAddressOnly) const
{
    const qint64 now = m_clock.elapsed();
    const double own = penaltyOf(peer);
    Session* best = nullptr;
    Standing bestStanding = Served;
    double bestPenalty = 0;
    // In the order of acceptance: the first of equals is the oldest.
    for (Session* s : m_sessions) {
        if (!s->socket || (ownAddressOnly && s->peer != peer))
            continue;
        const Standing st = standing(s, now);
        if (st == Progressing || st == Served)
            continue;
        const double penalty = penaltyOf(s->peer);
        // A newcomer keeps its grace against an address as penalised as
        // its own, or less.
        if (st == Fresh && penalty < own + kPenaltyMargin)
            continue;
        if (!best || st < bestStanding || (st == bestStanding && penalty > bestPenalty)) {
            best = s;
            bestStanding = st;
            bestPenalty = penalty;
        }
    }
    return best;
}

void MonitorTcpServer::refuse(QTcpSocket* socket, MonitorConnectionLog::Kind kind, const QString& peer)
{
    // The line fits the system's buffer at once; the close follows it.
    socket->write(kind == MonitorConnectionLog::RejectedByRules ? kRestrictedLine : kBusyLine);
    socket->flush();
    socket->abort();
    socket->deleteLater();
    // Not held against the address: a person who tries again while a
    // crowd holds the places would soon look worse than the crowd.
    m_connectionLog.count(kind, peer);
}

void MonitorTcpServer::noteClientEnd(const Session* s, const QString& line)
{
    if (s->quiet)
        m_connectionLog.count(MonitorConnectionLog::Closed, s->peer);
    else if (!line.isEmpty())
        Tracer::traceInfo(line);
}

void MonitorTcpServer::traceClientInfo(const Session* s, const QString& text)
{
    if (!s->quiet)
        Tracer::traceInfo(text);
}

bool MonitorTcpServer::peerHasLeft(const QTcpSocket* socket)
{
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return true;
    char byte = 0;
    const ssize_t n = ::recv(int(fd), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

void MonitorTcpServer::releaseLeftClients(const QString* peer)
{
    bool released = false;
    for (Session* s : std::vector<Session*>(m_sessions)) {
        if (!s->socket || (peer && s->peer != *peer) || !peerHasLeft(s->socket))
            continue;
        if (s->state != Connected)
            addPenalty(s->peer);
        noteClientEnd(s, tr("Client disconnected from TCP/IP server."));
        releaseClient(s, false);
        released = true;
    }
    if (released)
        updateStatus();
}

void MonitorTcpServer::acceptOne(QTcpSocket* socket)
{
    // A connection reset before its accept has no peer left to name.
    if (socket->peerAddress().isNull() || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        m_connectionLog.count(MonitorConnectionLog::ResetBeforeAccept, QString());
        return;
    }
    const QString peer = peerText(socket->peerAddress());
    if (loggedIn()) {
        refuse(socket, MonitorConnectionLog::RejectedBusy, peer);
        return;
    }
    if (!MonitorAccess::isAccepted(m_settings.denyList, m_settings.allowList, m_settings.denyFirst, peer,
                                   [](const QString& l) { Tracer::traceDebug(l); })) {
        refuse(socket, MonitorConnectionLog::RejectedByRules, peer);
        return;
    }
    const auto placesShort = [&] {
        return int(m_sessions.size()) >= m_maxPending || pendingFrom(peer) >= kMaxPendingLoginsPerAddress;
    };
    // A crowded pool keeps its last places for addresses without a record
    // of logins that failed or were given up.
    const auto penalisedInACrowd = [&] {
        return int(m_sessions.size()) >= highWater(m_maxPending) && penaltyOf(peer) >= kPenaltyMargin;
    };
    Session* givesWay = nullptr;
    if (penalisedInACrowd()) {
        refuse(socket, MonitorConnectionLog::RejectedBusy, peer);
        return;
    }
    if (placesShort()) {
        // A client that reconnects at once is not refused for its own
        // earlier connection, whose end the event loop has not yet told of.
        // Looking costs a call per client: at most once per batch for all.
        if (pendingFrom(peer) >= kMaxPendingLoginsPerAddress)
            releaseLeftClients(&peer);
        if (int(m_sessions.size()) >= m_maxPending && !m_leftLookedFor) {
            m_leftLookedFor = true;
            releaseLeftClients(nullptr);
        }
        if (placesShort()) {
            givesWay = clientToGiveWay(peer, pendingFrom(peer) >= kMaxPendingLoginsPerAddress);
            if (!givesWay) {
                refuse(socket, MonitorConnectionLog::RejectedBusy, peer);
                return;
            }
        }
    }
    if (givesWay) {
        addPenalty(givesWay->peer);
        if (!givesWay->quiet)
            Tracer::traceInfo(tr("Client at IP address '%1' has not gone on with its login and gives way to a "
                                 "new connection.")
                                  .arg(givesWay->peer));
        noteClientEnd(givesWay, QString());
        send(givesWay, kCloseLine);
        if (givesWay->socket)
            releaseClient(givesWay, true);
    }
    const bool logged = m_connectionLog.takeLine();
    if (logged)
        Tracer::traceInfo(tr("Connection request from IP address '") + peer + QLatin1Char('\''));
    else
        m_connectionLog.count(MonitorConnectionLog::AcceptedQuietly, peer);

    auto* s = new Session(this);
    s->socket = socket;
    s->serial = ++m_clientSerial;
    s->peer = peer;
    s->quiet = !logged;
    s->acceptedAtMs = m_clock.elapsed();
    addSession(s);
    connect(&s->authTimer, &QTimer::timeout, this, [this, s] { authTimedOut(s); });
    connect(&s->loginDelayTimer, &QTimer::timeout, this, [this, s] { loginDelayEnded(s); });
    // A flooding client fills this much and then waits in its own buffers.
    socket->setReadBufferSize(kReadBufferBytes);
    connect(socket, &QTcpSocket::disconnected, this, &MonitorTcpServer::handleConnDisc);
    connect(socket, &QTcpSocket::readyRead, this, &MonitorTcpServer::handleDataRead);
    traceClientInfo(s, tr("Incoming TCP/IP connection request accepted."));
    traceClientInfo(s, tr("Peer address: ") + peer);

    if (m_settings.authEnabled) {
        s->state = AwaitLogin;
        const int seconds = qBound(MonitorServerSettings::kMinAuthTimeout, m_settings.authTimeout,
                                   MonitorServerSettings::kMaxAuthTimeout);
        s->authTimer.start(seconds * m_authUnitMs);
    } else {
        s->state = Connected;
    }
    updateStatus();
    send(s, QStringLiteral("\n\n"));
    send(s, QStringLiteral("Welcome to the Velda&Kornish Korvane\n"));
    send(s, QStringLiteral("Limit Monitoring Server\n\n"));
    if (s->state != AwaitLogin || !s->socket)
        return;
    // A new connection does not end the pause of its address.
    const qint64 pauseMs = loginPauseRemainingMs(peer);
    if (pauseMs > 0) {
        s->loginBusy = true;
        s->loginDelayTimer.start(int(pauseMs));
        return;
    }
    send(s, kLoginPrompt);
}

void MonitorTcpServer::handleDataRead()
{
    readFrom(sessionOf(sender()));
}

void MonitorTcpServer::readFrom(Session* s)
{
    if (!s)
        return;
    s->readQueued = false;
    QTcpSocket* socket = s->socket;
    if (!socket || s->loginBusy)
        return;
    const QByteArray chunk = socket->read(MonitorInputBuffer::kReadSize);
    if (chunk.isEmpty())
        return;
    const quint64 serial = s->serial;
    const MonitorInputBuffer::Outcome out = s->input.take(chunk);
    switch (out.result) {
    case MonitorInputBuffer::Result::ChunkTooLarge:
    case MonitorInputBuffer::Result::LineTooLong:
        noteDroppedRead(s, out.result);
        break;
    case MonitorInputBuffer::Result::Line:
        handleLine(s, out.line);
        break;
    case MonitorInputBuffer::Result::Nothing:
        break;
    }
    // One read per turn of the event loop; what is left comes next turn,
    // without waiting for the client to send more. The line may have
    // closed this client.
    if (Session* still = sessionBySerial(serial))
        queueRead(still);
}

void MonitorTcpServer::queueRead(Session* s)
{
    if (s->socket && !s->loginBusy && s->socket->bytesAvailable() > 0 && !s->readQueued) {
        s->readQueued = true;
        const quint64 serial = s->serial;
        QMetaObject::invokeMethod(
            this, [this, serial] { readFrom(sessionBySerial(serial)); }, Qt::QueuedConnection);
    }
}

void MonitorTcpServer::noteDroppedRead(const Session* s, MonitorInputBuffer::Result kind)
{
    // A flood of drops (a 20 MB line is 20,000 reads) gives a line per
    // address and interval: the first at once, the others counted.
    Drops& d = m_drops[s->peer];
    const bool chunk = kind == MonitorInputBuffer::Result::ChunkTooLarge;
    if (!d.loggedThisInterval) {
        d.loggedThisInterval = true;
        // The client's input, not a fault of this program: a warning.
        Tracer::traceWarning(chunk ? tr("TCP/IP Server: Too much inbound data. Ignoring packet.")
                                   : tr("TCP/IP Server: Too much inbound data without linefeed. Ignoring packet."));
    } else {
        ++(chunk ? d.chunks : d.lines);
    }
    if (!m_dropLogTimer.isActive())
        m_dropLogTimer.start(kDropLogIntervalMs);
}

bool MonitorTcpServer::logDroppedReads()
{
    bool logged = false;
    for (auto it = m_drops.begin(); it != m_drops.end();) {
        Drops& d = *it;
        const int count = d.chunks + d.lines;
        if (count == 0) {
            // A quiet interval: the next drop is told at once again.
            it = m_drops.erase(it);
            continue;
        }
        // Both kinds in one interval make one line of the wider kind.
        const QString text = d.lines > 0 && d.chunks == 0 ? tr("TCP/IP Server: Too much inbound data without linefeed.")
                                                          : tr("TCP/IP Server: Too much inbound data.");
        Tracer::traceWarning(text
                             + (count == 1 ? tr(" Ignoring packet.") : tr(" Ignored %1 packets.").arg(count)));
        d.chunks = 0;
        d.lines = 0;
        logged = true;
        ++it;
    }
    return logged;
}

void MonitorTcpServer::handleLine(Session* s, const QString& line)
{
    // The login and password lines are never traced.
    switch (s->state) {
    case AwaitLogin:
        if (line == m_settings.login) {
            s->state = AwaitPassword;
            s->passwordPromptAtMs = m_clock.elapsed();
            send(s, QStringLiteral("\nPassword: "));
        } else {
            send(s, kLoginPrompt);
        }
        break;
    case AwaitPassword:
        checkPassword(s, line);
        break;
    case Connected:
    case Idle:
        Tracer::traceInfo(tr("Inbound message: ") + line);
        break;
    }
}

qint64 MonitorTcpServer::loginPauseRemainingMs(const QString& peer)
{
    const auto it = m_peers.constFind(peer);
    return it == m_peers.constEnd() ? 0 : std::max<qint64>(0, it->pauseUntilMs - m_clock.elapsed());
}

void MonitorTcpServer::notePasswordResult(const QString& peer, bool valid)
{
    PeerRecord& r = peerRecord(peer);
    if (valid) {
        r.failedLogins = 0;
        r.pauseUntilMs = 0;
        return;
    }
    ++r.failedLogins;
    r.penalty = penaltyNow(r) + 1.0;
    r.penaltyAtMs = m_clock.elapsed();
    r.pauseUntilMs = m_clock.elapsed() + qint64(loginDelaySeconds(r.failedLogins)) * m_loginDelayUnitMs;
}

int MonitorTcpServer::loginDelaySeconds(int failures)
{
    if (failures < 1)
        return 0;
    return failures > 5 ? kMaxLoginDelaySeconds : std::min(1 << (failures - 1), kMaxLoginDelaySeconds);
}

qint64 MonitorTcpServer::threadCpuMs()
{
    timespec t{};
    if (::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0)
        return 0;
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int MonitorTcpServer::failedCheckSpacingMs(qint64 checkMs)
{
    const qint64 scaled = std::max<qint64>(0, checkMs) * kFailedCheckCostFactor;
    return int(std::min<qint64>(std::max<qint64>(kMinFailedCheckSpacingMs, scaled), 60000));
}

void MonitorTcpServer::checkPassword(Session* s, const QString& password)
{
    s->loginBusy = true;
    s->authExpired = false;
    s->password = password;
    m_checkQueue.push_back(s->serial);
    startNextCheck();
}

void MonitorTcpServer::startNextCheck()
{
    if (m_checkRunning)
        return;
    // A client that went before its turn is not checked.
    while (!m_checkQueue.empty() && !sessionBySerial(m_checkQueue.front()))
        m_checkQueue.pop_front();
    if (m_checkQueue.empty())
        return;
    const qint64 waitMs = m_nextCheckAtMs - m_clock.elapsed();
    if (waitMs > 0) {
        m_checkTimer.start(int(waitMs));
        return;
    }
    Session* s = sessionBySerial(m_checkQueue.front());
    m_checkQueue.pop_front();
    const QString password = std::exchange(s->password, QString());
    const QString record = m_settings.passwordHash;
    const quint64 client = s->serial;
    const QString peer = s->peer;
    struct Check {
        bool valid = false;
        QString error;
        qint64 ms = 0;
    };
    m_checkRunning = true;
    // A watcher that goes with this object never reports; the check itself
    // holds only its own copies.
    auto* watcher = new QFutureWatcher<Check>(this);
    connect(watcher, &QFutureWatcher<Check>::finished, this, [this, watcher, client, peer] {
        watcher->deleteLater();
        const Check check = watcher->result();
        m_checkRunning = false;
        // Counted for the address also when its connection went meanwhile.
        notePasswordResult(peer, check.valid);
        if (!check.valid)
            m_nextCheckAtMs = m_clock.elapsed() + failedCheckSpacingMs(check.ms);
        Session* s = sessionBySerial(client);
        if (s && s->state == AwaitPassword)
            passwordChecked(s, check.valid, check.error);
        startNextCheck();
    });
    watcher->setFuture(QtConcurrent::run([password, record] {
        // The check's cost is the processor time it took: on a busy machine
        // its wall time grows with every other process, and a pause made
        // from that would shut out the right password as well.
        const qint64 before = threadCpuMs();
        Check check;
        check.valid = MonitorPassword::verify(password, record, &check.error);
        // The pool thread outlives the check: libcrypto's state for this
        // thread (its error queue) is given back now, not left to a thread
        // end that may never come before the process ends.
        MonitorPassword::releaseThreadState();
        check.ms = threadCpuMs() - before;
        return check;
    }));
}

void MonitorTcpServer::passwordChecked(Session* s, bool valid, const QString& error)
{
    if (valid) {
        s->loginBusy = false;
        s->state = Connected;
        s->authTimer.stop();
        send(s, QStringLiteral("\nConnection accepted. Sending limit violations...\n\n"));
        Tracer::traceInfo(tr("Client authentication: successful"));
        if (!s->socket)
            return;
        // One client is served: those still logging in make way.
        // Its own request's lines are owed to the one that is served.
        s->quiet = false;
        for (Session* other : std::vector<Session*>(m_sessions)) {
            if (other == s)
                continue;
            noteClientEnd(other, tr("Client at IP address '%1' had not logged in and gives way to one that has.")
                                     .arg(other->peer));
            send(other, kCloseLine);
            if (other->socket)
                releaseClient(other, true);
        }
        updateStatus();
        queueRead(s);
        return;
    }
    s->state = AwaitLogin;
    if (error.isEmpty())
        Tracer::traceWarning(tr("Client authentication: Invalid password"));
    else
        Tracer::traceError(tr("Client authentication: the password cannot be checked: %1.").arg(error));
    // Guessing gets slower with every wrong password; the next prompt waits.
    if (s->authExpired) {
        authTimedOut(s);
        return;
    }
    s->loginDelayTimer.start(int(loginPauseRemainingMs(s->peer)));
}

void MonitorTcpServer::loginDelayEnded(Session* s)
{
    if (!s->socket || !s->loginBusy)
        return;
    s->loginBusy = false;
    send(s, kLoginPrompt);
    if (s->socket)
        queueRead(s);
}

void MonitorTcpServer::authTimedOut(Session* s)
{
    if (!s->socket || (s->state != AwaitLogin && s->state != AwaitPassword))
        return;
    // A password that came in time is judged first.
    if (s->state == AwaitPassword && s->loginBusy) {
        s->authExpired = true;
        return;
    }
    addPenalty(s->peer);
    // A flood of idle connections ends many this way: counted, unless its
    // request was logged.
    if (s->quiet)
        noteClientEnd(s, QString());
    else
        Tracer::traceWarning(tr("Client authentication: time-out"));
    closeClient(s);
}

void MonitorTcpServer::closeClient(Session* s)
{
    send(s, kCloseLine);
    if (!s->socket)
        return;
    const bool quiet = s->quiet;
    releaseClient(s, true);
    if (!quiet)
        Tracer::traceInfo(tr("Client disconnected from TCP/IP server."));
    updateStatus();
}

void MonitorTcpServer::handleConnDisc()
{
    // A notice of a connection already let go (after the stop, or dropped)
    // has nothing left to release.
    Session* s = sessionOf(sender());
    if (!s)
        return;
    if (s->state != Connected)
        addPenalty(s->peer);
    noteClientEnd(s, tr("Client disconnected from TCP/IP server."));
    releaseClient(s, false);
    updateStatus();
}

void MonitorTcpServer::sendIncident(const QString& line)
{
    if (Session* s = loggedIn())
        send(s, line + QLatin1Char('\n'));
}

void MonitorTcpServer::server_send(const QString& sOut)
{
    if (Session* s = current())
        send(s, sOut);
}

void MonitorTcpServer::send(Session* s, const QString& text)
{
    QTcpSocket* socket = s->socket;
    if (!socket)
        return;
    QString wire = text;
    wire.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    socket->write(wire.toLatin1());
    if (socket->bytesToWrite() <= kMaxUnsentBytes)
        return;
    // What the system takes now is not counted against the client.
    socket->flush();
    if (socket->bytesToWrite() <= kMaxUnsentBytes)
        return;
    Tracer::traceError(tr("TCP/IP Server: Client does not take its data. Connection closed."));
    releaseClient(s, false);
    Tracer::traceInfo(tr("Client disconnected from TCP/IP server."));
    updateStatus();
}

void MonitorTcpServer::updateStatus()
{
    if (loggedIn())
        setStatus(QStringLiteral("connected"));
    else if (!m_sessions.empty())
        setStatus(QStringLiteral("authentication"));
    else
        setStatus(QStringLiteral("disconnected"));
}

void MonitorTcpServer::setStatus(const QString& status)
{
    // "listening" and "failure" start a listening period: they always show.
    if (status == m_status && status != QLatin1String("listening") && status != QLatin1String("failure"))
        return;
    m_status = status;
    emit statusChanged(status);
}

void MonitorTcpServer::releaseAll(bool graceful)
{
    for (Session* s : std::vector<Session*>(m_sessions))
        releaseClient(s, graceful);
}

void MonitorTcpServer::releaseClient(Session* s, bool graceful)
{
    if (std::find(m_sessions.begin(), m_sessions.end(), s) == m_sessions.end())
        return;
    removeSession(s);
    QTcpSocket* socket = s->socket;
    s->socket = nullptr;
    s->state = Idle;
    s->input.clear();
    s->password.clear();
    s->authTimer.stop();
    s->loginDelayTimer.stop();
    // Its own timers may be what runs now.
    s->deleteLater();
    if (m_sessions.empty()) {
        m_dropLogTimer.stop();
        logDroppedReads();
        m_drops.clear();
    }
    if (!socket)
        return;
    socket->disconnect(this);
    if (graceful && socket->state() == QAbstractSocket::ConnectedState) {
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that takes nothing keeps its socket only so long.
        QTimer::singleShot(kCloseGraceMs, socket, [socket] { socket->abort(); });
        socket->flush();
        socket->disconnectFromHost();
        return;
    }
    socket->abort();
    socket->deleteLater();
}
