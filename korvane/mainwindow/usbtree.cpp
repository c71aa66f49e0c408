/*
 * Walks the USB bus through a UsbHost and writes what it finds as nested DOM elements, so that the
 * element tree mirrors the bus. enumerateUsbHostControllers opens the controllers,
 * GetHostControllerData the root hub of one, and GetPortData calls itself for a hub found on a
 * port. The Display functions turn descriptors into attributes and hand on the language id found
 * with a device's first string, so the device need not be asked for it again. Failed port requests
 * are appended to errorText and the walk goes on, while a controller that fails is reported by a
 * return code. A handle is closed by the function that opened it.
 */
#include "usbtree.h"

#include "foundation/tracer.h"
#include "kvnusbhost/usbhostsysfs.h"

#include <algorithm>

using kvnusb::UsbHost;

namespace {

// Host controller device paths longer than this are refused, as the
// interface detail buffer holds no more.
constexpr int kMaxDevicePathBytes = 1024;
// USB allows five hubs between the root hub and a device; a deeper chain
// can only come from a broken bus description, which must not recurse forever.
constexpr int kMaxHubDepth = 7;

// Serves the ports that GetPortData finds neither empty of trouble nor usable: DeviceConnected has
// no case, because the caller handles it before coming here. A status without a case keeps its
// number in the text, so 42 reads "Unknown connection status 42".
QString statusText(uint32_t status)
{
    switch (status) {
    case kvnusb::NoDeviceConnected: return QStringLiteral("No device connected");
    case kvnusb::DeviceFailedEnumeration: return QStringLiteral("Device FAILED enumeration");
    case kvnusb::DeviceGeneralFailure: return QStringLiteral("Device general FAILURE");
    case kvnusb::DeviceCausedOvercurrent: return QStringLiteral("Device caused overcurrent");
    case kvnusb::DeviceNotEnoughPower: return QStringLiteral("Not enough power for device");
    case 6: return QStringLiteral("Not enough bandwidth for device");
    case 7: return QStringLiteral("Hub nested too deeply");
    case 8: return QStringLiteral("Device in legacy hub");
    case 9: return QStringLiteral("Device enumerating");
    case 10: return QStringLiteral("Device reset");
    default: return QStringLiteral("Unknown connection status %1").arg(status);
    }
}

// Handles appear in the log and in errorText as signed decimal numbers, so that the lines of one
// hub can be matched with each other.
QString handleText(UsbHost::Handle h)
{
    return QString::number(qint64(h));
}

} // namespace

// With width 4, 0x12 gives two blanks and "12"; with width 2, 0x1234 still gives "1234", as the
// width is a minimum. The result carries no "0x" prefix.
QString usbHexField(unsigned value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char(' '));
}

// The length byte at offset 0 is not consulted; the size of the vector is the only bound. Empty or
// header-only data gives an empty string.
QString usbStringDescriptorText(const std::vector<uint8_t>& data)
{
    QString text;
    // Starts behind the length and type bytes. The test on i + 1 keeps the read of the high byte
    // inside the data and drops an odd last byte: with 5 bytes the pair at 2 and 3 is read, and
    // the byte at 4 is left out.
    for (size_t i = 2; i + 1 < data.size(); i += 2) {
        // Low byte first: 0x41 0x00 gives 0x0041, the letter A.
        const ushort unit = ushort(data[i] | (data[i + 1] << 8));
        if (unit == 0)
            break;
        text.append(QChar(unit));
    }
    return text;
}

QString usbInterfaceClassName(unsigned interfaceClass)
{
    static const char* const names[] = {"Reserved", "Audio", "Communications", "Human Interface", "Monitor",
                                        "Physical Interface", "Power", "Printer", "Storage", "Hub"};
    // The bound must match the number of entries in the table above; the classes from 10 to 254
    // fall through to the last return.
    if (interfaceClass < 10)
        return QLatin1String(names[interfaceClass]);
    if (interfaceClass == 255)
        return QStringLiteral("Vendor Specific");
    return QStringLiteral("*ILLEGAL VALUE*");
}

