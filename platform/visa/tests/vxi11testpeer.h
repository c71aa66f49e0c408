/*
 * Runs a small RPC server on one background thread. Bytes received on a connection go to that
 * connection's record reader, each complete record is decoded as a call, and the call is counted
 * and then answered by its override or by a built-in reply. The constructor already listens, so
 * the port can be handed out before start(). Overrides carry no lock and must be set before
 * start(); the call counts have one and can be read at any time.
 */
#ifndef KVNVISA_TESTS_VXI11TESTPEER_H
#define KVNVISA_TESTS_VXI11TESTPEER_H

// A VXI-11 host for tests that misbehaves on request: portmapper and core
// channel on one loopback port, good answers by default, and per procedure
// an override that returns the raw bytes to send (record marks included),
// an empty text to stay silent, or "close" to hang up.

#include <kvnrpc/rpc.h>
#include <kvnrpc/vxi11.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvnvisatest {

class Vxi11TestPeer
{
public:
    // The procedure number, or kGetPort for the portmapper's GETPORT.
    static constexpr uint32_t kGetPort = 0x10000 + kvnrpc::portmap::kProcGetPort;
    using Override = std::function<std::string(const kvnrpc::CallHeader& call, const std::string& args)>;

    // The address keeps port 0, so the system picks a free one and getsockname reads it back.
    // Connections made before start() wait in the listen queue.
    Vxi11TestPeer()
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_listen, 8);
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    // The thread must end before the sockets close, since it uses them without a lock. It sees the
    // flag within about 20 ms, its poll time-out. A peer that was never started has no thread to
    // join.
    ~Vxi11TestPeer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_fds)
            close(fd);
        close(m_listen);
    }

    void set(uint32_t procedure, Override o) { m_overrides[procedure] = std::move(o); }
    // Call once: assigning over a thread that is still running terminates the process.
    void start()
    {
        m_thread = std::thread([this] { run(); });
    }

    // Calls are counted before they are answered, so those met with silence or a hang-up are
    // included.
    int calls(uint32_t procedure) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_calls.find(procedure);
        return it == m_calls.end() ? 0 : it->second;
    }

    // Static, so an override can build a correct reply without holding the peer.
    static std::string reply(uint32_t xid, const std::string& results)
    {
        return kvnrpc::encodeRecord(kvnrpc::encodeAcceptedReply(xid, kvnrpc::Success, results));
    }

    uint16_t port = 0;

private:
    std::string answer(const kvnrpc::CallHeader& c, const std::string& args)
    {
        namespace vxi = kvnrpc::vxi11;
        // Portmapper and core procedure numbers overlap, so the portmapper's are moved up by
        // 0x10000 to share the maps. Any other program is taken as the core channel.
        const uint32_t key = c.program == kvnrpc::portmap::kProgram ? 0x10000 + c.procedure : c.procedure;
        {
            // Released before the override runs, so an override may itself call calls() without
            // blocking on this lock.
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_calls[key];
        }
        const auto o = m_overrides.find(key);
        if (o != m_overrides.end())
            return o->second(c, args);
        switch (key) {
        // Names its own port, so the client's core connection arrives at the same listener.
        case kGetPort: return reply(c.xid, kvnrpc::portmap::encodePort(port));
        case vxi::CreateLink: {
            vxi::CreateLinkResp r;
            r.lid = 1;
            r.maxRecvSize = 1024;
            return reply(c.xid, vxi::encode(r));
        }
        case vxi::DeviceWrite: {
            vxi::WriteParms p;
            vxi::decode(args, &p, 1 << 20);
            vxi::WriteResp r;
            // Accepts all the data it was sent, so a good write needs one call.
            r.size = uint32_t(p.data.size());
            return reply(c.xid, vxi::encode(r));
        }
        case vxi::DeviceRead: {
            vxi::ReadResp r;
            r.reason = vxi::kReasonEnd;
            r.data = "REPLY\n";
            return reply(c.xid, vxi::encode(r));
        }
        // Clear, destroy link and the rest get a bare "no error".
        default: return reply(c.xid, vxi::encodeError(vxi::NoError));
        }
    }

    void run()
    {
        // Runs parallel to m_fds: the same index is the same connection. A closed connection
        // becomes -1 and is never removed, so the indexes stay valid.
        std::vector<kvnrpc::RecordReader> readers;
        while (!m_stop) {
            std::vector<pollfd> p{{m_listen, POLLIN, 0}};
            // Poll skips negative descriptors. Entry 0 is the listener, so connection i sits at i
            // + 1.
            for (int fd : m_fds)
                p.push_back({fd, short(fd >= 0 ? POLLIN : 0), 0});
            if (poll(p.data(), p.size(), 20) <= 0)
                continue;
            if (p[0].revents & POLLIN) {
                // Added after the poll list was built, so a new connection is first looked at in
                // the next round.
                m_fds.push_back(accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC));
                readers.emplace_back(1 << 20);
            }
            for (size_t i = 1; i < p.size(); ++i) {
                int& fd = m_fds[i - 1];
                if (fd < 0 || !(p[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buf[65536];
                const ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) {
                    close(fd);
                    fd = -1;
                    continue;
                }
                readers[i - 1].feed(buf, size_t(n));
                std::string rec;
                // One receive may hold part of a record or several, so this takes all that are
                // complete. It stops once an override has hung up.
                while (fd >= 0 && readers[i - 1].next(&rec) == kvnrpc::RecordReader::Got) {
                    kvnrpc::CallHeader c;
                    // A record that is no call is dropped without an answer.
                    if (!kvnrpc::decodeCallHeader(rec, &c))
                        continue;
                    const std::string out = answer(c, rec.substr(c.argsOffset));
                    if (out == "close") {
                        close(fd);
                        fd = -1;
                    } else if (!out.empty()) {
                        // Without the flag, sending to a client that has gone would raise SIGPIPE
                        // and end the whole test program.
                        send(fd, out.data(), out.size(), MSG_NOSIGNAL);
                    }
                }
            }
        }
    }

    int m_listen = -1;
    std::vector<int> m_fds;
    std::map<uint32_t, Override> m_overrides;
    std::map<uint32_t, int> m_calls;
    mutable std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

} // namespace kvnvisatest

#endif
