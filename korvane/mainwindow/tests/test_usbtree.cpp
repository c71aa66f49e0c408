// The USB tree reader over a scripted bus: document layout, field formats,
// descriptor decoding, the error text of failed requests, and the machine's
// own bus through sysfs.
#include "mainwindowtestsupport.h"
#include "mainwindow/usbtree.h"

#include "foundation/tracer.h"
#include "kvnusbhost/usbhostfixture.h"
#include "kvnusbhost/usbhostsysfs.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>

using kvnusb::UsbHostFixture;

namespace {

// A test describes a bus in host, calls run() and then reads the document through usb,
// controller() and port(). No hardware is involved, except in the last test, which passes a sysfs
// host to the reader instead.
class UsbTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_log.clear();
    }

    // One controller "HCD0" with a root hub of `ports` ports.
    UsbHostFixture::Hub& rootHub(int ports)
    {
        // The three flags are, in order: the interface detail can be read, opening the controller
        // fails, and the driver key request fails. The last field names the root hub and must
        // equal the key in host.hubs below, or the walk finds no ports.
        host.controllers.push_back({"HCD0", true, false, false, "{36fc9e60}\\0001", "ROOT_HUB20#1"});
        UsbHostFixture::Hub& hub = host.hubs["ROOT_HUB20#1"];
        hub.portCount = ports;
        return hub;
    }
    // Builds a new document each time, so a test can change host and run again without old
    // elements. errorText is deliberately not reset here: clearing it is the reader's task and is
    // checked.
    void run()
    {
        doc = QDomDocument(QStringLiteral("USB Tree"));
        enumerateUsbHostControllers(host, errorText, doc);
        usb = doc.firstChildElement(QStringLiteral("USB"));
    }
    // Takes the first child whatever its tag, because the element is named after the controller,
    // such as HCD0.
    QDomElement controller() const { return usb.firstChildElement(); }
    // Looks only at direct children, so ports of a hub further down are reached by nested calls
    // such as port(port(controller(), 2), 1). A port not found gives a null element, whose
    // attributes read as empty and whose children are null again, so a chained check fails instead
    // of crashing.
    static QDomElement port(const QDomElement& parent, int no)
    {
        for (QDomElement p = parent.firstChildElement(QStringLiteral("Port")); !p.isNull();
             p = p.nextSiblingElement(QStringLiteral("Port")))
            if (p.attribute(QStringLiteral("No")) == QString::number(no))
                return p;
        return QDomElement();
    }
    QStringList log(int level) { return m_log.take(level); }
    // Tag names of the direct children in document order, so comparing the list checks number,
    // kind and order at once.
    static QStringList children(const QDomElement& e)
    {
        QStringList out;
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            out << c.tagName();
        return out;
    }

    UsbHostFixture host;
    // Starts with text so that a reader which does not clear it is noticed, even where a run has
    // no errors to report.
    QString errorText = QStringLiteral("left over");
    QDomDocument doc;
    QDomElement usb;
    mainwindowtest::TraceCapture m_log;
};

// Configuration set of a simple device: configuration, interface, endpoint.
std::vector<uint8_t> simpleConfiguration(uint8_t interfaceClass = 0xFF, uint8_t maxPower = 0x32)
{
    // The lengths 9 + 9 + 7 give the total of 25 stored in the third byte. The default maxPower
    // 0x32 is 50 units of 2 mA, that is 100 mA. If a descriptor is added, the total has to follow.
    return {9, 2, 25, 0, 1, 1, 0, 0x80, maxPower,
            9, 4, 0, 0, 1, interfaceClass, 0, 0, 0,
            7, 5, 0x81, 3, 0x40, 0, 10};
}

} // namespace

