#ifndef KVN_DATASINK_MONITORSERVER_H
#define KVN_DATASINK_MONITORSERVER_H

#include "datasink/monitorinput.h"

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
    // The pause after the given number of wrong passwords in a row, in
    // seconds: 1, 2, 4, ... up to kMaxLoginDelaySeconds.
    static int loginDelaySeconds(int failures);
    static constexpr int kMaxLoginDelaySeconds = 30;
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
    void passwordChecked(bool valid);
    void loginDelayEnded();
    void noteDroppedRead(MonitorInputBuffer::Result kind);
    // Logs the drops counted since the last line; true when it logged.
    bool logDroppedReads();
    void authTimedOut();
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
    // Wrong passwords in a row, across clients of one listening period.
    int m_failedLogins = 0;
    QTimer m_loginDelayTimer;
    int m_loginDelayUnitMs = 1000;

    int m_droppedChunks = 0;
    int m_droppedLines = 0;
    QTimer m_dropLogTimer;
};

#endif
