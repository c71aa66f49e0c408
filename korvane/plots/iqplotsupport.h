#ifndef KVN_PLOTS_IQPLOTSUPPORT_H
#define KVN_PLOTS_IQPLOTSUPPORT_H

// Helpers shared by the I/Q trace and the constellation.

#include "foundation/ccolorrepository.h"

#include <QColor>
#include <QPen>

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace iqplot {

// Pixel positions far off the plot (a huge value, an empty axis, NaN) are
// held to a range well outside any screen before they become ints.
constexpr double kFarOff = 1e6;

// Truncated toward zero.
inline int truncated(double v)
{
    if (std::isnan(v))
        return 0;
    return int(std::max(-kFarOff, std::min(kFarOff, v)));
}

// Half a pixel added, then truncated toward zero.
inline int rounded(double v) { return truncated(v + 0.5); }

// Equal to 12 digits: the smaller magnitude is at least the difference
// times 1e12.
inline bool nearlyEqual(double a, double b) { return std::min(std::fabs(a), std::fabs(b)) >= std::fabs(a - b) * 1e12; }

// A fresh accessor for every drawing step: these plots draw in the screen
// colours also while their base is in print mode.
inline QColor screenColour(int slot) { return CColorRepository().getColor(slot, true); }

inline QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

inline QPen linePen(const QColor& colour, int width, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(QBrush(colour), width, style, Qt::SquareCap, Qt::BevelJoin);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) inline void zeroUpperVectorHalves() { _mm256_zeroupper(); }
#endif

// The platform's paint engine can leave the upper halves of the AVX
// registers in use after drawing; plain SSE code run afterwards (the maths
// library's atan2 among it) is then several times slower until they are
// cleared. Called before the loops over whole sample blocks.
inline void clearUpperVectorState()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        zeroUpperVectorHalves();
#endif
}

} // namespace iqplot

#endif
