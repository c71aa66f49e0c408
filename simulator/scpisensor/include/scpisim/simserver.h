#ifndef SCPISIM_SIMSERVER_H
#define SCPISIM_SIMSERVER_H

// Serves simulated sensors on loopback ports, in a thread of its own: raw
// SCPI lines as a LAN instrument's socket does, framed messages that carry
// the END indicator for the stand-in VISA library's mapped resources, or
// VXI-11 with its portmapper as a LAN instrument does.

#include "scpisim/simulatedsensor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scpisim {

enum class SimTransport { RawSocket, Framed };

struct Vxi11Ports {
    uint16_t portmapper = 0;   // TCP and UDP
    uint16_t core = 0;
};

// The replies of the VXI-11 host that a test can spoil.
enum class Vxi11Call { GetPortUdp, GetPortTcp, CreateLink, DeviceWrite, DeviceRead, DestroyLink };

// How one kind of reply goes wrong; it stays so until changed.
struct Vxi11Fault {
    enum Kind {
        None,
        WrongXid,       // the transaction id of another call
        Denied,         // reply state 1 (RPC version mismatch)
        AcceptState,    // accepted with state `value` (1..5)
        DeviceError,    // the VXI-11 error code `value`
        Port,           // GETPORT answers `value`
        Truncated,      // only the first `value` bytes of the message
        Oversized,      // a record mark announcing `value` bytes, then the reply
        Fragmented,     // the message in fragments of `value` bytes
        Silent,         // no reply at all
        CloseMidReply,  // half the record, then the connection is closed
    };
    Kind kind = None;
    uint32_t value = 0;
};

class ScpiSimServer
{
public:
    ScpiSimServer();
    ~ScpiSimServer();
    ScpiSimServer(const ScpiSimServer&) = delete;
    ScpiSimServer& operator=(const ScpiSimServer&) = delete;

    // Binds 127.0.0.1 (port 0: any free port); returns the port, 0 on failure.
    // Endpoints are added before start().
    uint16_t addEndpoint(std::shared_ptr<SimulatedScpiSensor> sensor, SimTransport transport, uint16_t port = 0);
    // Framed messages on a Unix socket at path: a device node stand-in. A
    // node that another server answers on is not taken over.
    bool addNodeEndpoint(std::shared_ptr<SimulatedScpiSensor> sensor, const std::string& path);
    // Serves the sensors as VXI-11 devices "inst0", "inst1", ... of a host
    // at a loopback address (127.0.0.0/8): a portmapper on portmapperPort
    // (111 as on an instrument, which needs root; 0 any free port) and the
    // core channel on a free port. Zero ports and *error on failure.
    Vxi11Ports addVxi11Service(const std::string& address,
                               std::vector<std::shared_ptr<SimulatedScpiSensor>> sensors,
                               uint16_t portmapperPort = 111, std::string* error = nullptr);
    bool start();
    void stop();
    // Rounds of the server loop so far: each is one wait for something to do.
    uint64_t wakeUps() const { return m_wakeUps; }
    // Waits until the server has opened or closed the sensors' ports as
    // their presence now says (a port opens again in the server's own time
    // after setPresent). False when it is not running or the time ran out.
    bool waitUntilPresenceServed(int timeoutMs = 5000);

    // Per-test faults of the VXI-11 host (thread safe, also while running).
    void setVxi11Fault(Vxi11Call call, Vxi11Fault fault);
    void clearVxi11Faults();
    // Calls the VXI-11 host received, by kind (portmapper and core).
    int vxi11CallCount(Vxi11Call call) const;

private:
    struct Endpoint;
    struct Connection;
    struct Vxi11Link;
    void run();
    void serviceEndpoint(Endpoint& e);
    void serviceVxi11Host(Endpoint& e);
    void acceptOn(Endpoint& e);
    bool readConnection(Connection& c);
    bool handleMessage(Connection& c, const std::string& message);
    void queueOutput(Connection& c, const SimResponse& r);
    void promoteReady(Connection& c);
    bool flush(Connection& c);

    // VXI-11 and the portmapper (vxi11service.cpp).
    bool readVxi11(Connection& c, const char* data, size_t size);
    bool runVxi11Calls(Connection& c);
    bool handleVxi11Call(Connection& c, const std::string& call);
    std::string portmapperReply(const Endpoint& e, const std::string& call) const;
    void answerPendingRead(Connection& c, bool timedOut);
    void serviceVxi11(Connection& c);
    void servicePortmapperUdp(Endpoint& e);
    bool vxi11Waiting(const Connection& c) const;
    // The reply as the fault of its call makes it; empty: nothing to send.
    std::string spoilReply(Vxi11Call call, std::string message, bool record, bool* closeAfter);
    void queueCoreReply(Connection& c, Vxi11Call call, std::string message);

    mutable std::mutex m_faultMutex;
    Vxi11Fault m_faults[6];
    int m_callCounts[6] = {};
    std::vector<std::shared_ptr<SimulatedScpiSensor>> servedSensors() const;

    std::vector<std::unique_ptr<Endpoint>> m_endpoints;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_wakeUps{0};
    std::atomic<uint64_t> m_serveRequests{0};
    std::atomic<uint64_t> m_served{0};
    int m_wake[2] = {-1, -1};
};

// The resource file line that maps a VISA resource to a framed endpoint.
std::string resourceFileLine(const std::string& resource, uint16_t port);
// "USB0::0x1F2E::<pid>::<serial>::INSTR" of a sensor.
std::string usbResourceName(const SimSensorIdentity& identity);

// True when a server answers on the Unix socket at path; a socket that
// nobody serves any more (left by a killed run) is free to take.
bool isNodeServed(const std::string& path);

} // namespace scpisim

#endif
