// USB-TMC instruments through the kernel driver's view of them: a made-up
// sysfs tree and pseudo-terminal nodes standing in for the driver.
#include "kvnvisa/kvnvisa.h"
#include "usbtmcdevices.h"

#include <scpisim/usbtmcstandin.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
ViStatus viOpenDefaultRM(ViSession* rm);
ViStatus viFindRsrc(ViSession rm, const ViChar* expr, ViFindList* list, ViUInt32* count, ViChar* desc);
ViStatus viFindNext(ViFindList list, ViChar* desc);
ViStatus viOpen(ViSession rm, const ViChar* name, ViAccessMode mode, ViUInt32 timeout, ViSession* vi);
ViStatus viClose(ViObject vi);
ViStatus viRead(ViSession vi, unsigned char* buf, ViUInt32 count, ViUInt32* retCount);
ViStatus viWrite(ViSession vi, const unsigned char* buf, ViUInt32 count, ViUInt32* retCount);
ViStatus viClear(ViSession vi);
ViStatus viGetAttribute(ViObject vi, ViAttr attr, void* value);
ViStatus viSetAttribute(ViObject vi, ViAttr attr, ViAttrState value);
}

namespace {

namespace fs = std::filesystem;
using scpisim::SimulatedScpiSensor;
using Clock = std::chrono::steady_clock;

std::string tempFolder()
{
    char path[] = "/tmp/kvn-usbtmc-XXXXXX";
    return mkdtemp(path) ? path : "";
}

void writeFile(const fs::path& p, const std::string& text)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

class UsbTmcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = tempFolder();
        ASSERT_FALSE(root.empty());
        sysfs = root + "/sys";
        dev = root + "/dev";
        standIn = std::make_unique<scpisim::UsbTmcStandIn>(sysfs, dev);
        scpisim::SimSensorIdentity id;
        id.usbProductId = "0x0140";
        id.serialNumber = "101234";
        sensor = std::make_shared<SimulatedScpiSensor>(id);
        std::string error;
        ASSERT_TRUE(standIn->addSensor(sensor, 0, 0, &error)) << error;
        ASSERT_TRUE(standIn->start());
        setenv(kvnvisa::kSysfsRootVariable, sysfs.c_str(), 1);
        setenv(kvnvisa::kDeviceFolderVariable, dev.c_str(), 1);
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    }
    void TearDown() override
    {
        viClose(rm);
        standIn.reset();
        unsetenv(kvnvisa::kSysfsRootVariable);
        unsetenv(kvnvisa::kDeviceFolderVariable);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A device entry as sysfs has it; every file may be left out or spoilt.
    void addEntry(const std::string& port, const std::map<std::string, std::string>& device,
                  const std::map<std::string, std::string>& intf, const char* node = "usbtmc9")
    {
        const fs::path d = fs::path(sysfs) / "devices/usb2" / port;
        const fs::path i = d / (port + ":1.0");
        for (const auto& [name, text] : device)
            writeFile(d / name, text);
        for (const auto& [name, text] : intf)
            writeFile(i / name, text);
        if (node)
            fs::create_directories(i / "usbmisc" / node);
        fs::create_directories(i);
        fs::create_symlink(i, fs::path(sysfs) / "bus/usb/drivers/usbtmc" / (port + ":1.0"));
    }

    ViStatus query(ViSession vi, const std::string& text, std::string* reply)
    {
        ViUInt32 n = 0;
        ViStatus st = viWrite(vi, reinterpret_cast<const unsigned char*>(text.data()), ViUInt32(text.size()), &n);
        if (st != VI_SUCCESS)
            return st;
        std::string buf(1024, '\0');
        st = viRead(vi, reinterpret_cast<unsigned char*>(&buf[0]), ViUInt32(buf.size()), &n);
        *reply = buf.substr(0, n);
        return st;
    }

    std::string root, sysfs, dev;
    std::unique_ptr<scpisim::UsbTmcStandIn> standIn;
    std::shared_ptr<SimulatedScpiSensor> sensor;
    ViSession rm = 0;
};

