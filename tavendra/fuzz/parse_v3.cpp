// V3.0 and V3.1 buffer parsers on arbitrary bytes. The checksum would reject nearly
// every mutation, so the input's trailer is recomputed first: the fuzzer then
// reaches the section walk and the payloads.
#include "tavendra/ctavendra.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

uint32_t crcRegister(const std::string& b, size_t n)
{
    uint32_t r = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        r ^= static_cast<uint8_t>(b[i]);
        for (int k = 0; k < 8; ++k)
            r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1u)));
    }
    return r;
}

// A refused buffer leaves the set as it was.
template <typename Parse>
void parseKeeping(CTavendra& set, Parse&& parse)
{
    const std::string before = set.Visualize();
    try {
        parse();
        set.Visualize();
    } catch (const FerrolynDLLError&) {
        if (set.Visualize() != before)
            __builtin_trap();
    }
}

void parseAll(const std::string& b)
{
    CTavendra set;
    set.SetSensorName("kept");
    set.SetPropertyValue("kept", "yes");
    parseKeeping(set, [&] { set.ParseBuffer_3_0(b); });
    parseKeeping(set, [&] { set.ParseBuffer_3_1(b); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string b(reinterpret_cast<const char*>(data), size);
    parseAll(b);
    if (b.size() >= 32) {
        // Fit the length word and the trailer to the bytes given.
        const uint32_t len = static_cast<uint32_t>(b.size());
        for (int i = 0; i < 4; ++i)
            b[16 + i] = static_cast<char>(len >> (8 * i));
        const uint32_t crc = crcRegister(b, len - 4);
        for (int i = 0; i < 4; ++i)
            b[len - 4 + i] = static_cast<char>(crc >> (8 * i));
        parseAll(b);
    }
    return 0;
}
