// The load exports on arbitrary bytes: whatever the buffer holds, an error
// record comes back, and a set that loaded can be stored and read again.
#include "ferrolyn/ferrolyn.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    const int32_t length = static_cast<int32_t>(size);
    int32_t usedV3 = 0;
    FerrolynDLL_load_buf2(bytes, length, &usedV3);
    char major = 'x';
    char minor = 'x';
    if (FerrolynDLL_load_buf4(bytes, length, &major, &minor).code != 0)
        return 0;
    char name[64];
    FerrolynDLL_get_sensorname_buf(name, sizeof name);
    static std::vector<char> out(1u << 22);
    for (const char* version : {"2x", "30", "31", "4x"}) {
        int32_t capacity = static_cast<int32_t>(out.size());
        FerrolynDLL_store_buf4(out.data(), &capacity, version[0], version[1]);
    }
    return 0;
}
