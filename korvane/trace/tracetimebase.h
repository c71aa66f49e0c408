#ifndef KVN_TRACE_TRACETIMEBASE_H
#define KVN_TRACE_TRACETIMEBASE_H

// The trace windows' time base: 1-2-5 steps per division in units of 1 ms,
// 1 µs and 1 ns, and trace times compared in whole nanoseconds.

#include "foundation/sensorlimit.h"

#include <cmath>
#include <cstdint>

namespace tracetimebase {

// Whole nanoseconds, for comparing trace times the edits have rounded.
inline int64_t nanoseconds(double seconds)
{
    const double ns = std::round(seconds * 1e9);
    if (!std::isfinite(ns) || std::fabs(ns) > 9e18)
        return ns < 0 ? INT64_MIN : INT64_MAX;
    return int64_t(ns);
}

// Time per division in a unit of 1 ms, 1 µs or 1 ns, as an integer count.
struct UnitCount {
    double unit;
    double count;
};

inline UnitCount inUnit(double x, double unit)
{
    return {unit, std::round(x / unit)};
}

// The next 1-2-5 step down; 1 becomes 500 of the next smaller unit.
inline double fasterStep(UnitCount u)
{
    const double k = u.count;
    if (k == 1)
        return u.unit > 1e-9 ? 500 * u.unit / 1000 : u.unit;
    const struct {
        double upTo;
        double to;
    } steps[] = {{2, 1}, {5, 2}, {10, 5}, {20, 10}, {50, 20}, {100, 50}, {200, 100}, {500, 200}, {1000, 500}};
    for (const auto& s : steps) {
        if (k >= 2 && k <= s.upTo)
            return s.to * u.unit;
    }
    return k * u.unit;
}

// The next 1-2-5 step up; 500 or more becomes 1 of the next larger unit.
inline double slowerStep(UnitCount u)
{
    const double k = u.count;
    if (k >= 500)
        return u.unit * 1000;
    const struct {
        double from;
        double to;
    } steps[] = {{200, 500}, {100, 200}, {50, 100}, {20, 50}, {10, 20}, {5, 10}, {2, 5}, {1, 2}};
    for (const auto& s : steps) {
        if (k >= s.from)
            return s.to * u.unit;
    }
    return k * u.unit;
}

// b rounded to the nearest integer when it lies within 1e-10 of it.
inline bool nearInteger(double b, double* n)
{
    const double r = std::round(b);
    if (std::fabs(b - r) < 1e-10) {
        *n = r;
        return true;
    }
    return false;
}

// Ten divisions as the trace time. Ten times the shortest division can miss
// the shortest trace time by a rounding step (1e-6 s gives
// 9.999999999999999e-06 s); a time equal to a limit at its digits is the limit,
// and no time goes out with the noise of the product (200 ns/div is 2e-06 s).
inline double traceTimeOfDivision(double xdiv, double minimum, double maximum)
{
    const double t = decimalValue(10 * xdiv);
    return isWithinLimits(t, minimum, maximum) ? clampToLimits(t, minimum, maximum) : t;
}

} // namespace tracetimebase

#endif
