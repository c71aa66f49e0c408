#ifndef KVNRPC_RPCCLIENT_H
#define KVNRPC_RPCCLIENT_H

// A blocking ONC RPC client over one TCP connection: one call at a time,
// each bounded by its own time-out and reply size.

#include "kvnrpc/rpc.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace kvnrpc {

// Connects within timeoutMs (non-blocking connect, then blocking mode off
// for good); -1 on failure. The socket has TCP_NODELAY and close-on-exec.
int connectTcp(const std::string& host, uint16_t port, int timeoutMs);

class RpcTcpClient
{
public:
    enum class Result {
        Ok,
        Timeout,         // no complete reply in time
        ConnectionLost,  // the peer closed or the socket failed
        BadReply,        // a reply of the wrong shape, size or transaction
        Refused,         // a well-formed reply that is not a success (see status())
    };

    RpcTcpClient() = default;
    ~RpcTcpClient();
    RpcTcpClient(const RpcTcpClient&) = delete;
    RpcTcpClient& operator=(const RpcTcpClient&) = delete;

    bool connect(const std::string& host, uint16_t port, int timeoutMs);
    bool isConnected() const { return m_fd >= 0 && !m_broken; }
    void close();
    // Wakes a call blocked in another thread. The descriptor stays until
    // close(), so this may run while that thread is inside call().
    void shutdown();

    // Sends the call and waits up to timeoutMs (-1: no limit) for its reply;
    // results get the XDR-encoded results of a success. A reply larger than
    // maxReply is refused unread.
    Result call(uint32_t program, uint32_t version, uint32_t procedure, const std::string& args, int timeoutMs,
                size_t maxReply, std::string* results);

    // After Refused: what the server said.
    ReplyStatus status() const { return m_status; }
    uint32_t lastXid() const { return m_xid; }

private:
    Result fail(Result r);

    int m_fd = -1;
    bool m_broken = false;   // the stream cannot be followed any more
    uint32_t m_xid = 0;
    RecordReader m_reader{0};
    // Calls given up on time-out: their late replies are skipped.
    struct Abandoned {
        uint32_t xid;
        size_t maxReply;
    };
    std::deque<Abandoned> m_abandoned;
    ReplyStatus m_status = ReplyStatus::Accepted;
};

const char* resultText(RpcTcpClient::Result result);

} // namespace kvnrpc

#endif