// Steps from descriptor to descriptor by the length byte each one starts with. A set of a 9-byte
// configuration, a 9-byte interface and a 7-byte endpoint descriptor is read at offsets 0, 9 and
// 18 and ends at 25. The Config elements are siblings in the order of the bytes; an endpoint is
// not nested below its interface.
void usbDecodeConfigurationSet(const std::vector<uint8_t>& data, QDomElement& configElement, QDomDocument& doc,
                               const std::function<QString(uint8_t)>& strings)
{
    size_t pos = 0;
    // A zero length has to end the loop, since pos would not move on and the same byte would be
    // read forever.
    while (pos < data.size() && data[pos] != 0) {
        const size_t length = data[pos];
        // Fields past the descriptor's own length or past the bytes returned read 0.
        const size_t end = std::min(data.size(), pos + length);
        // Makes short or cut descriptors harmless to read. With 256 bytes of data and a 9-byte
        // descriptor at 250, end is 256, so offsets 0 to 5 give data and offsets 6 to 8 give 0. A
        // descriptor of length 1 has type 0 for the same reason and goes to the default case.
        auto byte = [&](size_t offset) -> unsigned { return pos + offset < end ? data[pos + offset] : 0u; };
        // Little-endian, as USB sends it: the bytes 0x22 0x01 give 0x0122. Each half is bounded on
        // its own, so a word cut in the middle keeps its low byte.
        auto word = [&](size_t offset) -> unsigned { return byte(offset) | (byte(offset + 1) << 8); };
        const unsigned type = byte(1);

        // Created before the type is looked at, so an unknown descriptor also leaves a Config
        // element, one without attributes. The lambdas below write to this element.
        QDomElement e = doc.createElement(QStringLiteral("Config"));
        configElement.appendChild(e);
        auto hex = [&](const char* name, unsigned value, int width) {
            e.setAttribute(QLatin1String(name), usbHexField(value, width));
        };
        auto header = [&](const char* kind) {
            hex("bLength", unsigned(length), 2);
            hex("bDescriptorType", type, 2);
            e.setAttribute(QStringLiteral("sDescriptorType"), QLatin1String(kind));
        };
        // Index 0 means in USB that there is no string. Nothing is requested then and the
        // attribute is absent, which differs from the empty attribute of a string that could not
        // be read.
        auto text = [&](const char* name, unsigned index) {
            if (index != 0)
                e.setAttribute(QLatin1String(name), strings(uint8_t(index)));
        };
        switch (type) {
        case 2:
            header("Configuration Header");
            hex("wTotalLength", word(2), 4);
            hex("bNumInterfaces", byte(4), 2);
            hex("bConfigValue", byte(5), 2);
            hex("iConfiguration", byte(6), 2);
            text("sConfiguration", byte(6));
            hex("bmAttributes", byte(7), 2);
            hex("bMaxPower", byte(8), 4);
            // Decimal, unlike the hex fields around it, and twice the raw byte, as USB 2.0 counts
            // this field in steps of 2 mA: a bMaxPower of 0x32 (50) gives "100".
            e.setAttribute(QStringLiteral("bCurrent"), QString::number(2 * byte(8)));
            break;
        case 4:
            header("Interface Descriptor");
            hex("bInterfaceNum", byte(2), 2);
            hex("bAlternateSetting", byte(3), 2);
            hex("bNumEndpoints", byte(4), 2);
            hex("bInterfaceClass", byte(5), 2);
            e.setAttribute(QStringLiteral("sClassName"), usbInterfaceClassName(byte(5)));
            hex("bSubClass", byte(6), 2);
            hex("bProtocol", byte(7), 2);
            hex("iInterface", byte(8), 2);
            text("sInterface", byte(8));
            break;
        case 5:
            header("Endpoint Descriptor");
            hex("bEndpointAddress", byte(2), 2);
            hex("bmAttributes", byte(3), 2);
            hex("wMaxPacketSize", word(4), 4);
            hex("bInterval", byte(6), 2);
            break;
        // The type and length at offsets 6 and 7 belong to the first subordinate descriptor. When
        // bHIDDescriptorCount is above 1, the further pairs are not shown.
        case 0x21:
            header("HID Descriptor");
            hex("wHIDversion", word(2), 4);
            hex("bCountryCode", byte(4), 2);
            hex("bHIDDescriptorCount", byte(5), 2);
            hex("bHIDReportType", byte(6), 2);
            hex("wHIDReportLength", word(7), 4);
            break;
        default:
            Tracer::traceDebug(QStringLiteral("Unknown descriptor with Length=%1 and Type=%2").arg(length).arg(type));
            break;
        }
        // Uses the stated length even when the data ends earlier; pos then lies past the end and
        // the loop condition stops the walk.
        pos += length;
    }
}

