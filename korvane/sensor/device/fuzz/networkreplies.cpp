// The network settings a LAN-capable sensor answers (name, host, domain,
// addresses), as the network dialog shows them and writes them back.
#include "sensor/device/cdevicevisa.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    const QString reply = QString::fromLatin1(reinterpret_cast<const char*>(data), int(size));
    const QString text = CDeviceVisa::networkTextFromReply(reply);
    // Never longer than the reply, and one pair of quotes at most goes.
    if (text.size() > reply.trimmed().size() || text.size() + 2 < reply.trimmed().size())
        __builtin_trap();
    return 0;
}
