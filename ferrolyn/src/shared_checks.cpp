#include "shared_checks.h"

#include "error_texts.h"
#include "module_state.h"

#include <string>

namespace ferrolyn {

void check_not_sanitized()
{
    std::string value;
    try {
        value = workingSet().GetPropertyValue("sanitized");
    } catch (const FerrolynDLLError& e) {
        if (e.code == errc::property_not_found_error)
            return;
        throw;
    }
    if (value == "true")
        fail(errc::tvd_sanitized_error);
}

} // namespace ferrolyn
