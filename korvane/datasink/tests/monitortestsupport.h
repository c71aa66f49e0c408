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
#include <QTcpServer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace monitortest {

class LoopbackClient
{
public:
    // Connects at once (the system completes a loopback connection before
    // the server accepts it); receiveBuffer > 0 makes the socket's receive
    // buffer that small, for a client that does not keep up.
    explicit LoopbackClient(quint16 port, bool ipv6 = false, int receiveBuffer = 0)
    {
        m_fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return;
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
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

// A port that nothing listens on right now.
inline quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Whether this system can listen on the IPv6 loopback address.
inline bool hasIpv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

inline const QByteArray& greeting()
{
    static const QByteArray g("\r\n\r\nWelcome to the Velda&Kornish Korvane\r\nLimit Monitoring Server\r\n\r\n");
    return g;
}

} // namespace monitortest

#endif
