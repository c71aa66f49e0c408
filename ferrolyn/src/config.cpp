// Version queries and the configuration.
#include "ferrolyn/ferrolyn.h"

#include "error_texts.h"
#include "module_state.h"

namespace {

constexpr int32_t kInterfaceVersion = 309;

FerrolynDLLConfig currentConfig()
{
    // Both configuration getters return what this helper builds, so they give the same record. A
    // field added to the configuration needs a line here to reach either of them.
    const ferrolyn::ModuleState& state = ferrolyn::moduleState();
    FerrolynDLLConfig c;
    // The record borrows the text of the stored path instead of owning a copy. A later
    // FerrolynDLL_set_config with a non-null name may change or free that text, so a caller that
    // keeps it longer must copy it.
    c.sensordb = state.sensordbPath.c_str();
    c.suppressUnmatchedError = state.flags.suppressUnmatchedError;
    c.suppressFixedPointError = state.flags.suppressFixedPointError;
    c.suppressFrequencyError = state.flags.suppressFrequencyError;
    c.enableLogging = state.flags.enableLogging;
    c.suppressFloatingPointError = state.flags.suppressFloatingPointError;
    return c;
}

} // namespace

extern "C" FERROLYN_API int32_t FerrolynDLL_version_info(void)
{
    return kInterfaceVersion;
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_get_version_info(FerrolynDLLVersion* out)
{
    // A null out gives 104 before anything is written.
    if (!out)
        return makeFerrolynError(ferrolyn::errc::argument_error);
    // No version resource here: the build's project version stands for it.
    out->major = FERROLYN_VERSION_MAJOR;
    out->minor = FERROLYN_VERSION_MINOR;
    out->build = FERROLYN_VERSION_BUILD;
    out->revision = FERROLYN_VERSION_REVISION;
    return makeFerrolynError(ferrolyn::errc::no_error);
}

extern "C" FERROLYN_API FerrolynDLLConfig FerrolynDLL_get_config(void)
{
    return currentConfig();
}

extern "C" FERROLYN_API FerrolynDLLConfig FerrolynDLL_getConfig(void)
{
    return currentConfig();
}

extern "C" FERROLYN_API void FerrolynDLL_set_config(const char* sensordb, int32_t suppressUnmatchedError,
                                                    int32_t suppressFixedPointError,
                                                    int32_t suppressFrequencyError, int32_t enableLogging,
                                                    int32_t suppressFloatingPointError)
{
    ferrolyn::ModuleState& state = ferrolyn::moduleState();
    // A null name keeps the stored path, but the flags have no such value: all five are
    // overwritten by each call.
    if (sensordb) {
        // Nothing can be reported from here; on exhausted memory the
        // stored path stays as it was.
        try {
            state.sensordbPath = sensordb;
        } catch (...) {
        }
    }
    state.flags.suppressUnmatchedError = suppressUnmatchedError;
    state.flags.suppressFixedPointError = suppressFixedPointError;
    state.flags.suppressFrequencyError = suppressFrequencyError;
    state.flags.enableLogging = enableLogging;
    state.flags.suppressFloatingPointError = suppressFloatingPointError;
    // The working set holds its own clip settings, so writing the flags alone would not reach it.
    // Any nonzero value switches clipping on.
    state.workingSet.SetClipInsteadOfFailForFixedPointConversions(suppressFixedPointError != 0);
    state.workingSet.SetClipInsteadOfFailForFloatingPointConversions(suppressFloatingPointError != 0);
}

extern "C" FERROLYN_API void FerrolynDLL_setConfig(const char* sensordb, int32_t suppressUnmatchedError,
                                                   int32_t suppressFixedPointError, int32_t suppressFrequencyError,
                                                   uint64_t enableLoggingAndSuppressFloatingPointError)
{
    // Two 32-bit values travel in one argument: logging in the low half, the floating-point flag
    // in the high half. 0x0000000100000000 thus gives logging 0 and suppression 1.
    const uint64_t packed = enableLoggingAndSuppressFloatingPointError;
    FerrolynDLL_set_config(sensordb, suppressUnmatchedError, suppressFixedPointError, suppressFrequencyError,
                           static_cast<int32_t>(static_cast<uint32_t>(packed & 0xFFFFFFFFu)),
                           static_cast<int32_t>(static_cast<uint32_t>(packed >> 32)));
}
