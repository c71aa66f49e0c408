// V2 buffer parser and header check on arbitrary bytes.
#include "tavendra/ctavendra.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const unsigned int n = static_cast<unsigned int>(size);
    try {
        CTavendra::ValidateBuffer(bytes, n);
    } catch (const FerrolynDLLError&) {
    }
    // The header check has its own try block, so bytes it refuses still reach the parser.
    // Visualize then walks the tables of a set that parsed.
    CTavendra set;
    try {
        set.ParseBuffer_2_x(bytes, n);
        set.Visualize();
    } catch (const FerrolynDLLError&) {
    }
    return 0;
}
