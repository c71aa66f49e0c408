// The one way an export turns whatever its body throws into a returned
// error record, so that no exception ever leaves the library.
#ifndef FERROLYN_EXPORT_GUARD_H
#define FERROLYN_EXPORT_GUARD_H

#include "error_texts.h"
#include "module_state.h"

#include <marlowan/debug_output.h>

#include <cerrno>
#include <new>
#include <stdexcept>
#include <utility>

namespace ferrolyn {

// A store refused with 2 says why, as the debugger output and the warning
// text tell it: "<file> cannot be written: <cause>."
inline void noteStoreRefusal(const FerrolynDLLError& e) noexcept
{
    if (e.code != errc::file_w_error || !*CTavendra::LastStoreRefusal())
        return;
    // The system's cause stays in errno for the caller.
    const int error = errno;
    try {
        const std::string line = std::string(CTavendra::LastStoreRefusal()) + ".\n";
        moduleState().warnings << line;
        marlowan::writeDebugOutput(line);
    } catch (...) {
    }
    errno = error;
}

constexpr FerrolynDLLError kSuccess = {errc::no_error, nullptr};
// An export called with a null pointer where it needs an argument.
constexpr FerrolynDLLError kMissingArgument = {errc::argument_error, nullptr};

enum class OutOfRangeNote {
    Silent,
    // Writes "Caught out_of_range!" to the debugger output first.
    ToDebugOutput,
};

// Runs body (returning FerrolynDLLError) and maps what it throws: a thrown
// record unchanged, exhausted memory and over-long containers to 101, and
// everything else, a table index out of range included, to 105.
template <class Body>
FerrolynDLLError guardedExport(Body&& body, OutOfRangeNote note = OutOfRangeNote::Silent) noexcept
{
    try {
        return std::forward<Body>(body)();
    } catch (const FerrolynDLLError& e) {
        noteStoreRefusal(e);
        return e;
    } catch (const std::bad_alloc&) {
        return makeFerrolynError(errc::memory_error);
    } catch (const std::length_error&) {
        return makeFerrolynError(errc::memory_error);
    } catch (const std::out_of_range&) {
        if (note == OutOfRangeNote::ToDebugOutput) {
            try {
                marlowan::writeDebugOutput("Caught out_of_range!");
            } catch (...) {
            }
        }
        return makeFerrolynError(errc::table_error);
    } catch (...) {
        return makeFerrolynError(errc::table_error);
    }
}

// A text setter of the working set that refused its value (213, 115) names
// the field and the cause in the warning text, which then speaks of this
// refusal; the record returned is unchanged.
inline void noteSetterRefusal(const FerrolynDLLError& e) noexcept
{
    if ((e.code != errc::tvd_incompatible_error && e.code != errc::property_name_error)
        || !*CTavendra::LastSetterRefusal())
        return;
    try {
        auto& warnings = moduleState().warnings;
        warnings.str(std::string());
        warnings.clear();
        warnings << CTavendra::LastSetterRefusal() << ".\n";
    } catch (...) {
    }
}

// The warning text speaks of the last call that could warn (the header
// names them): each of them empties it when it starts.
inline void beginWarningCall() noexcept
{
    auto& warnings = moduleState().warnings;
    warnings.str(std::string());
    warnings.clear();
}

// A call that could warn (or that starts with one, as every file-level
// form starts with a load) refuses a missing argument: what an earlier call
// said is gone all the same.
inline FerrolynDLLError refuseMissingArgument() noexcept
{
    beginWarningCall();
    return kMissingArgument;
}

// guardedExport for the exports that set texts of the working set: a call
// that could warn, so a refusal of an earlier one never outlives it.
template <class Body>
FerrolynDLLError guardedSetterExport(Body&& body) noexcept
{
    beginWarningCall();
    const FerrolynDLLError e = guardedExport(std::forward<Body>(body));
    noteSetterRefusal(e);
    return e;
}

} // namespace ferrolyn

#endif
