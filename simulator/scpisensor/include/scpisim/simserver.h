#ifndef SCPISIM_SIMSERVER_H
#define SCPISIM_SIMSERVER_H

// Serves simulated sensors on loopback ports, in a thread of its own: raw
// SCPI lines as a LAN instrument's socket does, or framed messages that carry
// the END indicator for the stand-in VISA library's USB and VXI-11 resources.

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
    bool start();
    void stop();

private:
    struct Endpoint;
    struct Connection;
    void run();
    void serviceEndpoint(Endpoint& e);
    bool readConnection(Connection& c);
    bool handleMessage(Connection& c, const std::string& message);
    void queueOutput(Connection& c, const SimResponse& r);
    void promoteReady(Connection& c);
    bool flush(Connection& c);

    std::vector<std::unique_ptr<Endpoint>> m_endpoints;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_wake[2] = {-1, -1};
};

// The resource file line that maps a VISA resource to a framed endpoint.
std::string resourceFileLine(const std::string& resource, uint16_t port);
// "USB0::0x1F2E::<pid>::<serial>::INSTR" of a sensor.
std::string usbResourceName(const SimSensorIdentity& identity);

} // namespace scpisim

#endif
