#ifndef KVNRPC_VXI11_H
#define KVNRPC_VXI11_H

// The portmapper's GETPORT and the VXI-11 core channel (the TCP/IP
// instrument protocol of LAN instruments): program numbers, procedures and
// the argument and result records, with XDR coding for both sides.

#include "kvnrpc/xdr.h"

#include <cstdint>
#include <string>

namespace kvnrpc {

namespace portmap {

constexpr uint32_t kProgram = 100000;
constexpr uint32_t kVersion = 2;
constexpr uint16_t kPort = 111;
constexpr uint32_t kProcNull = 0;
constexpr uint32_t kProcGetPort = 3;
constexpr uint32_t kProtoTcp = 6;
constexpr uint32_t kProtoUdp = 17;

struct Mapping {
    uint32_t program = 0;
    uint32_t version = 0;
    uint32_t protocol = 0;
    uint32_t port = 0;
};

std::string encodeMapping(const Mapping& m);
bool decodeMapping(XdrReader& r, Mapping* m);
// GETPORT answers one unsigned number; 0 means not registered.
std::string encodePort(uint32_t port);
bool decodePort(const std::string& results, uint32_t* port);

} // namespace portmap

namespace vxi11 {

constexpr uint32_t kCoreProgram = 0x0607AF;
constexpr uint32_t kCoreVersion = 1;

enum Procedure : uint32_t {
    CreateLink = 10,
    DeviceWrite = 11,
    DeviceRead = 12,
    DeviceReadStb = 13,
    DeviceTrigger = 14,
    DeviceClear = 15,
    DeviceRemote = 16,
    DeviceLocal = 17,
    DeviceLock = 18,
    DeviceUnlock = 19,
    DeviceEnableSrq = 20,
    DeviceDoCmd = 22,
    DestroyLink = 23,
    CreateIntrChan = 25,
    DestroyIntrChan = 26,
};

// Device_Flags
constexpr int32_t kFlagWaitLock = 0x01;
constexpr int32_t kFlagEnd = 0x08;
constexpr int32_t kFlagTermCharSet = 0x80;

// Why device_read stopped.
constexpr int32_t kReasonRequestCount = 0x01;
constexpr int32_t kReasonTermChar = 0x02;
constexpr int32_t kReasonEnd = 0x04;

enum ErrorCode : int32_t {
    NoError = 0,
    SyntaxError = 1,
    DeviceNotAccessible = 3,
    InvalidLinkIdentifier = 4,
    ParameterError = 5,
    ChannelNotEstablished = 6,
    OperationNotSupported = 8,
    OutOfResources = 9,
    DeviceLockedByAnotherLink = 11,
    NoLockHeldByThisLink = 12,
    IoTimeout = 15,
    IoError = 17,
    InvalidAddress = 21,
    Abort = 23,
    ChannelAlreadyEstablished = 29,
};

// Bounds for the names and data a peer may announce.
constexpr size_t kMaxDeviceName = 256;

struct CreateLinkParms {
    int32_t clientId = 0;
    bool lockDevice = false;
    uint32_t lockTimeout = 0;
    std::string device;
};

struct CreateLinkResp {
    int32_t error = 0;
    int32_t lid = 0;
    uint32_t abortPort = 0;
    uint32_t maxRecvSize = 0;
};

struct WriteParms {
    int32_t lid = 0;
    uint32_t ioTimeout = 0;
    uint32_t lockTimeout = 0;
    int32_t flags = 0;
    std::string data;
};

struct WriteResp {
    int32_t error = 0;
    uint32_t size = 0;
};

struct ReadParms {
    int32_t lid = 0;
    uint32_t requestSize = 0;
    uint32_t ioTimeout = 0;
    uint32_t lockTimeout = 0;
    int32_t flags = 0;
    uint8_t termChar = 0;
};

struct ReadResp {
    int32_t error = 0;
    int32_t reason = 0;
    std::string data;
};

// device_clear, device_local, device_remote and others.
struct GenericParms {
    int32_t lid = 0;
    int32_t flags = 0;
    uint32_t lockTimeout = 0;
    uint32_t ioTimeout = 0;
};

// Each decoder needs the whole record and nothing after it.
std::string encode(const CreateLinkParms& p);
bool decode(const std::string& xdr, CreateLinkParms* p);
std::string encode(const CreateLinkResp& p);
bool decode(const std::string& xdr, CreateLinkResp* p);
std::string encode(const WriteParms& p);
bool decode(const std::string& xdr, WriteParms* p, size_t maxData);
std::string encode(const WriteResp& p);
bool decode(const std::string& xdr, WriteResp* p);
std::string encode(const ReadParms& p);
bool decode(const std::string& xdr, ReadParms* p);
std::string encode(const ReadResp& p);
// Data longer than maxData is refused before it is copied.
bool decode(const std::string& xdr, ReadResp* p, size_t maxData);
std::string encode(const GenericParms& p);
bool decode(const std::string& xdr, GenericParms* p);
// Device_Link (destroy_link) and Device_Error.
std::string encodeLink(int32_t lid);
bool decodeLink(const std::string& xdr, int32_t* lid);
std::string encodeError(int32_t error);
bool decodeError(const std::string& xdr, int32_t* error);

const char* errorText(int32_t error);

} // namespace vxi11

} // namespace kvnrpc

#endif
