/*
 * Answers the USB host requests from topology data held in memory. Opening a controller or hub
 * records it in m_open under a new handle, and later calls look that handle up, check its kind and
 * then read the public controllers and hubs. The failure switches are read at call time, so a test
 * may flip them between calls. Port requests share one check of handle and port range.
 */
#include "kvnusbhost/usbhostfixture.h"

#include <algorithm>
#include <cstdio>

namespace kvnusb {

std::array<uint8_t, 18> UsbHostFixture::deviceDescriptor(uint16_t vendor, uint16_t product, uint8_t deviceClass,
                                                         uint8_t protocol, uint8_t iManufacturer, uint8_t iProduct,
                                                         uint8_t iSerial)
{
    // Multi-byte fields go low byte first: vendor 0x1234 becomes 0x34, 0x12. The fixed bytes give
    // USB 2.00, a 64-byte endpoint 0 and one configuration.
    return {18, 1, 0x00, 0x02, deviceClass, 0, protocol, 64,
            uint8_t(vendor & 0xFF), uint8_t(vendor >> 8), uint8_t(product & 0xFF), uint8_t(product >> 8),
            0x00, 0x01, iManufacturer, iProduct, iSerial, 1};
}

void UsbHostFixture::setStrings(Port& port, const std::map<uint8_t, std::string>& utf8)
{
    // Index 0 is the language list, so an entry with key 0 in the map would overwrite it.
    port.descriptors[0x0300] = makeLanguageDescriptor(0x0409);
    for (const auto& s : utf8)
        port.descriptors[uint16_t(0x0300 | s.first)] = makeStringDescriptor(s.second);
}

UsbHostFixture::Port UsbHostFixture::device(const std::array<uint8_t, 18>& descriptor, std::vector<uint8_t> configuration)
{
    Port p;
    p.status = DeviceConnected;
    p.deviceDescriptor = descriptor;
    if (!configuration.empty())
        p.descriptors[0x0200] = std::move(configuration);
    return p;
}

UsbHostFixture::Port UsbHostFixture::hub(const std::string& name, const std::array<uint8_t, 18>& descriptor)
{
    Port p;
    p.status = DeviceConnected;
    p.isHub = true;
    p.hubName = name;
    p.deviceDescriptor = descriptor;
    return p;
}

bool UsbHostFixture::fail(uint32_t code)
{
    // Successful calls do not clear the code, so lastError() means something just after a failure.
    m_lastError = code;
    return false;
}

const UsbHostFixture::Open* UsbHostFixture::find(Handle h, bool controller)
{
    auto it = m_open.find(h);
    // A hub handle passed where a controller is wanted counts as bad, just like a closed one.
    if (it == m_open.end() || it->second.controller != controller) {
        m_lastError = UsbBadHandle;
        return nullptr;
    }
    return &it->second;
}

UsbHostFixture::Port* UsbHostFixture::port(Handle hub, int portNo)
{
    const Open* o = find(hub, false);
    if (!o)
        return nullptr;
    // If the hub was taken out of the map after opening, this inserts an empty one; its port count
    // of 0 then refuses each port.
    Hub& h = hubs[o->hub];
    if (portNo < 1 || portNo > h.portCount) {
        m_lastError = UsbInvalid;
        return nullptr;
    }
    // A port in range that the test did not describe is created here with NoDeviceConnected, and
    // so reads as empty.
    return &h.ports[portNo];
}

bool UsbHostFixture::listHostControllers(std::vector<HostControllerEntry>& out)
{
    out.clear();
    if (failList)
        return fail(failureCode);
    for (const Controller& c : controllers)
        out.push_back({c.devicePath, c.detailOk});
    return true;
}

UsbHost::Handle UsbHostFixture::openHostController(const std::string& devicePath)
{
    for (size_t i = 0; i < controllers.size(); ++i) {
        if (controllers[i].devicePath != devicePath)
            continue;
        // Ends the search with the same error as an unknown path.
        if (controllers[i].failOpen)
            break;
        // Hubs and controllers draw from one counter that starts at 0x100, so a closed handle is
        // not given out again and none equals InvalidHandle.
        const Handle h = m_next++;
        // Stores the position in controllers, so that vector must not be reordered or shortened
        // while the handle is open.
        m_open[h] = Open{true, i, {}};
        return h;
    }
    m_lastError = failureCode;
    return InvalidHandle;
}

bool UsbHostFixture::driverKeyName(Handle controller, std::string& out)
{
    const Open* o = find(controller, true);
    if (!o)
        return false;
    if (controllers[o->index].failDriverKey)
        return fail(failureCode);
    out = controllers[o->index].driverKey;
    return true;
}

bool UsbHostFixture::rootHubName(Handle controller, std::string& out)
{
    const Open* o = find(controller, true);
    if (!o)
        return false;
    out = controllers[o->index].rootHub;
    return true;
}

UsbHost::Handle UsbHostFixture::openHub(const std::string& name)
{
    auto it = hubs.find(name);
    if (it == hubs.end() || it->second.failOpen) {
        // A missing hub gives UsbNotFound, while one told to fail gives the code the test chose.
        m_lastError = it == hubs.end() ? UsbNotFound : failureCode;
        return InvalidHandle;
    }
    const Handle h = m_next++;
    m_open[h] = Open{false, 0, name};
    return h;
}

bool UsbHostFixture::hubInformation(Handle hub, int& portCount, bool& busPowered)
{
    const Open* o = find(hub, false);
    if (!o)
        return false;
    const Hub& h = hubs[o->hub];
    if (h.failInformation)
        return fail(failureCode);
    portCount = h.portCount;
    busPowered = h.busPowered;
    return true;
}

bool UsbHostFixture::connectionInformation(Handle hub, int portNo, PortConnection& out)
{
    Port* p = port(hub, portNo);
    if (!p)
        return false;
    if (p->failConnectionInformation)
        return fail(failureCode);
    out.status = p->status;
    out.isHub = p->isHub;
    out.deviceDescriptor = p->deviceDescriptor;
    return true;
}

bool UsbHostFixture::connectionName(Handle hub, int portNo, std::string& out)
{
    Port* p = port(hub, portNo);
    if (!p)
        return false;
    // A port without a hub has no hub name to return, so it fails even when no switch is set.
    if (p->failConnectionName || !p->isHub)
        return fail(failureCode);
    out = p->hubName;
    return true;
}

bool UsbHostFixture::getDescriptor(Handle hub, int portNo, uint16_t value, uint16_t index, uint16_t length,
                                   std::vector<uint8_t>& out)
{
    out.clear();
    const Open* o = find(hub, false);
    char line[96];
    std::snprintf(line, sizeof line, "%s:%d:%04x:%04x:%u", o ? o->hub.c_str() : "?", portNo, unsigned(value),
                  unsigned(index), unsigned(length));
    // Logged before the checks, so refused requests appear too, with "?" for a handle that is no
    // open hub. snprintf cuts a line that exceeds the buffer.
    requests.push_back(line);
    Port* p = port(hub, portNo);
    if (!p)
        return false;
    // Just the value selects the reply; the language index shows up in the log but does not affect
    // the answer.
    auto it = p->descriptors.find(value);
    if (it == p->descriptors.end())
        return fail(failureCode);
    // Cuts the reply as a device would: 9 bytes asked of a 32-byte configuration give its first 9,
    // and 255 give all 32.
    out.assign(it->second.begin(), it->second.begin() + std::min<size_t>(it->second.size(), length));
    return true;
}

void UsbHostFixture::close(Handle handle)
{
    // Closing an unknown or already closed handle does nothing and sets no error.
    m_open.erase(handle);
}

} // namespace kvnusb
