// Fuzz target: the S-parameter recalibration with the input as its file,
// read as a measurement data file or, when that does not parse, as S2P
// data, loaded into a device that starts with negative frequencies.
#include "ferrolyn/ferrolyn.h"

#include "marlowan/debug_output.h"
#include "module_state.h"

#include <kvn_common/fuzz_input_file.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (marlowan::discardDebugOutput(), true);
    (void)quiet;

    const std::string& path = kvn::writeFuzzInputFile(data, size);

    CTavendra& set = ferrolyn::workingSet();
    set.Reinitialize();
    set.SetSParaDeviceNumber(1);
    set.SetSParaFreqNumber(0, 3);
    set.SetSParaFreq(0, 0, -2.0);
    set.SetSParaFreq(0, 1, -1.0);
    set.SetSParaFreq(0, 2, 1e6);

    const float pMin = 1e-9f;
    (void)FerrolynDLL_recal_s_para_buf(path.c_str(), nullptr, nullptr, nullptr, &pMin, nullptr, nullptr, nullptr);
    // The same bytes as data and as the analyzer's uncertainties.
    (void)FerrolynDLL_recal_s_para_buf(path.c_str(), path.c_str(), "lab", "eng", nullptr, nullptr, nullptr, "m");
    FerrolynDLLSParaInfo r[2] = {};
    r[0].frequency = 1e9;
    r[1].frequency = 1e9;
    r[1].interpolate = 1;
    (void)FerrolynDLL_s_para_info_buf(r, 2);
    return 0;
}