// A failed query for the controllers goes to the log as an error and not to errorText; the USB
// element is made all the same, so callers always find a root.
TEST_F(UsbTreeTest, FailedControllerQueryLeavesAnEmptyUsbElement)
{
    host.failList = true;
    run();
    ASSERT_FALSE(usb.isNull());
    EXPECT_FALSE(usb.hasChildNodes());
    EXPECT_TRUE(errorText.isEmpty());
    EXPECT_EQ(log(Tracer::Error), QStringList(QStringLiteral("SetupDiGetClassDevs() failed.")));
}

TEST_F(UsbTreeTest, EmptyRootHubPorts)
{
    rootHub(4);
    run();
    const QDomElement hc = controller();
    EXPECT_EQ(hc.tagName(), QStringLiteral("HCD0"));
    EXPECT_EQ(hc.attribute(QStringLiteral("DRIVERKEY_NAME")), QStringLiteral("{36fc9e60}\\0001"));
    EXPECT_EQ(hc.attribute(QStringLiteral("ROOT_HUB_NAME")), QStringLiteral("ROOT_HUB20#1"));
    ASSERT_EQ(children(hc), QStringList({"Port", "Port", "Port", "Port"}));
    int no = 1;
    // Port numbers start at 1 and follow document order, so counting along while stepping checks
    // both.
    for (QDomElement p = hc.firstChildElement(); !p.isNull(); p = p.nextSiblingElement(), ++no) {
        EXPECT_EQ(p.attribute(QStringLiteral("No")), QString::number(no));
        EXPECT_EQ(p.attribute(QStringLiteral("Status")), QStringLiteral("No device connected"));
        EXPECT_FALSE(p.hasChildNodes());
    }
    EXPECT_TRUE(errorText.isEmpty()) << "cleared at the start";
    // Counts the handles that the scripted bus gave out and did not get back, here for the
    // controller and its root hub.
    EXPECT_EQ(host.openHandles(), 0u);
    const QStringList debug = log(Tracer::Debug);
    // The single controller has index 0; the query for index 1 is the one that ends the
    // enumeration.
    EXPECT_TRUE(debug.contains(QStringLiteral("SetupDiEnumDeviceInterfaces() - no more items, Index = 1.")));
    EXPECT_TRUE(debug.contains(QStringLiteral("*** Host controller closed ***")));
}

