#ifndef KVN_PLOTS_IQPLOTSUPPORT_H
#define KVN_PLOTS_IQPLOTSUPPORT_H

// Helpers shared by the I/Q trace and the constellation.

#include "foundation/ccolorrepository.h"
#include "plots/plotsupport.h"

#include <QColor>
#include <QPen>

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace iqplot {

using plotsupport::nearlyEqual;
using plotsupport::rounded;
using plotsupport::truncated;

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
    return plotsupport::pen(colour, width, style);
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
