#ifndef KVN_DATASINK_TESTS_MONITORTESTSUPPORT_H
#define KVN_DATASINK_TESTS_MONITORTESTSUPPORT_H

// A TCP client for the monitor server's tests: a plain system socket on
// the loopback interface, so what it sees are the bytes on the wire. The
// server runs on the test's own event loop, so every wait turns the loop.

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <QTcpServer>

#include <algorithm>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <random>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace monitortest {

class LoopbackClient
{
public:
    // Connects at once (the system completes a loopback connection before
    // the server accepts it); receiveBuffer > 0 makes the socket's receive
    // buffer that small, for a client that does not keep up. An IPv4
    // client comes from 127.0.0.1 unless another source address of 127/8
    // (host order) is given; Linux routes all of it to the loopback.
    explicit LoopbackClient(quint16 port, bool ipv6 = false, int receiveBuffer = 0, quint32 source = 0)
    {
        m_fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return;
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        // A server that no longer accepts (a test that ended early) lets its
        // backlog fill, and a connect then waits out the SYN retries, minutes
        // each: the bound (Linux applies it to connect) keeps such an end short.
        const timeval connectBound{2, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &connectBound, sizeof connectBound);
        if (!ipv6 && source != 0) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(source);
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
                m_connectError = errno;
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
        int rc = -1;
        if (ipv6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            a.sin6_addr = in6addr_loopback;
            rc = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            rc = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        if (rc != 0) {
            m_connectError = errno;
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~LoopbackClient() { close(); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool isConnected() const { return m_fd >= 0; }
    int connectError() const { return m_connectError; }
    // The server closed its end (end of stream or reset).
    bool peerClosed() const { return m_peerClosed; }

    // Sends everything (turning the event loop while the system is full);
    // false when the connection broke.
    bool send(const QByteArray& bytes, int ms = 5000)
    {
        qint64 done = 0;
        QElapsedTimer t;
        t.start();
        while (m_fd >= 0 && done < bytes.size() && t.elapsed() < ms) {
            const ssize_t n = ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n > 0)
                done += n;
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            else
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        return done == bytes.size();
    }

    // Takes whatever the system holds for this client.
    void readAvailable()
    {
        if (m_fd < 0 || m_peerClosed || !m_reading)
            return;
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                m_received.append(buffer, int(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                m_peerClosed = true;
            return;
        }
    }

    // Bytes received so far (taken off the list with take()).
    const QByteArray& received() const { return m_received; }
    QByteArray take()
    {
        QByteArray r = m_received;
        m_received.clear();
        return r;
    }
    // A client that does not read leaves the data in the system.
    void setReading(bool on) { m_reading = on; }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // Ends the connection with a reset instead of a goodbye.
    void reset()
    {
        if (m_fd < 0)
            return;
        const linger now{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        close();
    }

private:
    int m_fd = -1;
    int m_connectError = 0;
    bool m_peerClosed = false;
    bool m_reading = true;
    QByteArray m_received;
};

// Turns the event loop and lets the clients read until done() holds or the
// time is up; the result is done()'s last answer.
inline bool pumpUntil(const std::function<bool()>& done, const QList<LoopbackClient*>& clients = {},
                      int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (LoopbackClient* c : clients)
            c->readAvailable();
        if (done())
            return true;
        if (t.elapsed() > ms)
            return false;
        ::usleep(500);
    }
}

inline bool receives(LoopbackClient& client, const QByteArray& expected, int ms = 5000)
{
    return pumpUntil([&] { return client.received().size() >= expected.size() || client.peerClosed(); },
                     {&client}, ms)
           && client.received().startsWith(expected);
}

inline bool closedByServer(LoopbackClient& client, int ms = 5000)
{
    return pumpUntil([&] { return client.peerClosed(); }, {&client}, ms);
}

// A port that nothing uses on any address right now. It lies below the
// system's range of ephemeral ports, so the connections of tests running
// beside this one are not given it meanwhile.
inline quint16 freePort()
{
    static std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> below(20000, 32000);
    for (int tries = 0; tries < 100; ++tries) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, quint16(below(pick))))
            return probe.serverPort();
    }
    return 0;
}

// Whether this system can listen on the IPv6 loopback address.
inline bool hasIpv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

// 127.0.0.n in host order, for LoopbackClient's source.
constexpr quint32 loopback(quint32 n)
{
    return (127u << 24) | n;
}

// Clients for the login under attack, each polled by its owner (the test's
// loop, or a thread of a benchmark): poll() never blocks.

// Connects from one address and drops the connection again every periodMs.
class Reconnector
{
public:
    Reconnector(quint16 port, quint32 source, int periodMs)
        : m_port(port), m_source(source), m_periodMs(periodMs)
    {
        m_clock.start();
    }
    void poll()
    {
        if (m_client && m_clock.elapsed() < m_periodMs)
            return;
        m_client.reset();
        m_client.reset(new LoopbackClient(m_port, false, 0, m_source));
        ++m_connections;
        m_clock.restart();
    }
    int connections() const { return m_connections; }

private:
    quint16 m_port;
    quint32 m_source;
    int m_periodMs;
    QElapsedTimer m_clock;
    std::unique_ptr<LoopbackClient> m_client;
    int m_connections = 0;
};

// Holds connections that send nothing, one from each source address of
// the list (a source may repeat), all opened in the first poll; with
// `reopen`, a connection that the server closes is opened again from the
// same address at the next poll.
class IdleHolder
{
public:
    IdleHolder(quint16 port, std::vector<quint32> sources, bool reopen = true)
        : m_port(port), m_sources(std::move(sources)), m_reopen(reopen), m_clients(m_sources.size()),
          m_done(m_sources.size(), false)
    {
    }
    // `perAddress` from each of `addresses` addresses, firstSource on.
    IdleHolder(quint16 port, quint32 firstSource, int addresses, int perAddress)
        : IdleHolder(port, spread(firstSource, addresses, perAddress))
    {
    }
    static std::vector<quint32> spread(quint32 firstSource, int addresses, int perAddress)
    {
        std::vector<quint32> sources;
        for (int a = 0; a < addresses; ++a)
            for (int i = 0; i < perAddress; ++i)
                sources.push_back(firstSource + quint32(a));
        return sources;
    }
    void poll()
    {
        for (std::size_t i = 0; i < m_clients.size(); ++i) {
            if (m_done[i])
                continue;
            std::unique_ptr<LoopbackClient>& c = m_clients[i];
            if (c) {
                c->readAvailable();
                if (!c->peerClosed() && c->isConnected())
                    continue;
                ++m_closed;
                c.reset();
                if (!m_reopen) {
                    m_done[i] = true;
                    continue;
                }
            }
            c.reset(new LoopbackClient(m_port, false, 0, m_sources[i]));
            ++m_opened;
        }
    }
    // Connections the server closed (or that failed to connect).
    int closed() const { return m_closed; }
    int opened() const { return m_opened; }
    // Closes the connections still open.
    void leave() { m_clients.clear(); m_clients.resize(m_sources.size()); m_done.assign(m_sources.size(), true); }

private:
    quint16 m_port;
    std::vector<quint32> m_sources;
    bool m_reopen;
    std::vector<std::unique_ptr<LoopbackClient>> m_clients;
    std::vector<bool> m_done;
    int m_closed = 0;
    int m_opened = 0;
};

// A crowd that never logs in: `connections` held at once, from `addresses`
// source addresses (firstSource on, connection i from address i modulo
// their count), each doing one thing of Behaviour. With rotateMs > 0 the
// crowd closes each connection itself after that long; any connection that
// ends (closed by either side, or refused) is opened again, from the same
// address or, with freshAddresses, from the next address of the range in
// turn. Connects are paced to connectsPerSecond, so a crowd on the
// server's own thread never waits for a full listen queue.
class FloodCrowd
{
public:
    enum Behaviour {
        Silent,          // sends nothing
        OneByte,         // one byte, no line end
        PartialLine,     // a part of the name, no line end
        NameThenSilence, // the name line, then nothing at the password prompt
        Vanish,          // closes again at the next poll
    };
    struct Plan {
        Behaviour behaviour = Silent;
        int connections = 8;
        int addresses = 8;
        int rotateMs = 0;
        bool freshAddresses = false;
        int connectsPerSecond = 400;
    };
    FloodCrowd(quint16 port, quint32 firstSource, const Plan& plan, const QByteArray& login = "kelp")
        : m_port(port), m_first(firstSource), m_plan(plan), m_login(login), m_slots(std::size_t(plan.connections))
    {
        for (std::size_t i = 0; i < m_slots.size(); ++i)
            m_slots[i].source = m_first + quint32(int(i) % std::max(1, m_plan.addresses));
        m_nextFresh = quint32(std::min(m_plan.connections, m_plan.addresses));
        m_pace.start();
    }
    void poll()
    {
        // Nanoseconds: polls come faster than a millisecond apart on a quiet
        // machine, and whole milliseconds would leave the crowd at a crawl.
        const qint64 now = m_pace.nsecsElapsed();
        m_budget = std::min<double>(m_plan.connectsPerSecond / 10.0 + 1,
                                    m_budget + double(now - m_paceNs) * m_plan.connectsPerSecond / 1e9);
        m_paceNs = now;
        for (Slot& slot : m_slots) {
            if (slot.client) {
                slot.client->readAvailable();
                const bool ended = slot.client->peerClosed() || !slot.client->isConnected();
                const bool rotate = m_plan.behaviour == Vanish
                                    || (m_plan.rotateMs > 0 && slot.age.elapsed() >= m_plan.rotateMs);
                if (!ended && !rotate) {
                    act(slot);
                    continue;
                }
                if (ended) {
                    ++m_ended;
                    m_refused += slot.client->received().startsWith("Request rejected") ? 1 : 0;
                } else {
                    ++m_rotated;
                }
                slot.client.reset();
                if (m_plan.freshAddresses)
                    slot.source = m_first + (m_nextFresh++ % quint32(std::max(1, m_plan.addresses)));
            }
            if (m_budget < 1.0)
                continue;
            m_budget -= 1.0;
            slot.client.reset(new LoopbackClient(m_port, false, 0, slot.source));
            slot.acted = false;
            slot.age.start();
            ++m_opened;
            act(slot);
        }
    }
    int opened() const { return m_opened; }
    // Ended by the server (or refused, which is counted apart as well).
    int ended() const { return m_ended; }
    int refused() const { return m_refused; }
    // Closed by the crowd itself.
    int rotated() const { return m_rotated; }
    void leave()
    {
        for (Slot& slot : m_slots)
            slot.client.reset();
    }

private:
    struct Slot {
        quint32 source = 0;
        std::unique_ptr<LoopbackClient> client;
        bool acted = false;
        QElapsedTimer age;
    };
    void act(Slot& slot)
    {
        if (slot.acted || !slot.client->isConnected())
            return;
        switch (m_plan.behaviour) {
        case Silent:
        case Vanish:
            slot.acted = true;
            break;
        case OneByte:
            slot.client->send("k", 100);
            slot.acted = true;
            break;
        case PartialLine:
            slot.client->send(m_login.left(2), 100);
            slot.acted = true;
            break;
        case NameThenSilence:
            if (slot.client->received().contains("Login: ")) {
                slot.client->send(m_login + "\r\n", 100);
                slot.acted = true;
            }
            break;
        }
    }
    quint16 m_port;
    quint32 m_first;
    Plan m_plan;
    QByteArray m_login;
    std::vector<Slot> m_slots;
    quint32 m_nextFresh = 0;
    QElapsedTimer m_pace;
    qint64 m_paceNs = 0;
    double m_budget = 1;
    int m_opened = 0;
    int m_ended = 0;
    int m_refused = 0;
    int m_rotated = 0;
};

// Guesses the password of a login name, from the next of `addresses`
// source addresses for every connection: the name, a wrong password, and
// goodbye when no welcome came within verdictMs (a wrong password is
// answered only after its pause).
class Guesser
{
public:
    Guesser(quint16 port, quint32 firstSource, int addresses, const QByteArray& login, int verdictMs)
        : m_port(port), m_first(firstSource), m_addresses(addresses), m_login(login), m_verdictMs(verdictMs)
    {
    }
    void poll()
    {
        if (!m_client || m_client->peerClosed()) {
            reconnect();
            return;
        }
        m_client->readAvailable();
        const QByteArray& got = m_client->received();
        if (m_step == kName && got.contains("Login: ")) {
            m_client->take();
            m_client->send(m_login + "\n");
            m_step = kPassword;
        } else if (m_step == kPassword && got.contains("Password: ")) {
            m_client->take();
            m_client->send("guess" + QByteArray::number(m_guesses++) + "\n");
            m_step = kVerdict;
            m_clock.start();
        } else if (m_step == kVerdict && (got.contains("Connection accepted") || m_clock.elapsed() >= m_verdictMs)) {
            m_welcomed += got.contains("Connection accepted") ? 1 : 0;
            reconnect();
        }
    }
    int guesses() const { return m_guesses; }
    int connections() const { return m_connections; }
    // Guesses that got in (none, unless the password is "guess<n>").
    int welcomed() const { return m_welcomed; }

private:
    enum Step { kName, kPassword, kVerdict };
    void reconnect()
    {
        m_client.reset();
        m_client.reset(new LoopbackClient(m_port, false, 0, m_first + quint32(m_connections % m_addresses)));
        ++m_connections;
        m_step = kName;
    }
    quint16 m_port;
    quint32 m_first;
    int m_addresses;
    QByteArray m_login;
    int m_verdictMs;
    std::unique_ptr<LoopbackClient> m_client;
    Step m_step = kName;
    QElapsedTimer m_clock;
    int m_connections = 0;
    int m_guesses = 0;
    int m_welcomed = 0;
};

// Logs in as a person types: pauseMs before the name and before the
// password; once in, leaves and starts again, until `attempts` are made.
// With retryMs > 0, a connection refused without a byte is tried again
// after that pause, within the same attempt.
class PatientClient
{
public:
    PatientClient(quint16 port, quint32 source, const QByteArray& login, const QByteArray& password, int pauseMs,
                  int attempts, int retryMs = 0)
        : m_port(port), m_source(source), m_login(login), m_password(password), m_pauseMs(pauseMs),
          m_attempts(attempts), m_retryMs(retryMs)
    {
    }
    void poll()
    {
        if (done())
            return;
        if (!m_client && m_retrying && m_retryClock.elapsed() < m_retryMs)
            return;
        if (!m_client) {
            m_client.reset(new LoopbackClient(m_port, false, 0, m_source));
            m_typed = 0;
            m_prompted = false;
            if (!m_retrying)
                m_attemptClock.start();
            m_retrying = false;
        }
        m_client->readAvailable();
        const QByteArray& got = m_client->received();
        if (m_typed < 2) {
            // A prompt, a pause, the line.
            if (!m_prompted && got.contains(m_typed == 0 ? "Login: " : "Password: ")) {
                m_prompted = true;
                m_clock.start();
            } else if (m_prompted && m_clock.elapsed() >= m_pauseMs) {
                m_client->send((m_typed == 0 ? m_login : m_password) + "\r\n");
                ++m_typed;
                m_prompted = false;
            }
        } else if (got.contains("Connection accepted.")) {
            ++m_logins;
            m_longestLoginMs = std::max(m_longestLoginMs, m_attemptClock.elapsed());
            finish(QString());
            return;
        }
        if (m_client && m_client->peerClosed() && m_retryMs > 0 && (got.isEmpty() || got.startsWith("Request rejected"))) {
            m_client.reset();
            m_retrying = true;
            m_retryClock.start();
            ++m_refused;
            return;
        }
        if (m_client && m_client->peerClosed())
            finish(QStringLiteral("attempt %1 closed after %2 lines typed, having received: %3")
                       .arg(m_made + 1)
                       .arg(m_typed)
                       .arg(QString::fromLatin1(got.toPercentEncoding(" :.\r\n"))));
    }
    bool done() const { return m_made >= m_attempts; }
    int attempts() const { return m_made; }
    int logins() const { return m_logins; }
    // The longest time from the first connect of an attempt to its
    // welcome, of the logins made.
    qint64 longestLoginMs() const { return m_longestLoginMs; }
    // Connections refused and tried again.
    int refused() const { return m_refused; }
    // Why attempts failed, one line each.
    const QStringList& failures() const { return m_failures; }

private:
    void finish(const QString& failure)
    {
        if (!failure.isEmpty())
            m_failures << failure;
        m_client.reset();
        ++m_made;
    }
    quint16 m_port;
    quint32 m_source;
    QByteArray m_login;
    QByteArray m_password;
    int m_pauseMs;
    int m_attempts;
    int m_retryMs;
    bool m_retrying = false;
    QElapsedTimer m_retryClock;
    int m_refused = 0;
    std::unique_ptr<LoopbackClient> m_client;
    // Lines typed in this attempt; the prompt for the next one came.
    int m_typed = 0;
    bool m_prompted = false;
    QElapsedTimer m_clock;
    QElapsedTimer m_attemptClock;
    qint64 m_longestLoginMs = 0;
    int m_made = 0;
    int m_logins = 0;
    QStringList m_failures;
};

inline const QByteArray& greeting()
{
    static const QByteArray g("\r\n\r\nWelcome to the Velda&Kornish Korvane\r\nLimit Monitoring Server\r\n\r\n");
    return g;
}

} // namespace monitortest

#endif
