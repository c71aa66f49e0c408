#include "datasink/monitorserver.h"

#include "datasink/monitoraccess.h"
#include "datasink/monitorpassword.h"
#include "foundation/tracer.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <iterator>

namespace {

// How long a client that is being closed may take to receive its last lines.
constexpr int kCloseGraceMs = 3000;

const QString kCloseLine = QStringLiteral("\nConnection closed by server.\n");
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

MonitorTcpServer::MonitorTcpServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &MonitorTcpServer::handleConnRequest);
    m_authTimer.setSingleShot(true);
    connect(&m_authTimer, &QTimer::timeout, this, &MonitorTcpServer::authTimedOut);
    m_loginDelayTimer.setSingleShot(true);
    connect(&m_loginDelayTimer, &QTimer::timeout, this, &MonitorTcpServer::loginDelayEnded);
    m_dropLogTimer.setSingleShot(true);
    connect(&m_dropLogTimer, &QTimer::timeout, this, [this] {
        // Drops go on: the next line comes a period later at the earliest.
        if (logDroppedReads())
            m_dropLogTimer.start(kDropLogIntervalMs);
    });
    m_peerLogTimer.setSingleShot(true);
    connect(&m_peerLogTimer, &QTimer::timeout, this, &MonitorTcpServer::logQuietRequests);
    m_clock.start();
}

MonitorTcpServer::~MonitorTcpServer()
{
    releaseClient(false);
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
    releaseClient(false);
    m_settings = settings;
    m_peers.clear();
    const quint16 port = quint16(settings.port & 0xFFFF);
    QHostAddress address;
    // An empty or unparsed address would make Qt listen on every interface.
    if (!parseHost(settings.host, &address) || !m_server.listen(address, port)) {
        Tracer::traceError(tr("Cannot start TCP/IP server on host %1:%2").arg(settings.host).arg(port));
        setStatus(QStringLiteral("failure"));
        return false;
    }
    Tracer::traceInfo(tr("TCP/IP server is listening on %1:%2").arg(settings.host).arg(port));
    setStatus(QStringLiteral("listening"));
    return true;
}

void MonitorTcpServer::stop()
{
    if (!m_server.isListening())
        return;
    if (m_client) {
        server_send(kCloseLine);
        releaseClient(true);
    }
    m_server.close();
    m_peerLogTimer.stop();
    logQuietRequests();
    Tracer::traceInfo(tr("TCP/IP server is stopped."));
}

void MonitorTcpServer::handleConnRequest()
{
    while (m_server.hasPendingConnections()) {
        QTcpSocket* socket = m_server.nextPendingConnection();
        if (!socket)
            return;
        acceptOne(socket);
    }
}

MonitorTcpServer::PeerRecord& MonitorTcpServer::peerRecord(const QString& peer)
{
    auto it = m_peers.find(peer);
    if (it != m_peers.end())
        return *it;
    if (m_peers.size() >= kMaxPeerRecords) {
        // Room goes first to addresses that no pause holds.
        logQuietRequests();
        const qint64 now = m_clock.elapsed();
        for (auto old = m_peers.begin(); old != m_peers.end();)
            old = old->pauseUntilMs <= now ? m_peers.erase(old) : std::next(old);
        if (m_peers.size() >= kMaxPeerRecords)
            m_peers.erase(m_peers.begin());
    }
    return *m_peers.insert(peer, PeerRecord());
}

bool MonitorTcpServer::notePeerRequest(const QString& peer, RequestOutcome outcome)
{
    PeerRecord& r = peerRecord(peer);
    const qint64 now = m_clock.elapsed();
    qint64& logged = r.loggedAtMs[outcome];
    if (logged < 0 || now - logged >= m_peerLogPeriodMs) {
        logged = now;
        return true;
    }
    ++r.quiet[outcome];
    if (!m_peerLogTimer.isActive())
        m_peerLogTimer.start(m_peerLogPeriodMs);
    return false;
}

