// The inner data blocks of a new-generation sensor's trace answer.
#include "sensor/device/cdevicevisa.h"

#include "foundation/tracer.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::vector<double> a(8192), b(8192), c(8192);
    static Tracer tracer;
    // The first byte chooses which destinations exist.
    if (size == 0)
        return 0;
    const uint8_t mask = data[0];
    QByteArray payload(reinterpret_cast<const char*>(data + 1), int(size - 1));
    int count = 0;
    CDeviceVisa::parseTraceBlocks(payload, (mask & 1) ? a.data() : nullptr, (mask & 2) ? b.data() : nullptr,
                                  (mask & 4) ? c.data() : nullptr, &count);
    tracer.takeTraceEntries(); // the log queue only empties when taken
    return 0;
}
