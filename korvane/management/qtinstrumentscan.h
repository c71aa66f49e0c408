#ifndef KVN_MANAGEMENT_QTINSTRUMENTSCAN_H
#define KVN_MANAGEMENT_QTINSTRUMENTSCAN_H

// LAN discovery of VXI-11 instruments: one portmapper GETPORT broadcast from
// every local IPv4 address, then "*IDN?" over the VXI-11 core channel of
// each host that answered with a port. The broadcast, its replies and the
// hosts' names (QHostInfo::lookupHost) are asynchronous on the owner's
// thread; the identification, which talks to each instrument and waits for
// its answers, runs on a thread of its own.

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRegExp>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QHostInfo;
class QThread;
class QTimer;
class QUdpSocket;

// One instrument found.
struct VxiInstr {
    QString interfaceType = QStringLiteral("TCPIP");
    QHostAddress address;   // the sender of the portmapper reply
    int32_t port = 0;       // its VXI-11 core channel
    QString host;           // dotted address, or the first label of its name
    QString resource;       // "TCPIP::<host>::INSTR"
    QString manufacturer;
    QString model;
    QString serialNumber;
    QString firmwareVersion;
};

// What the owner gets of an instrument.
struct VxiInstrInfo {
    QString model;
    QString serialNumber;
    QString resource;
    QString firmwareVersion;
    QString interfaceType;
    QString reserved;
    bool flag = false;
};

class QtInstrumentScan : public QObject
{
    Q_OBJECT
public:
    // Where the GETPORT query goes and where it comes from.
    static constexpr quint16 kLocalPort = 9757;
    static constexpr quint16 kPortmapperPort = 111;
    static constexpr int kUdpTimeoutMs = 5000;
    static constexpr int kReplyTimeoutMs = 3000;
    static constexpr int kConnectTimeoutMs = 200;
    // No reply of the discovery's calls is anywhere near this long.
    static constexpr int kMaxTcpReply = 64 * 1024;
    static constexpr int kMaxDatagram = 8192;
    // Hosts answer one broadcast at their own pace: replies are collected
    // for this long after the first one, up to this many, and then all of
    // them are identified.
    static constexpr int kReplyWindowMs = 500;
    static constexpr int kMaxReplies = 512;

    QtInstrumentScan();
    ~QtInstrumentScan() override;

    // What the identification works on and gives back.
    struct IdentifyJob {
        QList<VxiInstr> instruments;   // in: the hosts that answered; out: those identified and kept
        QRegExp filter;
        int replyTimeoutMs = kReplyTimeoutMs;
        uint32_t xid = 0;              // the transaction counter, advanced per call
        QList<QPair<QHostAddress, quint16>> contacted;
        std::atomic<bool> stop{false}; // any thread: ends the waits within 100 ms
    };
    // Asks each instrument for its identity over its VXI-11 core channel.
    // Device I/O: never on the GUI thread (the device I/O guard names it).
    static void identify(IdentifyJob& job);
    // An identification still running (on its own thread).
    bool isIdentifying() const { return m_identifyThread != nullptr; }

    void startLanInstrScan(const QRegExp& filter);
    // Appends one new entry per instrument; the caller owns them.
    void getVxiInstrList(QList<VxiInstrInfo*>& list) const;
    const QList<VxiInstr>& instruments() const { return m_instruments; }

    // The IPv4 addresses of the network interfaces that are up, loopback
    // excluded: the host-name lookup may yield only loopback addresses.
    static QList<QHostAddress> interfaceAddresses();
    // The name a reverse lookup gave, or the address text itself.
    static QString nameOf(const QHostInfo& info, const QString& addressText);

