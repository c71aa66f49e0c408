// Fuzz target: the sensor database parser and its JSON writer.
#include "marlowan/csensordb.h"
#include "marlowan/debug_output.h"

#include <kvn_common/ferrolyn_error.h>
#include <kvn_common/fuzz_input_file.h>

#include <cstdint>
#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (marlowan::discardDebugOutput(), true);
    (void)quiet;

    const std::string& path = kvn::writeFuzzInputFile(data, size);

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
