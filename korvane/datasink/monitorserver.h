#ifndef KVN_DATASINK_MONITORSERVER_H
#define KVN_DATASINK_MONITORSERVER_H

#include "datasink/monitorconnectionlog.h"
#include "datasink/monitorinput.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <vector>

// The limit monitor's server settings ("Monitor" group). The password is
// kept only as a salted hash record (monitorpassword.h).
struct MonitorServerSettings {
    QString host = QStringLiteral("127.0.0.1");
    int port = 16000; // used modulo 65536
    bool authEnabled = false;
    QString login = QStringLiteral("kelp");
    QString passwordHash;
    bool denyFirst = true; // "Deny, Allow"
    QString denyList = QStringLiteral("all");
    QString allowList = QStringLiteral("127.0.0.1");
    int authTimeout = 30; // seconds from the accept to a completed login

    static constexpr int kMinAuthTimeout = 1;
    static constexpr int kMaxAuthTimeout = 3600;

    // Without a stored password the default one applies; its hash is made
    // when first needed (hashing takes a moment).
    void ensurePasswordHash();
};

// The limit monitor's TCP text server: listens during a monitoring run,
// serves one logged-in client at a time with a greeting, an optional login
// and the incident lines, and only logs what the client sends. Runs on the
// thread that owns it, from the event loop; it never blocks, and its work
// per turn of the loop and per second is bounded: connections beyond
// kAcceptsPerSecond wait with the system until their turn.
//
// With a login, up to kMaxPendingLogins clients may be logging in at once
// (kMaxPendingLoginsPerAddress of one address), each within its own login
// time-out. A client that has logged in keeps its place, and every request
// meanwhile is refused; the first client to log in stays and the others
// are closed then. When the logins in progress fill the table, a client
// that has sent nothing yet gives way to a new request, the oldest first,
// if it is outranked: it is older than the idle grace (idleGraceMs()), its
// address holds at least two logins more than the newcomer's, or its
// address has ended clearly more connections without a login of late (its
// churn). A client that has sent something is never pushed out, nor one
// of an address that needs the place less. A request that finds no place
// is refused.
//
// The pause after a wrong password belongs to the client's address, so a
// new connection waits for it as well. Passwords are checked one at a time,
// and after a wrong one the next check, of any address, waits
// failedCheckSpacingMs(): guessing from many addresses gets no more than a
// small share of a core, and the addresses paused at any time stay far
// fewer than kMaxPeerRecords. Rejected requests and connections that end
// are counted and logged as one warning line per period
// (MonitorConnectionLog); only the first few accepted requests of a period
// get lines of their own.
//
// Wire format: Latin-1 text, every "\n" of a text goes out as CR LF.
class MonitorTcpServer : public QObject
{
    Q_OBJECT
public:
    enum ClientState { Idle = 0, AwaitLogin = 1, AwaitPassword = 2, Connected = 3 };

    // A client that leaves more than this unsent is dropped.
    static constexpr qint64 kMaxUnsentBytes = 64 * 1024;
    // Bytes Qt reads ahead from a client's socket.
    static constexpr qint64 kReadBufferBytes = 16 * 1024;
    // Clients logging in at once, all addresses and one address.
    static constexpr int kMaxPendingLogins = 8;
    static constexpr int kMaxPendingLoginsPerAddress = 2;
    // A login in progress that has sent nothing for this long gives way to
    // a new request when the table is full (at most the login time-out).
    static constexpr int kIdleGraceSeconds = 10;
    // Connections taken from the system per turn of the event loop and per
    // second; the rest wait in the listen queue.
    static constexpr int kMaxAcceptsPerTurn = 16;
    static constexpr int kAcceptsPerSecond = 400;
    // An address's churn (connections it ended, or that were ended, without
    // a login) halves in this time.
    static constexpr int kChurnHalfLifeMs = 30000;
    // After a wrong password the next check waits at least this long, and at
    // least kFailedCheckCostFactor times the processor time the wrong one
    // took, so wrong passwords cost at most a sixth of a core.
    static constexpr int kMinFailedCheckSpacingMs = 250;
    static constexpr int kFailedCheckCostFactor = 5;

    explicit MonitorTcpServer(QObject* parent = nullptr);
    ~MonitorTcpServer() override;

    // Listens with a copy of the settings; any earlier clients and listening
    // end first. False, with the error traced and the status "failure", for
    // a host that is not a numeric address or a failed listen.
    bool start(const MonitorServerSettings& settings);
    // Says goodbye to the clients, closes them and stops listening; nothing
    // when the server does not listen.
    void stop();

    bool isListening() const { return m_server.isListening(); }
    // The port the server actually listens on (0 when it does not).
    quint16 serverPort() const { return m_server.isListening() ? m_server.serverPort() : 0; }
    // Clients connected, logged in or logging in.
    bool hasClient() const { return !m_sessions.empty(); }
    int clientCount() const { return int(m_sessions.size()); }
    // Of the client that has logged in, else of the one that came first.
    ClientState clientState() const;
    int pendingInputSize() const;
    // What Qt holds of that client's input, not yet read.
    qint64 bufferedInput() const;

    // An incident line with its line end, for the logged-in client only.
    void sendIncident(const QString& line);
    // Sends a text to the client that has logged in, else to the one that
    // came first (none: nothing happens).
    void server_send(const QString& sOut);

    // A strictly numeric IPv4 (four decimal parts 0..255) or IPv6 address.
    static bool parseHost(const QString& text, QHostAddress* address);
    // The peer's address text: dotted decimal for IPv4, also when it
    // arrives mapped into IPv6.
    static QString peerText(const QHostAddress& address);

