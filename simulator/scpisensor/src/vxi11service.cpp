// The simulated sensors as devices of a VXI-11 host: the core channel and
// the host's portmapper, as a LAN instrument serves them.
#include "scpisim/simserver.h"

#include "simserverstate.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace scpisim {

namespace {

namespace vxi = kvnrpc::vxi11;
namespace pmap = kvnrpc::portmap;
using Clock = std::chrono::steady_clock;

// Longer datagrams are dropped by servicePortmapperUdp.
constexpr size_t kMaxDatagram = 8192;
// Bounds the work of one round, so that a busy socket cannot hold up the server's other work.
constexpr int kDatagramsPerRound = 64;

// "inst<k>", letter case ignored; -1 for any other name.
long deviceIndex(const std::string& name)
{
    // Allows one to five digits after "inst", so the number stays at or below 99999 and cannot
    // overflow.
    if (name.size() < 5 || name.size() > 9)
        return -1;
    std::string head = name.substr(0, 4);
    for (char& ch : head)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (head != "inst"
        || !std::all_of(name.begin() + 4, name.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return -1;
    return std::strtol(name.c_str() + 4, nullptr, 10);
}

// Adds the framed reply to the output buffer. Nothing is sent here, and replies leave in the order
// in which they were added.
void sendReply(std::string& out, uint32_t xid, kvnrpc::AcceptStat status, const std::string& results = std::string())
{
    out += kvnrpc::encodeRecord(kvnrpc::encodeAcceptedReply(xid, status, results));
}

} // namespace

// Serves both UDP and TCP and returns the reply without record framing, which handleVxi11Call adds
// for TCP. An empty result means that the message was no readable call, so there is no call id to
// answer.
std::string ScpiSimServer::portmapperReply(const Endpoint& e, const std::string& message) const
{
    kvnrpc::CallHeader call;
    if (!kvnrpc::decodeCallHeader(message, &call))
        return std::string();
    if (call.rpcVersion != kvnrpc::kRpcVersion)
        return kvnrpc::encodeRpcMismatchReply(call.xid);
    if (call.program != pmap::kProgram)
        return kvnrpc::encodeAcceptedReply(call.xid, kvnrpc::ProgUnavail);
    if (call.version != pmap::kVersion)
        return kvnrpc::encodeAcceptedReply(call.xid, kvnrpc::ProgMismatch, std::string(), pmap::kVersion,
                                           pmap::kVersion);
    if (call.procedure == pmap::kProcNull)
        return kvnrpc::encodeAcceptedReply(call.xid, kvnrpc::Success);
    if (call.procedure != pmap::kProcGetPort)
        return kvnrpc::encodeAcceptedReply(call.xid, kvnrpc::ProcUnavail);
    kvnrpc::XdrReader r(message.data() + call.argsOffset, message.size() - call.argsOffset);
    pmap::Mapping m;
    // Bytes left over after the mapping count as bad arguments too.
    if (!pmap::decodeMapping(r, &m) || !r.atEnd())
        return kvnrpc::encodeAcceptedReply(call.xid, kvnrpc::GarbageArgs);
    // Only the VXI-11 core channel over TCP has a port here. For any other mapping the answer is
    // port 0, which in the portmapper protocol means not registered.
    const bool core = m.program == vxi::kCoreProgram && m.version == vxi::kCoreVersion && m.protocol == pmap::kProtoTcp;
    return kvnrpc::encodeAcceptedReply(call.xid, kvnrpc::Success, pmap::encodePort(core ? e.corePort : 0));
}

// Takes datagrams until recvfrom fails, which is how an empty socket ends the round. The socket
// has to be nonblocking, or the loop would wait here.
void ScpiSimServer::servicePortmapperUdp(Endpoint& e)
{
    for (int i = 0; i < kDatagramsPerRound; ++i) {
        char buf[kMaxDatagram];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        // MSG_TRUNC makes recvfrom return the real length of a datagram even if it does not fit,
        // which the size check below relies on.
        const ssize_t n = recvfrom(e.fd, buf, sizeof buf, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0)
            return;
        if (size_t(n) > sizeof buf)
            continue;   // cut: no call of ours is that long
        const std::string reply = portmapperReply(e, std::string(buf, size_t(n)));
        if (!reply.empty())
            sendto(e.fd, reply.data(), reply.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), len);
    }
}

// The bytes may hold part of a record or several records. False tells the caller to hang up.
bool ScpiSimServer::readVxi11(Connection& c, const char* data, size_t size)
{
    c.records.feed(data, size);
    return runVxi11Calls(c);
}

// Handles the complete records one by one. While a read waits for its answer the rest stay in
// c.records, so replies keep the order of the calls. serviceVxi11 calls this again once the read
// is answered.
bool ScpiSimServer::runVxi11Calls(Connection& c)
{
    std::string record;
    while (!c.read.active && !c.closing) {
        const auto r = c.records.next(&record);
        if (r == kvnrpc::RecordReader::NeedMore)
            return true;
        if (r == kvnrpc::RecordReader::Bad || !handleVxi11Call(c, record))
            return false;   // a stream we cannot follow: hang up
    }
    return true;
}

// Returns false only for a message that cannot be read as a call. Other errors are answered with
// an RPC status or a VXI-11 error code, and the connection stays open.
bool ScpiSimServer::handleVxi11Call(Connection& c, const std::string& message)
{
    if (c.endpoint->kind == EndpointKind::PortmapperTcp) {
        const std::string reply = portmapperReply(*c.endpoint, message);
        if (reply.empty())
            return false;
        c.out += kvnrpc::encodeRecord(reply);
        return true;
    }
    kvnrpc::CallHeader call;
    if (!kvnrpc::decodeCallHeader(message, &call))
        return false;
    if (call.rpcVersion != kvnrpc::kRpcVersion) {
        c.out += kvnrpc::encodeRecord(kvnrpc::encodeRpcMismatchReply(call.xid));
        return true;
    }
    if (call.program != vxi::kCoreProgram) {
        sendReply(c.out, call.xid, kvnrpc::ProgUnavail);
        return true;
    }
    if (call.version != vxi::kCoreVersion) {
        c.out += kvnrpc::encodeRecord(kvnrpc::encodeAcceptedReply(call.xid, kvnrpc::ProgMismatch, std::string(),
                                                                  vxi::kCoreVersion, vxi::kCoreVersion));
        return true;
    }
    const std::string args = message.substr(call.argsOffset);
    // Searches this connection's links only, so an id from another connection is unknown here. The
    // pointer holds until c.links changes.
    auto findLink = [&](int32_t lid) -> Vxi11Link* {
        for (Vxi11Link& l : c.links)
            if (l.id == lid)
                return &l;
        return nullptr;
    };

    switch (call.procedure) {
    case vxi::CreateLink: {
        vxi::CreateLinkParms p;
        if (!vxi::decode(args, &p)) {
            sendReply(c.out, call.xid, kvnrpc::GarbageArgs);
            return true;
        }
        vxi::CreateLinkResp resp;
        const long k = deviceIndex(p.device);
        const auto& sensors = c.endpoint->sensors;
        // The test for a negative index has to come first, as the cast would turn -1 into a huge
        // number.
        if (k < 0 || size_t(k) >= sensors.size() || !sensors[size_t(k)]->isPresent()) {
            resp.error = vxi::DeviceNotAccessible;
        } else if (c.links.size() >= kVxi11MaxLinks) {
            resp.error = vxi::OutOfResources;
        } else {
            Vxi11Link link;
            // DestroyLink does not turn this counter back, so an old id is answered as invalid and
            // does not reach a newer link.
            link.id = c.nextLinkId++;
            link.sensor = sensors[size_t(k)];
            c.links.push_back(std::move(link));
            resp.lid = c.links.back().id;
            resp.maxRecvSize = kVxi11MaxRecvSize;
        }
        sendReply(c.out, call.xid, kvnrpc::Success, vxi::encode(resp));
        return true;
    }
    // A message may come in several writes. The pieces are collected in the link, and the sensor
    // executes them only when a write carries the end flag.
    case vxi::DeviceWrite: {
        vxi::WriteParms p;
        if (!vxi::decode(args, &p, kVxi11MaxRecvSize)) {
            sendReply(c.out, call.xid, kvnrpc::GarbageArgs);
            return true;
        }
        vxi::WriteResp resp;
        Vxi11Link* link = findLink(p.lid);
        if (!link) {
            resp.error = vxi::InvalidLinkIdentifier;
            sendReply(c.out, call.xid, kvnrpc::Success, vxi::encode(resp));
            return true;
        }
        const bool end = (p.flags & vxi::kFlagEnd) != 0;
        SimulatedScpiSensor& sensor = *link->sensor;
        sensor.noteFrame(p.data.size(), end);
        // Once a message is too long its text is dropped, and the flag makes later pieces be
        // skipped too. Otherwise the tail of the message would be executed as a command of its
        // own. The write with the end flag resets both.
        if (link->message.size() + p.data.size() > kMaxMessageSize) {
            link->message.clear();
            link->overflow = true;
        } else if (!link->overflow) {
            link->message += p.data;
        }
        if (end) {
            if (link->overflow) {
                sensor.noteOverflow();
            } else {
                const SimResponse r = sensor.execute(link->message);
                // A response that only closes the connection is queued with empty bytes, so that
                // the close waits its turn behind earlier answers. The ready time is on the
                // sensor's clock, unlike the deadline of a read.
                if (r.hasOutput || r.closeAfter)
                    link->pending.push_back({r.hasOutput ? r.bytes : std::string(),
                                             sensor.clock().nowMs() + r.delayMs, r.closeAfter});
            }
            link->message.clear();
            link->overflow = false;
        }
        // The full size is reported even for pieces that were dropped, so the client goes on to
        // the end of its message.
        resp.size = uint32_t(p.data.size());
        sendReply(c.out, call.xid, kvnrpc::Success, vxi::encode(resp));
        return true;
    }
    case vxi::DeviceRead: {
        vxi::ReadParms p;
        if (!vxi::decode(args, &p)) {
            sendReply(c.out, call.xid, kvnrpc::GarbageArgs);
            return true;
        }
        // A read on an unknown link is answered at once, as no output could ever arrive for it.
        if (!findLink(p.lid)) {
            vxi::ReadResp resp;
            resp.error = vxi::InvalidLinkIdentifier;
            sendReply(c.out, call.xid, kvnrpc::Success, vxi::encode(resp));
            return true;
        }
        // Answered by serviceVxi11 once there is output or the time is up.
        c.read.active = true;
        // The reply is made later, in answerPendingRead, and has to carry the id of this call.
        c.read.xid = call.xid;
        c.read.parms = p;
        c.read.infinite = p.ioTimeout == 0xFFFFFFFFu;
        // The timeout runs on real time, whatever clock the sensor uses. For an infinite read the
        // deadline is set but not looked at.
        c.read.deadline = Clock::now() + std::chrono::milliseconds(c.read.infinite ? 0 : p.ioTimeout);
        return true;
    }
    // Local and remote only check the link. Clear also empties its buffers and ends an overflow.
    case vxi::DeviceClear:
    case vxi::DeviceLocal:
    case vxi::DeviceRemote: {
        vxi::GenericParms p;
        if (!vxi::decode(args, &p)) {
            sendReply(c.out, call.xid, kvnrpc::GarbageArgs);
            return true;
        }
        Vxi11Link* link = findLink(p.lid);
        if (link && call.procedure == vxi::DeviceClear) {
            // Input and unsent answers are dropped.
            link->sensor->noteDeviceClear();
            link->message.clear();
            link->overflow = false;
            link->pending.clear();
            link->output.clear();
        }
        sendReply(c.out, call.xid, kvnrpc::Success,
                  vxi::encodeError(link ? vxi::NoError : vxi::InvalidLinkIdentifier));
        return true;
    }
    case vxi::DestroyLink: {
        int32_t lid = 0;
        if (!vxi::decodeLink(args, &lid)) {
            sendReply(c.out, call.xid, kvnrpc::GarbageArgs);
            return true;
        }
        const auto it = std::find_if(c.links.begin(), c.links.end(), [&](const Vxi11Link& l) { return l.id == lid; });
        const bool known = it != c.links.end();
        // Answers still queued in the link go with it.
        if (known)
            c.links.erase(it);
        sendReply(c.out, call.xid, kvnrpc::Success, vxi::encodeError(known ? vxi::NoError : vxi::InvalidLinkIdentifier));
        return true;
    }
    default:
        sendReply(c.out, call.xid, kvnrpc::ProcUnavail);
        return true;
    }
}

// Answers the waiting read with an error or with a piece of the oldest answer. Without a timeout
// the link's output must not be empty, which serviceVxi11 checks before the call.
void ScpiSimServer::answerPendingRead(Connection& c, bool timedOut)
{
    const vxi::ReadParms& p = c.read.parms;
    vxi::ReadResp resp;
    auto it = std::find_if(c.links.begin(), c.links.end(), [&](const Vxi11Link& l) { return l.id == p.lid; });
    if (it == c.links.end()) {
        resp.error = vxi::InvalidLinkIdentifier;
    } else if (timedOut) {
        resp.error = vxi::IoTimeout;
    } else {
        Vxi11Link::Output& o = it->output.front();
        // What does not fit stays at the front for the next read. An answer of 300 bytes read with
        // a request size of 100 takes three reads, if the piece limit allows 100: two end with the
        // request count reason and the last with the end reason.
        size_t n = std::min<size_t>({o.bytes.size(), p.requestSize, kVxi11MaxReadPiece});
        if (p.flags & vxi::kFlagTermCharSet) {
            // The terminating character counts only if it lies within the piece, and it is sent as
            // the last byte.
            const size_t pos = o.bytes.find(char(p.termChar));
            if (pos != std::string::npos && pos < n) {
                n = pos + 1;
                resp.reason |= vxi::kReasonTermChar;
            }
        }
        resp.data = o.bytes.substr(0, n);
        o.bytes.erase(0, n);
        if (o.bytes.empty()) {
            resp.reason |= vxi::kReasonEnd;
            // The connection closes only after the last byte of this answer is taken. The flag is
            // read before pop_front, which destroys the entry.
            if (o.closeAfter)
                c.closing = true;
            it->output.pop_front();
        } else if (!(resp.reason & vxi::kReasonTermChar) && n == p.requestSize) {
            // A piece cut by kVxi11MaxReadPiece alone carries no reason, which tells the client
            // that more follows.
            resp.reason |= vxi::kReasonRequestCount;
        }
    }
    sendReply(c.out, c.read.xid, kvnrpc::Success, vxi::encode(resp));
    c.read.active = false;
}

// Moves answers that are due from pending to output, then answers a waiting read, and then runs
// the calls held back behind it. In this order a read can take an answer that became due in the
// same round.
void ScpiSimServer::serviceVxi11(Connection& c)
{
    if (c.endpoint->kind != EndpointKind::Vxi11Core || c.closing)
        return;
    for (Vxi11Link& link : c.links) {
        if (!link.sensor->isPresent()) {
            // The instrument left the network with its links.
            c.closing = true;
            c.out.clear();
            c.links.clear();
            c.read.active = false;
            // The loop must not go on, because c.links was just emptied under it.
            return;
        }
        const int64_t now = link.sensor->clock().nowMs();
        // Only the front is looked at, so answers keep their order: one without delay still waits
        // behind one that takes 100 ms.
        while (!link.pending.empty() && link.pending.front().readyAt <= now) {
            PendingReply& p = link.pending.front();
            link.output.push_back({std::move(p.bytes), p.closeAfter});
            // Copied first, as p refers to the entry that pop_front removes.
            const bool closeAfter = p.closeAfter;
            link.pending.pop_front();
            // The connection ends with this answer, so later ones could not be read any more.
            if (closeAfter) {
                link.pending.clear();
                break;
            }
        }
    }
    if (c.read.active) {
        const auto link = std::find_if(c.links.begin(), c.links.end(),
                                       [&](const Vxi11Link& l) { return l.id == c.read.parms.lid; });
        // Output is tested before the deadline, so an answer that is there when the time runs out
        // is still delivered.
        if (link == c.links.end() || !link->output.empty())
            answerPendingRead(c, false);
        else if (!c.read.infinite && Clock::now() >= c.read.deadline)
            answerPendingRead(c, true);
    }
    // A read found among the held calls is answered in a later round at the earliest. If the
    // stream cannot be followed, replies not yet sent are dropped.
    if (!c.read.active && !runVxi11Calls(c)) {
        c.closing = true;
        c.out.clear();
    }
}

// True while something can become due by time alone, without new bytes from the client. Output
// that is ready but not asked for does not count, as only a new read can fetch it.
bool ScpiSimServer::vxi11Waiting(const Connection& c) const
{
    return c.read.active
           || std::any_of(c.links.begin(), c.links.end(), [](const Vxi11Link& l) { return !l.pending.empty(); });
}

} // namespace scpisim
