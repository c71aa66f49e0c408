#ifndef KVNVISA_USBTMCDEVICES_H
#define KVNVISA_USBTMCDEVICES_H

// USB-TMC instruments served by the kernel's usbtmc driver, found through
// sysfs: each interface bound to the driver has a usbtmcN node, and its USB
// device holds the vendor id, product id and serial number.

#include <cstdint>
#include <string>
#include <vector>

namespace kvnvisa {

// Where sysfs and the device nodes are; tests point them at a made-up tree.
constexpr const char* kSysfsRootVariable = "KVN_USBTMC_SYSFS";
constexpr const char* kDeviceFolderVariable = "KVN_USBTMC_DEV";

struct UsbTmcDevice {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string serial;
    int interfaceNumber = 0;
    std::string node;   // /dev/usbtmcN

    // "USB0::0x1F2E::0x0140::101234::INSTR"; the interface number is
    // written only when it is not 0.
    std::string resourceName() const;
};

// Every usbtmc interface whose files make sense, in a stable order. Broken
// entries (missing or garbage ids, a serial unfit for a resource name, no
// node name) are left out.
std::vector<UsbTmcDevice> findUsbTmcDevices(const std::string& sysfsRoot, const std::string& deviceFolder);
std::vector<UsbTmcDevice> findUsbTmcDevices();

struct UsbResource {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string serial;
    int interfaceNumber = -1;   // -1: not given, the first one serves
};

// "USB[board]::<vid>::<pid>::<serial>[::<interface>]::INSTR", ids in hex
// ("0x1F2E") or decimal; false for anything else.
bool parseUsbResource(const std::string& name, UsbResource* resource);

// The device of a resource among those found; nullptr when none.
const UsbTmcDevice* matchUsbResource(const std::vector<UsbTmcDevice>& devices, const UsbResource& resource);

} // namespace kvnvisa

#endif
