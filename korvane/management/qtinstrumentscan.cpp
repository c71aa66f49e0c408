/*
 * Searches the LAN for VXI-11 instruments in two phases. startLanInstrScan() sends a portmapper
 * call from one UDP socket per local IPv4 address; replies are collected until a reply window or
 * the overall timer ends, then takeReplies() turns them into candidates once their names are known
 * or given up. The second phase runs identify() on a thread that shares only an IdentifyJob with
 * this object and asks each candidate for *IDN?. A search not replaced by another ends in
 * noVxiInstrs() or newVxiInstrs(), after which getVxiInstrList() hands out the result.
 */
#include "management/qtinstrumentscan.h"

#include "management/vxi11messages.h"

#include "foundation/tracer.h"

#include <kvnrpc/rpc.h>

#include "foundation/deviceioguard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

namespace {

bool isDottedAddress(const QString& text)
{
    static const QRegExp dotted(QStringLiteral("[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}"));
    return dotted.exactMatch(text);
}

// Addresses of link-local and private 192.168 networks are kept as they are.
bool keptAsAddress(const QString& addressText)
{
    const QStringList parts = addressText.split(QLatin1Char('.'));
    const QString first = parts.value(0), second = parts.value(1);
    return (first == QLatin1String("169") && second == QLatin1String("254"))
           || (first == QLatin1String("192") && second == QLatin1String("168"));
}

} // namespace

QtInstrumentScan::QtInstrumentScan()
    : m_timer(new QTimer(this))
    , m_replyWindow(new QTimer(this))
    , m_nameWait(new QTimer(this))
    , m_localHostName(QHostInfo::localHostName())
{
    m_replyWindow->setSingleShot(true);
    connect(m_replyWindow, &QTimer::timeout, this, &QtInstrumentScan::endReplyWindow);
    // Hosts whose names are still looked up then are kept by their address.
    m_nameWait->setSingleShot(true);
    connect(m_nameWait, &QTimer::timeout, this, &QtInstrumentScan::takeReplies);
    Tracer::traceInfo(tr("Local host name is '%1'").arg(m_localHostName));
}

QtInstrumentScan::~QtInstrumentScan()
{
    deleteUdpSockets();
    QThread* const thread = m_identifyThread;
    letIdentificationGo();
    // Its waits end within 100 ms of the stop; one that does not end in
    // time is left to finish on its own and delete itself.
    if (thread)
        thread->wait(1000);
}

void QtInstrumentScan::letIdentificationGo()
{
    if (!m_identifyThread)
        return;
    // The stop reaches the thread through the job, which the thread's own shared pointer keeps
    // alive after the reset() below. Only connections to this object are cut, so the thread still
    // deletes itself on finishing.
    m_job->stop.store(true);
    disconnect(m_identifyThread, nullptr, this, nullptr);
    m_identifyThread = nullptr;
    m_job.reset();
}

QList<QHostAddress> QtInstrumentScan::interfaceAddresses()
{
    QList<QHostAddress> addresses;
    for (const QNetworkInterface& nif : QNetworkInterface::allInterfaces()) {
        const auto flags = nif.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& e : nif.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol && !e.ip().isLoopback())
                addresses << e.ip();
    }
    return addresses;
}

QString QtInstrumentScan::nameOf(const QHostInfo& info, const QString& addressText)
{
    return info.error() == QHostInfo::NoError && !info.hostName().isEmpty() ? info.hostName() : addressText;
}

void QtInstrumentScan::setLocalAddresses(const QList<QHostAddress>& addresses)
{
    // From here on the interfaces are no longer asked, even if the list is empty; a search then
    // has no socket and ends through m_timer with noVxiInstrs().
    m_useInterfaceAddresses = false;
    m_localAddresses = addresses;
}

void QtInstrumentScan::setTarget(const QHostAddress& address, quint16 port)
{
    m_targets = {{address, port}};
}

void QtInstrumentScan::setReverseResolver(std::function<QString(const QString&)> resolver)
{
    m_resolver = std::move(resolver);
}

void QtInstrumentScan::deleteUdpSockets()
{
    qDeleteAll(m_udpSockets);
    m_udpSockets.clear();
    m_pending.clear();
}

