/*
 * Runs blocking RPC calls over a non-blocking TCP socket, with poll doing the waiting and one
 * deadline covering the whole of a call. A call is sent as a record, then received bytes feed
 * m_reader until it yields the reply with the same xid. A call that times out after it was fully
 * sent leaves the connection usable, and its xid is remembered so that its late reply can be
 * skipped. Any failure that loses track of the stream marks the client broken, and only close or a
 * new connect clears that.
 */
#include "kvnrpc/rpcclient.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvnrpc {

namespace {

using Clock = std::chrono::steady_clock;

// Room for the reply header around the results: xid, type, status,
// verifier (bounded), accept status.
constexpr size_t kReplyHeaderRoom = 32 + kMaxAuthBody;
// When the list is full the oldest entry is dropped; a reply to that one would then count as a
// BadReply.
constexpr size_t kMaxAbandoned = 16;

// A fixed end time, so that several waits in a row share one time-out instead of each starting it
// anew. A negative time-out means no limit.
class Deadline
{
public:
    explicit Deadline(int timeoutMs) : m_infinite(timeoutMs < 0), m_end(Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0))) {}
    int remaining() const
    {
        // poll takes -1 as "wait for ever".
        if (m_infinite)
            return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_end - Clock::now()).count();
        // The cap keeps the value within an int; zero makes poll check once without waiting.
        return left <= 0 ? 0 : int(std::min<long long>(left, 1 << 30));
    }

private:
    bool m_infinite;
    Clock::time_point m_end;
};

// Waits for the events; false on time-out. EINTR counts as "look again".
bool waitFor(int fd, short events, const Deadline& deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        // The remaining time is worked out again on each round, so interrupting signals do not
        // lengthen the wait.
        const int rc = poll(&p, 1, deadline.remaining());
        if (rc > 0)
            return true;
        if (rc == 0)
            return false;
        if (errno != EINTR)
            return true;   // the next send/recv reports the error
    }
}

} // namespace

int connectTcp(const std::string& host, uint16_t port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    const std::string service = std::to_string(port);
    if (host.empty() || getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || !res)
        return -1;
    const Deadline deadline(timeoutMs);
    int fd = -1;
    // Tries the addresses in turn until one connects. They share the deadline, so a slow one
    // leaves less time for those after it.
    for (addrinfo* ai = res; ai; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
        if (fd < 0)
            continue;
        int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        // A non-blocking connect usually ends up here. The socket turns writable on success and on
        // failure alike, so SO_ERROR has to tell which it was.
        if (rc != 0 && errno == EINPROGRESS) {
            rc = -1;
            if (waitFor(fd, POLLOUT, deadline)) {
                int err = 0;
                socklen_t len = sizeof err;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                    rc = 0;
            }
        }
        if (rc == 0)
            break;
        ::close(fd);
        // If this was the last address, -1 is what the function returns.
        fd = -1;
    }
    freeaddrinfo(res);
    if (fd >= 0) {
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd;
}

RpcTcpClient::~RpcTcpClient()
{
    close();
}

bool RpcTcpClient::connect(const std::string& host, uint16_t port, int timeoutMs)
{
    close();
    m_fd = connectTcp(host, port, timeoutMs);
    // Transaction ids of different connections need not differ, but a fresh
    // start makes a stray reply of an earlier run unlikely to match.
    m_xid = uint32_t(Clock::now().time_since_epoch().count()) ^ uint32_t(reinterpret_cast<uintptr_t>(this));
    return m_fd >= 0;
}

// Also forgets the stream state: leftover bytes or abandoned xids of the old connection would be
// taken for part of the next one.
void RpcTcpClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_broken = false;
    m_reader.reset();
    m_abandoned.clear();
}

