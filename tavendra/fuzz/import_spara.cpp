// S-parameter XML import on arbitrary text.
#include "tavendra/ctavendra.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

// Whatever the importer accepts is exported again, so one input exercises reader and writer.
// Refusals are expected; a different exception ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    CTavendra set;
    try {
        set.ImportSPara(in);
        std::ostringstream out;
        set.ExportSPara(out);
    } catch (const FerrolynDLLError&) {
    }
    return 0;
}
