#ifndef KVN_DISPLAYS_PLOTPIXELS_H
#define KVN_DISPLAYS_PLOTPIXELS_H

#include <cmath>

// Pixel positions of the plots, computed in double and clamped there before
// they become int: far beyond any screen, yet safe for the raster engine's
// fixed-point coordinates. NaN gives 0.
constexpr double kPixelLimit = 1.0e6;

inline double clampPixel(double v)
{
    if (std::isnan(v))
        return 0.0;
    return v < -kPixelLimit ? -kPixelLimit : v > kPixelLimit ? kPixelLimit : v;
}

// int(v + 0.5) as the plots round, on the clamped value.
inline int roundedPixel(double v) { return int(clampPixel(v + 0.5)); }

// int(v), truncated toward zero, on the clamped value.
inline int truncatedPixel(double v) { return int(clampPixel(v)); }

#endif
