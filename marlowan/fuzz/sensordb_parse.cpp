// Fuzz target: the sensor database parser and its JSON writer.
#include "marlowan/csensordb.h"
#include "marlowan/debug_output.h"

#include <kvn_common/ferrolyn_error.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <unistd.h>

namespace {

const std::string& scratchFile()
{
    static const std::string path = [] {
        char name[] = "/tmp/marlowan-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0)
            std::abort();
        ::close(fd);
        return std::string(name);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        marlowan::setDebugOutputSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;

    const std::string& path = scratchFile();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    // The last byte's low bit picks plain or regular-expression selection.
    const bool useRegex = size > 0 && (data[size - 1] & 1);
    try {
        CSensorDB db(path.c_str(), useRegex ? ".*" : nullptr, nullptr, useRegex ? "[a-z]*" : nullptr,
                     useRegex);
        (void)db.Visualize();
        (void)db.GetDeviceDescriptorTemplate(db.GetSensorData().usb.ddt);
    } catch (const FerrolynDLLError&) {
    }
    return 0;
}
