// The sysfs back end on a made-up device folder: root hubs, ports, raw
// descriptor files, strings turned into string descriptors, and names that
// must not reach a path.
#include "kvnusbhost/usbhostsysfs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace kvnusb;

namespace {

// Lays out the 18 bytes of a USB device descriptor with two-byte fields low byte first: vendor
// 0x05e3 becomes e3 05 at offsets 8 and 9. The final 1 is the number of configurations.
std::vector<uint8_t> deviceDescriptor(uint16_t vendor, uint16_t product, uint8_t cls, uint8_t iMan, uint8_t iProd,
                                      uint8_t iSer)
{
    return {18, 1, 0x00, 0x02, cls, 0, 1, 64, uint8_t(vendor), uint8_t(vendor >> 8), uint8_t(product),
            uint8_t(product >> 8), 0x00, 0x01, iMan, iProd, iSer, 1};
}

// Gives each test a fresh temporary folder shaped like sysfs: one folder per device with a binary
// descriptors file and text attributes. The code under test gets m_dir as its device folder, so no
// real USB hardware is involved.
class UsbHostSysfsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp() replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/kvn-usbsysfs-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        // Bus 3 with two ports: a self-powered hub "3-1" (4 ports) and nothing on port 2.
        // Below the hub a device "3-1.2" with strings and an interface string.
        device("usb3", deviceDescriptor(0x1d6b, 0x0002, 9, 3, 2, 1), {{"maxchild", "2\n"}, {"bmAttributes", "e0\n"}});
        // Made after usb3, yet the list test expects HCD1 first, so the result must not follow the
        // order of creation.
        device("usb1", deviceDescriptor(0x1d6b, 0x0003, 9, 0, 0, 0), {{"maxchild", "0\n"}, {"bmAttributes", "e0\n"}});
        device("3-1", deviceDescriptor(0x05e3, 0x0608, 9, 0, 1, 0),
               {{"maxchild", "4\n"}, {"bmAttributes", "a0\n"}, {"product", "USB2.0 Hub\n"}});
        std::vector<uint8_t> sensor = deviceDescriptor(0x1F2E, 0x0042, 0, 1, 2, 3);
        // The total of 25 is 9 + 9 + 7, the three descriptors here. Configuration value 1 (byte 5)
        // and interface number 0 give the folder name 3-1.2:1.0 made below.
        const std::vector<uint8_t> config = {9, 2, 25, 0, 1, 1, 0, 0x80, 0x32,  // configuration
                                             9, 4, 0, 0, 1, 0xFF, 0, 0, 4,    // interface, iInterface 4
                                             7, 5, 0x81, 2, 0x40, 0, 0};      // endpoint
        sensor.insert(sensor.end(), config.begin(), config.end());
        device("3-1.2", sensor,
               {{"manufacturer", "Velda & Kornish\n"}, {"product", "WMX-Z51 \xc2\xb5W\n"}, {"serial", "101234\n"}});
        ::mkdir((m_dir + "/3-1.2:1.0").c_str(), 0755);
        write("3-1.2:1.0/interface", "Power Meter\n");
        // A device whose descriptors file is cut short.
        device("3-1.3", {18, 1, 0x00}, {});
    }
    // gtest calls this even after a fatal assertion in the test body, so the folders of failed
    // tests are removed too.
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

    // Does not create folders: the one named in rel must exist already, which is why device()
    // calls mkdir() first.
    void write(const std::string& rel, const std::string& content)
    {
        // The temporary stream is closed at the end of the statement, so the content is in the
        // file before a test reads it.
        std::ofstream(m_dir + "/" + rel, std::ios::binary) << content;
    }
    void device(const std::string& name, const std::vector<uint8_t>& descriptors,
                const std::vector<std::pair<std::string, std::string>>& files)
    {
        ::mkdir((m_dir + "/" + name).c_str(), 0755);
        // Built from a range because the descriptors contain zero bytes, at which a C string would
        // end.
        write(name + "/descriptors", std::string(descriptors.begin(), descriptors.end()));
        for (const auto& f : files)
            write(name + "/" + f.first, f.second);
    }
    // Skips the two header bytes and takes the low byte of each UTF-16 unit; a unit above 0x00FF
    // shows as '?'.
    static std::string utf16Text(const std::vector<uint8_t>& d)
    {
        std::string s;
        for (size_t i = 2; i + 1 < d.size(); i += 2)
            s.push_back(d[i + 1] == 0 ? char(d[i]) : '?');
        return s;
    }

    std::string m_dir;
};

} // namespace