void QtInstrumentScan::startLanInstrScan(const QRegExp& filter)
{
    const QList<QHostAddress> local = m_useInterfaceAddresses ? interfaceAddresses() : m_localAddresses;
    deleteUdpSockets();
    m_contacted.clear();
    for (const QHostAddress& a : local) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        Tracer::traceInfo(tr("Binding to IPv4 address %1").arg(a.toString()));
        m_xid = 1000;
        m_pending << false;
        auto* socket = new QUdpSocket;
        socket->setProxy(QNetworkProxy::NoProxy);
        // A failed bind shows as a failed send below.
        socket->bind(a, m_bindPort);
        m_udpSockets << socket;
    }
    // finishUdpPhase() takes these two connections away again; the unique type keeps a search
    // started before that from running the slots twice.
    connect(this, &QtInstrumentScan::newUdpRpcReplys, this, &QtInstrumentScan::getVxiInstrIdn, Qt::UniqueConnection);
    connect(m_timer, &QTimer::timeout, this, &QtInstrumentScan::abortLanInstrScan, Qt::UniqueConnection);
    letIdentificationGo();
    m_instruments.clear();
    m_replies.clear();
    m_namesPending = 0;
    m_repliesComplete = false;
    m_nameWait->stop();
    // Look-ups of the former search may still answer. Each carries the number it was started
    // under, and nameArrived() ignores it once this has moved on.
    ++m_scanNumber;
    m_filter = filter;
    m_replyWindow->stop();
    m_repliesRead = 0;
    m_collecting = true;
    QByteArray msg;
    buildPmapGetPortMsg(msg);
    broadcastRpcCallMsg(msg);
    m_timer->start(m_udpTimeoutMs);
}

void QtInstrumentScan::broadcastRpcCallMsg(const QByteArray& msg)
{
    for (int i = 0; i < m_udpSockets.size(); ++i) {
        QUdpSocket* socket = m_udpSockets.at(i);
        char drop[kMaxDatagram];
        // Datagrams that came in before the call went out cannot be answers to it, so they are
        // read away first; a read error ends the draining as well.
        while (socket->hasPendingDatagrams() && socket->readDatagram(drop, sizeof drop) >= 0) {
        }
        m_pending[i] = true;
        // One successful send is enough to listen for replies. A socket whose sends all failed is
        // not connected, and if that holds for every socket, m_timer ends the search.
        bool sent = false;
        for (const auto& target : qAsConst(m_targets)) {
            m_contacted.append(target);
            if (socket->writeDatagram(msg, target.first, target.second) != msg.size())
                Tracer::traceWarning(tr("Unable to broadcast RPC call message to UDP socket port %1").arg(target.second));
            else
                sent = true;
        }
        if (sent)
            connect(socket, &QUdpSocket::readyRead, this, &QtInstrumentScan::getUdpRpcReplyMsgs, Qt::UniqueConnection);
    }
}

void QtInstrumentScan::getUdpRpcReplyMsgs()
{
    QUdpSocket* const socket = qobject_cast<QUdpSocket*>(sender());
    if (m_udpSockets.isEmpty() || !socket || !m_udpSockets.contains(socket) || !m_collecting)
        return;
    // A continue in this do loop still tests the condition at its end, so an unreadable or refused
    // datagram leads on to the next one. The count includes refused datagrams and covers all
    // sockets together, which bounds the reading of one search.
    do {
        char buf[kMaxDatagram];
        QHostAddress from;
        const qint64 n = socket->readDatagram(buf, sizeof buf, &from);
        if (n < 0)
            continue;
        ++m_repliesRead;
        const QByteArray datagram(buf, int(n));
        const uint32_t port = vxi11msg::udpReplyPort(datagram);
        // Port 0 is the portmapper's way of saying that the program is not registered, so such a
        // host is passed over.
        if (!checkUdpRpcReplyMsg(datagram) || port == 0)
            continue;
        QString host = from.toString();
        if (from.protocol() == QAbstractSocket::IPv6Protocol) {
            bool ipv4 = false;
            const quint32 v4 = from.toIPv4Address(&ipv4);
            if (ipv4)
                host = QHostAddress(v4).toString();
        }
        VxiInstr record;
        record.address = from;
        record.port = int32_t(port);
        record.host = host;
        // Later replies are appended to the list, so the look-up keeps the position of its record
        // rather than a reference to it. Positions stay good because nothing is removed until the
        // whole list is emptied.
        const int index = m_replies.size();
        m_replies << record;
        if (keptAsAddress(host))
            continue;
        if (m_resolver) {
            m_replies[index].host = m_resolver(host);
            continue;
        }
        // A lab network without reverse names answers only after the
        // resolver's time-outs: the look-up must not hold anything.
        ++m_namesPending;
        const quint64 scan = m_scanNumber;
        QHostInfo::lookupHost(host, this, [this, scan, index, host](const QHostInfo& info) {
            nameArrived(scan, index, nameOf(info, host));
        });
    } while (socket->hasPendingDatagrams() && m_repliesRead < kMaxReplies);
    const int i = m_udpSockets.indexOf(socket);
    if (i < 0)
        return;
    // Later replies on this socket still count until the window ends.
    m_pending[i] = false;
    if (m_repliesRead >= kMaxReplies) {
        Tracer::traceWarning(tr("LAN search read %1 replies, the most it takes; later ones are ignored.")
                                 .arg(m_repliesRead));
        endReplyWindow();
    } else if (!m_replyWindow->isActive()) {
        // Started by the first batch read and not restarted by later ones, so a steady trickle of
        // replies cannot stretch the search. A batch of refused datagrams starts it too.
        m_replyWindow->start(m_replyWindowMs);
    }
}

