// The library's process-wide state: the working set, the configuration,
// the parsed sensor database and the two text streams. Created when the
// library is loaded; nothing guards it, callers serialise their calls.
#ifndef FERROLYN_MODULE_STATE_H
#define FERROLYN_MODULE_STATE_H

#include <marlowan/csensordb.h>
#include <tavendra/ctavendra.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

namespace ferrolyn {

struct ConfigFlags {
    int32_t suppressUnmatchedError = 0;
    int32_t suppressFixedPointError = 0;
    int32_t suppressFrequencyError = 0;
    int32_t enableLogging = 0;
    int32_t suppressFloatingPointError = 0;
};

// Members are destroyed bottom up: the streams first, the path last.
struct ModuleState {
    std::string sensordbPath = "sensordb.xml";
    ConfigFlags flags;
    // Names of the working-set properties the recalibrations write.
    const std::string propertyDeltaT = "delta_t";
    const std::string propertyPTest = "p_test";
    // "WMX_LOGGING" is looked up until it is first seen set.
    bool loggingLookedUp = false;
    bool loggingVerdict = false;
    CTavendra workingSet;
    std::optional<CSensorDB> sensorDb;
    std::ostringstream warnings;
    std::ostringstream userScriptErrors;
};

ModuleState& moduleState();

inline CTavendra& workingSet()
{
    return moduleState().workingSet;
}

// A fresh state as after loading, for tests that share one process.
void resetModuleStateForTesting();

} // namespace ferrolyn

#endif
