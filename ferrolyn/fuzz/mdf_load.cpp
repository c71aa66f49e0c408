// Fuzz target: the measurement data file loader of all five kinds, their
// accessors and JSON texts.
#include "measdatafile.h"

#include "marlowan/debug_output.h"

#include <kvn_common/ferrolyn_error.h>
#include <kvn_common/fuzz_input_file.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

namespace {

// A file refused by this kind ends the function quietly, so the caller can go on to the next kind.
template <typename Kind>
void loadAs(const char* path)
{
    try {
        const Kind file(path);
        std::ostringstream json;
        file.WriteJson(json);
        (void)file.GetMeanDitherSlope();
        (void)file.HasModelParameters();
        const mdf_data_t& d = file.GetData();
        // The mask keeps the count non-negative as an int32_t; an absent count becomes 0.
        const int32_t rows = int32_t(d.data_points.value_or(0) & 0x7fffffff);
        // Probes the first row, the last and one past it: 0, 4 and 5 for five rows, or 0, -1 and 0
        // for none. The inner try lets the remaining rows run after one is refused.
        for (int32_t row : {0, rows - 1, rows}) {
            try {
                (void)file.GetValue(row, 0);
            } catch (const FerrolynDLLError&) {
            }
        }
    } catch (const FerrolynDLLError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (marlowan::discardDebugOutput(), true);
    (void)quiet;

    // Written once; all five loaders then read the same bytes.
    const std::string& path = kvn::writeFuzzInputFile(data, size);

    loadAs<CAbsoMeasDataFile>(path.c_str());
    loadAs<CReflMeasDataFile>(path.c_str());
    loadAs<CLinMeasDataFile>(path.c_str());
    loadAs<CSParaMeasDataFile>(path.c_str());
    loadAs<CMiscMeasDataFile>(path.c_str());
    return 0;
}