TEST_F(UsbHostSysfsTest, ListsRootHubsByBusNumber)
{
    UsbHostSysfs host(m_dir);
    std::vector<HostControllerEntry> list;
    ASSERT_TRUE(host.listHostControllers(list));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].devicePath, "HCD1");
    EXPECT_EQ(list[1].devicePath, "HCD3");
    const auto hc = host.openHostController("HCD3");
    ASSERT_NE(hc, UsbHost::InvalidHandle);
    std::string name;
    EXPECT_TRUE(host.rootHubName(hc, name));
    EXPECT_EQ(name, "usb3");
    // The made-up tree has no driver link, so the result is just the name of the temporary folder,
    // which differs from run to run.
    EXPECT_TRUE(host.driverKeyName(hc, name));
    EXPECT_FALSE(name.empty());
    host.close(hc);
    // "HCD9" is well formed but has no usb9 folder, hence UsbNotFound; "HCDx" already fails when
    // its number is parsed.
    EXPECT_EQ(host.openHostController("HCD9"), UsbHost::InvalidHandle);
    EXPECT_EQ(host.lastError(), uint32_t(UsbNotFound));
    EXPECT_EQ(host.openHostController("HCDx"), UsbHost::InvalidHandle);
}

TEST_F(UsbHostSysfsTest, MissingFolderIsAnEmptyBus)
{
    UsbHostSysfs host(m_dir + "/absent");
    // The entry put in beforehand shows that the list is cleared even when the folder is missing.
    std::vector<HostControllerEntry> list{{"stale", true}};
    EXPECT_TRUE(host.listHostControllers(list));
    EXPECT_TRUE(list.empty());
}

