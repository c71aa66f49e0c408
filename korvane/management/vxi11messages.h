#ifndef KVN_MANAGEMENT_VXI11MESSAGES_H
#define KVN_MANAGEMENT_VXI11MESSAGES_H

// The five calls of the LAN discovery (portmapper GETPORT over UDP, and
// create_link, device_write, device_read and destroy_link of the VXI-11 core
// channel over TCP) and the checks of their replies. The encoding itself is
// the shared ONC-RPC module's; this adds the discovery's fixed arguments and
// its reading rules: a field beyond the received bytes reads 0.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace vxi11msg {

// The discovery's transaction ids run through 1001 ... 1999, 1000, 1001 ...
uint32_t nextTransactionId(uint32_t current);

// Call messages; the TCP ones start with their record mark.
QByteArray getPortCall(uint32_t xid);
QByteArray createLinkCall(uint32_t xid);
QByteArray deviceWriteCall(uint32_t xid, int32_t linkId, const QString& command);
QByteArray deviceReadCall(uint32_t xid, int32_t linkId);
QByteArray destroyLinkCall(uint32_t xid, int32_t linkId);

// A portmapper reply datagram: the transaction, accepted and successful.
bool checkUdpReply(const QByteArray& datagram, uint32_t xid);
// The port of an accepted GETPORT reply; 0 when it names none. A value
// outside 1..65535 also gives 0: it would be cut to 16 bits.
uint32_t udpReplyPort(const QByteArray& datagram);

// A VXI-11 reply record as received (record mark included, one record).
bool checkTcpReply(const QByteArray& record, uint32_t xid);
// The result parsers take a reply that passed the check; each fails on a
// VXI-11 error code other than 0.
bool parseCreateLinkReply(int32_t* linkId, const QByteArray& record);
bool parseDeviceWriteReply(const QByteArray& record);
// The data as UTF-8 text up to the first zero byte, without line feeds.
bool parseDeviceReadReply(QString* text, const QByteArray& record);
bool parseDestroyLinkReply(const QByteArray& record);

} // namespace vxi11msg

#endif
