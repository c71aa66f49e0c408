/*
 * Lists the USB-TMC instruments the kernel driver has bound, by walking sysfs, and finds the one a
 * resource name asks for. findUsbTmcDevices reads ids and serial for a driver entry, looks up its
 * device node and returns a sorted list. parseUsbResource takes a name apart without touching the
 * system, and matchUsbResource joins the two results. An entry with a missing or odd attribute is
 * left out rather than failing the search, and the directory loops stop after kMaxDeviceEntries
 * entries.
 */
#include "usbtmcdevices.h"

#include "resourcemap.h"

#include <kvn_common/asciitext.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvnvisa {

namespace {

constexpr size_t kMaxAttribute = 256;
constexpr size_t kMaxDeviceEntries = 256;
constexpr size_t kMaxSerial = 64;

// A sysfs attribute, trimmed; false when it is missing, no plain file, or
// longer than any attribute read here. Opening without blocking keeps a
// FIFO in a made-up tree from stalling the search.
bool readAttribute(const std::string& path, std::string* value)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    // The spare byte tells a full attribute from a longer one: 257 bytes read means the value
    // exceeds kMaxAttribute, and it is refused instead of cut.
    char buf[kMaxAttribute + 1];
    ssize_t n = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        n = read(fd, buf, sizeof buf);
    close(fd);
    if (n < 0 || size_t(n) > kMaxAttribute)
        return false;
    *value = kvn::asciiTrimmed(std::string(buf, size_t(n)));
    return true;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool allOf(const std::string& s, bool (*pred)(char))
{
    return std::all_of(s.begin(), s.end(), pred);
}

bool parseHex(const std::string& text, size_t maxDigits, unsigned long max, unsigned long* value)
{
    // The digit check comes first because strtoul by itself would accept blanks, a sign or a "0x"
    // prefix and stop silently at other characters.
    if (text.empty() || text.size() > maxDigits || !allOf(text, isHexDigit))
        return false;
    *value = std::strtoul(text.c_str(), nullptr, 16);
    return *value <= max;
}

// A resource name id: "0x1F2E" or decimal.
bool parseId(const std::string& text, unsigned long max, unsigned long* value)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return parseHex(text.substr(2), 8, max, value);
    // A bare "0x" also ends here and fails on the 'x'. Ten digits may exceed a 32-bit unsigned
    // long; strtoul then returns ULONG_MAX, which is over the limit of 0xFFFF used here.
    if (text.empty() || text.size() > 10 || !allOf(text, isDigit))
        return false;
    *value = std::strtoul(text.c_str(), nullptr, 10);
    return *value <= max;
}

// Serial numbers become part of resource names and of the search
// expressions built from them: no separators, blanks or pattern characters.
bool fitsResourceName(const std::string& serial)
{
    return !serial.empty() && serial.size() <= kMaxSerial
           && std::all_of(serial.begin(), serial.end(), [](char c) {
                  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
              });
}

bool isNodeName(const char* name)
{
    if (std::strncmp(name, "usbtmc", 6) != 0)
        return false;
    // The prefix test has shown six characters, so name + 6 is at worst the terminator; "usbtmc"
    // alone has 0 digits and is refused.
    const size_t digits = std::strlen(name + 6);
    return digits >= 1 && digits <= 4 && std::all_of(name + 6, name + 6 + digits, isDigit);
}

// The class device below an interface: usbmisc/usbtmcN (older kernels: usb/).
std::string nodeNameOf(const std::string& interfaceDir)
{
    for (const char* sub : {"/usbmisc", "/usb"}) {
        DIR* d = opendir((interfaceDir + sub).c_str());
        if (!d)
            continue;
        std::string found;
        size_t seen = 0;
        while (dirent* e = readdir(d)) {
            if (++seen > kMaxDeviceEntries)
                break;
            if (isNodeName(e->d_name)) {
                found = e->d_name;
                break;
            }
        }
        closedir(d);
        if (!found.empty())
            return found;
    }
    return std::string();
}

// Driver folder entries that name interfaces: "1-1.2:1.0".
bool isInterfaceName(const char* name)
{
    return std::strchr(name, ':') && std::all_of(name, name + std::strlen(name), [](char c) {
               return (c >= '0' && c <= '9') || c == '.' || c == ':' || c == '-';
           });
}

const char* variableOr(const char* name, const char* fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

} // namespace

// Interface 0 is left out of the name: vendor 0x1F2E, product 0x0001 and serial "AB" give
// "USB0::0x1F2E::0x0001::AB::INSTR", while interface 2 ends in "::AB::2::INSTR". The part written
// to ids takes 22 characters, so the buffer has room to spare.
std::string UsbTmcDevice::resourceName() const
{
    char ids[32];
    std::snprintf(ids, sizeof ids, "USB0::0x%04X::0x%04X::", unsigned(vendorId), unsigned(productId));
    std::string name = ids + serial;
    if (interfaceNumber != 0)
        name += "::" + std::to_string(interfaceNumber);
    return name + "::INSTR";
}

