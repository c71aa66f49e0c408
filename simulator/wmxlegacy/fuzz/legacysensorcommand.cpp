#include "legacysensormodel.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Free command texts reach the simulated sensor from scripts: one command per
// line, every reply must be well formed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    static wmxsim::LegacySensorModel model("WMX-Z81", "101234");
    wmxsim::Timing timing;
    timing.zeroMs = 0;
    timing.measureMs = 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
            nl = text.size();
        for (const wmxsim::Emission& e : model.command(text.substr(start, nl - start), timing)) {
            if (e.kind == wmxsim::Emission::Data && e.item.main.size() > 8192)
                __builtin_trap();
            if (e.delayMs < 0)
                __builtin_trap();
        }
        start = nl + 1;
    }
    return 0;
}
