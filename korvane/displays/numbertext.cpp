#include "displays/numbertext.h"

#include <QtGlobal>

#include <cmath>

namespace {
// printf's own limits are far above what any readout shows; the bounds only
// keep a bad argument from building an absurd pattern.
constexpr int kMaxWidth = 64;
constexpr int kMaxDecimals = 40;
} // namespace

QString fixedText(double value, int width, int decimals)
{
    const int w = qBound(0, width, kMaxWidth);
    const int d = qBound(0, decimals, kMaxDecimals);
    // Qt fills printf patterns itself, in the C locale, whatever the
    // process locale says.
    const QByteArray pattern = QString::asprintf("%%%d.%df", w, d).toLatin1();
    return QString::asprintf(pattern.constData(), value);
}

QString withMinusSign(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char('-'), QChar(0x2212));
    return out;
}

QString blankNegativeZero(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !(std::fabs(v) < 1e-6))
        return text;
    QString out = text;
    out.replace(QLatin1Char('-'), QLatin1Char(' '));
    return out;
}
