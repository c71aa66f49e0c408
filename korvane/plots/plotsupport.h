#ifndef KVN_PLOTS_PLOTSUPPORT_H
#define KVN_PLOTS_PLOTSUPPORT_H

// Small helpers shared by the analysis plots.

#include "displays/pixelmath.h"
#include "foundation/colorslots.h"

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace plotsupport {

// Pixel positions from doubles, held far outside any screen (NaN gives 0)
// before the conversion to int, so they are clipped when drawn instead of
// overflowing.
inline int truncated(double v) { return truncToPixel(v); }

// Half a pixel added, then truncated toward zero.
inline int rounded(double v) { return roundedPixel(v); }

// Equal to 12 digits: the smaller magnitude is at least the difference
// times 1e12.
inline bool nearlyEqual(double a, double b)
{
    return std::min(std::fabs(a), std::fabs(b)) >= std::fabs(a - b) * 1e12;
}

// The plots' pen: solid unless said otherwise, square cap, bevel join.
inline QPen pen(const QColor& colour, int width = 1, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(QBrush(colour), width, style, Qt::SquareCap, Qt::BevelJoin);
}

// Colour slots of the reference traces 1..4.
constexpr int kRefSlots[4] = {ColorSlot::Ref1, ColorSlot::Ref2, ColorSlot::Ref3, ColorSlot::Ref4};

// A grid never has more lines than this, whatever the step.
constexpr int kMaxGridLines = 1000;

// A switch from a settings file: "true"/"false" as written by QSettings for
// a bool, or an integer (non-zero is on); anything else gives the default.
inline bool settingsFlag(const QVariant& value, bool fallback)
{
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    return ok ? n != 0 : fallback;
}

// A number from a settings file; missing, unreadable or non-finite values
// give the default.
inline double settingsNumber(const QVariant& value, double fallback)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

} // namespace plotsupport

#endif
