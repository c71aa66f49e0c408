// The stored password record comes from a settings file a user may edit:
// reading it never crashes, and a record it accepts has a key that only
// the hashing can produce (so a random text never verifies).
#include "datasink/monitorpassword.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const QString record = QString::fromLatin1(reinterpret_cast<const char*>(data), int(size));
    // Checking a password costs the record's iteration count; the parser
    // alone is what the fuzzer looks at.
    MonitorPassword::isRecord(record);
    return 0;
}
