// Turns the failures of the property tree and the allocator into the error
// records callers expect; records thrown by this library pass unchanged.
#ifndef SORRELBY_ERRORGUARD_H
#define SORRELBY_ERRORGUARD_H

#include <kvn_common/ferrolyn_error.h>

#include <boost/property_tree/ptree.hpp>

#include <new>
#include <stdexcept>
#include <utility>

namespace sorrelby {

enum : int32_t {
    kErrXml = 107,
    kErrSignature = 302,
    kErrType = 303,
};

[[noreturn]] inline void throwXmlError()
{
    throw makeFerrolynError(kErrXml);
}

template <class F>
auto guarded(F&& f) -> decltype(f())
{
    try {
        return std::forward<F>(f)();
    } catch (const FerrolynDLLError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw makeFerrolynError(FERROLYN_ERR_OUT_OF_MEMORY);
    } catch (const std::length_error&) {
        throw makeFerrolynError(FERROLYN_ERR_OUT_OF_MEMORY);
    } catch (const boost::property_tree::ptree_error&) {
        throwXmlError();
    }
}

} // namespace sorrelby

#endif
