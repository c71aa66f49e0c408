#ifndef KVNUSBHOST_USBHOSTSYSFS_H
#define KVNUSBHOST_USBHOSTSYSFS_H

#include "kvnusbhost/usbhost.h"

#include <map>

namespace kvnusb {

// The machine's USB bus as Linux shows it in sysfs: one root hub "usbN" per
// host controller, devices "N-P" and "N-P.Q..." below it, each with its raw
// "descriptors" file (device descriptor, then every configuration set) and
// its strings as text files. Host controllers are named "HCD<N>"; hubs by
// their sysfs device names. String requests are answered with descriptors
// built from the text files, since sysfs keeps no raw string descriptors.
class UsbHostSysfs : public UsbHost
{
public:
    explicit UsbHostSysfs(std::string devicesDir = "/sys/bus/usb/devices");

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

    // Largest sysfs file read; descriptor sets are far smaller.
    static constexpr size_t kMaxFileSize = 64 * 1024;
    // A hub has at most 255 ports.
    static constexpr int kMaxPorts = 255;

private:
    struct Open {
        bool controller = false;
        std::string device;  // sysfs device name: "usbN" or "N-P.Q"
    };
    bool fail(uint32_t code);
    const Open* find(Handle h, bool controller);
    // Name of the device on a hub port, empty when the port is out of range.
    std::string childName(Handle hub, int port);
    bool readFile(const std::string& device, const std::string& attribute, std::string& out, size_t limit = kMaxFileSize);
    bool isDir(const std::string& path) const;

    std::string m_dir;
    std::map<Handle, Open> m_open;
    Handle m_next = 1;
    uint32_t m_lastError = 0;
};

} // namespace kvnusb

#endif