TEST_F(UsbTreeTest, BusPoweredHubWithADeviceBelowIt)
{
    UsbHostFixture::Hub& root = rootHub(4);
    // The port carries only the name HUB#2; the reader has to ask for that name and open the hub
    // by it. The entry in host.hubs therefore needs the same key.
    root.ports[2] = UsbHostFixture::hub("HUB#2", UsbHostFixture::deviceDescriptor(0x05e3, 0x0608, 9, 1));
    UsbHostFixture::Hub& hub = host.hubs["HUB#2"];
    hub.portCount = 4;
    hub.busPowered = true;
    // After vendor and product come class, protocol and the string indexes of manufacturer,
    // product and serial number. Indexes 1, 2 and 3 match the keys given to setStrings below.
    UsbHostFixture::Port dev = UsbHostFixture::device(
        UsbHostFixture::deviceDescriptor(0x1F2E, 0x0042, 0, 0, 1, 2, 3), simpleConfiguration());
    // The product text holds the micro sign as the UTF-8 bytes CE BC, to show that characters
    // beyond ASCII survive the way through the UTF-16 string descriptor. W is no hex digit, so it
    // ends the escape.
    UsbHostFixture::setStrings(dev, {{1, "Velda & Kornish"}, {2, "WMX-Z51 \xce\xbcW"}, {3, "101234"}});
    // The port is copied into the hub here, so its strings have to be set before this line.
    hub.ports[1] = dev;
    run();

    const QDomElement p2 = port(controller(), 2);
    EXPECT_EQ(p2.attribute(QStringLiteral("Status")), QStringLiteral("Hub connected"));
    EXPECT_EQ(p2.attribute(QStringLiteral("Power")), QStringLiteral("Bus powered"));
    // A hub's own descriptor stands before its ports, and the ports are listed even when empty.
    ASSERT_EQ(children(p2), QStringList({"DeviceDescriptor", "Port", "Port", "Port", "Port"}));
    EXPECT_EQ(p2.firstChildElement(QStringLiteral("DeviceDescriptor")).attribute(QStringLiteral("bDeviceProtocol")),
              QStringLiteral(" 1"));
    const QDomElement p21 = port(p2, 1);
    EXPECT_EQ(p21.attribute(QStringLiteral("Status")), QStringLiteral("I/O Device connected"));
    // Power is an attribute of hubs only.
    EXPECT_FALSE(p21.hasAttribute(QStringLiteral("Power")));
    ASSERT_EQ(children(p21), QStringList({"DeviceDescriptor", "ConfigDescriptor"}));
    const QDomElement dd = p21.firstChildElement(QStringLiteral("DeviceDescriptor"));
    const QDomNamedNodeMap attributes = dd.attributes();
    // Numbers are hexadecimal, padded on the left with blanks and not zeros: two places for a
    // byte, four for a word. The length 18 becomes "12", the USB version 0x0200 becomes " 200" and
    // the product 0x0042 becomes "  42".
    const QList<QPair<const char*, const char*>> expected = {
        {"bLength", "12"},        {"bDescriptorType", " 1"}, {"bcdUSB", " 200"},       {"bDeviceClass", " 0"},
        {"bDeviceSubClass", " 0"}, {"bDeviceProtocol", " 0"}, {"bMaxEP0Size", "40"},   {"wVendorID", "1f2e"},
        {"wProductID", "  42"},   {"wDeviceID", " 100"},     {"iManufacturer", " 1"},  {"sManufacturer", "Velda & Kornish"},
        {"iProduct", " 2"},       {"sProduct", "WMX-Z51 \xce\xbcW"}, {"iSerialNumber", " 3"}, {"sSerialNumber", "101234"},
        {"bNumConfigurations", " 1"}};
    // Comparing the number as well catches an attribute that the list above does not know.
    EXPECT_EQ(attributes.count(), expected.size());
    for (const auto& a : expected)
        EXPECT_EQ(dd.attribute(QLatin1String(a.first)), QString::fromUtf8(a.second)) << a.first;
    EXPECT_TRUE(errorText.isEmpty()) << errorText.toStdString();
    EXPECT_EQ(host.openHandles(), 0u);
    // The language list is fetched once per device and used for every string.
    EXPECT_EQ(std::count_if(host.requests.begin(), host.requests.end(),
                            [](const std::string& r) { return r.find(":0300:0000:4") != std::string::npos; }),
              1);
    // A request is recorded as hub, port, value, index and length. The value holds the descriptor
    // type in its high byte and the number in its low byte, so 0303 is string 3; the index 0409 is
    // the language taken from the list.
    EXPECT_NE(std::find(host.requests.begin(), host.requests.end(), "HUB#2:1:0303:0409:255"), host.requests.end());
}

// String index 0 means in USB that there is no such string. The attribute is then left out
// altogether, not written empty as after a failed request.
TEST_F(UsbTreeTest, NoStringIndexesMeanNoStringRequests)
{
    UsbHostFixture::Hub& root = rootHub(1);
    root.ports[1] = UsbHostFixture::device(UsbHostFixture::deviceDescriptor(0x0123, 0x4567), simpleConfiguration());
    run();
    const QDomElement dd = port(controller(), 1).firstChildElement(QStringLiteral("DeviceDescriptor"));
    for (const char* name : {"sManufacturer", "sProduct", "sSerialNumber"})
        EXPECT_FALSE(dd.hasAttribute(QLatin1String(name))) << name;
    EXPECT_EQ(dd.attribute(QStringLiteral("wVendorID")), QStringLiteral(" 123"));
    EXPECT_EQ(dd.attribute(QStringLiteral("wProductID")), QStringLiteral("4567"));
    // The whole record is compared: the one request is for configuration 0 (type 2, number 0) with
    // room for 256 bytes. Any string or language request would make the list longer.
    EXPECT_EQ(host.requests, std::vector<std::string>({"ROOT_HUB20#1:1:0200:0000:256"}));
}

