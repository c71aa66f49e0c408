/*
 * Serves simulated sensors on loopback ports and Unix sockets from a single thread. Endpoints are
 * added first; start() then launches run(), which opens or closes listening sockets as sensors
 * come and go, polls, reads input, has the sensor execute each message and sends the answers. An
 * answer waits in the pending queue of its connection until it is due on the sensor's clock, then
 * moves to the output buffer and from there to the socket. Endpoints and connections belong to the
 * server thread while it runs; other threads reach it through atomic counters, the stop flag and a
 * pipe that ends the poll.
 */
#include "scpisim/simserver.h"

#include "simserverstate.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <deque>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace scpisim {

namespace {

constexpr size_t kFramePiece = 64 * 1024;

bool loopbackAddress(const std::string& address, in_addr* out)
{
    return inet_pton(AF_INET, address.c_str(), out) == 1 && (ntohl(out->s_addr) >> 24) == 127;
}

// Binds a loopback address (a stream socket also listens); -1 with errno
// on failure.
int bindLoopback(const std::string& address, int type, uint16_t port, uint16_t* bound)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (!loopbackAddress(address, &addr.sin_addr)) {
        // No system call has failed here, so errno is set by hand for callers that print it.
        errno = EADDRNOTAVAIL;
        return -1;
    }
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    // Lets the port be bound again while old connections are still in TIME_WAIT, which matters
    // when a sensor returns on its former port after a reboot.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || (type == SOCK_STREAM && listen(fd, 16) != 0)) {
        // close() may change errno, and the caller wants the reason of the first failure.
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    // With port 0 the system picks a free port, so the real number has to be asked for.
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *bound = ntohs(addr.sin_port);
    return fd;
}

int listenLoopback(uint16_t port, uint16_t* bound)
{
    return bindLoopback("127.0.0.1", SOCK_STREAM, port, bound);
}

