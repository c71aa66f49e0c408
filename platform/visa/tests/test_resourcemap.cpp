/*
 * Checks the text side of resource handling: reading a file that maps resource names to addresses,
 * matching names against VISA search expressions, and bringing names into one canonical form. The
 * functions get plain strings, so no instrument or server is needed.
 */
#include "resourcemap.h"

#include <gtest/gtest.h>

using namespace kvnvisa;

namespace {

// Two entries survive. The others fail on a host that is not loopback, port 70000, an empty port,
// a trailing word and a name without an address.
TEST(ResourceFile, LoopbackEntriesOnly)
{
    const auto r = parseResourceFile(
        "# simulated sensors\n"
        "USB0::0x1F2E::0x0140::101234::INSTR 127.0.0.1:40000\n"
        "  GPIB0::5::INSTR   localhost:5025   # bench\n"
        "TCPIP0::10.0.0.1::INSTR 10.0.0.1:111\n"
        "USB0::0x1F2E::0x0140::1::INSTR 127.0.0.1:70000\n"
        "USB0::0x1F2E::0x0140::2::INSTR 127.0.0.1:\n"
        "USB0::0x1F2E::0x0140::3::INSTR 127.0.0.1:1 extra\n"
        "lonely\n");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].name, "USB0::0x1F2E::0x0140::101234::INSTR");
    EXPECT_EQ(r[0].port, 40000);
    EXPECT_EQ(r[1].name, "GPIB0::5::INSTR");
    EXPECT_EQ(r[1].host, "localhost");
}

TEST(ResourceExpression, VisaSearchSyntax)
{
    struct Case {
        const char* expression;
        const char* name;
        bool match;
    };
    // Letter case is ignored, "?*" stands for a run of characters, and a dot matches just a dot,
    // so "1x2" fails against "1.2".
    const Case cases[] = {
        {"USB[0-9]::0x1F2E::?*INSTR", "USB0::0x1F2E::0x0140::101234::INSTR", true},
        {"USB[0-9]::0x1F2E::?*INSTR", "usb1::0x1f2e::0x0140::101234::instr", true},
        {"USB[0-9]::0x1F2E::?*INSTR", "USB0::0x0AAD::0x0140::101234::INSTR", false},
        {"GPIB?*INSTR", "GPIB0::5::INSTR", true},
        {"GPIB?*INSTR", "USB0::0x1F2E::0x0140::1::INSTR", false},
        {"USB0::0x1F2E::0x0140::101234::INSTR", "USB0::0x1F2E::0x0140::101234::INSTR", true},
        {"USB0::0x1F2E::0x0140::101234::INSTR", "USB0::0x1F2E::0x0140::101234::0::INSTR", false},
        {"(GPIB|USB)?*", "USB0::1::INSTR", true},
        {"TCPIP0::1.2.3.4::INSTR", "TCPIP0::1x2.3.4::INSTR", false},
    };
    for (const Case& c : cases) {
        bool valid = false;
        EXPECT_EQ(matchResourceExpression(c.expression, c.name, &valid), c.match) << c.expression << " " << c.name;
        EXPECT_TRUE(valid);
    }
    for (const char* bad : {"", "USB[0-9", "{VI_ATTR_X==1}", "abc\\"}) {
        // Starts as true, so the check passes only if the matcher clears it.
        bool valid = true;
        matchResourceExpression(bad, "USB0", &valid);
        EXPECT_FALSE(valid) << bad;
    }
}

TEST(ResourceName, CanonicalFormFoldsTheUsbInterfaceNumber)
{
    EXPECT_EQ(canonicalResourceName("usb0::0x1f2e::0x0140::101234::0::INSTR"),
              canonicalResourceName("USB0::0x1F2E::0x0140::101234::INSTR"));
    // Folding the trailing 0 is for USB; in a GPIB name it has to stay a difference.
    EXPECT_NE(canonicalResourceName("GPIB0::5::0::INSTR"), canonicalResourceName("GPIB0::5::INSTR"));
    EXPECT_EQ(splitResource("TCPIP0::h::5025::SOCKET"), (std::vector<std::string>{"TCPIP0", "h", "5025", "SOCKET"}));
}

} // namespace