TEST_F(UsbTreeTest, ConfigurationSetDecoding)
{
    // Configuration, interface association (unknown here), interface of class
    // 0xFE, HID class descriptor, endpoint.
    const std::vector<uint8_t> set = {9, 2, 42, 0, 1, 1, 0, 0xA0, 0x32,
                                      8, 11, 0, 1, 0xFE, 1, 1, 0,
                                      9, 4, 2, 1, 1, 0xFE, 1, 2, 0,
                                      9, 0x21, 0x11, 0x01, 0, 1, 0x22, 0x3F, 0x01,
                                      7, 5, 0x81, 3, 0x08, 0x02, 4};
    // The set holds 9 + 8 + 9 + 9 + 7 = 42 bytes, which is the total length in its header and
    // reads as "  2a" below.
    rootHub(1).ports[1] = UsbHostFixture::device(UsbHostFixture::deviceDescriptor(0x0403, 0x6001), set);
    run();
    const QDomElement cd = port(controller(), 1).firstChildElement(QStringLiteral("ConfigDescriptor"));
    // Each descriptor gives one Config element, the unknown one included, so the position in the
    // set equals the position in the document.
    ASSERT_EQ(children(cd), QStringList({"Config", "Config", "Config", "Config", "Config"}));
    QDomElement c = cd.firstChildElement();
    EXPECT_EQ(c.attribute(QStringLiteral("sDescriptorType")), QStringLiteral("Configuration Header"));
    EXPECT_EQ(c.attribute(QStringLiteral("wTotalLength")), QStringLiteral("  2a"));
    EXPECT_EQ(c.attribute(QStringLiteral("bmAttributes")), QStringLiteral("a0"));
    EXPECT_EQ(c.attribute(QStringLiteral("bMaxPower")), QStringLiteral("  32"));
    // Unlike its neighbours this value is decimal and in milliamperes: 0x32 is 50, times 2 mA
    // gives 100.
    EXPECT_EQ(c.attribute(QStringLiteral("bCurrent")), QStringLiteral("100"));
    // The configuration's string index is 0, so there is no text for it.
    EXPECT_FALSE(c.hasAttribute(QStringLiteral("sConfiguration")));
    c = c.nextSiblingElement();
    // The walk steps over an unknown descriptor by its length byte, here 8, and so finds the
    // interface behind it. The type shows up only in the debug line checked at the end, there in
    // decimal.
    EXPECT_EQ(c.attributes().count(), 0) << "interface association: no attributes";
    c = c.nextSiblingElement();
    EXPECT_EQ(c.attribute(QStringLiteral("sDescriptorType")), QStringLiteral("Interface Descriptor"));
    EXPECT_EQ(c.attribute(QStringLiteral("bInterfaceNum")), QStringLiteral(" 2"));
    EXPECT_EQ(c.attribute(QStringLiteral("bAlternateSetting")), QStringLiteral(" 1"));
    EXPECT_EQ(c.attribute(QStringLiteral("bInterfaceClass")), QStringLiteral("fe"));
    EXPECT_EQ(c.attribute(QStringLiteral("sClassName")), QStringLiteral("*ILLEGAL VALUE*"));
    EXPECT_EQ(c.attribute(QStringLiteral("bProtocol")), QStringLiteral(" 2"));
    c = c.nextSiblingElement();
    EXPECT_EQ(c.attribute(QStringLiteral("sDescriptorType")), QStringLiteral("HID Descriptor"));
    // Words are stored low byte first: 0x11, 0x01 is 0x0111. The report length 0x3F, 0x01 becomes
    // 0x013F and the packet size 0x08, 0x02 becomes 0x0208 in the same way.
    EXPECT_EQ(c.attribute(QStringLiteral("wHIDversion")), QStringLiteral(" 111"));
    EXPECT_EQ(c.attribute(QStringLiteral("bHIDDescriptorCount")), QStringLiteral(" 1"));
    EXPECT_EQ(c.attribute(QStringLiteral("bHIDReportType")), QStringLiteral("22"));
    EXPECT_EQ(c.attribute(QStringLiteral("wHIDReportLength")), QStringLiteral(" 13f"));
    c = c.nextSiblingElement();
    EXPECT_EQ(c.attribute(QStringLiteral("sDescriptorType")), QStringLiteral("Endpoint Descriptor"));
    EXPECT_EQ(c.attribute(QStringLiteral("bEndpointAddress")), QStringLiteral("81"));
    EXPECT_EQ(c.attribute(QStringLiteral("wMaxPacketSize")), QStringLiteral(" 208"));
    EXPECT_EQ(c.attribute(QStringLiteral("bInterval")), QStringLiteral(" 4"));
    EXPECT_TRUE(log(Tracer::Debug).contains(QStringLiteral("Unknown descriptor with Length=8 and Type=11")));
}

