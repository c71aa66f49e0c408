// The resource file a user or the simulator program writes, and the USB
// resource names that the program builds from its settings.
#include "resourcemap.h"
#include "usbtmcdevices.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    kvnvisa::UsbResource usb;
    if (kvnvisa::parseUsbResource(text, &usb) && usb.serial.empty())
        __builtin_trap();
    for (const kvnvisa::MappedResource& r : kvnvisa::parseResourceFile(text)) {
        if (r.port == 0 || (r.host != "127.0.0.1" && r.host != "localhost"))
            __builtin_trap();
        kvnvisa::canonicalResourceName(r.name);
        kvnvisa::splitResource(r.name);
        bool valid = false;
        kvnvisa::matchResourceExpression("USB[0-9]::0x1F2E::?*INSTR", r.name, &valid);
        if (!valid)
            __builtin_trap();
    }
    return 0;
}