std::vector<UsbTmcDevice> findUsbTmcDevices(const std::string& sysfsRoot, const std::string& deviceFolder)
{
    std::vector<UsbTmcDevice> out;
    const std::string driver = sysfsRoot + "/bus/usb/drivers/usbtmc";
    DIR* d = opendir(driver.c_str());
    if (!d)
        return out;
    size_t seen = 0;
    while (dirent* e = readdir(d)) {
        if (++seen > kMaxDeviceEntries)
            break;
        if (!isInterfaceName(e->d_name))
            continue;
        // The entry links to the interface; ".." of it is the USB device.
        const std::string intf = driver + "/" + e->d_name;
        UsbTmcDevice dev;
        std::string text;
        unsigned long value = 0;
        if (!readAttribute(intf + "/bInterfaceNumber", &text) || !parseHex(text, 2, 0xFF, &value))
            continue;
        dev.interfaceNumber = int(value);
        if (!readAttribute(intf + "/../idVendor", &text) || !parseHex(text, 4, 0xFFFF, &value))
            continue;
        dev.vendorId = uint16_t(value);
        if (!readAttribute(intf + "/../idProduct", &text) || !parseHex(text, 4, 0xFFFF, &value))
            continue;
        dev.productId = uint16_t(value);
        // A device without a usable serial is dropped; parseUsbResource likewise refuses a name
        // with an empty serial section.
        if (!readAttribute(intf + "/../serial", &dev.serial) || !fitsResourceName(dev.serial))
            continue;
        const std::string node = nodeNameOf(intf);
        if (node.empty())
            continue;
        dev.node = deviceFolder + "/" + node;
        out.push_back(std::move(dev));
    }
    closedir(d);
    // readdir gives no fixed order; sorting keeps the list the same from one search to the next,
    // and puts a device's lower interface numbers first for matchUsbResource.
    std::sort(out.begin(), out.end(), [](const UsbTmcDevice& a, const UsbTmcDevice& b) {
        return std::tie(a.vendorId, a.productId, a.serial, a.interfaceNumber, a.node)
               < std::tie(b.vendorId, b.productId, b.serial, b.interfaceNumber, b.node);
    });
    return out;
}

std::vector<UsbTmcDevice> findUsbTmcDevices()
{
    return findUsbTmcDevices(variableOr(kSysfsRootVariable, "/sys"), variableOr(kDeviceFolderVariable, "/dev"));
}

bool parseUsbResource(const std::string& name, UsbResource* resource)
{
    const std::vector<std::string> parts = splitResource(kvn::asciiTrimmed(name));
    if (parts.size() != 5 && parts.size() != 6)
        return false;
    const std::string board = kvn::asciiUpper(parts[0]);
    // The compare fails on a board shorter than three characters, so substr(3) is not reached with
    // a bad position. "USB" and "USB12" pass, while "USB1234" is longer than six.
    if (board.compare(0, 3, "USB") != 0 || !allOf(board.substr(3), isDigit) || board.size() > 6
        || kvn::asciiUpper(parts.back()) != "INSTR")
        return false;
    unsigned long vid = 0, pid = 0;
    if (!parseId(parts[1], 0xFFFF, &vid) || !parseId(parts[2], 0xFFFF, &pid) || parts[3].empty())
        return false;
    // The fields are filled in before the interface is checked, so *resource has meaning just when
    // the result is true.
    resource->vendorId = uint16_t(vid);
    resource->productId = uint16_t(pid);
    resource->serial = parts[3];
    // -1 stands for a name without an interface number, which matchUsbResource takes as a match
    // for whichever interface comes first.
    resource->interfaceNumber = -1;
    if (parts.size() == 6) {
        unsigned long intf = 0;
        if (parts[4].empty() || parts[4].size() > 3 || !allOf(parts[4], isDigit)
            || (intf = std::strtoul(parts[4].c_str(), nullptr, 10)) > 0xFF)
            return false;
        resource->interfaceNumber = int(intf);
    }
    return true;
}

// The result points into devices and is valid only as long as that vector is neither changed nor
// destroyed. The board number takes no part in the match, and serials are compared in upper case.
const UsbTmcDevice* matchUsbResource(const std::vector<UsbTmcDevice>& devices, const UsbResource& resource)
{
    const std::string serial = kvn::asciiUpper(resource.serial);
    for (const UsbTmcDevice& d : devices) {
        if (d.vendorId == resource.vendorId && d.productId == resource.productId
            && kvn::asciiUpper(d.serial) == serial
            && (resource.interfaceNumber < 0 || resource.interfaceNumber == d.interfaceNumber))
            return &d;
    }
    return nullptr;
}

} // namespace kvnvisa
