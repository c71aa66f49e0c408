#ifndef KVN_DISPLAYS_PIXELMATH_H
#define KVN_DISPLAYS_PIXELMATH_H

#include <cmath>

// Pixel coordinates from computed doubles. A level far outside its scale
// maps to a coordinate far off the widget; it is held within a range that
// int and the paint engines' fixed-point coordinates take. NaN gives 0.
constexpr double kPixelLimit = 16777216.0;

inline double clampPixel(double v)
{
    if (std::isnan(v))
        return 0.0;
    return v < -kPixelLimit ? -kPixelLimit : v > kPixelLimit ? kPixelLimit : v;
}

// int(v), truncated toward zero, on the clamped value.
inline int truncToPixel(double v) { return int(clampPixel(v)); }

// int(v + 0.5) as the plots round, on the clamped value.
inline int roundedPixel(double v) { return int(clampPixel(v + 0.5)); }

#endif
