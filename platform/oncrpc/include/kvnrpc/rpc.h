#ifndef KVNRPC_RPC_H
#define KVNRPC_RPC_H

// ONC RPC version 2 (RFC 5531) messages with AUTH_NONE, and the record
// marking that carries them over TCP. The callers own the sockets: a client
// over TCP or UDP, a server, a test peer.

#include "kvnrpc/xdr.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvnrpc {

constexpr uint32_t kRpcVersion = 2;
constexpr uint32_t kMsgCall = 0;
constexpr uint32_t kMsgReply = 1;
constexpr uint32_t kAuthNone = 0;
// The largest credential or verifier body RFC 5531 allows.
constexpr size_t kMaxAuthBody = 400;

enum AcceptStat : uint32_t {
    Success = 0,
    ProgUnavail = 1,
    ProgMismatch = 2,
    ProcUnavail = 3,
    GarbageArgs = 4,
    SystemErr = 5,
};

// --- Client side ---------------------------------------------------------

// A call message with AUTH_NONE credential and verifier; args are the
// XDR-encoded arguments.
std::string encodeCall(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure,
                       const std::string& args);

enum class ReplyStatus {
    Accepted,      // success: the results follow at resultOffset
    ProgUnavail,
    ProgMismatch,  // low/high hold the versions the server has
    ProcUnavail,
    GarbageArgs,
    SystemErr,
    RpcMismatch,   // denied: low/high hold the RPC versions the server has
    AuthError,     // denied
    NotAReply,     // a call, or an unknown message type
    Malformed,     // truncated, oversized or unknown values
};

struct ReplyHeader {
    uint32_t xid = 0;
    ReplyStatus status = ReplyStatus::Malformed;
    uint32_t low = 0;
    uint32_t high = 0;
    size_t resultOffset = 0;   // into the message, for Accepted
};

// Decodes the header of a reply message. The caller compares the xid.
ReplyHeader decodeReplyHeader(const std::string& message);
const char* replyStatusText(ReplyStatus status);

// --- Server side ---------------------------------------------------------

struct CallHeader {
    uint32_t xid = 0;
    uint32_t rpcVersion = 0;
    uint32_t program = 0;
    uint32_t version = 0;
    uint32_t procedure = 0;
    size_t argsOffset = 0;   // into the message
};

// False when the message is no call or its header is cut or oversized.
bool decodeCallHeader(const std::string& message, CallHeader* call);

// An accepted reply: results for Success, nothing more for the other
// statuses except ProgMismatch, which carries low and high.
std::string encodeAcceptedReply(uint32_t xid, AcceptStat status, const std::string& results = std::string(),
                                uint32_t low = 0, uint32_t high = 0);
// A denied reply for a call of another RPC version.
std::string encodeRpcMismatchReply(uint32_t xid);

// --- Record marking (TCP) ------------------------------------------------

// A message as one or more fragments, the last one flagged.
std::string encodeRecord(const std::string& message, size_t maxFragment = 0x7FFFFFFF);

// Collects the fragments of a byte stream into records. A record longer than
// maxRecord, or an empty non-final fragment run beyond a bound, breaks the
// stream: nothing of it is allocated.
class RecordReader
{
public:
    enum Result { NeedMore, Got, Bad };

    explicit RecordReader(size_t maxRecord) : m_maxRecord(maxRecord) {}

    void feed(const char* data, size_t size);
    Result next(std::string* record);
    void setMaxRecord(size_t maxRecord) { m_maxRecord = maxRecord; }
    void reset();
    // Bytes received and not yet taken into a record.
    size_t buffered() const { return m_buffer.size() - m_pos; }

private:
    std::string m_buffer;
    size_t m_pos = 0;
    std::string m_record;
    size_t m_maxRecord;
    size_t m_fragments = 0;
    bool m_bad = false;
};

} // namespace kvnrpc

#endif
