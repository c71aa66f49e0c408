// USB-TMC instruments through the kernel driver's view of them: a made-up
// sysfs tree with nodes where simulated sensors stand in for the driver,
// and a pseudo-terminal as a node that knows none of the driver's requests.
#include "kvnvisa/kvnvisa.h"
#include "usbtmcdevices.h"
#include "usbtmclink.h"

#include <scpisim/usbtmcstandin.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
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

// mkdtemp writes the chosen name over the X's, hence a writable array. An empty result means
// failure, which SetUp asserts against.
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

// Gives each test its own temporary sysfs and device folders with one simulated sensor, 101234,
// served at usbtmc0. Environment variables point the library at these folders instead of the real
// ones.
class UsbTmcTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = tempFolder();
        ASSERT_FALSE(root.empty());
        sysfs = root + "/sys";
        dev = root + "/dev";
        scpisim::SimSensorIdentity id;
        id.usbProductId = "0x0140";
        id.serialNumber = "101234";
        sensor = std::make_shared<SimulatedScpiSensor>(id);
        std::string error;
        ASSERT_TRUE(scpisim::addUsbTmcSensor(server, sensor, sysfs, dev, 0, 0, &error)) << error;
        ASSERT_TRUE(server.start());
        // Set before the resource manager is opened, so that no call of the test looks at the
        // machine's own devices.
        setenv(kvnvisa::kSysfsRootVariable, sysfs.c_str(), 1);
        setenv(kvnvisa::kDeviceFolderVariable, dev.c_str(), 1);
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    }
    void TearDown() override
    {
        viClose(rm);
        // The server stops before its tree is removed. The error_code form of remove_all reports a
        // failure without throwing, so the teardown runs to its end.
        server.stop();
        unsetenv(kvnvisa::kSysfsRootVariable);
        unsetenv(kvnvisa::kDeviceFolderVariable);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A device entry as sysfs has it; every file may be left out or spoilt.
    void addEntry(const std::string& port, const std::map<std::string, std::string>& device,
                  const std::map<std::string, std::string>& intf, const char* node = "usbtmc9")
    {
        // Port "2-1" gives devices/usb2/2-1 for the device and 2-1:1.0 below it for the interface,
        // the nesting the search has to walk.
        const fs::path d = fs::path(sysfs) / "devices/usb2" / port;
        const fs::path i = d / (port + ":1.0");
        for (const auto& [name, text] : device)
            writeFile(d / name, text);
        for (const auto& [name, text] : intf)
            writeFile(i / name, text);
        if (node)
            fs::create_directories(i / "usbmisc" / node);
        // Needed when the interface has neither files nor a node, as otherwise the link below
        // would point at nothing.
        fs::create_directories(i);
        // create_symlink makes no parent folders, so the driver folder must exist by now. No node
        // is made in the device folder.
        fs::create_symlink(i, fs::path(sysfs) / "bus/usb/drivers/usbtmc" / (port + ":1.0"));
    }

    // Returns the first status that is not plain success. If the write fails, *reply keeps its old
    // text; if the read fails, it holds whatever arrived.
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
    scpisim::ScpiSimServer server;
    // Shared with the server, so a test can change the sensor's behaviour while it is being
    // served.
    std::shared_ptr<SimulatedScpiSensor> sensor;
    ViSession rm = 0;
};