    // Seams: the local addresses (instead of the interfaces'), the local
    // port, where the query goes, the reverse lookup and the time-outs.
    void setLocalAddresses(const QList<QHostAddress>& addresses);
    void setBindPort(quint16 port) { m_bindPort = port; }
    void setTarget(const QHostAddress& address, quint16 port);
    void setReverseResolver(std::function<QString(const QString&)> resolver);
    void setUdpTimeoutMs(int ms) { m_udpTimeoutMs = ms; }
    void setReplyTimeoutMs(int ms) { m_replyTimeoutMs = ms; }
    void setReplyWindowMs(int ms) { m_replyWindowMs = ms; }
    // Where the query goes: each target gets it (a list stands in for the
    // hosts a broadcast reaches).
    void setTargets(const QList<QPair<QHostAddress, quint16>>& targets) { m_targets = targets; }
    // Datagrams read in the last scan.
    int repliesRead() const { return m_repliesRead; }
    // Every address and port the scanner sent to or dialled, in order.
    const QList<QPair<QHostAddress, quint16>>& contactedEndpoints() const { return m_contacted; }

    // Message builders; each advances the transaction counter first.
    void buildPmapGetPortMsg(QByteArray& msg);
    void buildCreateLinkMsg(QByteArray& msg);
    void buildDeviceWriteMsg(int32_t linkId, QByteArray& msg, const QString& command);
    void buildDeviceReadMsg(int32_t linkId, QByteArray& msg);
    void buildDestroyLinkMsg(int32_t linkId, QByteArray& msg);
    // Reply checks against the current transaction.
    bool checkUdpRpcReplyMsg(const QByteArray& reply) const;
    bool checkTcpRpcReplyMsg(const QByteArray& reply) const;
    bool parseCreateLinkReply(int32_t& linkId, const QByteArray& reply) const;
    bool parseDeviceWriteReply(const QByteArray& reply) const;
    bool parseDeviceReadReply(QString& text, const QByteArray& reply) const;
    bool parseDestroyLinkReply(const QByteArray& reply) const;

    uint32_t transactionCounter() const { return m_xid; }
    void setTransactionCounter(uint32_t value) { m_xid = value; }

signals:
    void newUdpRpcReplys();
    void newVxiInstrs();
    void noVxiInstrs();

public slots:
    void getUdpRpcReplyMsgs();
    void abortLanInstrScan();
    void getVxiInstrIdn();

private:
    void broadcastRpcCallMsg(const QByteArray& msg);
    void deleteUdpSockets();
    void finishUdpPhase();
    void endReplyWindow();
    // The reply phase is over: once every host has its name, the replies
    // are taken (filter, one per host) and the identification follows.
    void repliesComplete(bool timedOut);
    void takeReplies();
    void nameArrived(quint64 scan, int reply, const QString& name);
    // An identification still running is told to stop and left to end.
    void letIdentificationGo();

    QList<QUdpSocket*> m_udpSockets;
    QList<bool> m_pending;
    QTimer* m_timer = nullptr;
    QTimer* m_replyWindow = nullptr;
    QTimer* m_nameWait = nullptr;
    bool m_collecting = false;
    // The replies of this scan, named as their look-ups come back.
    QList<VxiInstr> m_replies;
    int m_namesPending = 0;
    bool m_repliesComplete = false;
    bool m_repliesTimedOut = false;
    quint64 m_scanNumber = 0;
    QThread* m_identifyThread = nullptr;
    std::shared_ptr<IdentifyJob> m_job;
    int m_repliesRead = 0;
    QString m_localHostName;
    uint32_t m_xid = 1000;
    QRegExp m_filter;
    QList<VxiInstr> m_instruments;

    bool m_useInterfaceAddresses = true;
    QList<QHostAddress> m_localAddresses;
    quint16 m_bindPort = kLocalPort;
    QList<QPair<QHostAddress, quint16>> m_targets{{QHostAddress(QHostAddress::Broadcast), kPortmapperPort}};
    std::function<QString(const QString&)> m_resolver;
    int m_udpTimeoutMs = kUdpTimeoutMs;
    int m_replyTimeoutMs = kReplyTimeoutMs;
    int m_replyWindowMs = kReplyWindowMs;
    QList<QPair<QHostAddress, quint16>> m_contacted;
};

#endif