void QtInstrumentScan::nameArrived(quint64 scan, int reply, const QString& name)
{
    // After takeReplies() the count is 0 and the list empty, so an answer that outlived the name
    // wait changes nothing. Before that, the last name to arrive starts the evaluation, but only
    // if the collecting has ended; otherwise repliesComplete() sees to it.
    if (scan != m_scanNumber || m_namesPending <= 0 || reply >= m_replies.size())
        return;
    m_replies[reply].host = name;
    if (--m_namesPending == 0 && m_repliesComplete)
        takeReplies();
}

void QtInstrumentScan::endReplyWindow()
{
    if (!m_collecting)
        return;
    m_collecting = false;
    for (QUdpSocket* s : qAsConst(m_udpSockets))
        disconnect(s, &QUdpSocket::readyRead, this, &QtInstrumentScan::getUdpRpcReplyMsgs);
    std::fill(m_pending.begin(), m_pending.end(), false);
    m_replyWindow->stop();
    m_timer->stop();
    repliesComplete(false);
}

void QtInstrumentScan::abortLanInstrScan()
{
    if (!m_collecting)
        return;
    m_collecting = false;
    m_replyWindow->stop();
    for (QUdpSocket* s : qAsConst(m_udpSockets))
        disconnect(s, &QUdpSocket::readyRead, this, &QtInstrumentScan::getUdpRpcReplyMsgs);
    m_timer->stop();
    std::fill(m_pending.begin(), m_pending.end(), false);
    repliesComplete(true);
}

void QtInstrumentScan::repliesComplete(bool timedOut)
{
    // With names pending, the evaluation waits for the last nameArrived() or for m_nameWait,
    // whichever comes first. If 3 hosts are being looked up and 2 answer in time, the third is
    // taken by its address when the wait runs out.
    m_repliesComplete = true;
    m_repliesTimedOut = timedOut;
    if (m_namesPending == 0)
        takeReplies();
    else
        m_nameWait->start(m_replyTimeoutMs);
}

void QtInstrumentScan::takeReplies()
{
    // Both nameArrived() and the name wait can lead here; clearing the flag lets just the first
    // one through.
    if (!m_repliesComplete)
        return;
    m_repliesComplete = false;
    m_namesPending = 0;
    m_nameWait->stop();
    const QList<VxiInstr> replies = m_replies;
    m_replies.clear();
    for (VxiInstr record : replies) {
        const bool isAddress = isDottedAddress(record.host);
        // Only the first label is kept: scope7.lab.local becomes scope7, and its resource
        // TCPIP::scope7::INSTR. An address is left whole.
        if (!isAddress)
            record.host = record.host.section(QLatin1Char('.'), 0, 0);
        record.resource = QStringLiteral("TCPIP::%1::INSTR").arg(record.host);
        // An address says nothing about the kind of instrument, so it passes here and is judged by
        // its model in identify(). A name has to match a filter that is not empty. Of several
        // replies with the same shortened host, such as one reached through two interfaces, the
        // first stays.
        bool accepted = isAddress || (!m_filter.isEmpty() && m_filter.exactMatch(record.host));
        accepted = accepted && std::none_of(m_instruments.begin(), m_instruments.end(),
                                            [&](const VxiInstr& r) { return r.host == record.host; });
        if (accepted)
            m_instruments << record;
        Tracer::traceDebug(tr("RPC reply %3 from %1, VXI-11 port %2")
                               .arg(record.host)
                               .arg(record.port)
                               .arg(accepted ? QStringLiteral("ACCEPTED") : QStringLiteral("REJECTED")));
    }
    if (m_repliesTimedOut) {
        if (!m_instruments.isEmpty()) {
            Tracer::traceDebug(
                tr("CINSSC  : LAN search discovered %1 VXI-11 instrument(s)").arg(m_instruments.size()));
            emit newUdpRpcReplys();
            return;
        }
        // The phase is closed before the signal, so that a slot which starts a new search at once
        // does not have its fresh connections removed afterwards.
        finishUdpPhase();
        emit noVxiInstrs();
        Tracer::traceDebug(tr("CINSSC  : No VXI-11 instrument replied!"));
        return;
    }
    if (m_instruments.isEmpty()) {
        Tracer::traceInfo(tr("LAN search did not discover any instruments."));
        finishUdpPhase();
        emit noVxiInstrs();
    } else {
        Tracer::traceInfo(tr("LAN search discovered %1 instruments.").arg(m_instruments.size()));
        emit newUdpRpcReplys();
    }
}

