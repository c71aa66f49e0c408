// One hostile corpus for every reader of outside XML: each case is the
// reader's own frame (its root element, or a whole valid document split
// around an insertion point) with something hostile put in, so that the
// frame alone reads and the refusal comes from what was put in.
#ifndef KVN_TESTSUPPORT_HOSTILEXML_H
#define KVN_TESTSUPPORT_HOSTILEXML_H

#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

struct Frame {
    std::string head;   // up to where content may be put
    std::string tail;
};

struct XmlCase {
    std::string name;
    std::string text;
};

// The head of an S-parameter document with one device, for its frame.
inline const char* const kSParameterHead =
    "<s_parameter_data active_after_reset=\"false\" state_locked=\"false\" device_locked=\"false\" "
    "default_device=\"0\"><device idx=\"0\" mnemonic=\"m\" write_protected=\"false\"><cp>1e9 0 0 0 1 0 0 1 0 0 0 0 0"
    "</cp></device>";

inline std::string nested(std::size_t depth)
{
    std::string s;
    s.reserve(depth * 7);
    for (std::size_t i = 0; i < depth; ++i)
        s += "<a>";
    for (std::size_t i = 0; i < depth; ++i)
        s += "</a>";
    return s;
}

// The frame's text as UTF-16LE with its mark (ASCII frames only).
inline std::string utf16(const std::string& ascii)
{
    std::string s = "\xff\xfe";
    for (char c : ascii) {
        s += c;
        s += '\0';
    }
    return s;
}

// The documents every XML reader must refuse, in the reader's frame.
inline std::vector<XmlCase> xmlCorpus(const Frame& f)
{
    const std::string& h = f.head;
    const std::string& t = f.tail;
    return {
        {"nested 10,000", h + nested(10000) + t},
        {"nested 30,000", h + nested(30000) + t},
        {"nested 500,000", h + nested(500000) + t},
        {"mismatched end tag", h + "<a></b>" + t},
        {"duplicate attribute", h + "<a x=\"1\" x=\"2\"/>" + t},
        {"second root", h + t + "<b/>"},
        {"raw ampersand", h + "<a>x & y</a>" + t},
        {"raw less-than", h + "<a>x < y</a>" + t},
        {"undefined entity", h + "<a>&nbsp;</a>" + t},
        {"NUL reference", h + "<a>&#0;</a>" + t},
        {"control character", h + "<a>\x01</a>" + t},
        {"entity of the document type", "<!DOCTYPE r [<!ENTITY e 'x'>]>" + h + "<a>&e;</a>" + t},
        {"UTF-16", utf16(h + t)},
        {"unsupported encoding", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?>" + h + t},
        {"byte US-ASCII lacks", "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>" + h + "<a>\xe9</a>" + t},
        {"invalid UTF-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + h + "<a>\xff</a>" + t},
    };
}

// A dotted property path of that many levels.
inline std::string dottedPath(std::size_t levels)
{
    std::string s = "p";
    for (std::size_t i = 1; i < levels; ++i)
        s += ".p";
    return s;
}

// A formatted V3 calibration data set (sections back to back, properties
// last) whose properties text is replaced, resealed with its checksum: the
// way a hostile text reaches the loader with a valid CRC. Empty for a set
// stored without properties.
inline std::string withV3PropertiesText(std::string b, const std::string& text)
{
    const auto get = [&](std::size_t at) {
        return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16
            | uint32_t(uint8_t(b[at + 3])) << 24;
    };
    const auto put = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    std::size_t last = 20;
    while (get(last + 4) != 0)
        last = get(last + 4);
    if (get(last) != 130)
        return std::string();   // no properties section to replace
    b.resize(last + 8);
    b += text.substr(0, text.find('\0'));
    b.resize(b.size() + 8 - b.size() % 4, '\0');
    put(16, static_cast<uint32_t>(b.size()));
    uint32_t r = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < b.size() - 4; ++i) {
        r ^= uint8_t(b[i]);
        for (int k = 0; k < 8; ++k)
            r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1u)));
    }
    put(b.size() - 4, r);
    return b;
}

} // namespace hostile

#endif
