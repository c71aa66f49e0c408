// Moving the working set in and out of the library.
#include "ferrolyn/ferrolyn.h"

#include "error_texts.h"
#include "export_guard.h"
#include "module_state.h"

#include <marlowan/debug_output.h>
#include <tavendra/ctavendrautil.h>

using ferrolyn::errc::argument_error;
using ferrolyn::guardedExport;
using ferrolyn::kSuccess;
using ferrolyn::workingSet;

using ferrolyn::kMissingArgument;

namespace {

// A load says what it left out of the set: the warning text then speaks
// of this load, and a refused text's cause goes to the debugger output.
// A load refused for a missing argument is still the last load.
FerrolynDLLError refusedLoad()
{
    ferrolyn::beginWarningCall();
    return kMissingArgument;
}

template <typename Load>
FerrolynDLLError loadWithNotes(Load&& load)
{
    ferrolyn::beginWarningCall();
    const FerrolynDLLError e = guardedExport([&] {
        load();
        if (*CTavendra::LastLoadWarning())
            ferrolyn::moduleState().warnings << CTavendra::LastLoadWarning() << "\n";
        return kSuccess;
    });
    // A file that could not be read because a cut save of it could not be
    // undone (the warning names the copy of its previous content), or that
    // was refused after a cut save was put back (the warning says so).
    if (e.code != 0 && *CTavendra::LastLoadWarning()) {
        try {
            ferrolyn::moduleState().warnings << CTavendra::LastLoadWarning() << "\n";
        } catch (...) {
        }
    }
    // 107: the properties text does not read; 113: it reads, without the
    // records a V3.1 set keeps in it.
    if ((e.code == 107 || e.code == 113) && *CTavendra::LastXmlRefusal()) {
        try {
            const std::string line =
                std::string("Calibration data set refused: properties text with ") + CTavendra::LastXmlRefusal() + ".\n";
            ferrolyn::moduleState().warnings << line;
            marlowan::writeDebugOutput(line);
        } catch (...) {
        }
    }
    return e;
}

} // namespace

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_load_buf(const char* path, int32_t* usedV3)
{
    if (!path || !usedV3)
        return refusedLoad();
    return loadWithNotes([&] { *usedV3 = CTavendraUtil::LoadTVDFromFile(workingSet(), path, true, false) ? 1 : 0; });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_load_buf2(const char* buffer, int32_t length, int32_t* usedV3)
{
    if (!buffer || !usedV3 || length < 0)
        return refusedLoad();
    return loadWithNotes([&] {
        *usedV3 = CTavendraUtil::LoadTVDFromBuffer(workingSet(), buffer, static_cast<unsigned int>(length), true,
                                                   false)
                      ? 1
                      : 0;
    });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_load_buf3(const char* path, char* major, char* minor)
{
    if (!path || !major || !minor)
        return refusedLoad();
    return loadWithNotes([&] {
        const CTavendraUtil::Version v = CTavendraUtil::LoadTVDFromFile2(workingSet(), path);
        *major = v.first;
        *minor = v.second;
    });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_load_buf4(const char* buffer, int32_t length, char* major,
                                                               char* minor)
{
    if (!buffer || !major || !minor || length < 0)
        return refusedLoad();
    return loadWithNotes([&] {
        const CTavendraUtil::Version v =
            CTavendraUtil::LoadTVDFromBuffer2(workingSet(), buffer, static_cast<unsigned int>(length));
        *major = v.first;
        *minor = v.second;
    });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_store_buf(const char* path, int32_t v3)
{
    if (!path)
        return kMissingArgument;
    return guardedExport([&] {
        CTavendraUtil::StoreTVDToFile(workingSet(), path, v3 != 0);
        return kSuccess;
    });
}

// A negative capacity is refused rather than read as a huge one.
extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_store_buf2(char* buffer, int32_t* length, int32_t v3)
{
    if (!buffer || !length || *length < 0)
        return kMissingArgument;
    return guardedExport([&] {
        const unsigned int written =
            CTavendraUtil::StoreTVDToBuffer(workingSet(), buffer, static_cast<unsigned int>(*length), v3 != 0);
        *length = static_cast<int32_t>(written);
        return kSuccess;
    });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_store_buf3(const char* path, char major, char minor)
{
    if (!path)
        return kMissingArgument;
    return guardedExport([&] {
        CTavendraUtil::StoreTVDToFile2(workingSet(), path, major, minor);
        return kSuccess;
    });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_store_buf4(char* buffer, int32_t* length, char major,
                                                                char minor)
{
    if (!buffer || !length || *length < 0)
        return kMissingArgument;
    return guardedExport([&] {
        const unsigned int written = CTavendraUtil::StoreTVDToBuffer2(
            workingSet(), buffer, static_cast<unsigned int>(*length), major, minor);
        *length = static_cast<int32_t>(written);
        return kSuccess;
    });
}
