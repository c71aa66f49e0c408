#ifndef KVNUSBHOST_USBHOST_H
#define KVNUSBHOST_USBHOST_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kvnusb {

// Port connection states as a hub driver reports them.
enum ConnectionStatus : uint32_t {
    NoDeviceConnected = 0,
    DeviceConnected = 1,
    DeviceFailedEnumeration = 2,
    DeviceGeneralFailure = 3,
    DeviceCausedOvercurrent = 4,
    DeviceNotEnoughPower = 5,
};

// What a hub knows of one of its ports.
struct PortConnection {
    uint32_t status = NoDeviceConnected;
    bool isHub = false;
    // The standard 18-byte device descriptor, fields low byte first.
    std::array<uint8_t, 18> deviceDescriptor{};
};

// One entry of the host controller enumeration. detailOk false: the
// controller was listed but its device path could not be read.
struct HostControllerEntry {
    std::string devicePath;
    bool detailOk = true;
};

// The requests the USB tree reader makes of the operating system: list the
// host controllers, open controllers and hubs by name, ask a hub about its
// ports and send GET_DESCRIPTOR to the device on a port. Every failing call
// leaves an error code in lastError().
class UsbHost
{
public:
    using Handle = intptr_t;
    static constexpr Handle InvalidHandle = 0;

    virtual ~UsbHost() = default;

    // false: no list of host controllers could be had at all.
    virtual bool listHostControllers(std::vector<HostControllerEntry>& out) = 0;

    virtual Handle openHostController(const std::string& devicePath) = 0;
    virtual bool driverKeyName(Handle controller, std::string& out) = 0;
    virtual bool rootHubName(Handle controller, std::string& out) = 0;

    // A hub by the symbolic name that rootHubName or connectionName returned.
    virtual Handle openHub(const std::string& name) = 0;
    virtual bool hubInformation(Handle hub, int& portCount, bool& busPowered) = 0;
    // Ports count from 1.
    virtual bool connectionInformation(Handle hub, int port, PortConnection& out) = 0;
    // Symbolic name of the hub connected to a port.
    virtual bool connectionName(Handle hub, int port, std::string& out) = 0;
    // Standard GET_DESCRIPTOR (request type 0x80, request 6) to the device on
    // a port; at most `length` bytes come back.
    virtual bool getDescriptor(Handle hub, int port, uint16_t value, uint16_t index, uint16_t length,
                               std::vector<uint8_t>& out) = 0;

    virtual void close(Handle handle) = 0;
    virtual uint32_t lastError() const = 0;
};

// Error codes of the back ends (the values of the usual errno names).
enum UsbHostError : uint32_t {
    UsbNoError = 0,
    UsbNotFound = 2,       // ENOENT
    UsbIoError = 5,        // EIO
    UsbBadHandle = 9,      // EBADF
    UsbAccessDenied = 13,  // EACCES
    UsbInvalid = 22,       // EINVAL
};

// Device descriptor decoded from its bytes, low byte first.
struct DeviceDescriptorFields {
    uint8_t bLength = 0, bDescriptorType = 0;
    uint16_t bcdUSB = 0;
    uint8_t bDeviceClass = 0, bDeviceSubClass = 0, bDeviceProtocol = 0, bMaxPacketSize0 = 0;
    uint16_t idVendor = 0, idProduct = 0, bcdDevice = 0;
    uint8_t iManufacturer = 0, iProduct = 0, iSerialNumber = 0, bNumConfigurations = 0;
};
DeviceDescriptorFields decodeDeviceDescriptor(const std::array<uint8_t, 18>& raw);

// A string descriptor (bLength, type 3, UTF-16LE text) for a UTF-8 text,
// cut to the 255 bytes a descriptor can hold.
std::vector<uint8_t> makeStringDescriptor(const std::string& utf8);
// The language list descriptor with one language.
std::vector<uint8_t> makeLanguageDescriptor(uint16_t languageId);

} // namespace kvnusb

#endif
