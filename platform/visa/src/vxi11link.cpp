/*
 * Drives a LAN instrument over VXI-11 RPC. Opening asks the host's portmapper for the core
 * channel's port, connects there and creates a device link; its id goes into later requests and
 * its receive size decides how writes are cut. Requests on the link pass through one call method,
 * which turns the transport outcome into a VISA status; the device's own error code sits inside
 * the reply and is mapped in a second step. One deadline spans the pieces of an operation, and an
 * unanswered call shortens later waits and makes closing skip its farewell.
 */
#include "vxi11link.h"

#include <kvnrpc/vxi11.h>

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace kvnvisa {

namespace {

namespace vxi = kvnrpc::vxi11;
namespace pmap = kvnrpc::portmap;
using Result = kvnrpc::RpcTcpClient::Result;

// Given to both connects in open, portmapper and core channel, whatever the session time-out is.
constexpr int kConnectTimeoutMs = 2000;
// Reply records around the data of device_read, and of the small replies.
constexpr size_t kReplyRoom = 64;
// Writes go in pieces no larger than the instrument takes and than this.
constexpr uint32_t kMaxWritePiece = 1u << 20;
// The least receive size VXI-11 promises; used when an instrument says 0.
constexpr uint32_t kLeastRecvSize = 1024;
constexpr ViUInt32 kPartingTimeoutMs = 1000;

// Covers the transport alone: Ok means a reply came, and that reply may still carry a device
// error.
ViStatus statusOfRpc(Result r, const kvnrpc::RpcTcpClient& client)
{
    switch (r) {
    case Result::Ok: return VI_SUCCESS;
    case Result::Timeout: return VI_ERROR_TMO;
    case Result::ConnectionLost: return VI_ERROR_CONN_LOST;
    case Result::Refused:
        // The reply status is consulted after a refusal, to tell a procedure the server does not
        // have from other refusals.
        if (client.status() == kvnrpc::ReplyStatus::ProcUnavail)
            return VI_ERROR_NSUP_OPER;
        return VI_ERROR_IO;
    case Result::BadReply: break;
    }
    return VI_ERROR_IO;
}

// Recomputed for each piece, so the instrument is told what is left: 2000 ms with 1500 used up
// gives 500.
uint32_t ioTimeoutOf(const Deadline& deadline)
{
    return deadline.infinite() ? kInfiniteTimeout : uint32_t(deadline.remaining());
}

// With 500 ms left the wait is 750, so the instrument's own time-out reply can arrive before we
// give up.
int replyWaitOf(const Deadline& deadline)
{
    return deadline.infinite() ? -1 : deadline.remaining() + kReplyGraceMs;
}

} // namespace

uint16_t portmapperPort()
{
    // "8111" is taken; "81x", "0" and "70000" fall back to the standard port, as does a number too
    // long for strtol, which comes back as its limit.
    const char* text = std::getenv(kPortmapperPortVariable);
    if (!text || !*text)
        return pmap::kPort;
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    return (*end || port < 1 || port > 65535) ? pmap::kPort : uint16_t(port);
}

ViStatus statusOfDeviceError(int32_t error)
{
    switch (error) {
    case vxi::NoError: return VI_SUCCESS;
    case vxi::IoTimeout: return VI_ERROR_TMO;
    case vxi::DeviceLockedByAnotherLink: return VI_ERROR_RSRC_LOCKED;
    case vxi::OperationNotSupported: return VI_ERROR_NSUP_OPER;
    case vxi::Abort: return VI_ERROR_ABORT;
    case vxi::DeviceNotAccessible:
    case vxi::InvalidAddress: return VI_ERROR_RSRC_NFOUND;
    case vxi::InvalidLinkIdentifier: return VI_ERROR_CONN_LOST;
    default: return VI_ERROR_IO;
    }
}

// *out is written on success alone; on an earlier return the unique_ptr destroys the half-made
// link.
ViStatus Vxi11Link::open(const std::string& host, const std::string& device, ViUInt32 timeoutMs,
                         std::unique_ptr<Link>* out)
{
    if (host.empty() || device.empty() || device.size() > vxi::kMaxDeviceName)
        return VI_ERROR_INV_RSRC_NAME;
    // Started before the connects, so the time they take is gone from the reply waits that follow.
    const Deadline deadline(timeoutMs);

    // Which port the core channel listens on.
    uint32_t port = 0;
    {
        kvnrpc::RpcTcpClient portmapper;
        if (!portmapper.connect(host, portmapperPort(), kConnectTimeoutMs))
            return VI_ERROR_RSRC_NFOUND;
        pmap::Mapping wanted;
        wanted.program = vxi::kCoreProgram;
        wanted.version = vxi::kCoreVersion;
        wanted.protocol = pmap::kProtoTcp;
        std::string results;
        const Result r = portmapper.call(pmap::kProgram, pmap::kVersion, pmap::kProcGetPort,
                                         pmap::encodeMapping(wanted), replyWaitOf(deadline), kReplyRoom, &results);
        if (r == Result::Refused)
            return VI_ERROR_RSRC_NFOUND;   // no portmapper there
        if (r != Result::Ok)
            return statusOfRpc(r, portmapper);
        // The port arrives as 32 bits; without the range check the cast below would turn 65647
        // into 111.
        if (!pmap::decodePort(results, &port) || port > 65535)
            return VI_ERROR_IO;
        if (port == 0)
            return VI_ERROR_RSRC_NFOUND;   // the host serves no VXI-11 core channel
    }

    std::unique_ptr<Vxi11Link> link(new Vxi11Link);
    if (!link->m_rpc.connect(host, uint16_t(port), kConnectTimeoutMs))
        return VI_ERROR_RSRC_NFOUND;
    vxi::CreateLinkParms parms;
    parms.clientId = int32_t(getpid() & 0x7FFFFFFF);
    parms.device = device;
    std::string results;
    const ViStatus st = link->call(vxi::CreateLink, vxi::encode(parms), deadline, kReplyRoom, &results);
    if (st != VI_SUCCESS)
        return st;
    vxi::CreateLinkResp resp;
    if (!vxi::decode(results, &resp))
        return VI_ERROR_IO;
    if (resp.error != vxi::NoError)
        return statusOfDeviceError(resp.error);
    // Set once the instrument has accepted the link, so close has an id to give back exactly when
    // m_linked is true.
    link->m_lid = resp.lid;
    link->m_maxRecvSize = resp.maxRecvSize;
    link->m_linked = true;
    *out = std::move(link);
    return VI_SUCCESS;
}

Vxi11Link::~Vxi11Link() = default;

// VI_SUCCESS means that *results holds a reply still to be decoded. With 200 ms left, a first
// unanswered call waits 450 ms and the next such call 200.
ViStatus Vxi11Link::call(uint32_t procedure, const std::string& args, const Deadline& deadline, size_t maxReply,
                         std::string* results)
{
    // A peer that let the last call go unanswered gets no grace: the grace
    // is for an instrument's own time-out reply, which a silent one never sends.
    const int wait = m_peerSilent && !deadline.infinite() ? deadline.remaining() : replyWaitOf(deadline);
    const Result r = m_rpc.call(vxi::kCoreProgram, vxi::kCoreVersion, procedure, args, wait, maxReply, results);
    // A lost connection says nothing about silence and leaves the flag alone; other outcomes show
    // that the peer answered.
    if (r == Result::Timeout)
        m_peerSilent = true;
    else if (r != Result::ConnectionLost)
        m_peerSilent = false;
    return statusOfRpc(r, m_rpc);
}

// Repeats device_read until a reason to stop arrives. *retCount follows each piece, so after a
// failure it still tells how much of buf is filled.
ViStatus Vxi11Link::read(unsigned char* buf, ViUInt32 count, ViUInt32* retCount, const IoSettings& io)
{
    *retCount = 0;
    if (count == 0)
        return VI_SUCCESS_MAX_CNT;
    const Deadline deadline(io.timeout);
    ViUInt32 got = 0;
    for (;;) {
        vxi::ReadParms parms;
        parms.lid = m_lid;
        // Shrinks as data comes: after 60 of 100 bytes the next request is for 40, which also
        // bounds the reply.
        parms.requestSize = count - got;
        parms.ioTimeout = ioTimeoutOf(deadline);
        parms.lockTimeout = parms.ioTimeout;
        parms.flags = io.termCharEnabled ? vxi::kFlagTermCharSet : 0;
        parms.termChar = io.termChar;
        std::string results;
        ViStatus st = call(vxi::DeviceRead, vxi::encode(parms), deadline, size_t(parms.requestSize) + kReplyRoom,
                           &results);
        if (st != VI_SUCCESS)
            return st;
        vxi::ReadResp resp;
        // More data than asked for is a broken reply, refused unread.
        if (!vxi::decode(results, &resp, parms.requestSize))
            return VI_ERROR_IO;
        // The decode limit keeps the piece within requestSize, so the copy cannot run past buf +
        // count.
        if (!resp.data.empty())
            std::memcpy(buf + got, resp.data.data(), resp.data.size());
        got += ViUInt32(resp.data.size());
        *retCount = got;
        // Looked at after the copy, so data sent along with a time-out still reaches the caller.
        if (resp.error != vxi::NoError)
            return statusOfDeviceError(resp.error);
        // The end of the message is tested first and wins when several reason bits are set
        // together.
        if (resp.reason & vxi::kReasonEnd)
            return VI_SUCCESS;
        if (resp.reason & vxi::kReasonTermChar)
            return VI_SUCCESS_TERM_CHAR;
        if ((resp.reason & vxi::kReasonRequestCount) || got == count)
            return VI_SUCCESS_MAX_CNT;
        // A piece of the message; an empty one with no reason goes nowhere.
        if (resp.data.empty())
            return VI_ERROR_IO;
    }
}

ViStatus Vxi11Link::write(const unsigned char* buf, ViUInt32 count, ViUInt32* retCount, const IoSettings& io)
{
    *retCount = 0;
    const Deadline deadline(io.timeout);
    // A limit of 0 gives 1024-byte pieces, 4 MiB gives 1 MiB; 2500 bytes at 1024 go as 1024, 1024
    // and 452.
    const uint32_t piece = std::min(m_maxRecvSize ? m_maxRecvSize : kLeastRecvSize, kMaxWritePiece);
    ViUInt32 done = 0;
    // The body runs at least once, so a count of 0 still sends one empty write, with END if asked
    // for.
    do {
        const uint32_t n = std::min<uint32_t>(count - done, piece);
        vxi::WriteParms parms;
        parms.lid = m_lid;
        parms.ioTimeout = ioTimeoutOf(deadline);
        parms.lockTimeout = parms.ioTimeout;
        // END goes with the piece that reaches count. If 300 of the last 452 bytes are taken, the
        // other 152 go again with END.
        parms.flags = (done + n == count && io.sendEnd) ? vxi::kFlagEnd : 0;
        parms.data.assign(reinterpret_cast<const char*>(buf) + done, n);
        std::string results;
        const ViStatus st = call(vxi::DeviceWrite, vxi::encode(parms), deadline, kReplyRoom, &results);
        if (st != VI_SUCCESS)
            return st;
        vxi::WriteResp resp;
        // A size above n would carry done past count and make count - done wrap around.
        if (!vxi::decode(results, &resp) || resp.size > n)
            return VI_ERROR_IO;
        done += resp.size;
        *retCount = done;
        if (resp.error != vxi::NoError)
            return statusOfDeviceError(resp.error);
        // An instrument that takes nothing would keep us here for ever.
        if (resp.size == 0 && n > 0)
            return VI_ERROR_IO;
    } while (done < count);
    return VI_SUCCESS;
}

// Serves the procedures that take just link, flags and time-outs and answer with a bare error
// code.
ViStatus Vxi11Link::generic(uint32_t procedure, const IoSettings& io)
{
    const Deadline deadline(io.timeout);
    vxi::GenericParms parms;
    parms.lid = m_lid;
    parms.ioTimeout = ioTimeoutOf(deadline);
    parms.lockTimeout = parms.ioTimeout;
    std::string results;
    const ViStatus st = call(procedure, vxi::encode(parms), deadline, kReplyRoom, &results);
    if (st != VI_SUCCESS)
        return st;
    int32_t error = 0;
    if (!vxi::decodeError(results, &error))
        return VI_ERROR_IO;
    return statusOfDeviceError(error);
}

ViStatus Vxi11Link::clear(const IoSettings& io)
{
    return generic(vxi::DeviceClear, io);
}

ViStatus Vxi11Link::controlRen(ViUInt16 mode, const IoSettings& io)
{
    // Addressing and lock-out variants are not told apart: the modes fold into one local and one
    // remote request.
    switch (mode) {
    case 0:   // deassert
    case VI_GPIB_REN_DEASSERT_GTL:
    case 6:   // go to local
        return generic(vxi::DeviceLocal, io);
    case 1:   // assert
    case 3:   // assert and address
    case 4:   // assert, local lock-out
    case 5:   // assert, address, local lock-out
        return generic(vxi::DeviceRemote, io);
    default:
        return VI_ERROR_INV_MODE;
    }
}

void Vxi11Link::close(const IoSettings& io)
{
    // A silent peer would not answer the parting either.
    if (m_linked && m_rpc.isConnected() && !m_peerSilent) {
        // The instrument serves few links; give this one back.
        const Deadline deadline(std::min(io.timeout, kPartingTimeoutMs));
        std::string results;
        call(vxi::DestroyLink, vxi::encodeLink(m_lid), deadline, kReplyRoom, &results);
    }
    m_linked = false;
    m_rpc.shutdown();
}

// Unlike close it sends no DestroyLink and leaves the link's own fields as they were.
void Vxi11Link::interrupt()
{
    m_rpc.shutdown();
}

} // namespace kvnvisa
