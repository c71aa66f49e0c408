#ifndef SCPISIM_SIMSERVERSTATE_H
#define SCPISIM_SIMSERVERSTATE_H

// The server's endpoints and connections, shared by its transports.

#include "scpisim/simserver.h"

#include "kvnvisa/simlink.h"

#include <kvnrpc/rpc.h>
#include <kvnrpc/vxi11.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include <unistd.h>

namespace scpisim {

enum class EndpointKind { RawSocket, Framed, Vxi11Core, PortmapperTcp, PortmapperUdp };

// A response on its way: it leaves at readyAt on the sensor's clock.
struct PendingReply {
    std::string bytes;
    int64_t readyAt = 0;
    bool closeAfter = false;
};

// What the simulated instrument offers to VXI-11 clients.
constexpr uint32_t kVxi11MaxRecvSize = 64 * 1024;
// The most device_read hands out at once, whatever was asked.
constexpr uint32_t kVxi11MaxReadPiece = 1u << 20;
constexpr size_t kVxi11MaxRecord = kVxi11MaxRecvSize + 1024;
constexpr size_t kVxi11MaxLinks = 16;

struct ScpiSimServer::Endpoint {
    EndpointKind kind = EndpointKind::RawSocket;
    std::shared_ptr<SimulatedScpiSensor> sensor;                  // raw and framed
    std::vector<std::shared_ptr<SimulatedScpiSensor>> sensors;    // VXI-11: "inst<k>"
    std::string address = "127.0.0.1";
    uint16_t port = 0;
    std::string unixPath;    // a Unix socket instead of a loopback port
    uint16_t corePort = 0;   // what the portmapper answers for the core channel
    int fd = -1;
};

struct ScpiSimServer::Vxi11Link {
    int32_t id = 0;
    std::shared_ptr<SimulatedScpiSensor> sensor;
    std::string message;   // bytes of the program message so far
    bool overflow = false;
    std::deque<PendingReply> pending;
    struct Output {
        std::string bytes;
        bool closeAfter = false;
    };
    std::deque<Output> output;   // response messages that device_read hands out
};

struct ScpiSimServer::Connection {
    ~Connection()
    {
        if (fd >= 0)
            close(fd);
    }
    Endpoint* endpoint = nullptr;
    int fd = -1;
    bool closing = false;          // close once the output is out
    ScpiStreamSplitter splitter;
    kvnlink::FrameDecoder decoder;
    std::string message;           // framed: bytes of the message so far
    bool messageOverflow = false;
    std::deque<PendingReply> pending;
    std::string out;               // bytes on their way, already framed

    // VXI-11 core channel and portmapper over TCP: one call at a time; a
    // device_read waits here until its link has output or its time is up.
    kvnrpc::RecordReader records{kVxi11MaxRecord};
    std::vector<ScpiSimServer::Vxi11Link> links;
    int32_t nextLinkId = 1;
    struct PendingRead {
        bool active = false;
        uint32_t xid = 0;
        kvnrpc::vxi11::ReadParms parms;
        bool infinite = false;
        std::chrono::steady_clock::time_point deadline;
    } read;
};

} // namespace scpisim

#endif