void MonitorTcpServer::logQuietRequests()
{
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it) {
        PeerRecord& r = *it;
        const int accepted = r.quiet[Accepted];
        const int rejected = r.quiet[RejectedBusy] + r.quiet[RejectedByRules];
        if (accepted + rejected == 0)
            continue;
        const QString text = tr("%1 more connection requests from IP address '%2': %3 accepted, %4 rejected.")
                                 .arg(accepted + rejected)
                                 .arg(it.key())
                                 .arg(accepted)
                                 .arg(rejected);
        if (rejected > 0)
            Tracer::traceWarning(text);
        else
            Tracer::traceInfo(text);
        std::fill(std::begin(r.quiet), std::end(r.quiet), 0);
    }
}

void MonitorTcpServer::traceClientInfo(const QString& text) const
{
    if (!m_clientQuiet)
        Tracer::traceInfo(text);
}

void MonitorTcpServer::acceptOne(QTcpSocket* socket)
{
    const QString peer = peerText(socket->peerAddress());
    // Only a client that has logged in (or needs no login) keeps its place.
    RequestOutcome outcome = Accepted;
    if (m_client && m_state == Connected)
        outcome = RejectedBusy;
    else if (!MonitorAccess::isAccepted(m_settings.denyList, m_settings.allowList, m_settings.denyFirst, peer,
                                        [](const QString& l) { Tracer::traceDebug(l); }))
        outcome = RejectedByRules;
    const bool logged = notePeerRequest(peer, outcome);
    if (logged)
        Tracer::traceInfo(tr("Connection request from IP address '") + peer + QLatin1Char('\''));
    if (outcome != Accepted) {
        socket->close();
        socket->deleteLater();
        if (logged)
            Tracer::traceError(outcome == RejectedBusy
                                   ? tr("Request rejected because another client is already connected.")
                                   : tr("Request rejected due to server restrictions."));
        return;
    }
    if (m_client) {
        traceClientInfo(tr("Client at IP address '%1' had not logged in and gives way to a new request.")
                            .arg(m_clientPeer));
        server_send(kCloseLine);
        if (m_client) {
            releaseClient(true);
            setStatus(QStringLiteral("disconnected"));
        }
    }

    m_client = socket;
    ++m_clientSerial;
    m_clientPeer = peer;
    m_clientQuiet = !logged;
    m_input.clear();
    // A flooding client fills this much and then waits in its own buffers.
    socket->setReadBufferSize(kReadBufferBytes);
    connect(socket, &QTcpSocket::disconnected, this, &MonitorTcpServer::handleConnDisc);
    connect(socket, &QTcpSocket::readyRead, this, &MonitorTcpServer::handleDataRead);
    traceClientInfo(tr("Incoming TCP/IP connection request accepted."));
    traceClientInfo(tr("Peer address: ") + peer);

    if (m_settings.authEnabled) {
        m_state = AwaitLogin;
        const int seconds = qBound(MonitorServerSettings::kMinAuthTimeout, m_settings.authTimeout,
                                   MonitorServerSettings::kMaxAuthTimeout);
        m_authTimer.start(seconds * m_authUnitMs);
        setStatus(QStringLiteral("authentication"));
    } else {
        m_state = Connected;
        setStatus(QStringLiteral("connected"));
    }
    server_send(QStringLiteral("\n\n"));
    server_send(QStringLiteral("Welcome to the Velda&Kornish Korvane\n"));
    server_send(QStringLiteral("Limit Monitoring Server\n\n"));
    if (m_state != AwaitLogin || !m_client)
        return;
    // A new connection does not end the pause of its address.
    const qint64 pauseMs = loginPauseRemainingMs(peer);
    if (pauseMs > 0) {
        m_loginBusy = true;
        m_loginDelayTimer.start(int(pauseMs));
        return;
    }
    server_send(kLoginPrompt);
}