// Sets the attribute to one string of the device and returns the language id it used. Callers pass
// that id to the next call: 0 means not known yet and costs an extra request for the list of
// languages.
uint16_t DisplayStringDescriptor(UsbHost& host, QString& errorText, UsbHost::Handle hub, int port,
                                 uint16_t languageId, uint8_t index, QDomElement& element, const QString& attribute)
{
    Tracer::traceDebug(QStringLiteral("DisplayStringDescriptor(HubHandle=%1, PortIndex=%2, LanguageID=%3, Index=%4)")
                           .arg(handleText(hub))
                           .arg(port)
                           .arg(languageId)
                           .arg(index));
    std::vector<uint8_t> data;
    if (languageId == 0) {
        // String descriptor 0 holds the language ids. Four bytes are enough for its two header
        // bytes and the first id, which is the one taken: 0x09 0x04 at offsets 2 and 3 gives
        // 0x0409. A shorter answer leaves the id at 0.
        if (host.getDescriptor(hub, port, 0x0300, 0, 4, data)) {
            languageId = data.size() >= 4 ? uint16_t(data[2] | (data[3] << 8)) : 0;
        } else {
            errorText += QStringLiteral("String descriptor 0 not returned, Error=%1, Hub=%2, Port=%3")
                             .arg(host.lastError())
                             .arg(handleText(hub))
                             .arg(port);
            // The string itself is still requested, with language 0. As 0 is also returned, the
            // next string of this device tries to read the list again.
            languageId = 0;
        }
    }
    QString text;
    // The high byte 3 selects a string descriptor and the low byte its index, so index 2 asks for
    // 0x0302.
    if (host.getDescriptor(hub, port, uint16_t(0x0300 + index), languageId, 255, data))
        text = usbStringDescriptorText(data);
    else
        errorText += QStringLiteral("String descriptor %1 not returned, Error=%2, Hub=%3, Port=%4")
                         .arg(index)
                         .arg(host.lastError())
                         .arg(handleText(hub))
                         .arg(port);
    // Set after a failure too, with empty text; the reason is then in errorText.
    element.setAttribute(attribute, text);
    return languageId;
}

// The 18 bytes came with the connection information, so only the strings need requests to the
// device. The returned language id lets the caller read further strings of the same device without
// asking for the list again.
uint16_t DisplayDeviceDescriptor(UsbHost& host, QString& errorText, UsbHost::Handle hub, int port,
                                 uint16_t languageId, const std::array<uint8_t, 18>& descriptor, QDomElement& element)
{
    Tracer::traceDebug(QStringLiteral("DisplayDeviceDescriptor(HubHandle=%1, PortIndex=%2, LanguageID=%3)")
                           .arg(handleText(hub))
                           .arg(port)
                           .arg(languageId));
    const kvnusb::DeviceDescriptorFields d = kvnusb::decodeDeviceDescriptor(descriptor);
    auto hex = [&](const char* name, unsigned value, int width) {
        element.setAttribute(QLatin1String(name), usbHexField(value, width));
    };
    // Writes the new id back to the languageId parameter through the reference capture. The first
    // string that is read finds the language, and the later ones and the return value use it.
    auto text = [&](const char* name, uint8_t index) {
        if (index != 0)
            languageId = DisplayStringDescriptor(host, errorText, hub, port, languageId, index, element,
                                                 QLatin1String(name));
    };
    hex("bLength", d.bLength, 2);
    hex("bDescriptorType", d.bDescriptorType, 2);
    // A binary coded decimal version reads correctly as hex digits: 0x0210 is shown as a blank and
    // "210", meaning USB 2.10.
    hex("bcdUSB", d.bcdUSB, 4);
    hex("bDeviceClass", d.bDeviceClass, 2);
    hex("bDeviceSubClass", d.bDeviceSubClass, 2);
    hex("bDeviceProtocol", d.bDeviceProtocol, 2);
    hex("bMaxEP0Size", d.bMaxPacketSize0, 2);
    hex("wVendorID", d.idVendor, 4);
    hex("wProductID", d.idProduct, 4);
    hex("wDeviceID", d.bcdDevice, 4);
    hex("iManufacturer", d.iManufacturer, 2);
    text("sManufacturer", d.iManufacturer);
    hex("iProduct", d.iProduct, 2);
    text("sProduct", d.iProduct);
    hex("iSerialNumber", d.iSerialNumber, 2);
    text("sSerialNumber", d.iSerialNumber);
    hex("bNumConfigurations", d.bNumConfigurations, 2);
    return languageId;
}

