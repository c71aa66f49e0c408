#ifndef KVN_DISPLAYS_PIXELMATH_H
#define KVN_DISPLAYS_PIXELMATH_H

#include <algorithm>
#include <cmath>

// Pixel coordinates from computed doubles. A level far outside its scale
// maps to a coordinate far off the widget; it is held within a range that
// int and the paint engines take. Callers skip values that are not finite
// before they convert; such a value gives 0 here.
inline int truncToPixel(double v)
{
    constexpr double kLimit = 16777216.0;
    if (!std::isfinite(v))
        return 0;
    return int(std::trunc(std::max(-kLimit, std::min(kLimit, v))));
}

#endif