TEST_F(UsbTreeTest, InterfaceClassNames)
{
    // 9 is the last class with a name of its own in the low range. 10 and 0xFE are the two ends of
    // the gap up to 0xFF, which is named separately.
    const QList<QPair<unsigned, const char*>> cases = {
        {0, "Reserved"},  {1, "Audio"},           {2, "Communications"},  {3, "Human Interface"},
        {4, "Monitor"},   {5, "Physical Interface"}, {6, "Power"},         {7, "Printer"},
        {8, "Storage"},   {9, "Hub"},             {10, "*ILLEGAL VALUE*"}, {0xFE, "*ILLEGAL VALUE*"},
        {0xFF, "Vendor Specific"}};
    for (const auto& c : cases)
        EXPECT_EQ(usbInterfaceClassName(c.first), QLatin1String(c.second)) << c.first;
}

// The walk moves on by each descriptor's length byte, which comes from the device and may be
// anything. It has to end for every input and must not read past the data.
TEST_F(UsbTreeTest, MalformedConfigurationSetsEndTheWalkSafely)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int configs;
    };
    // A length of 0 would never move the walk on, so it ends there without an element. A
    // descriptor that starts inside the data but claims more than is left still gets its element
    // and is the last one: in the third case 3 of 9 interface bytes are there, which makes two
    // elements. With length 1 the walk takes three steps over three bytes.
    const Case cases[] = {
        {"zero length first", {0, 2, 9, 0}, 0},
        {"zero length after one", {9, 2, 9, 0, 1, 1, 0, 0x80, 0x32, 0, 4}, 1},
        {"interface cut short by the end of the data", {9, 2, 18, 0, 1, 1, 0, 0x80, 0x32, 9, 4, 0}, 2},
        {"length beyond the data", {200, 2, 1}, 1},
        {"length one steps byte by byte", {1, 1, 1}, 3},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        QDomDocument d;
        QDomElement cd = d.createElement(QStringLiteral("ConfigDescriptor"));
        // Counts calls for string texts. The string indexes in these sets are 0 or cut off, and a
        // missing index must not lead to a lookup of some chance value.
        int lookups = 0;
        usbDecodeConfigurationSet(c.bytes, cd, d, [&](uint8_t) {
            ++lookups;
            return QString();
        });
        EXPECT_EQ(cd.childNodes().count(), c.configs) << c.what;
        EXPECT_EQ(lookups, 0) << c.what;
    }
    // Fields the descriptor does not hold read 0.
    QDomDocument d;
    QDomElement cd = d.createElement(QStringLiteral("ConfigDescriptor"));
    // Only three of the nine bytes are there. The class would be the sixth, so it reads as 0 and
    // gets the name for 0.
    usbDecodeConfigurationSet({9, 4, 0}, cd, d, [](uint8_t) { return QString(); });
    EXPECT_EQ(cd.firstChildElement().attribute(QStringLiteral("bInterfaceClass")), QStringLiteral(" 0"));
    EXPECT_EQ(cd.firstChildElement().attribute(QStringLiteral("sClassName")), QStringLiteral("Reserved"));
}

