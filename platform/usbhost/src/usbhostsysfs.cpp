/*
 * Answers questions about USB controllers, hubs, ports and descriptors from the files of a
 * sysfs-style device folder. Opening a controller or hub checks its name and folder, then stores
 * the folder name and the kind in m_open under a new handle; later calls get back to it through
 * find(). Port calls turn a hub handle and port number into a child folder name with childName()
 * and read that folder through readFile(). Failures come back as false, an empty string or
 * InvalidHandle, and m_lastError holds the last code recorded.
 */
#include "kvnusbhost/usbhostsysfs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvnusb {

namespace {

// Sysfs device names are made of these; anything else must not reach a path.
bool validDeviceName(const std::string& name)
{
    // The leading dot is refused because "." and ".." are made of allowed characters and would
    // otherwise pass the loop.
    if (name.empty() || name.size() > 64 || name[0] == '.')
        return false;
    for (char c : name)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.'
              || c == ':'))
            return false;
    return true;
}

// Accepts blanks before the digits and a line end after them, as sysfs values end in "\n". Signs,
// "0x" prefixes and text without digits fail, and out is written only on success, so the caller's
// initial value survives a failure.
bool parseUnsigned(const std::string& text, int base, unsigned long max, unsigned long& out)
{
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == '\n' || text[e - 1] == ' ' || text[e - 1] == '\r'))
        --e;
    // The length limit counts leading zeros too: seventeen characters fail even if their value is
    // small.
    if (b == e || e - b > 16)
        return false;
    unsigned long v = 0;
    for (size_t i = b; i < e; ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = v * unsigned(base) + unsigned(d);
        // Tested after each digit, so v is at most max before the next multiplication. With max
        // 65535 the largest value formed is 65535 * 10 + 9 = 655359, which cannot wrap.
        if (v > max)
            return false;
    }
    out = v;
    return true;
}

// Blanks at the end stay, unlike in parseUnsigned(), because they may belong to the device's
// string.
std::string withoutLineEnd(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Bus number of a root hub name "usbN"; 0 when it is not one.
unsigned long rootHubBus(const std::string& name)
{
    unsigned long bus = 0;
    // "usb3" gives 3, while "usb", "3-1" and "usb3x" give 0. "usb0" also counts as no root hub, so
    // valid bus numbers start at 1.
    if (name.size() > 3 && name.compare(0, 3, "usb") == 0 && parseUnsigned(name.substr(3), 10, 65535, bus))
        return bus;
    return 0;
}

} // namespace

UsbHostSysfs::UsbHostSysfs(std::string devicesDir) : m_dir(std::move(devicesDir)) {}

// Returns false so that a caller can record the code and leave in one statement. Functions
// returning a handle or a string set m_lastError themselves.
bool UsbHostSysfs::fail(uint32_t code)
{
    m_lastError = code;
    return false;
}

