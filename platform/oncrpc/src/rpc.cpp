/*
 * Builds and parses the headers of RPC calls and replies, and frames messages as TCP records.
 * Going out, encodeCall or a reply encoder makes a message and encodeRecord cuts it into
 * fragments. Coming in, stream bytes go to RecordReader::feed, next hands back whole messages, and
 * a header decoder then finds where the arguments or results start without reading them.
 * RecordReader alone keeps state between calls, and once its stream is bad it stays so until
 * reset.
 */
#include "kvnrpc/rpc.h"

#include <algorithm>

namespace kvnrpc {

namespace {

constexpr uint32_t kReplyAccepted = 0;
constexpr uint32_t kReplyDenied = 1;
constexpr uint32_t kRejectRpcMismatch = 0;
constexpr uint32_t kRejectAuthError = 1;
constexpr uint32_t kLastFragment = 0x80000000u;
// Many tiny fragments would cost a header each; a sane peer sends few.
constexpr size_t kMaxFragments = 4096;

// Accepts any flavor and steps over its body, so a peer that sends a real credential or verifier
// is still understood; only a body above kMaxAuthBody or a cut one fails.
bool skipAuth(XdrReader& r)
{
    uint32_t flavor = 0;
    return r.u32(&flavor) && r.skipOpaque(kMaxAuthBody);
}

// Writes eight bytes, the flavor and a zero length.
void noneAuth(XdrWriter& w)
{
    w.u32(kAuthNone);
    w.opaque(nullptr, 0);
}

} // namespace

// The header is always 40 bytes: six words and two empty auth items of eight bytes each. The
// arguments go in as they are, since they are already padded XDR.
std::string encodeCall(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure,
                       const std::string& args)
{
    XdrWriter w;
    w.u32(xid);
    w.u32(kMsgCall);
    w.u32(kRpcVersion);
    w.u32(program);
    w.u32(version);
    w.u32(procedure);
    noneAuth(w);   // credential
    noneAuth(w);   // verifier
    std::string out = w.take();
    out += args;
    return out;
}

// The status starts as Malformed, so each early return reports a cut or unknown header without
// setting anything. The xid may already be filled in then.
ReplyHeader decodeReplyHeader(const std::string& message)
{
    ReplyHeader h;
    XdrReader r(message);
    uint32_t type = 0, stat = 0;
    if (!r.u32(&h.xid) || !r.u32(&type))
        return h;
    if (type != kMsgReply) {
        h.status = ReplyStatus::NotAReply;
        return h;
    }
    if (!r.u32(&stat))
        return h;
    // A denied reply has no verifier, so the reject reason follows at once.
    if (stat == kReplyDenied) {
        uint32_t reject = 0;
        if (!r.u32(&reject))
            return h;
        if (reject == kRejectRpcMismatch) {
            if (r.u32(&h.low) && r.u32(&h.high))
                h.status = ReplyStatus::RpcMismatch;
        } else if (reject == kRejectAuthError) {
            uint32_t why = 0;
            if (r.u32(&why))
                h.status = ReplyStatus::AuthError;
        }
        return h;
    }
    if (stat != kReplyAccepted || !skipAuth(r))
        return h;
    uint32_t accept = 0;
    if (!r.u32(&accept))
        return h;
    switch (accept) {
    case Success:
        h.status = ReplyStatus::Accepted;
        // With an empty verifier this is 24: xid, type and reply status take 12 bytes, the
        // verifier 8 and the accept status 4. A longer verifier moves it, so callers must use the
        // offset and not a constant.
        h.resultOffset = r.offset();
        break;
    case ProgUnavail: h.status = ReplyStatus::ProgUnavail; break;
    case ProgMismatch:
        if (r.u32(&h.low) && r.u32(&h.high))
            h.status = ReplyStatus::ProgMismatch;
        break;
    case ProcUnavail: h.status = ReplyStatus::ProcUnavail; break;
    case GarbageArgs: h.status = ReplyStatus::GarbageArgs; break;
    case SystemErr: h.status = ReplyStatus::SystemErr; break;
    default: break;
    }
    return h;
}

const char* replyStatusText(ReplyStatus status)
{
    switch (status) {
    case ReplyStatus::Accepted: return "accepted";
    case ReplyStatus::ProgUnavail: return "program unavailable";
    case ReplyStatus::ProgMismatch: return "program version mismatch";
    case ReplyStatus::ProcUnavail: return "procedure unavailable";
    case ReplyStatus::GarbageArgs: return "arguments refused";
    case ReplyStatus::SystemErr: return "system error";
    case ReplyStatus::RpcMismatch: return "RPC version mismatch";
    case ReplyStatus::AuthError: return "authentication error";
    case ReplyStatus::NotAReply: return "not a reply";
    case ReplyStatus::Malformed: break;
    }
    return "malformed reply";
}

// The RPC version is passed on unchecked, so that the server can answer another version with
// encodeRpcMismatchReply. On false some fields may already be written.
bool decodeCallHeader(const std::string& message, CallHeader* call)
{
    XdrReader r(message);
    uint32_t type = 0;
    if (!r.u32(&call->xid) || !r.u32(&type) || type != kMsgCall)
        return false;
    if (!r.u32(&call->rpcVersion) || !r.u32(&call->program) || !r.u32(&call->version) || !r.u32(&call->procedure))
        return false;
    if (!skipAuth(r) || !skipAuth(r))
        return false;
    call->argsOffset = r.offset();
    return true;
}

std::string encodeAcceptedReply(uint32_t xid, AcceptStat status, const std::string& results, uint32_t low,
                                uint32_t high)
{
    XdrWriter w;
    w.u32(xid);
    w.u32(kMsgReply);
    w.u32(kReplyAccepted);
    noneAuth(w);
    w.u32(status);
    if (status == ProgMismatch) {
        w.u32(low);
        w.u32(high);
    }
    std::string out = w.take();
    // Results passed along with any other status are dropped, because the peer expects nothing
    // there.
    if (status == Success)
        out += results;
    return out;
}

std::string encodeRpcMismatchReply(uint32_t xid)
{
    XdrWriter w;
    w.u32(xid);
    w.u32(kMsgReply);
    w.u32(kReplyDenied);
    w.u32(kRejectRpcMismatch);
    // Lowest and highest supported version, which are the same here.
    w.u32(kRpcVersion);
    w.u32(kRpcVersion);
    return w.take();
}

// A maxFragment of 0 is raised to 1, or the loop would never advance; the upper bound keeps the
// length out of the flag bit. Ten bytes with maxFragment 4 become fragments of 4, 4 and 2, marked
// 00000004, 00000004 and 80000002. The body runs at least once, so an empty message still gives
// one final fragment of length zero.
std::string encodeRecord(const std::string& message, size_t maxFragment)
{
    maxFragment = std::min<size_t>(std::max<size_t>(maxFragment, 1), 0x7FFFFFFF);
    std::string out;
    size_t pos = 0;
    do {
        const size_t n = std::min(maxFragment, message.size() - pos);
        const bool last = pos + n == message.size();
        const uint32_t mark = uint32_t(n) | (last ? kLastFragment : 0);
        const char h[4] = {char(mark >> 24), char(mark >> 16), char(mark >> 8), char(mark)};
        out.append(h, 4);
        out.append(message, pos, n);
        pos += n;
    } while (pos < message.size());
    return out;
}

void RecordReader::feed(const char* data, size_t size)
{
    if (m_bad)
        return;
    // Everything was taken, so the buffer can start over without moving any bytes.
    if (m_pos > 0 && m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    }
    m_buffer.append(data, size);
}

// Takes complete fragments from the buffer until one carries the last flag. On NeedMore an
// incomplete fragment stays untouched, header included, and is looked at again after the next
// feed; fragments already taken wait in m_record.
RecordReader::Result RecordReader::next(std::string* record)
{
    for (;;) {
        if (m_bad)
            return Bad;
        if (m_buffer.size() - m_pos < 4)
            return NeedMore;
        const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.data() + m_pos);
        const uint32_t mark = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        const size_t n = mark & ~kLastFragment;
        // Judged from the header alone, before the body has arrived. Subtracting instead of adding
        // avoids overflow, and the min covers a limit lowered below what is already collected.
        // With a limit of 100 and 60 bytes collected, a fragment of 40 passes and one of 41 is
        // bad.
        if (n > m_maxRecord - std::min(m_maxRecord, m_record.size()) || m_fragments >= kMaxFragments) {
            m_bad = true;
            return Bad;
        }
        if (m_buffer.size() - m_pos - 4 < n)
            return NeedMore;
        ++m_fragments;
        m_record.append(m_buffer, m_pos + 4, n);
        m_pos += 4 + n;
        // Keep the buffer small: drop what was taken once it is most of it.
        if (m_pos > 65536 && m_pos * 2 > m_buffer.size()) {
            m_buffer.erase(0, m_pos);
            m_pos = 0;
        }
        if (mark & kLastFragment) {
            *record = std::move(m_record);
            // A moved-from string has no specified content, so it is cleared before the next
            // record is appended to it.
            m_record.clear();
            m_fragments = 0;
            return Got;
        }
    }
}

// Makes the reader fit for a new stream; the record limit stays as set.
void RecordReader::reset()
{
    m_buffer.clear();
    m_pos = 0;
    m_record.clear();
    m_fragments = 0;
    m_bad = false;
}

} // namespace kvnrpc