// Reads the configuration with index 0 only, whatever bNumConfigurations says, and leaves
// configElement without children when the request fails.
uint16_t DisplayConfigurationDescriptor(UsbHost& host, QString& errorText, UsbHost::Handle hub, int port,
                                        uint16_t languageId, QDomElement& configElement, QDomDocument& doc)
{
    Tracer::traceDebug(QStringLiteral("DisplayConfigurationDescriptor(HubHandle=%1, PortIndex=%2, LanguageID=%3)")
                           .arg(handleText(hub))
                           .arg(port)
                           .arg(languageId));
    std::vector<uint8_t> data;
    if (!host.getDescriptor(hub, port, 0x0200, 0, 256, data)) {
        errorText += QStringLiteral("Configuration Descriptor not returned. ErrorCode = %1\n").arg(host.lastError());
        data.clear();
    }
    // Caps the set at the 256 bytes asked for. The decoder copes with a descriptor cut at this
    // point by reading its missing fields as 0.
    if (data.size() > 256)
        data.resize(256);
    // The decoder knows neither host nor port, so this callback supplies both. It keeps languageId
    // up to date by reference, so the language list is read for the first string at most once it
    // is found.
    usbDecodeConfigurationSet(data, configElement, doc, [&](uint8_t index) {
        // The string lands on a scratch element; the decoder sets it on the Config element.
        QDomElement scratch = doc.createElement(QStringLiteral("String"));
        languageId = DisplayStringDescriptor(host, errorText, hub, port, languageId, index, scratch,
                                             QStringLiteral("s"));
        return scratch.attribute(QStringLiteral("s"));
    });
    return languageId;
}

