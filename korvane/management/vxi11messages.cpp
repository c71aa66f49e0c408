#include "management/vxi11messages.h"

#include <kvnrpc/rpc.h>
#include <kvnrpc/vxi11.h>

namespace vxi11msg {

namespace {

namespace vxi = kvnrpc::vxi11;
namespace pmap = kvnrpc::portmap;

constexpr uint32_t kIoTimeoutMs = 2000;
constexpr uint32_t kLockTimeoutMs = 2000;
constexpr uint32_t kReadRequestSize = 1024;
constexpr int kRecordMarkSize = 4;

QByteArray bytes(const std::string& s)
{
    return QByteArray(s.data(), int(s.size()));
}

QByteArray coreCall(uint32_t xid, uint32_t procedure, const std::string& args)
{
    return bytes(kvnrpc::encodeRecord(kvnrpc::encodeCall(xid, vxi::kCoreProgram, vxi::kCoreVersion, procedure, args)));
}

// Big-endian word at offset; 0 for a word that is not all there.
uint32_t wordAt(const QByteArray& data, int offset)
{
    if (offset < 0 || offset > data.size() - 4)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData() + offset);
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Where the results of an accepted reply start (the header may carry a
// verifier), counted from the start of message; -1 when it is no success
// reply to this transaction.
int resultOffset(const QByteArray& message, uint32_t xid)
{
    const kvnrpc::ReplyHeader h = kvnrpc::decodeReplyHeader(message.toStdString());
    if (h.status != kvnrpc::ReplyStatus::Accepted || h.xid != xid)
        return -1;
    return int(h.resultOffset);
}

// The results of a reply record that passed checkTcpReply.
int tcpResults(const QByteArray& record)
{
    const int offset = resultOffset(record.mid(kRecordMarkSize), wordAt(record, kRecordMarkSize));
    return offset < 0 ? -1 : offset + kRecordMarkSize;
}

bool noDeviceError(const QByteArray& record, int* results)
{
    *results = tcpResults(record);
    return *results >= 0 && wordAt(record, *results) == 0;
}

} // namespace

uint32_t nextTransactionId(uint32_t current)
{
    return (current + 1u) % 1000u + 1000u;
}

QByteArray getPortCall(uint32_t xid)
{
    pmap::Mapping m;
    m.program = vxi::kCoreProgram;
    m.version = vxi::kCoreVersion;
    m.protocol = pmap::kProtoTcp;
    m.port = 0;
    return bytes(kvnrpc::encodeCall(xid, pmap::kProgram, pmap::kVersion, pmap::kProcGetPort, pmap::encodeMapping(m)));
}

QByteArray createLinkCall(uint32_t xid)
{
    vxi::CreateLinkParms p;
    p.clientId = 0;
    p.lockDevice = false;
    p.lockTimeout = kLockTimeoutMs;
    p.device = "inst0";
    return coreCall(xid, vxi::CreateLink, vxi::encode(p));
}

QByteArray deviceWriteCall(uint32_t xid, int32_t linkId, const QString& command)
{
    vxi::WriteParms p;
    p.lid = linkId;
    p.ioTimeout = kIoTimeoutMs;
    p.lockTimeout = kLockTimeoutMs;
    p.flags = vxi::kFlagEnd;
    p.data = command.toUtf8().toStdString() + '\n';
    return coreCall(xid, vxi::DeviceWrite, vxi::encode(p));
}

QByteArray deviceReadCall(uint32_t xid, int32_t linkId)
{
    vxi::ReadParms p;
    p.lid = linkId;
    p.requestSize = kReadRequestSize;
    p.ioTimeout = kIoTimeoutMs;
    p.lockTimeout = 0;
    p.flags = 0;
    p.termChar = 0;
    return coreCall(xid, vxi::DeviceRead, vxi::encode(p));
}

QByteArray destroyLinkCall(uint32_t xid, int32_t linkId)
{
    return coreCall(xid, vxi::DestroyLink, vxi::encodeLink(linkId));
}

bool checkUdpReply(const QByteArray& datagram, uint32_t xid)
{
    return resultOffset(datagram, xid) >= 0;
}

uint32_t udpReplyPort(const QByteArray& datagram)
{
    const int offset = resultOffset(datagram, wordAt(datagram, 0));
    if (offset < 0)
        return 0;
    const uint32_t port = wordAt(datagram, offset);
    return port <= 65535 ? port : 0;
}

bool checkTcpReply(const QByteArray& record, uint32_t xid)
{
    return resultOffset(record.mid(kRecordMarkSize), xid) >= 0;
}

bool parseCreateLinkReply(int32_t* linkId, const QByteArray& record)
{
    int results = 0;
    if (!noDeviceError(record, &results))
        return false;
    // The abort port and the largest receive size are not needed.
    *linkId = int32_t(wordAt(record, results + 4));
    return true;
}

bool parseDeviceWriteReply(const QByteArray& record)
{
    int results = 0;
    return noDeviceError(record, &results);
}

bool parseDeviceReadReply(QString* text, const QByteArray& record)
{
    int results = 0;
    if (!noDeviceError(record, &results))
        return false;
    // The reason and the data length are passed over: the data run to the
    // end of the record and stop at the first zero byte (the fill).
    QByteArray data = results + 12 <= record.size() ? record.mid(results + 12) : QByteArray();
    const int zero = data.indexOf('\0');
    if (zero >= 0)
        data.truncate(zero);
    *text = QString::fromUtf8(data).remove(QLatin1Char('\n'));
    return true;
}

bool parseDestroyLinkReply(const QByteArray& record)
{
    int results = 0;
    return noDeviceError(record, &results);
}

} // namespace vxi11msg
