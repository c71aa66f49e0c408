// Byte-level helpers for the buffer format tests.
#ifndef TAVENDRA_BUFFER_TEST_SUPPORT_H
#define TAVENDRA_BUFFER_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

inline uint32_t getLE(const std::string& b, size_t off)
{
    return uint32_t(uint8_t(b[off])) | uint32_t(uint8_t(b[off + 1])) << 8 | uint32_t(uint8_t(b[off + 2])) << 16
           | uint32_t(uint8_t(b[off + 3])) << 24;
}

inline void putLE(std::string& b, size_t off, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[off + i] = static_cast<char>(v >> (8 * i));
}

// Plain bitwise CRC-32 register without the final inversion (independent of
// the library's table).
inline uint32_t crcRegister(const std::string& b, size_t n)
{
    uint32_t r = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        r ^= uint8_t(b[i]);
        for (int k = 0; k < 8; ++k)
            r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1u)));
    }
    return r;
}

inline void resealV3(std::string& b)
{
    const uint32_t len = getLE(b, 16);
    putLE(b, len - 4, crcRegister(b, len - 4));
}

inline void resealV2(std::string& b)
{
    const uint32_t d = getLE(b, 140);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < d; ++i)
        sum += uint8_t(b[i]);
    putLE(b, d, sum);
    putLE(b, d + 4, ~sum);
}

// A V3 buffer from (tag, payload words) sections, linked and sealed.
inline std::string makeV3(char minor, const std::vector<std::pair<uint32_t, std::vector<uint32_t>>>& sections)
{
    std::string b = std::string("V&K_CALIB_DATA3") + minor + std::string(4, '\0');
    for (size_t i = 0; i < sections.size(); ++i) {
        const size_t at = b.size();
        b.resize(at + 8 + 4 * sections[i].second.size());
        putLE(b, at, sections[i].first);
        for (size_t w = 0; w < sections[i].second.size(); ++w)
            putLE(b, at + 8 + 4 * w, sections[i].second[w]);
        putLE(b, at + 4, i + 1 < sections.size() ? static_cast<uint32_t>(b.size()) : 0u);
    }
    b.resize(b.size() + 4);
    putLE(b, 16, static_cast<uint32_t>(b.size()));
    resealV3(b);
    return b;
}

struct Section {
    uint32_t tag;
    uint32_t offset;   // of the tag word
};

inline std::vector<Section> sectionsOf(const std::string& b)
{
    std::vector<Section> out;
    uint32_t pos = 20;
    for (int guard = 0; guard < 64; ++guard) {
        out.push_back({getLE(b, pos), pos});
        const uint32_t next = getLE(b, pos + 4);
        if (!next)
            break;
        pos = next;
    }
    return out;
}

// The sections of a formatted (back to back) V3 buffer placed in another
// order, still linked in their old one; placement[k] is the section put k-th.
// The first section stays first: the walk starts at offset 20.
inline std::string withSectionsPlaced(const std::string& b, const std::vector<size_t>& placement)
{
    const std::vector<Section> secs = sectionsOf(b);
    const uint32_t length = getLE(b, 16);
    std::string out = b.substr(0, 20);
    std::vector<uint32_t> at(secs.size());
    for (size_t i : placement) {
        const uint32_t end = i + 1 < secs.size() ? secs[i + 1].offset : length - 4;
        at[i] = static_cast<uint32_t>(out.size());
        out += b.substr(secs[i].offset, end - secs[i].offset);
    }
    out.resize(out.size() + 4);
    for (size_t i = 0; i < secs.size(); ++i)
        putLE(out, at[i] + 4, i + 1 < secs.size() ? at[i + 1] : 0u);
    putLE(out, 16, static_cast<uint32_t>(out.size()));
    resealV3(out);
    return out;
}

// The first section, then the others from the last back to the second: every
// next offset but the first points backwards.
inline std::vector<size_t> backwardPlacement(size_t sections)
{
    std::vector<size_t> order{0};
    for (size_t i = sections - 1; i > 0; --i)
        order.push_back(i);
    return order;
}

#endif