void QtInstrumentScan::finishUdpPhase()
{
    disconnect(this, &QtInstrumentScan::newUdpRpcReplys, this, &QtInstrumentScan::getVxiInstrIdn);
    disconnect(m_timer, &QTimer::timeout, this, &QtInstrumentScan::abortLanInstrScan);
}

void QtInstrumentScan::getVxiInstrIdn()
{
    finishUdpPhase();
    letIdentificationGo();
    Tracer::traceDebug(tr("Analyzing discovered instruments..."));
    // The job holds copies of what the thread needs, so the thread can run on after this object
    // has let it go. Until finished() arrives, the stop flag is the one member both sides touch.
    auto job = std::make_shared<IdentifyJob>();
    job->instruments = m_instruments;
    job->filter = m_filter;
    job->replyTimeoutMs = m_replyTimeoutMs;
    job->xid = m_xid;
    QThread* const thread = QThread::create([job] { identify(*job); });
    thread->setObjectName(QStringLiteral("LAN search"));
    m_identifyThread = thread;
    m_job = job;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The comparison drops a finish that was already queued when letIdentificationGo() cut the
    // connection. Until this runs, m_instruments still holds the unidentified candidates; then it
    // gets those that answered and passed the filter.
    connect(thread, &QThread::finished, this, [this, thread] {
        if (m_identifyThread != thread)
            return;
        const std::shared_ptr<IdentifyJob> done = m_job;
        m_identifyThread = nullptr;
        m_job.reset();
        m_xid = done->xid;
        m_contacted += done->contacted;
        m_instruments = done->instruments;
        emit newVxiInstrs();
    });
    thread->start();
}

void QtInstrumentScan::getVxiInstrList(QList<VxiInstrInfo*>& list) const
{
    // Appends new objects to whatever the list holds and keeps no pointer to them, so deleting
    // them falls to the caller. Model, serial number and firmware are filled in only once the
    // identification has finished.
    for (const VxiInstr& r : m_instruments) {
        auto* info = new VxiInstrInfo;
        info->model = r.model;
        info->serialNumber = r.serialNumber;
        info->resource = r.resource;
        info->firmwareVersion = r.firmwareVersion;
        info->interfaceType = r.interfaceType;
        list << info;
    }
}

namespace {

// One instrument's conversation over its core channel, on the thread that
// runs the identification; every wait ends within 100 ms of a stop.
class VxiConversation
{
public:
    explicit VxiConversation(QtInstrumentScan::IdentifyJob& job)
        : m_job(job)
    {
        m_tcp.setProxy(QNetworkProxy::NoProxy);
    }

    bool connectTo(const VxiInstr& instr)
    {
        m_job.contacted.append({instr.address, quint16(instr.port)});
        m_tcp.abort();
        m_tcp.connectToHost(instr.address, quint16(instr.port), QIODevice::ReadWrite);
        QElapsedTimer stopwatch;
        stopwatch.start();
        while (!m_job.stop.load() && stopwatch.elapsed() < QtInstrumentScan::kConnectTimeoutMs) {
            if (m_tcp.waitForConnected(20))
                return true;
            if (m_tcp.state() == QAbstractSocket::UnconnectedState)
                return false;
        }
        return m_tcp.state() == QAbstractSocket::ConnectedState;
    }
    void hangUp() { m_tcp.abort(); }

