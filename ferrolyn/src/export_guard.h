// The one way an export turns whatever its body throws into a returned
// error record, so that no exception ever leaves the library.
#ifndef FERROLYN_EXPORT_GUARD_H
#define FERROLYN_EXPORT_GUARD_H

#include "error_texts.h"

#include <marlowan/debug_output.h>

#include <new>
#include <stdexcept>
#include <utility>

namespace ferrolyn {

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

} // namespace ferrolyn

#endif
