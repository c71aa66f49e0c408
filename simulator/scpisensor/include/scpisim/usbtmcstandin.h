#ifndef SCPISIM_USBTMCSTANDIN_H
#define SCPISIM_USBTMCSTANDIN_H

// Simulated sensors as the kernel's usbtmc driver shows USB-TMC sensors, for
// tests of the way to real ones: a made-up sysfs tree (vendor id, product
// id, serial number, an interface bound to usbtmc with its usbtmcN node)
// and a device folder whose usbtmcN is a pseudo-terminal. Its other side
// serves the sensor in a thread of its own: each newline-ended program
// message is run, each response written whole; a flush of the terminal's
// queues (what a clear does on a terminal node) counts as a device clear.

#include "scpisim/simulatedsensor.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scpisim {

class UsbTmcStandIn
{
public:
    // Both folders belong to the caller (a temporary directory).
    UsbTmcStandIn(std::string sysfsRoot, std::string deviceFolder);
    ~UsbTmcStandIn();
    UsbTmcStandIn(const UsbTmcStandIn&) = delete;
    UsbTmcStandIn& operator=(const UsbTmcStandIn&) = delete;

    // The sensor as node usbtmc<node> on an interface; before start().
    bool addSensor(std::shared_ptr<SimulatedScpiSensor> sensor, int node, int interfaceNumber = 0,
                   std::string* error = nullptr);
    bool start();
    void stop();
    // The driver side goes away: I/O on the node fails from now on.
    void hangUp(int node);

    const std::string& sysfsRoot() const { return m_sysfs; }
    const std::string& deviceFolder() const { return m_devices; }

private:
    struct Node;
    void run();
    void serve(Node& n);

    std::string m_sysfs;
    std::string m_devices;
    std::vector<std::unique_ptr<Node>> m_nodes;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_wake[2] = {-1, -1};
    std::mutex m_mutex;
    std::vector<int> m_hangUps;   // node numbers, taken by the thread
};

} // namespace scpisim

#endif
