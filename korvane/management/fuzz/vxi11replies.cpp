// Replies of the LAN discovery come from any host on the network: every
// check and parser must take any bytes without reading past them.
#include "management/vxi11messages.h"

#include <kvnrpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 70 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    // As a datagram of the portmapper, and against its own transaction id.
    const uint32_t udpXid = size >= 4 ? uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3] : 0;
    if (vxi11msg::checkUdpReply(bytes, udpXid))
        (void)vxi11msg::udpReplyPort(bytes);
    // As a TCP stream: records joined from their fragments, bounded as the
    // scanner bounds them, then checked and parsed.
    kvnrpc::RecordReader records(64 * 1024);
    records.feed(bytes.constData(), size_t(bytes.size()));
    std::string message;
    while (records.next(&message) == kvnrpc::RecordReader::Got) {
        const uint32_t mark = 0x80000000u | uint32_t(message.size());
        const char head[4] = {char(mark >> 24), char(mark >> 16), char(mark >> 8), char(mark)};
        const QByteArray record = QByteArray(head, 4) + QByteArray(message.data(), int(message.size()));
        const uint32_t xid = record.size() >= 8 ? uint32_t(uint8_t(record[4])) << 24 | uint32_t(uint8_t(record[5])) << 16
                                                      | uint32_t(uint8_t(record[6])) << 8 | uint8_t(record[7])
                                                : 0;
        if (!vxi11msg::checkTcpReply(record, xid))
            continue;
        int32_t lid = 0;
        QString text;
        (void)vxi11msg::parseCreateLinkReply(&lid, record);
        (void)vxi11msg::parseDeviceWriteReply(record);
        (void)vxi11msg::parseDeviceReadReply(&text, record);
        (void)vxi11msg::parseDestroyLinkReply(record);
    }
    // And the raw bytes as if they were one record.
    int32_t lid = 0;
    QString text;
    (void)vxi11msg::parseCreateLinkReply(&lid, bytes);
    (void)vxi11msg::parseDeviceReadReply(&text, bytes);
    return 0;
}
