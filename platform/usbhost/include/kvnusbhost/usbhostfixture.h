#ifndef KVNUSBHOST_USBHOSTFIXTURE_H
#define KVNUSBHOST_USBHOSTFIXTURE_H

#include "kvnusbhost/usbhost.h"

#include <map>
#include <set>

namespace kvnusb {

// A USB bus made up in memory: controllers, hubs by name, ports with raw
// descriptors, and switches that make single requests fail. Tests and the
// fuzz target describe a topology and let the tree reader walk it.
class UsbHostFixture : public UsbHost
{
public:
    struct Port {
        uint32_t status = NoDeviceConnected;
        bool isHub = false;
        std::array<uint8_t, 18> deviceDescriptor{};
        std::string hubName;  // hubs: the key into hubs
        // GET_DESCRIPTOR replies by request value (0x0300 | index for
        // strings, 0x0200 for the first configuration); absent: the request fails.
        std::map<uint16_t, std::vector<uint8_t>> descriptors;
        bool failConnectionInformation = false;
        bool failConnectionName = false;
    };
    struct Hub {
        int portCount = 0;
        bool busPowered = false;
        bool failOpen = false;
        bool failInformation = false;
        std::map<int, Port> ports;  // ports not named here are empty
    };
    struct Controller {
        std::string devicePath;
        bool detailOk = true;
        bool failOpen = false;
        bool failDriverKey = false;
        std::string driverKey;
        std::string rootHub;  // key into hubs
    };

    bool failList = false;
    uint32_t failureCode = UsbIoError;
    std::vector<Controller> controllers;
    std::map<std::string, Hub> hubs;
    // Every GET_DESCRIPTOR as "hub:port:value:index:length" (value and index in hex).
    std::vector<std::string> requests;

    // Handles opened and not yet closed.
    size_t openHandles() const { return m_open.size(); }

    // Building blocks for topologies.
    static std::array<uint8_t, 18> deviceDescriptor(uint16_t vendor, uint16_t product, uint8_t deviceClass = 0,
                                                    uint8_t protocol = 0, uint8_t iManufacturer = 0,
                                                    uint8_t iProduct = 0, uint8_t iSerial = 0);
    // Sets string descriptors (and the language list 0x0409) on a port.
    static void setStrings(Port& port, const std::map<uint8_t, std::string>& utf8);
    static Port device(const std::array<uint8_t, 18>& descriptor, std::vector<uint8_t> configuration = {});
    static Port hub(const std::string& name, const std::array<uint8_t, 18>& descriptor);

    bool listHostControllers(std::vector<HostControllerEntry>& out) override;
    Handle openHostController(const std::string& devicePath) override;
    bool driverKeyName(Handle controller, std::string& out) override;
    bool rootHubName(Handle controller, std::string& out) override;
    Handle openHub(const std::string& name) override;
    bool hubInformation(Handle hub, int& portCount, bool& busPowered) override;
    bool connectionInformation(Handle hub, int port, PortConnection& out) override;
    bool connectionName(Handle hub, int port, std::string& out) override;
    bool getDescriptor(Handle hub, int port, uint16_t value, uint16_t index, uint16_t length,
                       std::vector<uint8_t>& out) override;
    void close(Handle handle) override;
    uint32_t lastError() const override { return m_lastError; }

private:
    struct Open {
        bool controller = false;
        size_t index = 0;
        std::string hub;
    };
    bool fail(uint32_t code);
    const Open* find(Handle h, bool controller);
    Port* port(Handle hub, int port);

    std::map<Handle, Open> m_open;
    Handle m_next = 0x100;
    uint32_t m_lastError = 0;
};

} // namespace kvnusb

#endif