TEST_F(UsbTmcTest, SysfsListsTheSoundEntriesOnly)
{
    const std::map<std::string, std::string> good = {{"idVendor", "1f2e\n"}, {"idProduct", "0051\n"}, {"serial", "100001\n"}};
    const std::map<std::string, std::string> intf = {{"bInterfaceNumber", "00\n"}};
    // Both helpers copy the good entry and alter one attribute, so a rejected entry has a single
    // thing wrong with it.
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
    // Five hex digits do not fit 16 bits; cut short they would read as 0051, the good id, and the
    // entry would slip through.
    addEntry("2-4", with("idProduct", "10051\n"), intf);
    // The serial becomes a field of a resource name whose fields are parted by colons, so this one
    // must be turned down.
    addEntry("2-5", with("serial", "10:00 01\n"), intf);
    addEntry("2-6", with("serial", std::string(300, '7')), intf);
    addEntry("2-7", without("serial"), intf);
    addEntry("2-8", good, {});
    addEntry("2-9", good, intf, nullptr);               // no node below the interface
    addEntry("2-10", good, intf, "usbtmc../../x");       // not a node name
    addEntry("2-11", without("idVendor"), intf);
    // Opening a FIFO for reading normally blocks until a writer comes, which would hang a search
    // that opened it like a plain file. The entry was made without idVendor to leave the name
    // free.
    ASSERT_EQ(mkfifo((fs::path(sysfs) / "devices/usb2/2-11/idVendor").c_str(), 0600), 0) << "must not block the search";
    // A plain file beside the interface links, which the search has to pass over.
    writeFile(fs::path(sysfs) / "bus/usb/drivers/usbtmc/new_id", "");

    const auto found = kvnvisa::findUsbTmcDevices();
    // These are 2-1 and the fixture's own sensor. The checks below also fix their order.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].productId, 0x0051);
    EXPECT_EQ(found[0].serial, "100001");
    EXPECT_EQ(found[0].interfaceNumber, 2);
    EXPECT_EQ(found[0].node, dev + "/usbtmc9");
    // Interface 2 is written into the name, while the sensor on interface 0 gets the short form
    // without a number.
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
    // The entry in sysfs is sound, but usbtmc9 was never put in the device folder, so the search
    // leaves it out and viOpen further down refuses it too.
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(desc, "USB0::0x1F2E::0x0140::101234::INSTR");
    // The first match came with viFindRsrc itself, so a list of one is already used up.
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
        // 7982 is 0x1F2E and 320 is 0x0140, so both names mean the same sensor. It is closed in
        // each round before being opened again.
        ASSERT_EQ(viOpen(rm, name, 0, 0, &vi), VI_SUCCESS) << name;
        ViUInt16 intf = 0;
        ASSERT_EQ(viGetAttribute(vi, VI_ATTR_INTF_TYPE, &intf), VI_SUCCESS);
        EXPECT_EQ(intf, VI_INTF_USB);
        std::string reply;
        EXPECT_EQ(query(vi, "*IDN?\n", &reply), VI_SUCCESS) << "a read ends with the message";
        EXPECT_EQ(reply, "Velda&Kornish,WMX-Z51,1234.5678k02/101234,01.20-21.07.0102 rel\n");
        EXPECT_EQ(viClose(vi), VI_SUCCESS);
    }
    // Neither a wrong interface number nor an unknown serial may fall back to the sensor that is
    // there.
    EXPECT_EQ(viOpen(rm, "USB0::0x1F2E::0x0140::101234::1::INSTR", 0, 0, &vi), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(viOpen(rm, "USB0::0x1F2E::0x0140::999999::INSTR", 0, 0, &vi), VI_ERROR_RSRC_NFOUND);

    ASSERT_EQ(viOpen(rm, "USB0::0x1F2E::0x0140::101234::INSTR", 0, 0, &vi), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
    std::string reply;
    // The term character ends a read inside a message; the rest follows.
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR, ','), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    // The reply stops after the comma, which is included. The remainder is left unread on purpose
    // for the clear below.
    EXPECT_EQ(query(vi, "*IDN?\n", &reply), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(reply, "Velda&Kornish,");
    ASSERT_EQ(viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_FALSE), VI_SUCCESS);

    // The clear must reach the sensor, which counts it, and must drop the pending text, so the
    // read after it runs into the 200 ms time-out.
    EXPECT_EQ(viClear(vi), VI_SUCCESS);
    EXPECT_EQ(sensor->deviceClearCount(), 1);
    unsigned char buf[64];
    ViUInt32 n = 0;
    EXPECT_EQ(viRead(vi, buf, sizeof buf, &n), VI_ERROR_TMO) << "the rest went with the clear";

    sensor->setNoReply("*IDN?");
    const auto start = Clock::now();
    EXPECT_EQ(query(vi, "*IDN?\n", &reply), VI_ERROR_TMO);
    // A generous ceiling over the 200 ms time-out; it catches a hang without depending on exact
    // timing.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    sensor->clearOverrides();
    // One unanswered query must not spoil the session: the next one gets its own reply.
    EXPECT_EQ(query(vi, "*OPC?\n", &reply), VI_SUCCESS);
    EXPECT_EQ(reply, "1\n");

    // The sensor goes, and its node with it: errors, no hang.
    sensor->setPresent(false);
    // Gives the removal time to take effect before the session is used again.
    usleep(100000);
    EXPECT_EQ(query(vi, "*IDN?\n", &reply), VI_ERROR_CONN_LOST);
    // Closing still succeeds after the device has gone, so the caller can release the session.
    EXPECT_EQ(viClose(vi), VI_SUCCESS);
    EXPECT_EQ(viOpen(rm, "USB0::0x1F2E::0x0140::101234::INSTR", 0, 0, &vi), VI_ERROR_RSRC_NFOUND);
    ViFindList list = 0;
    ViUInt32 count = 0;
    char desc[VI_FIND_BUFLEN];
    EXPECT_EQ(viFindRsrc(rm, "USB?*INSTR", &list, &count, desc), VI_ERROR_RSRC_NFOUND);
}