TEST_F(UsbTmcTest, SysfsListsTheSoundEntriesOnly)
{
    const std::map<std::string, std::string> good = {{"idVendor", "1f2e\n"}, {"idProduct", "0051\n"}, {"serial", "100001\n"}};
    const std::map<std::string, std::string> intf = {{"bInterfaceNumber", "00\n"}};
    auto with = [&](const char* name, const std::string& text) {
        auto m = good;
        m[name] = text;
        return m;
    };
    auto without = [&](const char* name) {
        auto m = good;
        m.erase(name);
        return m;
    };
    addEntry("2-1", good, {{"bInterfaceNumber", "02\n"}});   // sound, on interface 2
    addEntry("2-2", without("idVendor"), intf);
    addEntry("2-3", with("idProduct", "zz51\n"), intf);
    addEntry("2-4", with("idProduct", "10051\n"), intf);
    addEntry("2-5", with("serial", "10:00 01\n"), intf);
    addEntry("2-6", with("serial", std::string(300, '7')), intf);
    addEntry("2-7", without("serial"), intf);
    addEntry("2-8", good, {});
    addEntry("2-9", good, intf, nullptr);               // no node below the interface
    addEntry("2-10", good, intf, "usbtmc../../x");       // not a node name
    addEntry("2-11", without("idVendor"), intf);
    ASSERT_EQ(mkfifo((fs::path(sysfs) / "devices/usb2/2-11/idVendor").c_str(), 0600), 0) << "must not block the search";
    writeFile(fs::path(sysfs) / "bus/usb/drivers/usbtmc/new_id", "");

    const auto found = kvnvisa::findUsbTmcDevices();
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].productId, 0x0051);
    EXPECT_EQ(found[0].serial, "100001");
    EXPECT_EQ(found[0].interfaceNumber, 2);
    EXPECT_EQ(found[0].node, dev + "/usbtmc9");
    EXPECT_EQ(found[0].resourceName(), "USB0::0x1F2E::0x0051::100001::2::INSTR");
    EXPECT_EQ(found[1].resourceName(), "USB0::0x1F2E::0x0140::101234::INSTR");
    EXPECT_EQ(found[1].node, dev + "/usbtmc0");

    EXPECT_TRUE(kvnvisa::findUsbTmcDevices("/nonexistent", dev).empty());
}