// Appends one Port element per port to parent and descends into hubs. The hub handle stays the
// caller's. The root hub's ports are walked at depth 0, and a hub found at depth 7 is shown but
// not descended into, since 7 + 1 exceeds kMaxHubDepth.
void GetPortData(UsbHost& host, QString& errorText, UsbHost::Handle hub, int portCount, int hubDepth,
                 QDomElement& parent, QDomDocument& doc)
{
    Tracer::traceDebug(QStringLiteral("GetPortData( HubHandle=%1, PortCount=%2, HubDepth=%3)")
                           .arg(handleText(hub))
                           .arg(portCount)
                           .arg(hubDepth));
    if (portCount <= 0)
        return;
    // USB numbers ports from 1, and the same number goes into the requests and the "No" attribute.
    for (int i = 1; i <= portCount; ++i) {
        QDomElement portElement = doc.createElement(QStringLiteral("Port"));
        parent.appendChild(portElement);
        portElement.setAttribute(QStringLiteral("No"), i);

        kvnusb::PortConnection connection;
        if (!host.connectionInformation(hub, i, connection)) {
            // Nothing is known of this port; it keeps only its number.
            errorText += QStringLiteral("Node connection information not returned\n");
            continue;
        }
        if (connection.status == kvnusb::DeviceConnected && connection.isHub) {
            portElement.setAttribute(QStringLiteral("Status"), QStringLiteral("Hub connected"));
            std::string name;
            // Stays invalid when the name is not returned, so a missing name and a failed open
            // take the same path below.
            UsbHost::Handle child = UsbHost::InvalidHandle;
            if (host.connectionName(hub, i, name))
                child = host.openHub(name);
            else
                errorText += QStringLiteral("Node connection name not returned\n");
            if (child != UsbHost::InvalidHandle)
                Tracer::traceDebug(QStringLiteral("Connected hub handle %1 created").arg(handleText(child)));
            int childPorts = 0;
            bool busPowered = false;
            // The check of the handle comes first, so hubInformation is not called on an invalid
            // one. childPorts may be used only when this is true.
            const bool haveInformation =
                child != UsbHost::InvalidHandle && host.hubInformation(child, childPorts, busPowered);
            if (haveInformation)
                portElement.setAttribute(QStringLiteral("Power"),
                                         busPowered ? QStringLiteral("Bus powered") : QStringLiteral("Self powered"));
            else
                errorText += QStringLiteral("Node information not returned\n");
            QDomElement dd = doc.createElement(QStringLiteral("DeviceDescriptor"));
            portElement.appendChild(dd);
            // Asked through the parent hub and port, not through child, so a hub that could not be
            // opened still shows its descriptor. Language 0 makes each device find its own. The
            // result is dropped, as no configuration is read for hubs.
            DisplayDeviceDescriptor(host, errorText, hub, i, 0, connection.deviceDescriptor, dd);
            // Below a hub that could not be asked there is nothing to walk.
            if (haveInformation && hubDepth + 1 > kMaxHubDepth)
                errorText += QStringLiteral("Hubs nested too deeply below port %1\n").arg(i);
            else if (haveInformation)
                GetPortData(host, errorText, child, childPorts, hubDepth + 1, portElement, doc);
            // Closed only after the recursion above, which works on this handle. Along a chain of
            // hubs, one handle per level is therefore open at a time.
            if (child != UsbHost::InvalidHandle) {
                Tracer::traceDebug(QStringLiteral("Closing connected hub handle %1").arg(handleText(child)));
                host.close(child);
            }
        } else if (connection.status == kvnusb::DeviceConnected) {
            portElement.setAttribute(QStringLiteral("Status"), QStringLiteral("I/O Device connected"));
            QDomElement dd = doc.createElement(QStringLiteral("DeviceDescriptor"));
            portElement.appendChild(dd);
            // Kept for the configuration strings below, which belong to the same device.
            const uint16_t languageId =
                DisplayDeviceDescriptor(host, errorText, hub, i, 0, connection.deviceDescriptor, dd);
            QDomElement cd = doc.createElement(QStringLiteral("ConfigDescriptor"));
            portElement.appendChild(cd);
            DisplayConfigurationDescriptor(host, errorText, hub, i, languageId, cd, doc);
        } else {
            portElement.setAttribute(QStringLiteral("Status"), statusText(connection.status));
        }
    }
}