// A pseudo-terminal as the node: the link waits with poll() and takes a read
// that stops short of its buffer as the end of a message.
class TerminalNodeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        // The other side cannot be opened until the pair is unlocked, so this comes before
        // openUsbTmcNode.
        ASSERT_EQ(unlockpt(master), 0);
        termios t{};
        tcgetattr(master, &t);
        // Raw mode switches off echo, line buffering and newline translation. Otherwise bytes sent
        // to the node would come back as echo, and text without a newline would be held up.
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        char name[128];
        ASSERT_EQ(ptsname_r(master, name, sizeof name), 0);
        ASSERT_EQ(kvnvisa::openUsbTmcNode(name, &link), VI_SUCCESS);
        io.timeout = 200;
    }
    void TearDown() override
    {
        // The link lets go of its side first. master is -1 if the test has already closed it to
        // play a hang-up.
        link.reset();
        if (master >= 0)
            close(master);
    }
    // Waits up to a second for the first bytes, then collects until 20 ms pass without more, so
    // text arriving in several parts comes back whole.
    std::string fromNode()
    {
        pollfd p{master, POLLIN, 0};
        std::string got;
        char buf[256];
        while (poll(&p, 1, 1000) == 1) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, size_t(n));
            if (poll(&p, 1, 20) != 1)
                break;
        }
        return got;
    }
    // The text is cut to the n bytes reported whatever the status, so a failed read does not show
    // the buffer's zero bytes.
    ViStatus readNode(ViUInt32 count, std::string* text)
    {
        std::string buf(count, '\0');
        ViUInt32 n = 0;
        const ViStatus st = link->read(reinterpret_cast<unsigned char*>(&buf[0]), count, &n, io);
        *text = buf.substr(0, n);
        return st;
    }

    int master = -1;
    std::unique_ptr<kvnvisa::Link> link;
    kvnvisa::IoSettings io;
};

TEST_F(TerminalNodeTest, MessagesTimeOutsAndAHungUpDriver)
{
    ViUInt32 n = 0;
    // Sent without a newline and expected back unchanged: the link must add nothing to a message.
    ASSERT_EQ(link->write(reinterpret_cast<const unsigned char*>("*IDN?"), 5, &n, io), VI_SUCCESS);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(fromNode(), "*IDN?");

    ASSERT_EQ(write(master, "ab,cd\n", 6), 6);
    std::string text;
    // Two bytes fill the buffer, so the count ends this read, and ",cd" with its newline must stay
    // available for the next ones.
    EXPECT_EQ(readNode(2, &text), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(text, "ab");
    io.termChar = ',';
    io.termCharEnabled = true;
    // The buffer has room for the whole remainder, yet the read ends at the comma and "cd" is kept
    // back.
    EXPECT_EQ(readNode(64, &text), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(text, ",");
    EXPECT_EQ(readNode(64, &text), VI_SUCCESS) << "the read stopped short: the message ended";
    EXPECT_EQ(text, "cd\n");

    const auto start = Clock::now();
    EXPECT_EQ(readNode(64, &text), VI_ERROR_TMO);
    // 50 ms of slack below the 200 ms time-out set in SetUp.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(link->clear(io), VI_ERROR_NSUP_OPER) << "no driver to take the clear";

    close(master);
    master = -1;
    const ViStatus st = readNode(64, &text);
    // Either status is accepted, as a hung-up terminal may show itself as a read error or as a
    // hang-up. A time-out would be wrong.
    EXPECT_TRUE(st == VI_ERROR_IO || st == VI_ERROR_CONN_LOST) << std::hex << st;
    EXPECT_NE(link->write(reinterpret_cast<const unsigned char*>("x"), 1, &n, io), VI_SUCCESS);
}

// The accepted forms leave out the board number, mix the case, or write ids in decimal. The
// refused ones go beyond a field's range or have a wrong or empty part.
TEST(UsbResourceName, Forms)
{
    struct Case {
        const char* name;
        bool ok;
        uint16_t vid, pid;
        const char* serial;
        int intf;
    };
    // An intf of -1 stands for a name without an interface number, kept apart from a written one.
    // 0x10000 is one past 16 bits, and 256 one past 8 bits.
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
        // Refused names have no fields worth comparing; their rows hold mere fillers.
        if (!c.ok)
            continue;
        EXPECT_EQ(r.vendorId, c.vid) << c.name;
        EXPECT_EQ(r.productId, c.pid) << c.name;
        EXPECT_EQ(r.serial, c.serial) << c.name;
        EXPECT_EQ(r.interfaceNumber, c.intf) << c.name;
    }
}

} // namespace
