// Turns the allocator's failures into the error records callers expect;
// records thrown by this library pass unchanged.
#ifndef SORRELBY_ERRORGUARD_H
#define SORRELBY_ERRORGUARD_H

#include <kvn_common/ferrolyn_error.h>

#include <cmath>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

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

// A number is written as text that must read back: NaN and the infinities
// have none, and a cell holding one could no longer be read.
inline void requireFinite(double value)
{
    if (!std::isfinite(value))
        throwXmlError();
}

// Every field of every point, before the document is touched.
template <class Point, class... Fields>
void requireFinitePoints(const std::vector<Point>& points, Fields Point::*... fields)
{
    for (const Point& p : points)
        (requireFinite(p.*fields), ...);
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
    }
}

} // namespace sorrelby

#endif