// A listening Unix socket at path (a socket nobody serves is replaced).
int listenUnix(const std::string& path)
{
    sockaddr_un addr{};
    // The path must leave room for its terminating zero in sun_path. A path that another server
    // answers on is refused, so the unlink below cannot take the socket away from it.
    if (path.empty() || path.size() >= sizeof addr.sun_path || isNodeServed(path))
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // bind() fails on an existing path, even if nobody listens there any more.
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool isNodeServed(const std::string& path)
{
    sockaddr_un addr{};
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // A listening socket takes the connection into its backlog (or says it
    // is full) even while its server is busy; a left-over one refuses.
    const bool served = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno == EAGAIN;
    close(fd);
    return served;
}

ScpiSimServer::ScpiSimServer() = default;

// The thread is stopped first, because it uses the endpoints that are closed here.
ScpiSimServer::~ScpiSimServer()
{
    stop();
    for (auto& e : m_endpoints) {
        if (e->fd >= 0)
            close(e->fd);
        if (!e->unixPath.empty())
            unlink(e->unixPath.c_str());
    }
}

// Returns the port bound, or 0 on failure; passing port 0 lets the system choose. Endpoints can be
// added only while the server is stopped, since run() walks m_endpoints without a lock.
uint16_t ScpiSimServer::addEndpoint(std::shared_ptr<SimulatedScpiSensor> sensor, SimTransport transport, uint16_t port)
{
    if (m_thread.joinable() || !sensor)
        return 0;
    auto e = std::make_unique<Endpoint>();
    e->sensor = std::move(sensor);
    e->kind = transport == SimTransport::RawSocket ? EndpointKind::RawSocket : EndpointKind::Framed;
    e->fd = listenLoopback(port, &e->port);
    if (e->fd < 0)
        return 0;
    const uint16_t p = e->port;
    m_endpoints.push_back(std::move(e));
    return p;
}

// Serves framed messages on a Unix socket in place of a TCP port. The path is kept, because
// serviceEndpoint removes and creates the node again as the sensor goes and comes.
bool ScpiSimServer::addNodeEndpoint(std::shared_ptr<SimulatedScpiSensor> sensor, const std::string& path)
{
    if (m_thread.joinable() || !sensor)
        return false;
    auto e = std::make_unique<Endpoint>();
    e->sensor = std::move(sensor);
    e->kind = EndpointKind::Framed;
    e->unixPath = path;
    e->fd = listenUnix(path);
    if (e->fd < 0)
        return false;
    m_endpoints.push_back(std::move(e));
    return true;
}

// Sets up one LAN host with three endpoints: the core channel on a free port and a portmapper on
// TCP and UDP that know the core port. Either all three are added or none is. On failure the
// returned ports are default-made and error, which may be null, gets the reason.
Vxi11Ports ScpiSimServer::addVxi11Service(const std::string& address,
                                          std::vector<std::shared_ptr<SimulatedScpiSensor>> sensors,
                                          uint16_t portmapperPort, std::string* error)
{
    auto fail = [&](const std::string& what) {
        if (error)
            *error = what;
        return Vxi11Ports();
    };
    in_addr a{};
    if (m_thread.joinable() || sensors.empty()
        || std::any_of(sensors.begin(), sensors.end(), [](const auto& s) { return !s; }))
        return fail("no sensors, or the server runs already");
    if (!loopbackAddress(address, &a))
        return fail(address + " is no loopback address");
    auto core = std::make_unique<Endpoint>();
    core->kind = EndpointKind::Vxi11Core;
    core->sensors = std::move(sensors);
    core->address = address;
    // Bound first, as the portmappers need the port number it gets.
    core->fd = bindLoopback(address, SOCK_STREAM, 0, &core->port);
    if (core->fd < 0)
        return fail(address + ": " + std::strerror(errno));
    auto tcp = std::make_unique<Endpoint>();
    tcp->kind = EndpointKind::PortmapperTcp;
    tcp->address = address;
    tcp->corePort = core->port;
    tcp->fd = bindLoopback(address, SOCK_STREAM, portmapperPort, &tcp->port);
    if (tcp->fd < 0) {
        // The text is taken before close() can change errno. The sockets opened so far are closed
        // by hand, because the destructor closes those in m_endpoints alone.
        const std::string why = std::strerror(errno);
        close(core->fd);
        return fail(address + ":" + std::to_string(portmapperPort) + ": " + why);
    }
    auto udp = std::make_unique<Endpoint>();
    udp->kind = EndpointKind::PortmapperUdp;
    udp->address = address;
    udp->corePort = core->port;
    // Uses the port that TCP got and not portmapperPort: when that is 0, both would otherwise end
    // up on different numbers.
    udp->fd = bindLoopback(address, SOCK_DGRAM, tcp->port, &udp->port);
    if (udp->fd < 0) {
        const std::string why = std::strerror(errno);
        close(core->fd);
        close(tcp->fd);
        return fail(address + ":" + std::to_string(tcp->port) + "/udp: " + why);
    }
    // The whole host follows its sensors through a reboot.
    tcp->sensors = core->sensors;
    udp->sensors = core->sensors;
    const Vxi11Ports ports{tcp->port, core->port};
    m_endpoints.push_back(std::move(core));
    m_endpoints.push_back(std::move(tcp));
    m_endpoints.push_back(std::move(udp));
    return ports;
}

// Calling it on a running server changes nothing and returns true. After stop() it may be called
// again, as the endpoints are kept.
bool ScpiSimServer::start()
{
    if (m_thread.joinable())
        return true;
    // Both ends are non-blocking: the server can drain the pipe until it is empty, and a writer
    // never hangs on a full one. A byte lost to a full pipe does no harm, because those already in
    // it wake the server.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    m_stop = false;
    // An idle server sleeps until something happens; a sensor that comes or
    // goes wakes it.
    const int wakeFd = m_wake[1];
    for (const auto& sensor : servedSensors())
        sensor->addPresenceListener(this, [wakeFd] {
            const char c = 1;
            (void)!write(wakeFd, &c, 1);
        });
    m_thread = std::thread([this] { run(); });
    return true;
}

// A sensor appears once for each endpoint that serves it, so the list may hold duplicates. The
// three endpoints of a VXI-11 host share their sensors.
std::vector<std::shared_ptr<SimulatedScpiSensor>> ScpiSimServer::servedSensors() const
{
    std::vector<std::shared_ptr<SimulatedScpiSensor>> sensors;
    for (const auto& e : m_endpoints) {
        if (e->sensor)
            sensors.push_back(e->sensor);
        sensors.insert(sensors.end(), e->sensors.begin(), e->sensors.end());
    }
    return sensors;
}

void ScpiSimServer::stop()
{
    if (!m_thread.joinable())
        return;
    // The flag is set before the byte is written, so the thread finds it when the poll returns.
    // After the join nothing else uses the connections. The listeners go before the pipe is
    // closed, or a sensor could write to a descriptor number that has been given to something
    // else.
    m_stop = true;
    const char c = 1;
    (void)!write(m_wake[1], &c, 1);
    m_thread.join();
    for (const auto& sensor : servedSensors())
        sensor->removePresenceListener(this);
    m_connections.clear();
    close(m_wake[0]);
    close(m_wake[1]);
    m_wake[0] = m_wake[1] = -1;
}

// Brings the listening socket in line with the presence of the sensor and runs at the start of
// each round. When the sensor leaves, its connections are marked as closing and their queues
// emptied, so the end of the round removes them.
void ScpiSimServer::serviceEndpoint(Endpoint& e)
{
    if (!e.sensor) {
        serviceVxi11Host(e);
        return;
    }
    const bool present = e.sensor->isPresent();
    if (!present && e.fd >= 0) {
        close(e.fd);
        e.fd = -1;
        if (!e.unixPath.empty())
            unlink(e.unixPath.c_str());   // as a node goes with its device
        for (auto& c : m_connections)
            if (c->endpoint == &e)
                c->closing = true, c->out.clear(), c->pending.clear();
    } else if (present && e.fd < 0) {
        uint16_t port = 0;
        // Opens the same port or path as before. If that fails, fd stays -1 and run() tries again
        // about every 20 ms.
        e.fd = e.unixPath.empty() ? listenLoopback(e.port, &port) : listenUnix(e.unixPath);
    }
}

void ScpiSimServer::serviceVxi11Host(Endpoint& e)
{
    // A LAN instrument that reboots has no network service meanwhile: its
    // portmapper and core channel refuse everyone. Otherwise the host stays
    // and its links follow their sensors.
    const bool down = !e.sensors.empty()
                      && std::all_of(e.sensors.begin(), e.sensors.end(), [](const auto& s) { return s->isRebooting(); });
    // One sensor that is still up keeps the whole host reachable. All three endpoints of the host
    // come through here, so the portmappers and the core channel go down and return on their own
    // ports.
    if (down && e.fd >= 0) {
        close(e.fd);
        e.fd = -1;
        for (auto& c : m_connections)
            if (c->endpoint == &e)
                c->closing = true, c->out.clear(), c->pending.clear();
    } else if (!down && e.fd < 0) {
        uint16_t port = 0;
        e.fd = bindLoopback(e.address, e.kind == EndpointKind::PortmapperUdp ? SOCK_DGRAM : SOCK_STREAM, e.port, &port);
    }
}

// Blocks until the server has applied the current presence to its ports; false means a time-out or
// a stopped server. Each call takes its own number, so a call that gets 5 waits until m_served is
// at least 5. On the server thread it would wait for itself.
bool ScpiSimServer::waitUntilPresenceServed(int timeoutMs)
{
    if (!m_thread.joinable())
        return false;
    // A round that read this request started after the call, so its port
    // service saw the presence as it is now.
    const uint64_t request = ++m_serveRequests;
    const char c = 1;
    (void)!write(m_wake[1], &c, 1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_served.load() < request) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void ScpiSimServer::run()
{
    std::vector<pollfd> fds;
    while (!m_stop) {
        // Read before the endpoints are serviced and published after that. A request that arrives
        // in between is left for the next round, which its byte in the pipe starts without delay.
        const uint64_t request = m_serveRequests.load();
        for (auto& e : m_endpoints)
            serviceEndpoint(*e);
        m_served.store(request);

        // Idle, the server waits without end: setPresent wakes it. Only a
        // reboot changes presence with the clock alone; it is watched.
        int timeoutMs = -1;
        for (auto& e : m_endpoints) {
            // A port that could not be opened again is tried again.
            if (e->sensor && (e->sensor->presenceChangesWithTime() || (e->fd < 0 && e->sensor->isPresent())))
                timeoutMs = 20;
            if (!e->sensor && !e->sensors.empty() && e->fd < 0)
                timeoutMs = 20;
            for (const auto& s : e->sensors)
                if (s->presenceChangesWithTime())
                    timeoutMs = 20;
        }
        fds.clear();
        // The order of the entries is fixed: the pipe, then the endpoints, then the connections.
        // The code after the poll finds its entries by this order alone.
        fds.push_back({m_wake[0], POLLIN, 0});
        // A closed endpoint has fd -1, which poll() ignores, but its entry keeps the positions of
        // the others right.
        for (auto& e : m_endpoints)
            fds.push_back({e->fd, short(e->fd >= 0 ? POLLIN : 0), 0});
        for (auto& c : m_connections) {
            // Done before the poll, so that output that has just fallen due asks for POLLOUT at
            // once.
            promoteReady(*c);
            // Replies fall due on the sensor's clock, which poll() cannot wait for, so the loop
            // looks again every 2 ms.
            if (!c->pending.empty() || vxi11Waiting(*c))
                timeoutMs = 2;
            fds.push_back({c->fd, short(POLLIN | (c->out.empty() ? 0 : POLLOUT)), 0});
        }
        ++m_wakeUps;
        // After an interrupted call the revents are still the zeros set above, so the round goes
        // on without reading anything.
        if (poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            char buf[16];
            // Empties the pipe, so any number of wake-ups costs one round.
            while (read(m_wake[0], buf, sizeof buf) > 0) {
            }
        }
        size_t i = 1;
        for (auto& e : m_endpoints) {
            const pollfd& p = fds[i++];
            // Accepts one client per round; if more are waiting, the next poll reports them at
            // once.
            if (e->fd >= 0 && (p.revents & POLLIN))
                acceptOn(*e);
        }
        // Connections accepted just now have no poll entry yet.
        const size_t polled = fds.size() - i;
        // Entry i + k belongs to connection k. This holds because new connections are added at the
        // end and none is removed before the loop is over.
        for (size_t k = 0; k < polled && k < m_connections.size(); ++k) {
            Connection& c = *m_connections[k];
            const pollfd& p = fds[i + k];
            bool alive = true;
            if (p.revents & (POLLIN | POLLHUP | POLLERR))
                alive = readConnection(c);
            if (alive) {
                // Called again after reading, so a reply without delay leaves in the same round as
                // its request.
                promoteReady(c);
                alive = flush(c);
            }
            if (!alive)
                c.closing = true, c.out.clear(), c.pending.clear();
        }
        // A closing connection stays until its output is sent, which lets the last reply out
        // before the hang-up. Where the connection is lost the queues were emptied, so it goes
        // now.
        m_connections.erase(std::remove_if(m_connections.begin(), m_connections.end(),
                                           [](const std::unique_ptr<Connection>& c) {
                                               return c->closing && c->out.empty() && c->pending.empty();
                                           }),
                            m_connections.end());
    }
}

void ScpiSimServer::acceptOn(Endpoint& e)
{
    if (e.kind == EndpointKind::PortmapperUdp) {
        servicePortmapperUdp(e);
        return;
    }
    // The socket is non-blocking, so a client that has gone since the poll gives an error here and
    // does not stop the server.
    const int cfd = accept4(e.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (cfd < 0)
        return;
    int one = 1;
    // Sends small replies at once instead of collecting them; a Unix socket has no such option.
    if (e.unixPath.empty())
        setsockopt(cfd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Connection>();
    // The plain pointer stays valid, since each endpoint has its own heap object and none is added
    // or removed while the thread runs.
    c->endpoint = &e;
    c->fd = cfd;
    m_connections.push_back(std::move(c));
}

// Reads once and hands the bytes to the protocol of the endpoint. False means that the connection
// is to be dropped: the peer closed it, an error occurred or the frames cannot be decoded. What
// one call leaves unread is reported by the next poll.
bool ScpiSimServer::readConnection(Connection& c)
{
    char buf[65536];
    const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n == 0)
        return false;
    if (n < 0)
        return errno == EAGAIN || errno == EINTR;
    // Input on a closing connection is read and thrown away; left unread, it would make every poll
    // return at once.
    if (c.closing)
        return true;
    if (c.endpoint->kind == EndpointKind::Vxi11Core || c.endpoint->kind == EndpointKind::PortmapperTcp)
        return readVxi11(c, buf, size_t(n));
    SimulatedScpiSensor& sensor = *c.endpoint->sensor;
    if (c.endpoint->kind == EndpointKind::RawSocket) {
        // A single read may hold part of a message or several; the splitter keeps the rest for the
        // next call.
        c.splitter.feed(buf, size_t(n));
        if (c.splitter.takeOverflow())
            sensor.noteOverflow();
        std::string message;
        while (c.splitter.next(message))
            if (!handleMessage(c, message))
                return true;
        return true;
    }
    c.decoder.feed(buf, size_t(n));
    kvnlink::Frame frame;
    for (;;) {
        const auto r = c.decoder.next(frame);
        if (r == kvnlink::FrameDecoder::NeedMore)
            return true;
        if (r == kvnlink::FrameDecoder::Bad)
            return false;   // a stream we cannot follow: hang up
        switch (frame.type) {
        case kvnlink::Data:
            sensor.noteFrame(frame.payload.size(), frame.end);
            // A message over the limit is dropped as a whole. The flag makes later frames of the
            // same message be ignored, and the overflow is reported once, when the end frame
            // arrives.
            if (c.message.size() + frame.payload.size() > kMaxMessageSize) {
                c.message.clear();
                c.messageOverflow = true;
            } else if (!c.messageOverflow) {
                c.message += frame.payload;
            }
            if (frame.end) {
                if (c.messageOverflow)
                    sensor.noteOverflow();
                else if (!handleMessage(c, c.message))
                    return true;
                c.message.clear();
                c.messageOverflow = false;
            }
            break;
        case kvnlink::Clear: {
            // A hung sensor does not confirm a clear either.
            if (sensor.isHung())
                break;
            // Input and unsent answers are dropped; frames already on their
            // way come before the confirmation, which voids them.
            sensor.noteDeviceClear();
            c.message.clear();
            c.messageOverflow = false;
            c.pending.clear();
            const std::string done = kvnlink::encodeFrame(kvnlink::ClearDone, true, nullptr, 0);
            c.out += done;
            break;
        }
        default:
            break;   // go-to-local: nothing to do for a sensor
        }
    }
}

bool ScpiSimServer::handleMessage(Connection& c, const std::string& message)
{
    const SimResponse r = c.endpoint->sensor->execute(message);
    queueOutput(c, r);
    return !c.closing;
}

// A request to close without output is queued as well, so it takes effect after the replies ahead
// of it. With the clock at 1000 and a delay of 20 the reply is due at 1020.
void ScpiSimServer::queueOutput(Connection& c, const SimResponse& r)
{
    if (!r.hasOutput && !r.closeAfter)
        return;
    PendingReply p;
    p.bytes = r.hasOutput ? r.bytes : std::string();
    p.readyAt = c.endpoint->sensor->clock().nowMs() + r.delayMs;
    p.closeAfter = r.closeAfter;
    c.pending.push_back(std::move(p));
}

void ScpiSimServer::promoteReady(Connection& c)
{
    if (!c.endpoint->sensor) {
        serviceVxi11(c);
        return;
    }
    const int64_t now = c.endpoint->sensor->clock().nowMs();
    // Only the front is examined, so replies leave in the order of their commands, even if a later
    // one is due earlier.
    while (!c.pending.empty() && c.pending.front().readyAt <= now) {
        PendingReply& p = c.pending.front();
        if (c.endpoint->kind == EndpointKind::RawSocket) {
            c.out += p.bytes;
        } else if (!p.bytes.empty()) {
            // A reply of 150000 bytes goes out as frames of 65536, 65536 and 18928 bytes, and just
            // the last one carries the end mark.
            for (size_t off = 0; off < p.bytes.size(); off += kFramePiece) {
                const size_t n = std::min(kFramePiece, p.bytes.size() - off);
                c.out += kvnlink::encodeFrame(kvnlink::Data, off + n == p.bytes.size(), p.bytes.data() + off, n);
            }
        }
        // Copied because pop_front() destroys the reply that p refers to.
        const bool closeAfter = p.closeAfter;
        c.pending.pop_front();
        if (closeAfter) {
            // Replies queued behind the closing one are dropped, while those already in c.out are
            // still sent.
            c.closing = true;
            c.pending.clear();
            break;
        }
    }
}

// Sends as much as the socket takes. True with bytes left over means that the socket is full, and
// run() then waits for POLLOUT. False means that the connection is lost; MSG_NOSIGNAL turns this
// into an error instead of a SIGPIPE that would end the process.
bool ScpiSimServer::flush(Connection& c)
{
    while (!c.out.empty()) {
        const ssize_t n = send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            c.out.erase(0, size_t(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        return false;
    }
    return true;
}

// The line feed is included, so lines for several resources can simply be joined.
std::string resourceFileLine(const std::string& resource, uint16_t port)
{
    return resource + " 127.0.0.1:" + std::to_string(port) + "\n";
}

// The product ID must start with "0x". Upper case turns that prefix into "0X", so its two
// characters are put back: "0x00ab" becomes "0x00AB".
std::string usbResourceName(const SimSensorIdentity& identity)
{
    return "USB0::0x1F2E::" + toUpper(identity.usbProductId).replace(0, 2, "0x") + "::" + identity.serialNumber + "::INSTR";
}

} // namespace scpisim
