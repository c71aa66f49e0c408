/*
 * Presents a simulated sensor as a USB measurement device: a folder tree in the layout of sysfs
 * describes it, and a node path in the device folder serves it. The arguments and the node are
 * checked before anything is written. Then come the folders, the id files and the driver's link,
 * and the endpoint is opened last, so that the description is complete when the node appears. A
 * failure on the way leaves the parts already written.
 */
#include "scpisim/usbtmcstandin.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace scpisim {

namespace fs = std::filesystem;

namespace {

// Replaces old content. Flushing before the check brings out write errors that buffering would
// hide until the file is closed.
bool writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    return bool(f.flush());
}

// "0x0140" -> "0140", as sysfs writes ids.
std::string sysfsId(const std::string& id)
{
    std::string digits = id.compare(0, 2, "0x") == 0 || id.compare(0, 2, "0X") == 0 ? id.substr(2) : id;
    for (char& c : digits)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Shorter ids are padded on the left, so "0x1A" gives "001a". Longer ones keep their length.
    return std::string(digits.size() < 4 ? 4 - digits.size() : 0, '0') + digits;
}

} // namespace

bool addUsbTmcSensor(ScpiSimServer& server, std::shared_ptr<SimulatedScpiSensor> sensor,
                     const std::string& sysfsRoot, const std::string& deviceFolder, int node, int interfaceNumber,
                     std::string* error)
{
    auto fail = [&](const std::string& what) {
        if (error)
            *error = what;
        return false;
    };
    if (!sensor || node < 0 || node > 999 || interfaceNumber < 0 || interfaceNumber > 255)
        return fail("bad arguments");
    // Checked before the tree is written, so the serving run's tree stays.
    const std::string nodePath = (fs::path(deviceFolder) / ("usbtmc" + std::to_string(node))).string();
    if (isNodeServed(nodePath))
        return fail("the node " + nodePath + " is served by another simulator; give each simulator a --usbtmc folder of its own");
    const SimSensorIdentity& id = sensor->identity();
    // Node 0 gets port "1-1", so each node has a device folder of its own.
    const std::string port = "1-" + std::to_string(node + 1);
    char intfSuffix[16];
    std::snprintf(intfSuffix, sizeof intfSuffix, ":1.%d", interfaceNumber);
    const fs::path device = fs::path(sysfsRoot) / "devices/pci0000:00/usb1" / port;
    const fs::path intf = device / (port + intfSuffix);
    const fs::path driver = fs::path(sysfsRoot) / "bus/usb/drivers/usbtmc";
    std::error_code ec;
    fs::create_directories(intf / "usbmisc" / ("usbtmc" + std::to_string(node)), ec);
    // A later call that succeeds would clear ec, so each step runs only while there is no error.
    if (!ec)
        fs::create_directories(driver, ec);
    if (!ec)
        fs::create_directories(deviceFolder, ec);
    char intfNumber[8];
    // The file holds the number in hexadecimal, the folder name in decimal: interface 10 gives
    // "0a" and ":1.10".
    std::snprintf(intfNumber, sizeof intfNumber, "%02x\n", interfaceNumber);
    if (ec || !writeFile(device / "idVendor", "1f2e\n") || !writeFile(device / "idProduct", sysfsId(id.usbProductId) + "\n")
        || !writeFile(device / "serial", id.serialNumber + "\n") || !writeFile(intf / "bInterfaceNumber", intfNumber))
        return fail("cannot write the sysfs tree below " + sysfsRoot);
    // The driver folder links to its interfaces; a tree left by an earlier
    // run is made again.
    const fs::path link = driver / (port + intfSuffix);
    // A missing link is no error here, and any other failure shows when the link is created.
    fs::remove(link, ec);
    fs::create_symlink(intf, link, ec);
    if (ec)
        return fail("sysfs link: " + ec.message());
    if (!server.addNodeEndpoint(std::move(sensor), nodePath))
        return fail("cannot serve the node " + nodePath);
    return true;
}

} // namespace scpisim