TEST_F(UsbHostSysfsTest, UnreadableFolderFailsTheList)
{
    // A file where the folder should be cannot be listed.
    const std::string notDir = m_dir + "/notadir";
    FILE* f = std::fopen(notDir.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    UsbHostSysfs host(notDir);
    std::vector<HostControllerEntry> list;
    // opendir() on a plain file sets ENOTDIR, which is neither ENOENT nor EACCES and so becomes
    // UsbIoError.
    EXPECT_FALSE(host.listHostControllers(list));
    EXPECT_EQ(host.lastError(), uint32_t(UsbIoError));
}

TEST_F(UsbHostSysfsTest, PortsHubsAndDevices)
{
    UsbHostSysfs host(m_dir);
    const auto root = host.openHub("usb3");
    ASSERT_NE(root, UsbHost::InvalidHandle);
    int ports = 0;
    // Starts as true so that the false expected below has to come from the call.
    bool bus = true;
    ASSERT_TRUE(host.hubInformation(root, ports, bus));
    EXPECT_EQ(ports, 2);
    EXPECT_FALSE(bus);

    PortConnection c;
    ASSERT_TRUE(host.connectionInformation(root, 1, c));
    EXPECT_EQ(c.status, uint32_t(DeviceConnected));
    EXPECT_TRUE(c.isHub);
    EXPECT_EQ(decodeDeviceDescriptor(c.deviceDescriptor).idVendor, 0x05e3);
    // c still holds the hub from port 1; the empty port must overwrite it.
    ASSERT_TRUE(host.connectionInformation(root, 2, c));
    EXPECT_EQ(c.status, uint32_t(NoDeviceConnected));
    EXPECT_FALSE(host.connectionInformation(root, 3, c)) << "beyond the port count";
    EXPECT_EQ(host.lastError(), uint32_t(UsbInvalid));

    std::string name;
    ASSERT_TRUE(host.connectionName(root, 1, name));
    EXPECT_EQ(name, "3-1");
    // The failed call leaves name at "3-1", which openHub() needs on the next line.
    EXPECT_FALSE(host.connectionName(root, 2, name));
    const auto hub = host.openHub(name);
    ASSERT_TRUE(host.hubInformation(hub, ports, bus));
    EXPECT_EQ(ports, 4);
    EXPECT_TRUE(bus) << "bmAttributes a0 has no self-powered bit";

    ASSERT_TRUE(host.connectionInformation(hub, 2, c));
    const DeviceDescriptorFields d = decodeDeviceDescriptor(c.deviceDescriptor);
    // Class 0 and no maxchild file: neither sign of a hub is there.
    EXPECT_FALSE(c.isHub);
    EXPECT_EQ(d.idVendor, 0x1F2E);
    EXPECT_EQ(d.idProduct, 0x0042);
    EXPECT_EQ(d.bcdUSB, 0x0200);

    // A cut-short descriptors file gives zeros past its end, never more.
    ASSERT_TRUE(host.connectionInformation(hub, 3, c));
    EXPECT_EQ(c.deviceDescriptor[0], 18);
    EXPECT_EQ(c.deviceDescriptor[8], 0);
    std::vector<uint8_t> out;
    // The first configuration would start at offset 18, far past the three bytes of this file.
    EXPECT_FALSE(host.getDescriptor(hub, 3, 0x0200, 0, 256, out)) << "no configuration in the file";
    host.close(hub);
    host.close(root);
}

TEST_F(UsbHostSysfsTest, DescriptorRequests)
{
    UsbHostSysfs host(m_dir);
    // Requests go through the parent hub: port 2 of "3-1" is the device "3-1.2".
    const auto hub = host.openHub("3-1");
    std::vector<uint8_t> out;
    ASSERT_TRUE(host.getDescriptor(hub, 2, 0x0200, 0, 256, out));
    ASSERT_EQ(out.size(), 25u);
    EXPECT_EQ(out[1], 2);
    // The configuration descriptor takes bytes 0 to 8, so byte 10 is the type of the interface
    // descriptor behind it.
    EXPECT_EQ(out[9 + 1], 4);
    ASSERT_TRUE(host.getDescriptor(hub, 2, 0x0200, 0, 9, out));
    EXPECT_EQ(out.size(), 9u) << "never more than asked for";
    // A second set would start at 18 + 25 = 43, which is exactly the end of the file.
    EXPECT_FALSE(host.getDescriptor(hub, 2, 0x0201, 0, 256, out)) << "there is one configuration";

    ASSERT_TRUE(host.getDescriptor(hub, 2, 0x0300, 0, 4, out));
    // Length 4, type 3, then language 0x0409 with the low byte first.
    EXPECT_EQ(out, (std::vector<uint8_t>{4, 3, 0x09, 0x04}));
    ASSERT_TRUE(host.getDescriptor(hub, 2, 0x0301, 0x0409, 255, out));
    EXPECT_EQ(out[0], out.size());
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(utf16Text(out), "Velda & Kornish");
    ASSERT_TRUE(host.getDescriptor(hub, 2, 0x0302, 0x0409, 255, out));
    // U+00B5 arrives as one UTF-16 unit 0x00B5.
    ASSERT_EQ(out.size(), 2u + 2 * 10);
    // The sign is character 8 of the product text, counted from 0, so its unit sits at bytes 18
    // and 19.
    EXPECT_EQ(out[2 + 2 * 8], 0xB5);
    EXPECT_EQ(out[2 + 2 * 8 + 1], 0x00);
    ASSERT_TRUE(host.getDescriptor(hub, 2, 0x0303, 0x0409, 255, out));
    EXPECT_EQ(utf16Text(out), "101234");
    // 4 is none of the device descriptor's string numbers 1, 2 and 3, so it is found through the
    // interface descriptor and read from 3-1.2:1.0/interface.
    ASSERT_TRUE(host.getDescriptor(hub, 2, 0x0304, 0x0409, 255, out));
    EXPECT_EQ(utf16Text(out), "Power Meter");
    EXPECT_FALSE(host.getDescriptor(hub, 2, 0x0305, 0x0409, 255, out)) << "no such string";
    // Type 1 is the device descriptor, which connectionInformation() delivers instead.
    EXPECT_FALSE(host.getDescriptor(hub, 2, 0x0100, 0, 18, out)) << "only configuration and string requests";
    host.close(hub);
}

TEST_F(UsbHostSysfsTest, NamesThatLeaveTheFolderAreRefused)
{
    UsbHostSysfs host(m_dir);
    // The empty name and those starting with a dot are refused up front; the others fail on a
    // slash or a blank.
    for (const char* name : {"../usb3", "/etc", "usb3/../../x", "", ".", "..", "a b"})
        EXPECT_EQ(host.openHub(name), UsbHost::InvalidHandle) << name;
    // This name passes the character check and fails only because there is no such folder.
    EXPECT_EQ(host.openHub("nosuchhub"), UsbHost::InvalidHandle);
    int ports = 0;
    bool bus = false;
    // No open has succeeded in this test, so any number is an unknown handle.
    EXPECT_FALSE(host.hubInformation(12345, ports, bus));
    EXPECT_EQ(host.lastError(), uint32_t(UsbBadHandle));
}

TEST(UsbStringDescriptor, CutToOneDescriptorAndUtf16)
{
    // The length byte covers the whole descriptor, so at most 126 of the 300 characters fit: 2 + 2
    // * 126 = 254 bytes.
    const std::vector<uint8_t> d = makeStringDescriptor(std::string(300, 'x'));
    EXPECT_LE(d.size(), 255u);
    EXPECT_EQ(d[0], d.size());
    EXPECT_EQ(d.size() % 2, 0u);
    // A character beyond the basic plane takes a surrogate pair; broken UTF-8 becomes U+FFFD.
    EXPECT_EQ(makeStringDescriptor("\xf0\x9f\x94\x8c"), (std::vector<uint8_t>{6, 3, 0x3D, 0xD8, 0x0C, 0xDD}));
    // 0xC3 announces a second byte that never comes; the single unit 0xFFFD is stored low byte
    // first.
    EXPECT_EQ(makeStringDescriptor("\xc3"), (std::vector<uint8_t>{4, 3, 0xFD, 0xFF}));
}