// Returns 0 once the root hub's ports were walked, otherwise an error code. Port failures inside
// the walk do not change the 0; they show in errorText only. The controller handle remains open
// for the caller to close.
uint32_t GetHostControllerData(UsbHost& host, QString& errorText, UsbHost::Handle controller,
                               const QString& devicePath, QDomElement& hcElement, QDomDocument& doc)
{
    Q_UNUSED(devicePath);
    std::string driverKey;
    if (!host.driverKeyName(controller, driverKey)) {
        Tracer::traceDebug(QStringLiteral("DeviceIoControl(IOCTL_GET_HCD_DRIVERKEY_NAME) failed."));
        // 0 would tell the caller that all went well, so UsbIoError stands in when the host has no
        // code to give.
        return host.lastError() ? host.lastError() : uint32_t(kvnusb::UsbIoError);
    }
    hcElement.setAttribute(QStringLiteral("DRIVERKEY_NAME"), QString::fromStdString(driverKey));
    std::string rootHub;
    host.rootHubName(controller, rootHub);
    hcElement.setAttribute(QStringLiteral("ROOT_HUB_NAME"), QString::fromStdString(rootHub));

    const UsbHost::Handle hub = host.openHub(rootHub);
    if (hub == UsbHost::InvalidHandle)
        return host.lastError() ? host.lastError() : uint32_t(kvnusb::UsbIoError);
    Tracer::traceDebug(QStringLiteral("--- Root hub opened ---"));
    int portCount = 0;
    bool busPowered = false;
    if (!host.hubInformation(hub, portCount, busPowered)) {
        Tracer::traceDebug(QStringLiteral("DeviceIoControl(IOCTL_USB_GET_NODE_INFORMATION) failed."));
        // Fetched before close(), so that the code is that of the failed request whatever close()
        // does to it.
        const uint32_t code = host.lastError() ? host.lastError() : uint32_t(kvnusb::UsbIoError);
        host.close(hub);
        return code;
    }
    GetPortData(host, errorText, hub, portCount, 0, hcElement, doc);
    host.close(hub);
    Tracer::traceDebug(QStringLiteral("--- Root hub closed ---"));
    return 0;
}

// Replaces errorText but adds to doc. The USB element is appended before the controllers are
// listed, so it is there, without children, when the listing fails.
void enumerateUsbHostControllers(UsbHost& host, QString& errorText, QDomDocument& doc)
{
    errorText.clear();
    QDomElement usb = doc.createElement(QStringLiteral("USB"));
    doc.appendChild(usb);

    std::vector<kvnusb::HostControllerEntry> controllers;
    if (!host.listHostControllers(controllers)) {
        Tracer::traceError(QStringLiteral("SetupDiGetClassDevs() failed."));
        return;
    }
    // Carries the first failure across the loop; GetHostControllerData is not called again once it
    // is not 0. A controller that cannot be opened leaves it untouched and is merely skipped.
    uint32_t result = 0;
    size_t index = 0;
    for (; index < controllers.size(); ++index) {
        const kvnusb::HostControllerEntry& entry = controllers[index];
        const size_t size = entry.devicePath.size();
        // A path of exactly 1024 bytes still passes. A refused entry ends the whole enumeration,
        // not just its own turn; elements written for earlier controllers stay in doc.
        if (size == 0 || size > size_t(kMaxDevicePathBytes)) {
            Tracer::traceDebug(QStringLiteral("SetupDiGetDeviceInterfaceDetail() - returns invalid data size (%1).")
                                   .arg(qulonglong(size)));
            return;
        }
        if (!entry.detailOk) {
            Tracer::traceDebug(QStringLiteral("SetupDiGetDeviceInterfaceDetail() - returns error."));
            return;
        }
        const QString path = QString::fromStdString(entry.devicePath);
        Tracer::traceDebug(QStringLiteral("Opening device '%1'...").arg(path));
        const UsbHost::Handle controller = host.openHostController(entry.devicePath);
        if (controller == UsbHost::InvalidHandle)
            continue;
        // Once a controller's walk has failed the later ones are only opened and closed.
        if (result != 0) {
            host.close(controller);
            continue;
        }
        Tracer::traceDebug(QStringLiteral("*** Host controller opened ***"));
        QDomElement hc = doc.createElement(path);
        usb.appendChild(hc);
        // hc is already in the tree, so a controller that fails keeps its element with the
        // attributes set up to then.
        result = GetHostControllerData(host, errorText, controller, path, hc, doc);
        host.close(controller);
        Tracer::traceDebug(QStringLiteral("*** Host controller closed ***"));
    }
    // Reached only when no entry was refused, so index equals the number of controllers, including
    // those skipped.
    Tracer::traceDebug(QStringLiteral("SetupDiEnumDeviceInterfaces() - no more items, Index = %1.").arg(index));
}

// The host object lives for this one call, so nothing of the bus access is kept between runs.
void enumerateUsbHostControllers(QString& errorText, QDomDocument& doc)
{
    kvnusb::UsbHostSysfs host;
    enumerateUsbHostControllers(host, errorText, doc);
}