bool UsbHostSysfs::isDir(const std::string& path) const
{
    // stat() follows symbolic links, which is needed because sysfs lists the devices of a bus as
    // links into the device tree.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Replaces out with the raw bytes of one attribute. A file longer than limit is cut there without
// an error.
bool UsbHostSysfs::readFile(const std::string& device, const std::string& attribute, std::string& out, size_t limit)
{
    out.clear();
    FILE* f = std::fopen((m_dir + "/" + device + "/" + attribute).c_str(), "rb");
    if (!f)
        return fail(errno == ENOENT ? UsbNotFound : errno == EACCES ? UsbAccessDenied : UsbIoError);
    char buf[4096];
    size_t n;
    while (out.size() < limit && (n = std::fread(buf, 1, std::min(sizeof buf, limit - out.size()), f)) > 0)
        out.append(buf, n);
    // fread() returns 0 both at the end and on an error; only ferror() tells them apart, and it
    // must be asked before fclose() ends the stream.
    const bool bad = std::ferror(f);
    std::fclose(f);
    return bad ? fail(UsbIoError) : true;
}

// A handle of the other kind is treated like an unknown one, so a controller handle given to a hub
// call ends in UsbBadHandle. The result points into m_open and must not be used after close() on
// that handle.
const UsbHostSysfs::Open* UsbHostSysfs::find(Handle h, bool controller)
{
    auto it = m_open.find(h);
    if (it == m_open.end() || it->second.controller != controller) {
        m_lastError = UsbBadHandle;
        return nullptr;
    }
    return &it->second;
}

bool UsbHostSysfs::listHostControllers(std::vector<HostControllerEntry>& out)
{
    out.clear();
    DIR* d = ::opendir(m_dir.c_str());
    // No USB folder at all means a machine (or container) without USB host
    // controllers: an empty bus, not a failure.
    if (!d && errno == ENOENT)
        return true;
    if (!d)
        return fail(errno == EACCES ? UsbAccessDenied : UsbIoError);
    std::vector<unsigned long> buses;
    while (dirent* e = ::readdir(d)) {
        const unsigned long bus = rootHubBus(e->d_name);
        if (bus > 0)
            buses.push_back(bus);
    }
    ::closedir(d);
    // readdir() promises no order. Sorting the numbers, not the names, puts HCD2 before HCD10.
    std::sort(buses.begin(), buses.end());
    for (unsigned long bus : buses)
        out.push_back({"HCD" + std::to_string(bus), true});
    return true;
}

UsbHost::Handle UsbHostSysfs::openHostController(const std::string& devicePath)
{
    unsigned long bus = 0;
    if (devicePath.size() <= 3 || devicePath.compare(0, 3, "HCD") != 0
        || !parseUnsigned(devicePath.substr(3), 10, 65535, bus) || bus == 0) {
        m_lastError = UsbInvalid;
        return InvalidHandle;
    }
    // The folder name is rebuilt from the parsed number, so none of the caller's text reaches the
    // path; "HCD03" also opens usb3.
    const std::string root = "usb" + std::to_string(bus);
    if (!isDir(m_dir + "/" + root)) {
        m_lastError = UsbNotFound;
        return InvalidHandle;
    }
    // Controllers and hubs draw from the same counter, and close() does not give a number back.
    const Handle h = m_next++;
    m_open[h] = Open{true, root};
    return h;
}

// Gives "driver/controller", or just the controller's folder name when it has no driver link. A
// root hub at /sys/devices/pci0000:00/0000:00:14.0/usb3 with a driver link ending in xhci_hcd
// gives "xhci_hcd/0000:00:14.0".
bool UsbHostSysfs::driverKeyName(Handle controller, std::string& out)
{
    const Open* o = find(controller, true);
    if (!o)
        return false;
    // The root hub's parent in the device tree is the controller itself.
    char* real = ::realpath((m_dir + "/" + o->device).c_str(), nullptr);
    if (!real)
        return fail(UsbNotFound);
    std::string path(real);
    // realpath() allocates the result when given a null buffer, so it is freed as soon as it has
    // been copied.
    std::free(real);
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return fail(UsbNotFound);
    const std::string parent = path.substr(0, slash);
    out = parent.substr(parent.find_last_of('/') + 1);
    if (char* driver = ::realpath((parent + "/driver").c_str(), nullptr)) {
        const std::string d(driver);
        std::free(driver);
        out = d.substr(d.find_last_of('/') + 1) + "/" + out;
    }
    return true;
}

bool UsbHostSysfs::rootHubName(Handle controller, std::string& out)
{
    const Open* o = find(controller, true);
    if (!o)
        return false;
    out = o->device;
    return true;
}

UsbHost::Handle UsbHostSysfs::openHub(const std::string& name)
{
    // This name goes into the path as given, so the character check has to come before the folder
    // is looked up. Root hubs ("usb3") and hubs further down ("3-1") are opened alike.
    if (!validDeviceName(name)) {
        m_lastError = UsbInvalid;
        return InvalidHandle;
    }
    if (!isDir(m_dir + "/" + name)) {
        m_lastError = UsbNotFound;
        return InvalidHandle;
    }
    const Handle h = m_next++;
    m_open[h] = Open{false, name};
    return h;
}

bool UsbHostSysfs::hubInformation(Handle hub, int& portCount, bool& busPowered)
{
    const Open* o = find(hub, false);
    if (!o)
        return false;
    std::string text;
    unsigned long ports = 0, attributes = 0;
    if (!readFile(o->device, "maxchild", text, 64))
        return false;
    if (!parseUnsigned(text, 10, kMaxPorts, ports))
        return fail(UsbInvalid);
    if (!readFile(o->device, "bmAttributes", text, 64))
        return false;
    // The text is hexadecimal without a prefix: "e0" has bit 0x40 set and gives busPowered false,
    // "a0" has it clear and gives true.
    if (!parseUnsigned(text, 16, 0xFF, attributes))
        return fail(UsbInvalid);
    // Written only after both attributes have parsed, so a failed call leaves the caller's values
    // alone.
    portCount = int(ports);
    busPowered = (attributes & 0x40) == 0;  // self-powered bit of the active configuration
    return true;
}

// Name the folder of a device on this port would have, whether or not one is plugged in. The port
// count is read again on each call and bounds port from 1 to maxchild.
std::string UsbHostSysfs::childName(Handle hub, int port)
{
    const Open* o = find(hub, false);
    if (!o)
        return std::string();
    std::string text;
    unsigned long ports = 0;
    if (!readFile(o->device, "maxchild", text, 64) || !parseUnsigned(text, 10, kMaxPorts, ports))
        return std::string();
    if (port < 1 || port > int(ports)) {
        m_lastError = UsbInvalid;
        return std::string();
    }
    // A root hub joins the port with a dash, a deeper hub with a dot: port 1 of usb3 is "3-1", and
    // port 2 of that hub is "3-1.2".
    if (const unsigned long bus = rootHubBus(o->device))
        return std::to_string(bus) + "-" + std::to_string(port);
    return o->device + "." + std::to_string(port);
}

bool UsbHostSysfs::connectionInformation(Handle hub, int port, PortConnection& out)
{
    const std::string child = childName(hub, port);
    if (child.empty())
        return false;
    // Reset only after the port has been accepted. A port without a device is a success that
    // leaves these defaults in out.
    out = PortConnection();
    if (!isDir(m_dir + "/" + child))
        return true;
    std::string raw;
    if (!readFile(child, "descriptors", raw))
        return false;
    // The file may be shorter than the array; the remaining bytes keep their reset values.
    std::copy_n(raw.begin(), std::min(raw.size(), out.deviceDescriptor.size()), out.deviceDescriptor.begin());
    out.status = DeviceConnected;
    std::string text;
    unsigned long ports = 0;
    // Byte 4 is the device class, and 9 means hub. A device of another class still counts as a hub
    // if its maxchild is above 0.
    out.isHub = out.deviceDescriptor[4] == 9
                || (readFile(child, "maxchild", text, 64) && parseUnsigned(text, 10, kMaxPorts, ports) && ports > 0);
    // The maxchild probe may have recorded a missing file, which here only means "not a hub" and
    // must not linger after a success.
    m_lastError = 0;
    return true;
}

bool UsbHostSysfs::connectionName(Handle hub, int port, std::string& out)
{
    const std::string child = childName(hub, port);
    if (child.empty())
        return false;
    // An empty port is a failure here, unlike in connectionInformation(), since there is no name
    // to give.
    if (!isDir(m_dir + "/" + child))
        return fail(UsbNotFound);
    out = child;
    return true;
}

// value is laid out as in a USB descriptor request, type in the high byte and number in the low
// one: 0x0302 asks for string 2. Configurations are copied from the raw file, strings are built
// from text attributes, and other types end in UsbInvalid.
bool UsbHostSysfs::getDescriptor(Handle hub, int port, uint16_t value, uint16_t index, uint16_t length,
                                 std::vector<uint8_t>& out)
{
    (void)index;  // sysfs holds one language only
    out.clear();
    const std::string child = childName(hub, port);
    if (child.empty())
        return false;
    std::string raw;
    if (!readFile(child, "descriptors", raw))
        return false;
    const uint8_t type = uint8_t(value >> 8), which = uint8_t(value & 0xFF);
    // Configuration sets follow the device descriptor, each wTotalLength long.
    auto configurationAt = [&](unsigned n, size_t& begin, size_t& size) {
        // Byte 0 is the device descriptor's own length, taken as at least 18. With a first set of
        // 25 bytes, set 0 starts at 18 and set 1 would start at 43.
        size_t pos = raw.empty() ? 0 : std::max<size_t>(uint8_t(raw[0]), 18);
        for (unsigned i = 0;; ++i) {
            if (pos + 4 > raw.size())
                return false;
            const size_t total = uint8_t(raw[pos + 2]) | (uint8_t(raw[pos + 3]) << 8);
            // A total of 0 would leave pos where it is and repeat the same set for every i.
            if (total < 4)
                return false;
            if (i == n) {
                begin = pos;
                size = std::min(total, raw.size() - pos);
                return true;
            }
            pos += total;
        }
    };
    if (type == 2) {
        size_t begin = 0, size = 0;
        // The number counts sets from 0 in file order; it is not the configuration value stored at
        // byte 5 of a set.
        if (!configurationAt(which, begin, size))
            return fail(UsbIoError);
        size = std::min<size_t>(size, length);
        out.assign(raw.begin() + long(begin), raw.begin() + long(begin + size));
        return true;
    }
    if (type != 3)
        return fail(UsbInvalid);
    if (which == 0) {
        out = makeLanguageDescriptor(0x0409);
    } else {
        // Bytes 14 to 16 are the string numbers of manufacturer, product and serial. Number 0
        // means "no string" and cannot match, because which is not 0 in this branch.
        std::array<uint8_t, 18> dd{};
        std::copy_n(raw.begin(), std::min(raw.size(), dd.size()), dd.begin());
        std::string file, text;
        if (which == dd[14]) file = child + "/manufacturer";
        else if (which == dd[15]) file = child + "/product";
        else if (which == dd[16]) file = child + "/serial";
        size_t begin = 0, size = 0;
        // Configuration and interface strings of the active configuration.
        if (file.empty() && configurationAt(0, begin, size)) {
            const uint8_t configValue = size > 5 ? uint8_t(raw[begin + 5]) : 0;
            if (size > 6 && uint8_t(raw[begin + 6]) == which)
                file = child + "/configuration";
            for (size_t p = begin; file.empty() && p + 1 < begin + size;) {
                const uint8_t len = uint8_t(raw[p]);
                // A length below 2 cannot cover the length and type bytes, and 0 would keep p in
                // place forever.
                if (len < 2)
                    break;
                // Type 4 is an interface descriptor, with its number at byte 2 and its string
                // number at byte 8. Interface 0 of configuration value 1 on "3-1.2" has the folder
                // "3-1.2:1.0".
                if (uint8_t(raw[p + 1]) == 4 && len >= 9 && p + 9 <= begin + size && uint8_t(raw[p + 8]) == which)
                    file = child + ":" + std::to_string(configValue) + "." + std::to_string(uint8_t(raw[p + 2]))
                           + "/interface";
                p += len;
            }
        }
        const size_t slash = file.find('/');
        // A string number found nowhere and an attribute that cannot be read give the same
        // UsbIoError, replacing the code readFile() recorded.
        if (file.empty() || !readFile(file.substr(0, slash), file.substr(slash + 1), text, 1024))
            return fail(UsbIoError);
        out = makeStringDescriptor(withoutLineEnd(text));
    }
    // The length byte inside the descriptor is not changed by the cut, so a caller who asks for 2
    // bytes still learns the full size.
    if (out.size() > length)
        out.resize(length);
    return true;
}

void UsbHostSysfs::close(Handle handle)
{
    // Erasing an unknown handle does nothing, so closing twice is harmless and leaves m_lastError
    // as it was.
    m_open.erase(handle);
}

} // namespace kvnusb
