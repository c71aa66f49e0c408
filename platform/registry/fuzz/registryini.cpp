#include "kvnregistry/registrystore.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Parse, write back and parse again: the second parse must accept what the
// writer made of the good lines.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kvnreg::RegistryStore::kMaxFileSize)
        return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    kvnreg::RegistryData parsed;
    kvnreg::RegistryStore::parse(text, parsed, nullptr);
    kvnreg::RegistryData again;
    if (!kvnreg::RegistryStore::parse(kvnreg::RegistryStore::serialize(parsed), again, nullptr))
        __builtin_trap();
    return 0;
}