    bool createLink(int32_t& linkId)
    {
        QByteArray reply;
        return call(vxi11msg::createLinkCall(next()), reply) && vxi11msg::parseCreateLinkReply(&linkId, reply);
    }
    bool deviceWrite(int32_t linkId, const QString& command)
    {
        QByteArray reply;
        return call(vxi11msg::deviceWriteCall(next(), linkId, command), reply)
               && vxi11msg::parseDeviceWriteReply(reply);
    }
    bool deviceRead(int32_t linkId, QString& text)
    {
        QByteArray reply;
        return call(vxi11msg::deviceReadCall(next(), linkId), reply) && vxi11msg::parseDeviceReadReply(&text, reply);
    }
    bool destroyLink(int32_t linkId)
    {
        QByteArray reply;
        return call(vxi11msg::destroyLinkCall(next(), linkId), reply) && vxi11msg::parseDestroyLinkReply(reply);
    }

private:
    // Stores the new id in the job as well as returning it. The message is built before call() is
    // entered, so readReply() checks the answer against the very id just sent.
    uint32_t next() { return m_job.xid = vxi11msg::nextTransactionId(m_job.xid); }

    bool call(const QByteArray& msg, QByteArray& reply)
    {
        if (m_tcp.write(msg) != msg.size())
            return false;
        // write() may only queue the data, and this thread runs no event loop that would send it,
        // so the waiting does.
        while (m_tcp.bytesToWrite() > 0) {
            if (m_job.stop.load() || !m_tcp.waitForBytesWritten(100))
                return false;
        }
        return readReply(reply);
    }

    // One reply record, fragments joined, with its mark.
    bool readReply(QByteArray& reply)
    {
        reply.clear();
        kvnrpc::RecordReader records(QtInstrumentScan::kMaxTcpReply);
        QElapsedTimer stopwatch;
        stopwatch.start();
        for (;;) {
            // The limit covers the whole reply, not each portion of it. With 250 ms left a wait
            // lasts at most 100 ms, with 30 ms left at most 30, and the stop flag is looked at
            // between the waits.
            const qint64 left = m_job.replyTimeoutMs - stopwatch.elapsed();
            if (left <= 0 || m_job.stop.load())
                return false;
            const bool readable = m_tcp.bytesAvailable() > 0 || m_tcp.waitForReadyRead(int(std::min<qint64>(100, left)));
            if (!readable) {
                if (m_tcp.state() != QAbstractSocket::ConnectedState && m_tcp.bytesAvailable() == 0)
                    return false;   // closed before the reply was complete
                continue;
            }
            const QByteArray chunk = m_tcp.read(QtInstrumentScan::kMaxTcpReply + 8);
            if (chunk.isEmpty())
                continue;
            records.feed(chunk.constData(), size_t(chunk.size()));
            std::string message;
            switch (records.next(&message)) {
            case kvnrpc::RecordReader::Bad:
                return false;   // announced beyond what any reply of ours needs
            case kvnrpc::RecordReader::NeedMore:
                continue;
            case kvnrpc::RecordReader::Got:
                break;
            }
            // The mark is put back in front of the joined message, as the checks and parsers take
            // a record with it. The top bit says last fragment, the rest is the length: 32 bytes
            // give 0x80000020, written as 80 00 00 20.
            const uint32_t mark = 0x80000000u | uint32_t(message.size());
            const char head[4] = {char(mark >> 24), char(mark >> 16), char(mark >> 8), char(mark)};
            reply = QByteArray(head, 4) + QByteArray(message.data(), int(message.size()));
            return vxi11msg::checkTcpReply(reply, m_job.xid);
        }
    }

    QtInstrumentScan::IdentifyJob& m_job;
    QTcpSocket m_tcp;
};

} // namespace