void MonitorTcpServer::handleDataRead()
{
    m_readQueued = false;
    QTcpSocket* socket = m_client;
    if (!socket || m_loginBusy)
        return;
    const QByteArray chunk = socket->read(MonitorInputBuffer::kReadSize);
    if (chunk.isEmpty())
        return;
    const MonitorInputBuffer::Outcome out = m_input.take(chunk);
    switch (out.result) {
    case MonitorInputBuffer::Result::ChunkTooLarge:
    case MonitorInputBuffer::Result::LineTooLong:
        noteDroppedRead(out.result);
        break;
    case MonitorInputBuffer::Result::Line:
        handleLine(out.line);
        break;
    case MonitorInputBuffer::Result::Nothing:
        break;
    }
    // One read per turn of the event loop; what is left comes next turn,
    // without waiting for the client to send more.
    if (m_client == socket)
        queueRead();
}

void MonitorTcpServer::queueRead()
{
    if (m_client && !m_loginBusy && m_client->bytesAvailable() > 0 && !m_readQueued) {
        m_readQueued = true;
        QMetaObject::invokeMethod(this, &MonitorTcpServer::handleDataRead, Qt::QueuedConnection);
    }
}

void MonitorTcpServer::noteDroppedRead(MonitorInputBuffer::Result kind)
{
    ++(kind == MonitorInputBuffer::Result::ChunkTooLarge ? m_droppedChunks : m_droppedLines);
    // A flood of drops (a 20 MB line is 20,000 reads) gives a line a second.
    if (!m_dropLogTimer.isActive()) {
        logDroppedReads();
        m_dropLogTimer.start(kDropLogIntervalMs);
    }
}

bool MonitorTcpServer::logDroppedReads()
{
    const auto log = [](int count, const QString& text) {
        if (count == 1)
            Tracer::traceError(text + tr(" Ignoring packet."));
        else if (count > 1)
            Tracer::traceError(text + tr(" Ignored %1 packets.").arg(count));
    };
    log(m_droppedChunks, tr("TCP/IP Server: Too much inbound data."));
    log(m_droppedLines, tr("TCP/IP Server: Too much inbound data without linefeed."));
    const bool logged = m_droppedChunks > 0 || m_droppedLines > 0;
    m_droppedChunks = 0;
    m_droppedLines = 0;
    return logged;
}

