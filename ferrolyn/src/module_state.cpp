#include "module_state.h"

#include <memory>

namespace ferrolyn {

namespace {

std::unique_ptr<ModuleState>& stateSlot()
{
    static std::unique_ptr<ModuleState> slot = std::make_unique<ModuleState>();
    return slot;
}

// Made at load, not at the first call.
[[maybe_unused]] ModuleState& g_stateAtLoad = moduleState();

} // namespace

ModuleState& moduleState()
{
    return *stateSlot();
}

void resetModuleStateForTesting()
{
    stateSlot() = std::make_unique<ModuleState>();
}

} // namespace ferrolyn