TEST_F(UsbTreeTest, StringTexts)
{
    // The length 8 covers the two header bytes, A, B and a zero character; C lies behind it.
    // Neither the zero nor the C may show up in the text.
    EXPECT_EQ(usbStringDescriptorText({8, 3, 'A', 0, 'B', 0, 0, 0, 'C', 0}), QStringLiteral("AB"));
    // Of the three bytes after the header only the first two make a whole UTF-16 unit; the B has
    // no high byte and is dropped.
    EXPECT_EQ(usbStringDescriptorText({5, 3, 'A', 0, 'B'}), QStringLiteral("A")) << "odd trailing byte";
    // A header without text and no bytes at all both give an empty string.
    EXPECT_EQ(usbStringDescriptorText({2, 3}), QString());
    EXPECT_EQ(usbStringDescriptorText({}), QString());
    // Low byte first: BC, 03 is the character U+03BC.
    EXPECT_EQ(usbStringDescriptorText({4, 3, 0xBC, 0x03}), QString(QChar(0x03BC)));
}

TEST_F(UsbTreeTest, ConnectionStatusTexts)
{
    UsbHostFixture::Hub& root = rootHub(5);
    const char* texts[] = {"Device FAILED enumeration", "Device general FAILURE", "Device caused overcurrent",
                           "Not enough power for device"};
    // Port s gets status s, so the text expected for it is texts[s - 2]. Port 1 keeps the
    // fixture's default and stands for the empty port.
    for (int s = 2; s <= 5; ++s)
        root.ports[s].status = uint32_t(s);
    run();
    EXPECT_EQ(port(controller(), 1).attribute(QStringLiteral("Status")), QStringLiteral("No device connected"));
    for (int s = 2; s <= 5; ++s)
        EXPECT_EQ(port(controller(), s).attribute(QStringLiteral("Status")), QLatin1String(texts[s - 2]));
}