void MonitorTcpServer::handleLine(const QString& line)
{
    // The login and password lines are never traced.
    switch (m_state) {
    case AwaitLogin:
        if (line == m_settings.login) {
            m_state = AwaitPassword;
            server_send(QStringLiteral("\nPassword: "));
        } else {
            server_send(kLoginPrompt);
        }
        break;
    case AwaitPassword:
        checkPassword(line);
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
    r.pauseUntilMs = m_clock.elapsed() + qint64(loginDelaySeconds(r.failedLogins)) * m_loginDelayUnitMs;
}

int MonitorTcpServer::loginDelaySeconds(int failures)
{
    if (failures < 1)
        return 0;
    return failures > 5 ? kMaxLoginDelaySeconds : std::min(1 << (failures - 1), kMaxLoginDelaySeconds);
}

void MonitorTcpServer::checkPassword(const QString& password)
{
    m_loginBusy = true;
    m_authExpired = false;
    const QString record = m_settings.passwordHash;
    const quint64 client = m_clientSerial;
    const QString peer = m_clientPeer;
    struct Check {
        bool valid = false;
        QString error;
    };
    // A watcher that goes with this object never reports; the check itself
    // holds only its own copies.
    auto* watcher = new QFutureWatcher<Check>(this);
    connect(watcher, &QFutureWatcher<Check>::finished, this, [this, watcher, client, peer] {
        watcher->deleteLater();
        const Check check = watcher->result();
        // Counted for the address also when its connection went meanwhile.
        notePasswordResult(peer, check.valid);
        if (client == m_clientSerial && m_client && m_state == AwaitPassword)
            passwordChecked(check.valid, check.error);
    });
    watcher->setFuture(QtConcurrent::run([password, record] {
        Check check;
        check.valid = MonitorPassword::verify(password, record, &check.error);
        // The pool thread outlives the check: libcrypto's state for this
        // thread (its error queue) is given back now, not left to a thread
        // end that may never come before the process ends.
        MonitorPassword::releaseThreadState();
        return check;
    }));
}

void MonitorTcpServer::passwordChecked(bool valid, const QString& error)
{
    if (valid) {
        m_loginBusy = false;
        m_state = Connected;
        m_authTimer.stop();
        server_send(QStringLiteral("\nConnection accepted. Sending limit violations...\n\n"));
        Tracer::traceInfo(tr("Client authentication: successful"));
        if (m_client)
            setStatus(QStringLiteral("connected"));
        queueRead();
        return;
    }
    m_state = AwaitLogin;
    if (error.isEmpty())
        Tracer::traceWarning(tr("Client authentication: Invalid password"));
    else
        Tracer::traceError(tr("Client authentication: the password cannot be checked: %1.").arg(error));
    // Guessing gets slower with every wrong password; the next prompt waits.
    if (m_authExpired) {
        authTimedOut();
        return;
    }
    m_loginDelayTimer.start(int(loginPauseRemainingMs(m_clientPeer)));
}

void MonitorTcpServer::loginDelayEnded()
{
    if (!m_client || !m_loginBusy)
        return;
    m_loginBusy = false;
    server_send(kLoginPrompt);
    queueRead();
}

void MonitorTcpServer::authTimedOut()
{
    if (!m_client || (m_state != AwaitLogin && m_state != AwaitPassword))
        return;
    // A password that came in time is judged first.
    if (m_state == AwaitPassword && m_loginBusy) {
        m_authExpired = true;
        return;
    }
    Tracer::traceWarning(tr("Client authentication: time-out"));
    server_send(kCloseLine);
    if (!m_client)
        return;
    const bool quiet = m_clientQuiet;
    releaseClient(true);
    if (!quiet)
        Tracer::traceInfo(tr("Client disconnected from TCP/IP server."));
    setStatus(QStringLiteral("disconnected"));
}

void MonitorTcpServer::handleConnDisc()
{
    // A notice of a connection already let go (after the stop, or dropped)
    // has nothing left to release.
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket || socket != m_client)
        return;
    const bool quiet = m_clientQuiet;
    releaseClient(false);
    if (!quiet)
        Tracer::traceInfo(tr("Client disconnected from TCP/IP server."));
    setStatus(QStringLiteral("disconnected"));
}

void MonitorTcpServer::sendIncident(const QString& line)
{
    if (m_client && m_state == Connected)
        server_send(line + QLatin1Char('\n'));
}

void MonitorTcpServer::server_send(const QString& sOut)
{
    QTcpSocket* socket = m_client;
    if (!socket)
        return;
    QString text = sOut;
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    socket->write(text.toLatin1());
    if (socket->bytesToWrite() <= kMaxUnsentBytes)
        return;
    // What the system takes now is not counted against the client.
    socket->flush();
    if (socket->bytesToWrite() <= kMaxUnsentBytes)
        return;
    Tracer::traceError(tr("TCP/IP Server: Client does not take its data. Connection closed."));
    releaseClient(false);
    Tracer::traceInfo(tr("Client disconnected from TCP/IP server."));
    setStatus(QStringLiteral("disconnected"));
}

void MonitorTcpServer::releaseClient(bool graceful)
{
    QTcpSocket* socket = m_client;
    m_client = nullptr;
    m_clientQuiet = false;
    m_state = Idle;
    m_input.clear();
    m_authTimer.stop();
    m_loginBusy = false;
    m_authExpired = false;
    m_loginDelayTimer.stop();
    m_dropLogTimer.stop();
    logDroppedReads();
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
