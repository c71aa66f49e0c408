/*
 * Converts between USB descriptor bytes and plain values. Device descriptors are unpacked field by
 * field, while string descriptors are built by decoding UTF-8 to code points and encoding those as
 * UTF-16LE. Nothing here keeps state or reports errors: malformed text becomes U+FFFD.
 */
#include "kvnusbhost/usbhost.h"

namespace kvnusb {

namespace {

uint16_t le16(const std::array<uint8_t, 18>& b, size_t at)
{
    return uint16_t(b[at] | (b[at + 1] << 8));
}

// Next code point of a UTF-8 text; malformed sequences give U+FFFD.
uint32_t nextCodePoint(const std::string& s, size_t& i)
{
    const auto byte = [&](size_t k) { return uint8_t(s[k]); };
    const uint8_t c = byte(i++);
    if (c < 0x80)
        return c;
    int extra = c >= 0xF0 && c < 0xF8 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0)
        return 0xFFFD;
    // Keeps the payload bits of the lead byte: for 0xE2, extra is 2, the mask is 0x0F and cp
    // starts as 2.
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // The offending byte is not consumed, so decoding resumes with it.
        if (i >= s.size() || (byte(i) & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (byte(i++) & 0x3F);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000))
        return 0xFFFD;
    return cp;
}

} // namespace

DeviceDescriptorFields decodeDeviceDescriptor(const std::array<uint8_t, 18>& raw)
{
    DeviceDescriptorFields d;
    d.bLength = raw[0];
    d.bDescriptorType = raw[1];
    d.bcdUSB = le16(raw, 2);
    d.bDeviceClass = raw[4];
    d.bDeviceSubClass = raw[5];
    d.bDeviceProtocol = raw[6];
    d.bMaxPacketSize0 = raw[7];
    d.idVendor = le16(raw, 8);
    d.idProduct = le16(raw, 10);
    d.bcdDevice = le16(raw, 12);
    d.iManufacturer = raw[14];
    d.iProduct = raw[15];
    d.iSerialNumber = raw[16];
    d.bNumConfigurations = raw[17];
    return d;
}

std::vector<uint8_t> makeStringDescriptor(const std::string& utf8)
{
    std::vector<uint8_t> out{2, 3};
    size_t i = 0;
    while (i < utf8.size()) {
        uint32_t cp = nextCodePoint(utf8, i);
        uint16_t units[2];
        int n = 1;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units[0] = uint16_t(0xD800 | (cp >> 10));
            units[1] = uint16_t(0xDC00 | (cp & 0x3FF));
            n = 2;
        } else {
            units[0] = uint16_t(cp);
        }
        // Stops before a character that does not fit whole, so no surrogate pair is split. The
        // length stays even, at most 2 + 126 * 2 = 254 bytes.
        if (out.size() + 2 * size_t(n) > 254)
            break;
        for (int k = 0; k < n; ++k) {
            out.push_back(uint8_t(units[k] & 0xFF));
            out.push_back(uint8_t(units[k] >> 8));
        }
    }
    // Known only now; the 2 set at the start was a placeholder.
    out[0] = uint8_t(out.size());
    return out;
}

std::vector<uint8_t> makeLanguageDescriptor(uint16_t languageId)
{
    return {4, 3, uint8_t(languageId & 0xFF), uint8_t(languageId >> 8)};
}

} // namespace kvnusb