    // Milliseconds per second of the login time-out.
    void setAuthTimeUnitForTesting(int ms) { m_authUnitMs = ms; }
    // Milliseconds per second of the pause after a wrong password.
    void setLoginDelayUnitForTesting(int ms) { m_loginDelayUnitMs = ms; }
    // The period of the counted requests, in milliseconds.
    void setPeerLogPeriodForTesting(int ms) { m_connectionLog.setPeriodMs(ms); }
    // The number of addresses remembered.
    void setMaxPeerRecordsForTesting(int count) { m_maxPeerRecords = count; }
    // The pause after the given number of wrong passwords in a row, in
    // seconds: 1, 2, 4, ... up to kMaxLoginDelaySeconds.
    static int loginDelaySeconds(int failures);
    static constexpr int kMaxLoginDelaySeconds = 30;
    // The wait before the next password check after a wrong one that took
    // the given processor time.
    static int failedCheckSpacingMs(qint64 checkMs);
    // The processor time the calling thread has used, in milliseconds.
    static qint64 threadCpuMs();
    // How long an idle login in progress is safe from giving way.
    int idleGraceMs() const;
    // Addresses remembered at most in one listening period.
    static constexpr int kMaxPeerRecords = 1024;
    // Reads dropped as too long are logged at most this often per kind.
    static constexpr int kDropLogIntervalMs = 1000;

signals:
    // "listening", "failure", "authentication", "connected", "disconnected".
    void statusChanged(const QString& status);

public slots:
    void handleConnRequest();
    // For the client socket that sends the signal.
    void handleDataRead();
    void handleConnDisc();

private:
    class Session;
    Session* sessionOf(const QObject* socket) const;
    Session* sessionBySerial(quint64 serial) const;
    Session* loggedIn() const;
    // The logged-in client, else the one that came first.
    Session* current() const;
    // The client closed its end, and nothing it sent is left unread.
    static bool peerHasLeft(const QTcpSocket* socket);
    // Clients whose end came but is not yet handled go first.
    void releaseLeftClients();
    void acceptOne(QTcpSocket* socket);
    void readFrom(Session* s);
    void handleLine(Session* s, const QString& line);
    // Reads on in a later turn of the event loop when input is waiting.
    void queueRead(Session* s);
    void send(Session* s, const QString& text);
    // The password waits for its turn; the key derivation runs on a pool
    // thread and the client's input waits.
    void checkPassword(Session* s, const QString& password);
    void startNextCheck();
    // A check that could not be made (error set) refuses as a wrong
    // password does.
    void passwordChecked(Session* s, bool valid, const QString& error);
    void loginDelayEnded(Session* s);
    void authTimedOut(Session* s);
    void noteDroppedRead(MonitorInputBuffer::Result kind);
    // Logs the drops counted since the last line; true when it logged.
    bool logDroppedReads();
    // Takes the connections waiting, as many as this turn's share allows.
    void acceptPending();
    // What the server remembers of an address in one listening period.
    struct PeerRecord {
        int failedLogins = 0;          // wrong passwords in a row
        qint64 pauseUntilMs = 0;       // no login prompt before, on m_clock
        double churn = 0;              // as of churnAtMs, halving in kChurnHalfLifeMs
        qint64 churnAtMs = 0;
    };
    PeerRecord& peerRecord(const QString& peer);
    double churnNow(const PeerRecord& r) const;
    double churnOf(const QString& peer) const;
    void addChurn(const QString& peer);
    // Nothing received from the client since its accept.
    static bool isIdle(const Session* s);
    // The login in progress that makes way for a request of this address
    // when the table is full; none: the request is refused.
    Session* idleToGiveWay(const QString& peer) const;
    // A client's end: its own line when its request was logged, else
    // counted for the period's line.
    void noteClientEnd(const Session* s, const QString& line);
    void notePasswordResult(const QString& peer, bool valid);
    qint64 loginPauseRemainingMs(const QString& peer);
    int pendingFrom(const QString& peer) const;
    // Logged unless the client's request was only counted.
    static void traceClientInfo(const Session* s, const QString& text);
    // Closes a client with the goodbye line and logs it as gone.
    void closeClient(Session* s);
    // Detaches the client, lets it finish sending (graceful) or drops it at
    // once, and forgets it.
    void releaseClient(Session* s, bool graceful);
    void releaseAll(bool graceful);
    // The status that the clients left give, when it changed.
    void updateStatus();
    void setStatus(const QString& status);

    QTcpServer m_server;
    // In the order they were accepted; children of this object.
    std::vector<Session*> m_sessions;
    MonitorServerSettings m_settings;
    int m_authUnitMs = 1000;
    int m_loginDelayUnitMs = 1000;
    QString m_status;

    // Counts each accepted client, so a late password check finds out
    // whether its client is still there.
    quint64 m_clientSerial = 0;
    // Clients whose password waits for its check, by serial, oldest first.
    std::deque<quint64> m_checkQueue;
    bool m_checkRunning = false;
    // No check starts before this, on m_clock.
    qint64 m_nextCheckAtMs = 0;
    QTimer m_checkTimer;

    QHash<QString, PeerRecord> m_peers;
    int m_maxPeerRecords = kMaxPeerRecords;
    QElapsedTimer m_clock;
    MonitorConnectionLog m_connectionLog;

    // Connections that may still be taken, refilled at kAcceptsPerSecond.
    double m_acceptBudget = kMaxAcceptsPerTurn;
    qint64 m_acceptBudgetAtMs = 0;
    QTimer m_acceptTimer;

    int m_droppedChunks = 0;
    int m_droppedLines = 0;
    QTimer m_dropLogTimer;
};

#endif
