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
// With a login, a pool of clients may be logging in at once, each within
// its own login time-out. Waiting clients are cheap (an idle socket), so the
// pool is large: kMaxPendingLoginsPerAddress places per address leave room
// in it beside kSourcesWithstood addresses that never log in. A client that
// has logged in keeps its place, and every request meanwhile is refused;
// the first client to log in stays and the others are closed then.
//
// Places go by progress in the login, not by arrival or bytes received:
// a client that has not answered the login prompt with the name within the
// first-line grace (firstLineGraceMs()) has made none, whatever it sent; a
// client at the password prompt has, until it leaves the prompt unanswered
// for the password grace. When places are short (the pool, or its address's
// share, is full), a request takes the place of the least-progressed client
// that has lost its grace, the most penalised address and the oldest first.
// A newcomer keeps its grace, unless its address is penalised clearly more
// than the requester's.
//
// Penalties belong to addresses: every login that fails or is given up
// (a wrong password, a time-out, a connection ended or displaced before its
// login) adds one, and it halves in kPenaltyHalfLifeSeconds. An address
// without penalty is never refused while places are free; a penalised one
// is refused only when the pool is crowded (beyond its high-water mark).
//
// The pause after a wrong password belongs to the client's address, so a
// new connection waits for it as well. Passwords are checked one at a time,
// and after a wrong one the next check, of any address, waits
// failedCheckSpacingMs(): guessing from many addresses gets no more than a
// small share of a core, and the addresses paused at any time stay far
// fewer than kMaxPeerRecords. A refused request reads one line that says
// why before the close. Refused requests, connections reset before their
// accept and connections that end are counted and logged as one warning
// line per period (MonitorConnectionLog); only the first few accepted
// requests of a period get lines of their own.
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
    // Clients logging in at once, all addresses and one address: so many
    // addresses that never log in leave room for one that does.
    static constexpr int kMaxPendingLogins = 512;
    static constexpr int kMaxPendingLoginsPerAddress = 2;
    static constexpr int kSourcesWithstood = 250;
    // Beyond this many pending logins, penalised addresses are refused.
    static constexpr int highWater(int pool) { return pool - pool / 4; }
    // The time a new client has to send its name, and the time a client at
    // the password prompt has to answer it, before it may give way to a
    // request when places are short (each at most the login time-out).
    static constexpr int kFirstLineGraceSeconds = 3;
    static constexpr int kPasswordGraceSeconds = 4;
    // Connections taken from the system per turn of the event loop and per
    // second; the rest wait in the listen queue, which holds kListenBacklog.
    static constexpr int kMaxAcceptsPerTurn = 32;
    static constexpr int kAcceptsPerSecond = 1000;
    static constexpr int kListenBacklog = 1024;
    // Connections are taken in batches at most this often.
    static constexpr int kAcceptBatchIntervalMs = 10;
    // An address's penalty halves in this time.
    static constexpr int kPenaltyHalfLifeSeconds = 30;
    // A penalty this high counts: the address is refused while the pool is
    // crowded, and its newcomers lose their grace to an address that has
    // this much less.
    static constexpr double kPenaltyMargin = 0.5;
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

    // Milliseconds per second of the login time-out, the graces and the
    // penalty's half-life.
    void setAuthTimeUnitForTesting(int ms) { m_authUnitMs = ms; }
    // The size of the pool of pending logins.
    void setMaxPendingLoginsForTesting(int count) { m_maxPending = count; }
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
    // How long a new client, and one at the password prompt, keep their
    // place when places are short.
    int firstLineGraceMs() const;
    int passwordGraceMs() const;
    // Waiting clients and the test's own sockets need this many descriptors.
    static constexpr int kDescriptorsWanted = 4 * kMaxPendingLogins + 256;
    // Addresses remembered at most in one listening period.
    static constexpr int kMaxPeerRecords = 1024;
    // Reads dropped as too long are logged at most this often per address.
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
    // Clients whose end came but is not yet handled go first (of one
    // address, or of all).
    void releaseLeftClients(const QString* peer);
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
    void noteDroppedRead(const Session* s, MonitorInputBuffer::Result kind);
    // Logs the drops counted since the last lines, one line per address;
    // true when it logged.
    bool logDroppedReads();
    // Takes the connections waiting, as many as this turn's share allows.
    void acceptPending();
    void reopenAccepting();
    // What the server remembers of an address in one listening period.
    struct PeerRecord {
        int failedLogins = 0;          // wrong passwords in a row
        qint64 pauseUntilMs = 0;       // no login prompt before, on m_clock
        double penalty = 0;            // as of penaltyAtMs, halving in the half-life
        qint64 penaltyAtMs = 0;
    };
    PeerRecord& peerRecord(const QString& peer);
    double penaltyNow(const PeerRecord& r) const;
    double penaltyOf(const QString& peer) const;
    // A login that failed or was given up.
    void addPenalty(const QString& peer);
    // How far a client has come in its login, for who gives way first.
    enum Standing {
        Lapsed = 0,        // no name within the first-line grace
        Stalled = 1,       // the password prompt unanswered within its grace
        Fresh = 2,         // no name yet, within the first-line grace
        Progressing = 3,   // at the password prompt within its grace, or its password is being checked
        Served = 4,        // logged in
    };
    Standing standing(const Session* s, qint64 nowMs) const;
    // The client that makes way for a request from this address when
    // places are short (of its own address only, when its share is full);
    // none: the request is refused.
    Session* clientToGiveWay(const QString& peer, bool ownAddressOnly) const;
    // Refuses a request with one line that says why, and counts it.
    void refuse(QTcpSocket* socket, MonitorConnectionLog::Kind kind, const QString& peer);
    // A client's end: its own line when its request was logged, else
    // counted for the period's line.
    void noteClientEnd(const Session* s, const QString& line);
    void notePasswordResult(const QString& peer, bool valid);
    qint64 loginPauseRemainingMs(const QString& peer);
    int pendingFrom(const QString& peer) const;
    void addSession(Session* s);
    void removeSession(Session* s);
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
    QHash<const QObject*, Session*> m_bySocket;
    QHash<quint64, Session*> m_bySerial;
    QHash<QString, int> m_pendingByPeer;
    int m_maxPending = kMaxPendingLogins;
    // Clients whose end came without its notice are looked for once a turn.
    bool m_leftLookedFor = false;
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
    QTimer m_reopenTimer;

    struct Drops {
        int chunks = 0;
        int lines = 0;
        bool loggedThisInterval = false;
    };
    QHash<QString, Drops> m_drops;
    QTimer m_dropLogTimer;
};

#endif