void RpcTcpClient::shutdown()
{
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

// Ends the connection but keeps the descriptor, which close() releases. Further calls return
// ConnectionLost.
RpcTcpClient::Result RpcTcpClient::fail(Result r)
{
    m_broken = true;
    ::shutdown(m_fd, SHUT_RDWR);
    return r;
}

RpcTcpClient::Result RpcTcpClient::call(uint32_t program, uint32_t version, uint32_t procedure,
                                        const std::string& args, int timeoutMs, size_t maxReply,
                                        std::string* results)
{
    if (m_fd < 0 || m_broken)
        return Result::ConnectionLost;
    const Deadline deadline(timeoutMs);
    const uint32_t xid = ++m_xid;
    const std::string record = encodeRecord(encodeCall(xid, program, version, procedure, args));
    size_t sent = 0;
    while (sent < record.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error code instead of a SIGPIPE that could end
        // the process.
        const ssize_t n = send(m_fd, record.data() + sent, record.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return fail(Result::ConnectionLost);
        if (!waitFor(m_fd, POLLOUT, deadline))
            return fail(Result::Timeout);   // half a call on the wire: the stream is lost
    }

    // A late reply to an abandoned call may be larger than this one's.
    size_t maxRecord = maxReply;
    for (const Abandoned& a : m_abandoned)
        maxRecord = std::max(maxRecord, a.maxReply);
    // The min keeps the sum from wrapping round to a tiny limit when maxReply is near SIZE_MAX. A
    // maxReply of 1000 allows records of 1432 bytes.
    m_reader.setMaxRecord(std::min<size_t>(maxRecord, SIZE_MAX - kReplyHeaderRoom) + kReplyHeaderRoom);
    std::string reply;
    for (;;) {
        // The reader is asked before the socket, since an earlier recv may have brought in more
        // than one record.
        const RecordReader::Result r = m_reader.next(&reply);
        if (r == RecordReader::Bad)
            return fail(Result::BadReply);
        if (r == RecordReader::Got) {
            const ReplyHeader h = decodeReplyHeader(reply);
            if (h.status == ReplyStatus::NotAReply || h.status == ReplyStatus::Malformed)
                return fail(Result::BadReply);
            // Either the late reply to an abandoned call, which is dropped, or one that nobody
            // asked for, which means the stream can't be relied on.
            if (h.xid != xid) {
                const auto stale = std::find_if(m_abandoned.begin(), m_abandoned.end(),
                                                [&](const Abandoned& a) { return a.xid == h.xid; });
                if (stale == m_abandoned.end())
                    return fail(Result::BadReply);
                m_abandoned.erase(stale);
                continue;
            }
            // The reply was read whole, so the connection stays usable.
            if (h.status != ReplyStatus::Accepted) {
                m_status = h.status;
                return Result::Refused;
            }
            // The record limit alone is not enough: it includes header room and may have been
            // raised for an abandoned call.
            if (reply.size() - h.resultOffset > maxReply)
                return fail(Result::BadReply);
            results->assign(reply, h.resultOffset, std::string::npos);
            return Result::Ok;
        }
        // Part of the reply may already be in m_reader; the next call carries on from there.
        // maxReply is stored so that the rest is still let through under a smaller limit.
        if (!waitFor(m_fd, POLLIN, deadline)) {
            m_abandoned.push_back({xid, maxReply});
            if (m_abandoned.size() > kMaxAbandoned)
                m_abandoned.pop_front();
            return Result::Timeout;
        }
        char buf[65536];
        const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
        // Zero means that the peer closed. EAGAIN and EINTR just lead back to the wait.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return fail(Result::ConnectionLost);
        if (n > 0)
            m_reader.feed(buf, size_t(n));
    }
}

const char* resultText(RpcTcpClient::Result result)
{
    switch (result) {
    case RpcTcpClient::Result::Ok: return "ok";
    case RpcTcpClient::Result::Timeout: return "time-out";
    case RpcTcpClient::Result::ConnectionLost: return "connection lost";
    case RpcTcpClient::Result::BadReply: return "bad reply";
    case RpcTcpClient::Result::Refused: return "call refused";
    }
    return "";
}

} // namespace kvnrpc