TEST_F(UsbTreeTest, FailedPortRequestsGoToTheErrorText)
{
    UsbHostFixture::Hub& root = rootHub(4);
    // Each port fails at a different step, and the walk has to go on to the next one every time.
    // The expected error text therefore holds the messages of all four ports in port order.
    root.ports[1].failConnectionInformation = true;
    // A device whose strings and configuration cannot be read.
    root.ports[2] = UsbHostFixture::device(UsbHostFixture::deviceDescriptor(0x1F2E, 0x0042, 0, 0, 1, 2, 0));
    // A hub whose name cannot be had, and one that cannot be asked.
    root.ports[3] = UsbHostFixture::hub("HUB#3", UsbHostFixture::deviceDescriptor(0x05e3, 0x0608, 9));
    // Without the name the hub cannot be asked either, so port 3 adds two messages, for the name
    // and for the node information. Port 4 gets as far as its name and adds only the second.
    root.ports[3].failConnectionName = true;
    root.ports[4] = UsbHostFixture::hub("HUB#4", UsbHostFixture::deviceDescriptor(0x05e3, 0x0608, 9));
    // Both hubs have ports to offer, so their absence from the document below comes from the
    // failed requests and not from empty hubs.
    host.hubs["HUB#3"].portCount = 2;
    host.hubs["HUB#4"].portCount = 2;
    host.hubs["HUB#4"].failInformation = true;
    // This number is what the messages print after Error= and ErrorCode =.
    host.failureCode = 31;
    run();
    // The scripted bus numbers handles from 0x100: the controller, then the root hub.
    const QString h = QStringLiteral("257");
    // Without a language list every string asks for it again.
    EXPECT_EQ(errorText, QStringLiteral("Node connection information not returned\n"
                                        "String descriptor 0 not returned, Error=31, Hub=%1, Port=2"
                                        "String descriptor 1 not returned, Error=31, Hub=%1, Port=2"
                                        "String descriptor 0 not returned, Error=31, Hub=%1, Port=2"
                                        "String descriptor 2 not returned, Error=31, Hub=%1, Port=2"
                                        "Configuration Descriptor not returned. ErrorCode = 31\n"
                                        "Node connection name not returned\n"
                                        "Node information not returned\n"
                                        "Node information not returned\n")
                             .arg(h));
    const QDomElement hc = controller();
    // With no connection information there is no status to show, but the port keeps its place in
    // the tree.
    EXPECT_EQ(port(hc, 1).attributes().count(), 1) << "only its number";
    const QDomElement dd = port(hc, 2).firstChildElement(QStringLiteral("DeviceDescriptor"));
    // The default "absent" would come back if the attribute were missing. An empty result shows
    // that it is there without text, as the device does name a string that could not be read.
    EXPECT_EQ(dd.attribute(QStringLiteral("sManufacturer"), QStringLiteral("absent")), QString());
    EXPECT_FALSE(port(hc, 2).firstChildElement(QStringLiteral("ConfigDescriptor")).hasChildNodes());
    for (int p : {3, 4}) {
        EXPECT_EQ(port(hc, p).attribute(QStringLiteral("Status")), QStringLiteral("Hub connected")) << p;
        EXPECT_FALSE(port(hc, p).hasAttribute(QStringLiteral("Power"))) << p;
        EXPECT_EQ(children(port(hc, p)), QStringList(QStringLiteral("DeviceDescriptor"))) << p;
    }
    EXPECT_EQ(host.openHandles(), 0u);
}

TEST_F(UsbTreeTest, StatusesBeyondTheTableAndEndlessHubChains)
{
    UsbHostFixture::Hub& root = rootHub(3);
    // 7 still has a text in the table, while 99 lies beyond it and is shown with its number
    // instead of being used as an index.
    root.ports[1].status = 7;
    root.ports[2].status = 99;
    // A hub that names itself as the hub on its own port 3.
    root.ports[3] = UsbHostFixture::hub("ROOT_HUB20#1", UsbHostFixture::deviceDescriptor(0x05e3, 0x0608, 9));
    run();
    EXPECT_EQ(port(controller(), 1).attribute(QStringLiteral("Status")), QStringLiteral("Hub nested too deeply"));
    EXPECT_EQ(port(controller(), 2).attribute(QStringLiteral("Status")), QStringLiteral("Unknown connection status 99"));
    int depth = 0;
    // Follows port 3 of each level into the next. The hub contains itself, so only the reader's
    // own limit ends the chain, after 8 nested ports.
    for (QDomElement p = port(controller(), 3); !p.isNull(); p = port(p, 3))
        ++depth;
    EXPECT_EQ(depth, 8);
    EXPECT_TRUE(errorText.endsWith(QStringLiteral("Hubs nested too deeply below port 3\n"))) << errorText.toStdString();
    // The handles of all the nested levels are given back too, although the innermost hub was
    // refused.
    EXPECT_EQ(host.openHandles(), 0u);
}

