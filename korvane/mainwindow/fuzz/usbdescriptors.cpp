// Descriptors as devices return them, walked by the USB tree reader: a
// scripted bus with one device (or hub) whose device descriptor,
// configuration set and string descriptors come from the input.
// Layout: flags byte, 18 bytes device descriptor, then 2 bytes length of
// the configuration set, the set, and the rest as one string descriptor
// answered for every string index.
#include "mainwindow/usbtree.h"

#include "kvnusbhost/usbhostfixture.h"

#include <QDomDocument>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 + 18 + 2 || size > 8192)
        return 0;
    const uint8_t flags = data[0];
    std::array<uint8_t, 18> dd{};
    std::copy_n(data + 1, 18, dd.begin());
    size_t pos = 19;
    const size_t configLength = std::min<size_t>(size_t(data[pos]) | (size_t(data[pos + 1]) << 8), size - pos - 2);
    pos += 2;
    const std::vector<uint8_t> config(data + pos, data + pos + configLength);
    pos += configLength;
    const std::vector<uint8_t> text(data + pos, data + size);

    kvnusb::UsbHostFixture bus;
    bus.controllers.push_back({"HCD0", true, false, false, "key", "R"});
    kvnusb::UsbHostFixture::Hub& root = bus.hubs["R"];
    root.portCount = 1 + (flags & 3);
    kvnusb::UsbHostFixture::Port p = kvnusb::UsbHostFixture::device(dd, config);
    if (flags & 4) {
        p.isHub = true;
        p.hubName = "R";  // a hub that contains itself: the walk must still end
        root.portCount = 1;
    }
    p.descriptors[0x0300] = text;
    for (unsigned i = 1; i < 256; ++i)
        p.descriptors[uint16_t(0x0300 | i)] = text;
    root.ports[1] = p;
    if (!(flags & 4))
        root.ports[2] = p;

    QString errorText;
    QDomDocument doc(QStringLiteral("USB Tree"));
    enumerateUsbHostControllers(bus, errorText, doc);

    QDomDocument d;
    QDomElement cd = d.createElement(QStringLiteral("ConfigDescriptor"));
    usbDecodeConfigurationSet(config, cd, d, [&](uint8_t) { return usbStringDescriptorText(text); });
    return 0;
}