void QtInstrumentScan::identify(IdentifyJob& job)
{
    deviceio::checkThread("QtInstrumentScan::identify");
    // Made here, so that its socket belongs to the thread that uses it. One object serves all
    // candidates, one after another.
    VxiConversation talk(job);
    QList<VxiInstr> kept;
    for (VxiInstr r : qAsConst(job.instruments)) {
        if (job.stop.load())
            break;
        const QString address = r.address.toString();
        int32_t linkId = 0;
        QString answer;
        bool ok = false;
        // Each step needs the one before it, so the first failure is traced and skips the rest. A
        // failed destroyLink() is not traced, but it too leaves ok false and drops the instrument,
        // although its answer was read.
        if (!talk.connectTo(r))
            Tracer::traceWarning(tr("Cannot connect to host %1:%2").arg(address).arg(r.port));
        else if (!talk.createLink(linkId))
            Tracer::traceWarning(tr("Cannot create VXI-11 link to host %1:%2").arg(address).arg(r.port));
        else if (!talk.deviceWrite(linkId, QStringLiteral("*IDN?")))
            Tracer::traceWarning(tr("Cannot write to VXI-11 host %1").arg(address));
        else if (!talk.deviceRead(linkId, answer))
            Tracer::traceWarning(tr("Cannot read from VXI-11 host %1").arg(address));
        else
            ok = talk.destroyLink(linkId);
        talk.hangUp();
        if (!ok)
            continue;
        const QStringList sections = answer.split(QLatin1Char(','));
        r.manufacturer = sections.value(0).trimmed();
        r.model = sections.value(1).trimmed();
        if (!job.filter.isEmpty() && !job.filter.exactMatch(r.model)) {
            Tracer::traceDebug(tr("Removing host %1 from list. Invalid instrument type '%2'. Search pattern was '%3'")
                                   .arg(address, r.model, job.filter.pattern()));
            Tracer::traceDebug(tr("*IDN response was '%1'").arg(answer));
            continue;
        }
        const QString third = sections.value(2);
        const QString beforeSlash = third.section(QLatin1Char('/'), 0, 0).trimmed();
        // A text with a dot ahead of the slash is not taken as the serial number. 100123/05 gives
        // 100123, 1234.5678/100123 gives 100123, and 1234.5678 without a slash gives an empty one.
        if (!beforeSlash.contains(QLatin1Char('.')))
            r.serialNumber = beforeSlash;
        else
            r.serialNumber = third.contains(QLatin1Char('/')) ? third.section(QLatin1Char('/'), 1).trimmed()
                                                               : QString();
        r.firmwareVersion = sections.value(3).trimmed();
        Tracer::traceInfo(tr("Instrument found. Host is %1. Instrument is %2,%3,%4")
                              .arg(address, r.manufacturer, r.model, r.serialNumber));
        kept << r;
    }
    job.instruments = kept;
}

void QtInstrumentScan::buildPmapGetPortMsg(QByteArray& msg)
{
    // Like the builders below, this moves m_xid on before using it, and the check functions pass
    // on the current m_xid. A reply therefore has to be checked before the next message is built.
    m_xid = vxi11msg::nextTransactionId(m_xid);
    msg = vxi11msg::getPortCall(m_xid);
}

void QtInstrumentScan::buildCreateLinkMsg(QByteArray& msg)
{
    m_xid = vxi11msg::nextTransactionId(m_xid);
    msg = vxi11msg::createLinkCall(m_xid);
}

void QtInstrumentScan::buildDeviceWriteMsg(int32_t linkId, QByteArray& msg, const QString& command)
{
    m_xid = vxi11msg::nextTransactionId(m_xid);
    msg = vxi11msg::deviceWriteCall(m_xid, linkId, command);
}

void QtInstrumentScan::buildDeviceReadMsg(int32_t linkId, QByteArray& msg)
{
    m_xid = vxi11msg::nextTransactionId(m_xid);
    msg = vxi11msg::deviceReadCall(m_xid, linkId);
}

void QtInstrumentScan::buildDestroyLinkMsg(int32_t linkId, QByteArray& msg)
{
    m_xid = vxi11msg::nextTransactionId(m_xid);
    msg = vxi11msg::destroyLinkCall(m_xid, linkId);
}

bool QtInstrumentScan::checkUdpRpcReplyMsg(const QByteArray& reply) const
{
    // All sockets send the same call with the same id, so one id serves for the replies to them
    // all.
    return vxi11msg::checkUdpReply(reply, m_xid);
}

bool QtInstrumentScan::checkTcpRpcReplyMsg(const QByteArray& reply) const
{
    return vxi11msg::checkTcpReply(reply, m_xid);
}

bool QtInstrumentScan::parseCreateLinkReply(int32_t& linkId, const QByteArray& reply) const
{
    return vxi11msg::parseCreateLinkReply(&linkId, reply);
}

bool QtInstrumentScan::parseDeviceWriteReply(const QByteArray& reply) const
{
    return vxi11msg::parseDeviceWriteReply(reply);
}

bool QtInstrumentScan::parseDeviceReadReply(QString& text, const QByteArray& reply) const
{
    return vxi11msg::parseDeviceReadReply(&text, reply);
}

bool QtInstrumentScan::parseDestroyLinkReply(const QByteArray& reply) const
{
    return vxi11msg::parseDestroyLinkReply(reply);
}