TEST_F(UsbTreeTest, ControllerFailuresAndEnumerationLimits)
{
    // Not openable: skipped. Driver key failing: its element stays, later controllers are not walked.
    host.controllers = {{"HCD0", true, true, false, "k0", "R0"},
                        {"HCD1", true, false, true, "k1", "R1"},
                        {"HCD2", true, false, false, "k2", "R2"}};
    // HCD2 gets a working root hub, so its absence below comes from the walk ending at HCD1.
    host.hubs["R2"].portCount = 1;
    run();
    ASSERT_EQ(children(usb), QStringList(QStringLiteral("HCD1")));
    // The element is made before the driver key is asked for, so it stays in the tree without that
    // attribute.
    EXPECT_FALSE(controller().hasAttribute(QStringLiteral("DRIVERKEY_NAME")));
    EXPECT_TRUE(log(Tracer::Debug).contains(QStringLiteral("DeviceIoControl(IOCTL_GET_HCD_DRIVERKEY_NAME) failed.")));
    EXPECT_EQ(host.openHandles(), 0u);

    // The second controller's name is one character longer than 1024, and its reported size of
    // 1025 is refused. That ends the enumeration: HCD0 stays, HCD2 is not reached, and the line
    // about no more items, which marks a regular end, is missing.
    host.controllers = {{"HCD0", true, false, false, "k0", "R2"}, {std::string(1025, 'x'), true, false, false, "", ""},
                        {"HCD2", true, false, false, "k2", "R2"}};
    run();
    EXPECT_EQ(children(usb).size(), 1);
    const QStringList debug = log(Tracer::Debug);
    EXPECT_TRUE(debug.contains(QStringLiteral("SetupDiGetDeviceInterfaceDetail() - returns invalid data size (1025).")));
    EXPECT_FALSE(debug.filter(QStringLiteral("no more items")).size());

    // The first flag is false here: the interface detail cannot be read, so not even an element
    // for the controller is made.
    host.controllers = {{"HCD0", false, false, false, "", ""}};
    run();
    EXPECT_FALSE(usb.hasChildNodes());
    EXPECT_TRUE(log(Tracer::Debug).contains(QStringLiteral("SetupDiGetDeviceInterfaceDetail() - returns error.")));
}

// Runs on whatever bus the machine has, so it compares the tree with the sysfs folder and expects
// no particular device.
TEST_F(UsbTreeTest, MachineBusThroughSysfs)
{
    const QString devices = QStringLiteral("/sys/bus/usb/devices");
    kvnusb::UsbHostSysfs sysfs;
    doc = QDomDocument(QStringLiteral("USB Tree"));
    enumerateUsbHostControllers(sysfs, errorText, doc);
    usb = doc.firstChildElement(QStringLiteral("USB"));
    ASSERT_FALSE(usb.isNull());
    // Without the folder the host has no controllers to list, which differs from the failed query
    // in the first test: no error is logged.
    if (!QDir(devices).exists()) {
        // A container without a USB bus: an empty tree, and nothing to complain about.
        EXPECT_FALSE(usb.hasChildNodes());
        EXPECT_TRUE(log(Tracer::Error).isEmpty());
        EXPECT_TRUE(errorText.isEmpty());
        return;
    }
    // Linux names root hubs usb1, usb2 and so on; devices below them have names such as 1-2 and do
    // not match. The entries are links to directories, which QDir::Dirs includes.
    const QStringList roots = QDir(devices).entryList({QStringLiteral("usb*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    // An unreadable folder also lists nothing. Skipping keeps that apart from a readable folder
    // without root hubs, where the count of 0 is compared as usual.
    if (roots.isEmpty() && !QDir(devices).isReadable())
        GTEST_SKIP() << "no readable USB device folder";
    EXPECT_EQ(usb.childNodes().count(), roots.size());
    for (QDomElement hc = usb.firstChildElement(); !hc.isNull(); hc = hc.nextSiblingElement()) {
        EXPECT_TRUE(hc.tagName().startsWith(QLatin1String("HCD"))) << hc.tagName().toStdString();
        // On this host the root hub's name is its folder name, which ties each controller element
        // to one of the folders found above.
        EXPECT_TRUE(roots.contains(hc.attribute(QStringLiteral("ROOT_HUB_NAME"))));
    }
}