TEST_F(UsbTmcTest, SearchListsTheSensorsWhoseNodeIsThere)
{
    // A second one whose node is missing from the device folder.
    addEntry("2-1", {{"idVendor", "1f2e\n"}, {"idProduct", "0051\n"}, {"serial", "100001\n"}},
             {{"bInterfaceNumber", "00\n"}});
    ViFindList list = 0;
    ViUInt32 count = 0;
    char desc[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(viFindRsrc(rm, "USB[0-9]::0x1F2E::?*INSTR", &list, &count, desc), VI_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(desc, "USB0::0x1F2E::0x0140::101234::INSTR");
    EXPECT_EQ(viFindNext(list, desc), VI_ERROR_RSRC_NFOUND);
    viClose(list);
    EXPECT_EQ(viFindRsrc(rm, "USB0::0x1F2E::0x0140::101234::INSTR", &list, &count, desc), VI_SUCCESS);
    viClose(list);
    EXPECT_EQ(viFindRsrc(rm, "USB[0-9]::0x0AAD::?*INSTR", &list, &count, desc), VI_ERROR_RSRC_NFOUND);
    ViSession vi = 0;
    EXPECT_EQ(viOpen(rm, "USB0::0x1F2E::0x0051::100001::INSTR", 0, 0, &vi), VI_ERROR_RSRC_NFOUND);
}

TEST_F(UsbTmcTest, OpenQueryAndClearThroughTheNode)
{
    ViSession vi = 0;
    // Ids in either form, the interface number written or not.
    for (const char* name : {"USB0::0x1F2E::0x0140::101234::INSTR", "usb0::7982::320::101234::0::instr"}) {
        ASSERT_EQ(viOpen(rm, name, 0, 0, &vi), VI_SUCCESS) << name;
        ViUInt16 intf = 0;
        ASSERT_EQ(viGetAttribute(vi, VI_ATTR_INTF_TYPE, &intf), VI_SUCCESS);
        EXPECT_EQ(intf, VI_INTF_USB);
        std::string reply;
        EXPECT_EQ(query(vi, "*IDN?\n", &reply), VI_SUCCESS) << "a read ends with the message";
        EXPECT_EQ(reply, "Velda&Kornish,WMX-Z51,1234.5678k02/101234,01.20-21.07.0102 rel\n");
        EXPECT_EQ(viClose(vi), VI_SUCCESS);
    }
    EXPECT_EQ(viOpen(rm, "USB0::0x1F2E::0x0140::101234::1::INSTR", 0, 0, &vi), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(viOpen(rm, "USB0::0x1F2E::0x0140::999999::INSTR", 0, 0, &vi), VI_ERROR_RSRC_NFOUND);

    ASSERT_EQ(viOpen(rm, "USB0::0x1F2E::0x0140::101234::INSTR", 0, 0, &vi), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
    std::string reply;
    // The term character ends a read inside a message; the rest follows.
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, ','), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    EXPECT_EQ(query(vi, "*IDN?\n", &reply), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(reply, "Velda&Kornish,");
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_FALSE), VI_SUCCESS);

    EXPECT_EQ(viClear(vi), VI_SUCCESS);
    for (int i = 0; i < 200 && sensor->deviceClearCount() == 0; ++i)
        usleep(5000);
    EXPECT_EQ(sensor->deviceClearCount(), 1);
    unsigned char buf[64];
    ViUInt32 n = 0;
    EXPECT_EQ(viRead(vi, buf, sizeof buf, &n), VI_ERROR_TMO) << "the rest went with the clear";

    sensor->setNoReply("*IDN?");
    const auto start = Clock::now();
    EXPECT_EQ(query(vi, "*IDN?\n", &reply), VI_ERROR_TMO);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    sensor->clearOverrides();
    EXPECT_EQ(query(vi, "*OPC?\n", &reply), VI_SUCCESS);
    EXPECT_EQ(reply, "1\n");

    // The driver side goes: errors, no hang.
    standIn->hangUp(0);
    usleep(100000);
    const ViStatus st = query(vi, "*IDN?\n", &reply);
    EXPECT_TRUE(st == VI_ERROR_IO || st == VI_ERROR_CONN_LOST) << std::hex << st;
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(6));
    EXPECT_EQ(viClose(vi), VI_SUCCESS);
}

TEST(UsbResourceName, Forms)
{
    struct Case {
        const char* name;
        bool ok;
        uint16_t vid, pid;
        const char* serial;
        int intf;
    };
    const Case cases[] = {
        {"USB0::0x1F2E::0x0140::101234::INSTR", true, 0x1F2E, 0x0140, "101234", -1},
        {"USB::0x1f2e::0X140::101234::3::INSTR", true, 0x1F2E, 0x0140, "101234", 3},
        {"USB1::7982::320::ab-1::instr", true, 0x1F2E, 0x0140, "ab-1", -1},
        {"USB0::0x1F2E::0x10000::1::INSTR", false, 0, 0, "", 0},
        {"USB0::0x1F2E::0x0140::::INSTR", false, 0, 0, "", 0},
        {"USB0::0x1F2E::0x0140::1::256::INSTR", false, 0, 0, "", 0},
        {"USB0::0x1F2E::0x0140::1::RAW", false, 0, 0, "", 0},
        {"USBX::0x1F2E::0x0140::1::INSTR", false, 0, 0, "", 0},
        {"TCPIP0::0x1F2E::0x0140::1::INSTR", false, 0, 0, "", 0},
        {"USB0::0xG::0x0140::1::INSTR", false, 0, 0, "", 0},
    };
    for (const Case& c : cases) {
        kvnvisa::UsbResource r;
        EXPECT_EQ(kvnvisa::parseUsbResource(c.name, &r), c.ok) << c.name;
        if (!c.ok)
            continue;
        EXPECT_EQ(r.vendorId, c.vid) << c.name;
        EXPECT_EQ(r.productId, c.pid) << c.name;
        EXPECT_EQ(r.serial, c.serial) << c.name;
        EXPECT_EQ(r.interfaceNumber, c.intf) << c.name;
    }
}

} // namespace
