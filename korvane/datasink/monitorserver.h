#ifndef KVN_DATASINK_MONITORSERVER_H
#define KVN_DATASINK_MONITORSERVER_H

#include "datasink/monitorinput.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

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
// serves one client at a time with a greeting, an optional login and the
// incident lines, and only logs what the client sends. Runs on the thread
// that owns it, from the event loop; it never blocks.
//
// A client that has not logged in gives its place to the next request that
// the access lists let in. The pause after a wrong password belongs to the
// client's address, so a new connection waits for it as well. Requests of
// one address with the same outcome (accepted, or rejected for one reason)
// that follow the first within kPeerLogPeriodMs are counted and logged as
// one line, so a client that reconnects in a loop cannot push everything
// else out of the message log.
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

    explicit MonitorTcpServer(QObject* parent = nullptr);
    ~MonitorTcpServer() override;

    // Listens with a copy of the settings; any earlier client and listening
    // end first. False, with the error traced and the status "failure", for
    // a host that is not a numeric address or a failed listen.
    bool start(const MonitorServerSettings& settings);
    // Says goodbye to the client, closes it and stops listening; nothing
    // when the server does not listen.
    void stop();

    bool isListening() const { return m_server.isListening(); }
    // The port the server actually listens on (0 when it does not).
    quint16 serverPort() const { return m_server.isListening() ? m_server.serverPort() : 0; }
    bool hasClient() const { return m_client != nullptr; }
    ClientState clientState() const { return m_state; }
    int pendingInputSize() const { return m_input.pendingSize(); }
    // What Qt holds of the client's input, not yet read.
    qint64 bufferedInput() const { return m_client ? m_client->bytesAvailable() : 0; }

    // An incident line with its line end, for a logged-in client only.
    void sendIncident(const QString& line);
    // Sends a text to the client (none: nothing happens).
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
    void setPeerLogPeriodForTesting(int ms) { m_peerLogPeriodMs = ms; }
    // The pause after the given number of wrong passwords in a row, in
    // seconds: 1, 2, 4, ... up to kMaxLoginDelaySeconds.
    static int loginDelaySeconds(int failures);
    static constexpr int kMaxLoginDelaySeconds = 30;
    // The period within which further requests of an address are counted.
    static constexpr int kPeerLogPeriodMs = 10000;
    // Addresses remembered at most in one listening period.
    static constexpr int kMaxPeerRecords = 1024;
    // Reads dropped as too long are logged at most this often per kind.
    static constexpr int kDropLogIntervalMs = 1000;

signals:
    // "listening", "failure", "authentication", "connected", "disconnected".
    void statusChanged(const QString& status);

public slots:
    void handleConnRequest();
    void handleDataRead();
    void handleConnDisc();

private:
    void acceptOne(QTcpSocket* socket);
    void handleLine(const QString& line);
    // Reads on in a later turn of the event loop when input is waiting.
    void queueRead();
    // The key derivation runs on a pool thread; the client's input waits.
    void checkPassword(const QString& password);
    // A check that could not be made (error set) refuses as a wrong
    // password does.
    void passwordChecked(bool valid, const QString& error);
    void loginDelayEnded();
    void noteDroppedRead(MonitorInputBuffer::Result kind);
    // Logs the drops counted since the last line; true when it logged.
    bool logDroppedReads();
    void authTimedOut();
    // The outcomes of a connection request.
    enum RequestOutcome { Accepted = 0, RejectedBusy = 1, RejectedByRules = 2 };
    // What the server remembers of an address in one listening period.
    struct PeerRecord {
        int failedLogins = 0;          // wrong passwords in a row
        qint64 pauseUntilMs = 0;       // no login prompt before, on m_clock
        qint64 loggedAtMs[3] = {-1, -1, -1};   // by outcome: the last one logged line by line
        int quiet[3] = {0, 0, 0};              // by outcome: counted only since then
    };
    PeerRecord& peerRecord(const QString& peer);
    // True when this request is logged line by line; false when it is only
    // counted.
    bool notePeerRequest(const QString& peer, RequestOutcome outcome);
    // One line per address with requests counted since its last line.
    void logQuietRequests();
    void notePasswordResult(const QString& peer, bool valid);
    qint64 loginPauseRemainingMs(const QString& peer);
    // Logged unless the client's request was only counted.
    void traceClientInfo(const QString& text) const;
    // Detaches the client, lets it finish sending (graceful) or drops it at
    // once, and forgets it.
    void releaseClient(bool graceful);
    void setStatus(const QString& status) { emit statusChanged(status); }

    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    ClientState m_state = Idle;
    MonitorInputBuffer m_input;
    MonitorServerSettings m_settings;
    QTimer m_authTimer;
    int m_authUnitMs = 1000;
    bool m_readQueued = false;

    // Counts each accepted client, so a late password check finds out
    // whether its client is still the one connected.
    quint64 m_clientSerial = 0;
    // While a password is checked or the pause after a wrong one runs,
    // the client's input stays unread.
    bool m_loginBusy = false;
    // The login time ran out while a password was checked.
    bool m_authExpired = false;
    QTimer m_loginDelayTimer;
    int m_loginDelayUnitMs = 1000;
    QString m_clientPeer;
    bool m_clientQuiet = false;
    QHash<QString, PeerRecord> m_peers;
    QElapsedTimer m_clock;
    QTimer m_peerLogTimer;
    int m_peerLogPeriodMs = kPeerLogPeriodMs;

    int m_droppedChunks = 0;
    int m_droppedLines = 0;
    QTimer m_dropLogTimer;
};

#endif
