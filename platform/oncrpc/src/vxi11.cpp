/*
 * Turns the portmapper and VXI-11 records into XDR bytes and back. Each encoder writes the fields
 * in wire order, and its decoder reads them in the same order through a chain of && that stops at
 * the first failure. The results serve as the args of encodeCall or the results of
 * encodeAcceptedReply. The wire carries no field names or types, so a change of order on one side
 * is often not noticed as an error but gives wrong values.
 */
#include "kvnrpc/vxi11.h"

namespace kvnrpc {

namespace portmap {

std::string encodeMapping(const Mapping& m)
{
    XdrWriter w;
    w.u32(m.program);
    w.u32(m.version);
    w.u32(m.protocol);
    w.u32(m.port);
    return w.take();
}

// Reads from the caller's reader and does not ask for the end of the data, so a mapping may be
// followed by more.
bool decodeMapping(XdrReader& r, Mapping* m)
{
    return r.u32(&m->program) && r.u32(&m->version) && r.u32(&m->protocol) && r.u32(&m->port);
}

std::string encodePort(uint32_t port)
{
    XdrWriter w;
    w.u32(port);
    return w.take();
}

// True only says that the answer was well formed; an unregistered program also gives true, with
// port 0.
bool decodePort(const std::string& results, uint32_t* port)
{
    XdrReader r(results);
    return r.u32(port) && r.atEnd();
}

} // namespace portmap

namespace vxi11 {

// The name is the only part of variable size: "inst0" takes 4 bytes of length and 5 padded to 8,
// which makes 24 bytes in all.
std::string encode(const CreateLinkParms& p)
{
    XdrWriter w;
    w.i32(p.clientId);
    w.boolean(p.lockDevice);
    w.u32(p.lockTimeout);
    w.string(p.device);
    return w.take();
}

// On false the fields before the faulty one are already overwritten, so the record must not be
// used. The same goes for most decoders below.
bool decode(const std::string& xdr, CreateLinkParms* p)
{
    XdrReader r(xdr);
    return r.i32(&p->clientId) && r.boolean(&p->lockDevice) && r.u32(&p->lockTimeout)
           && r.string(&p->device, kMaxDeviceName) && r.atEnd();
}

std::string encode(const CreateLinkResp& p)
{
    XdrWriter w;
    w.i32(p.error);
    w.i32(p.lid);
    w.u32(p.abortPort);
    w.u32(p.maxRecvSize);
    return w.take();
}

bool decode(const std::string& xdr, CreateLinkResp* p)
{
    XdrReader r(xdr);
    return r.i32(&p->error) && r.i32(&p->lid) && r.u32(&p->abortPort) && r.u32(&p->maxRecvSize) && r.atEnd();
}

// The I/O time-out comes before the lock time-out here, and the flags after both; GenericParms has
// another order.
std::string encode(const WriteParms& p)
{
    XdrWriter w;
    w.i32(p.lid);
    w.u32(p.ioTimeout);
    w.u32(p.lockTimeout);
    w.i32(p.flags);
    w.opaque(p.data);
    return w.take();
}

// maxData is the caller's limit for one write; longer data fails the whole record instead of being
// cut.
bool decode(const std::string& xdr, WriteParms* p, size_t maxData)
{
    XdrReader r(xdr);
    return r.i32(&p->lid) && r.u32(&p->ioTimeout) && r.u32(&p->lockTimeout) && r.i32(&p->flags)
           && r.opaque(&p->data, maxData) && r.atEnd();
}

std::string encode(const WriteResp& p)
{
    XdrWriter w;
    w.i32(p.error);
    w.u32(p.size);
    return w.take();
}

bool decode(const std::string& xdr, WriteResp* p)
{
    XdrReader r(xdr);
    return r.i32(&p->error) && r.u32(&p->size) && r.atEnd();
}

std::string encode(const ReadParms& p)
{
    XdrWriter w;
    w.i32(p.lid);
    w.u32(p.requestSize);
    w.u32(p.ioTimeout);
    w.u32(p.lockTimeout);
    w.i32(p.flags);
    w.u32(p.termChar);   // an XDR char is a whole unit
    return w.take();
}

// The character is read into a full word first and stored only when the whole record is good. A
// sender that sign-extends 0x8A sends 0xFFFFFF8A, and the mask gives 0x8A again.
bool decode(const std::string& xdr, ReadParms* p)
{
    XdrReader r(xdr);
    uint32_t term = 0;
    if (!(r.i32(&p->lid) && r.u32(&p->requestSize) && r.u32(&p->ioTimeout) && r.u32(&p->lockTimeout)
          && r.i32(&p->flags) && r.u32(&term) && r.atEnd()))
        return false;
    // Senders differ in sign-extending the char; its low byte is what counts.
    p->termChar = uint8_t(term & 0xFF);
    return true;
}

// The data item is written even when error is set, since the decoder expects it; without data it
// is a zero length, 12 bytes in all.
std::string encode(const ReadResp& p)
{
    XdrWriter w;
    w.i32(p.error);
    w.i32(p.reason);
    w.opaque(p.data);
    return w.take();
}

bool decode(const std::string& xdr, ReadResp* p, size_t maxData)
{
    XdrReader r(xdr);
    return r.i32(&p->error) && r.i32(&p->reason) && r.opaque(&p->data, maxData) && r.atEnd();
}

// Flags first, then the lock time-out before the I/O time-out, the reverse of the read and write
// records.
std::string encode(const GenericParms& p)
{
    XdrWriter w;
    w.i32(p.lid);
    w.i32(p.flags);
    w.u32(p.lockTimeout);
    w.u32(p.ioTimeout);
    return w.take();
}

bool decode(const std::string& xdr, GenericParms* p)
{
    XdrReader r(xdr);
    return r.i32(&p->lid) && r.i32(&p->flags) && r.u32(&p->lockTimeout) && r.u32(&p->ioTimeout) && r.atEnd();
}

std::string encodeLink(int32_t lid)
{
    XdrWriter w;
    w.i32(lid);
    return w.take();
}

bool decodeLink(const std::string& xdr, int32_t* lid)
{
    XdrReader r(xdr);
    return r.i32(lid) && r.atEnd();
}

// An error record is a single signed word like a link, so both share one coding.
std::string encodeError(int32_t error)
{
    return encodeLink(error);
}

bool decodeError(const std::string& xdr, int32_t* error)
{
    return decodeLink(xdr, error);
}

// The number comes from the peer and may be none of the enum's values, which have gaps; those get
// the default text.
const char* errorText(int32_t error)
{
    switch (error) {
    case NoError: return "no error";
    case SyntaxError: return "syntax error";
    case DeviceNotAccessible: return "device not accessible";
    case InvalidLinkIdentifier: return "invalid link identifier";
    case ParameterError: return "parameter error";
    case ChannelNotEstablished: return "channel not established";
    case OperationNotSupported: return "operation not supported";
    case OutOfResources: return "out of resources";
    case DeviceLockedByAnotherLink: return "device locked by another link";
    case NoLockHeldByThisLink: return "no lock held by this link";
    case IoTimeout: return "I/O timeout";
    case IoError: return "I/O error";
    case InvalidAddress: return "invalid address";
    case Abort: return "abort";
    case ChannelAlreadyEstablished: return "channel already established";
    default: return "unknown error";
    }
}

} // namespace vxi11

} // namespace kvnrpc
