// Fuzz target: the S2P reader for S-parameter and uncertainty files, its
// accessors, the uncertainty look-up and the JSON text.
#include "s2p_file.h"

#include "marlowan/debug_output.h"

#include <kvn_common/ferrolyn_error.h>
#include <kvn_common/fuzz_input_file.h>

#include <cstdint>
#include <sstream>
#include <string>

namespace {

// An error from the constructor, the JSON text, a frequency or an uncertainty look-up ends this
// reading; only GetSParameter errors are caught one by one.
void readAs(char kind, const char* path)
{
    try {
        const CS2PDataFile file(kind, path);
        std::ostringstream json;
        file.WriteJson(json);
        const int32_t rows = file.GetRowCount();
        // Five rows give 0, 2 and 4; no rows would give 0, 0 and -1.
        for (int32_t r : {0, rows / 2, rows - 1}) {
            const double f = file.GetFrequency(r);
            double u[4];
            file.GetUncertainties(f, u[0], u[1], u[2], u[3]);
            // Asks again half a millionth higher, 500 Hz above 1 GHz, so the look-up also sees a
            // frequency close to a stored one but not equal to it.
            file.GetUncertainties(f * 1.0000005, u[0], u[1], u[2], u[3]);
            for (const SParaType<1>* s : {&tavendra::kS11, &tavendra::kS21, &tavendra::kS12, &tavendra::kS22}) {
                try {
                    (void)file.GetSParameter(r, s);
                } catch (const FerrolynDLLError&) {
                }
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

    const std::string& path = kvn::writeFuzzInputFile(data, size);

    // Both kinds read the same bytes, whatever the first reading made of them.
    readAs('S', path.c_str());
    readAs('U', path.c_str());
    return 0;
}
