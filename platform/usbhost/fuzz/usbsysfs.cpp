// What the kernel shows of a USB bus in sysfs, as the USB tree reader reads
// it: a root hub and a device on its first port whose files come from the
// input. The input is the device's "descriptors" file (its length in the
// first two bytes, little endian), then text lines for the root hub's
// "maxchild" and "bmAttributes" and the device's "maxchild",
// "manufacturer", "product", "serial", "configuration" and interface name.
#include "kvnusbhost/usbhostsysfs.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string makeTree()
{
    char pattern[] = "/tmp/kvn-fuzz-sysfs-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir)
        std::abort();
    const std::string root(dir);
    for (const char* sub : {"/usb1", "/1-1", "/1-1:1.0"})
        ::mkdir((root + sub).c_str(), 0755);
    return root;
}

void put(const std::string& path, const std::string& content)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(content.data(), std::streamsize(content.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string root = makeTree();
    if (size < 2 || size > 70000)
        return 0;
    const size_t length = std::min<size_t>(size - 2, size_t(data[0]) | (size_t(data[1]) << 8));
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    put(root + "/1-1/descriptors", std::string(bytes, length));
    std::vector<std::string> lines;
    std::string rest(bytes + length, size - 2 - length);
    for (size_t at = 0; lines.size() < 8;) {
        const size_t end = rest.find('\n', at);
        lines.push_back(rest.substr(at, end == std::string::npos ? std::string::npos : end - at + 1));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    lines.resize(8);
    const char* const files[] = {"/usb1/maxchild",     "/usb1/bmAttributes", "/1-1/maxchild",
                                 "/1-1/manufacturer",  "/1-1/product",       "/1-1/serial",
                                 "/1-1/configuration", "/1-1:1.0/interface"};
    for (size_t i = 0; i < 8; ++i)
        put(root + files[i], lines[i]);

    kvnusb::UsbHostSysfs host(root);
    std::vector<kvnusb::HostControllerEntry> controllers;
    host.listHostControllers(controllers);
    const kvnusb::UsbHost::Handle controller = host.openHostController("HCD1");
    std::string hubName;
    if (!controller || !host.rootHubName(controller, hubName))
        return 0;
    const kvnusb::UsbHost::Handle hub = host.openHub(hubName);
    int ports = 0;
    bool busPowered = false;
    if (hub && host.hubInformation(hub, ports, busPowered)) {
        if (ports < 0 || ports > kvnusb::UsbHostSysfs::kMaxPorts)
            __builtin_trap();
        kvnusb::PortConnection connection;
        std::string name;
        host.connectionInformation(hub, 1, connection);
        host.connectionName(hub, 1, name);
        std::vector<uint8_t> out;
        for (uint16_t value : {0x0200, 0x0201, 0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0305}) {
            if (host.getDescriptor(hub, 1, value, 0x0409, 255, out) && out.size() > 255)
                __builtin_trap();
        }
    }
    if (hub)
        host.close(hub);
    host.close(controller);
    return 0;
}
