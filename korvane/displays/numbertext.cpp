/*
 * Formats numbers as text and tidies finished number strings. The largest part, axisNumbers,
 * writes the values in plain decimals first and, if one label does not fit, writes the list again
 * with exponents, dropping trailing zeros in both passes.
 */
#include "displays/numbertext.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace {
// printf's own limits are far above what any readout shows; the bounds only
// keep a bad argument from building an absurd pattern.
constexpr int kMaxWidth = 64;
constexpr int kMaxDecimals = 40;
} // namespace

QString fixedText(double value, int width, int decimals)
{
    // The width is a minimum, so a longer number is not cut; a negative one would be read as the
    // left-align flag.
    const int w = qBound(0, width, kMaxWidth);
    const int d = qBound(0, decimals, kMaxDecimals);
    // Qt fills printf patterns itself, in the C locale, whatever the
    // process locale says.
    const QByteArray pattern = QString::asprintf("%%%d.%df", w, d).toLatin1();
    return QString::asprintf(pattern.constData(), value);
}

// blankNegativeZero replaces hyphens only, so it has to run before this.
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
    // A blank keeps the length, so aligned text does not shift: "-0.00" becomes " 0.00".
    out.replace(QLatin1Char('-'), QLatin1Char(' '));
    return out;
}

namespace {

// The decimal exponent of the value as written to that many significant
// digits (9.9996 to 3 digits is 10.0, exponent 1).
int writtenExponent(double value, int significant)
{
    const QString text = QString::number(value, 'e', significant - 1);
    return text.mid(text.indexOf(QLatin1Char('e')) + 1).toInt();
}

} // namespace

QString stripTrailingZeros(QString number)
{
    // Without this guard "100" would shrink to "1".
    if (!number.contains(QLatin1Char('.')))
        return number;
    while (number.endsWith(QLatin1Char('0')))
        number.chop(1);
    if (number.endsWith(QLatin1Char('.')))
        number.chop(1);
    return number;
}

QStringList axisNumbers(const QVector<double>& values, int significant)
{
    significant = std::max(1, significant);
    double largest = 0;
    for (double v : values) {
        if (std::isfinite(v))
            largest = std::max(largest, std::fabs(v));
    }
    // With a largest value of 0.3 the limit is 3e-13, so a leftover of 5.6e-17 reads as 0.
    const auto isZero = [largest](double v) { return v == 0 || std::fabs(v) <= largest * 1e-12; };
    QStringList plain;
    bool plainFits = true;
    for (double v : values) {
        if (!std::isfinite(v)) {
            plain << QString::number(v);
            continue;
        }
        if (isZero(v)) {
            plain << QStringLiteral("0");
            continue;
        }
        const int exponent = writtenExponent(v, significant);
        // 0.00125 to 3 digits has exponent -3 and gets 2 + 3 = 5 decimals; 12345 would get -2,
        // which is raised to 0, so its integer digits are kept in full.
        const QString text = stripTrailingZeros(QString::number(v, 'f', std::max(0, significant - 1 - exponent)));
        const int point = text.indexOf(QLatin1Char('.'));
        if (exponent >= kMaxAxisIntegerDigits || (point >= 0 && text.size() - point - 1 > kMaxAxisDecimals))
            plainFits = false;
        plain << text;
    }
    if (plainFits)
        return plain;
    QStringList exponents;
    for (double v : values) {
        if (!std::isfinite(v) || isZero(v)) {
            // plain has one entry per value in the same order, so the size so far is this value's
            // index.
            exponents << plain.at(exponents.size());
            continue;
        }
        const QString text = QString::number(v, 'e', significant - 1);
        const int e = text.indexOf(QLatin1Char('e'));
        // Only the mantissa is stripped; otherwise "1.5e+10" would lose the last digit of its
        // exponent.
        exponents << stripTrailingZeros(text.left(e)) + text.mid(e);
    }
    return exponents;
}
