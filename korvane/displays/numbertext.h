#ifndef KVN_DISPLAYS_NUMBERTEXT_H
#define KVN_DISPLAYS_NUMBERTEXT_H

#include <QString>
#include <QStringList>
#include <QVector>

// Number texts of the readouts and plots, always in the C locale.

// The text the printf pattern "%<width>.<decimals>f" gives; decimals below 0
// count as 0.
QString fixedText(double value, int width, int decimals);

// Every hyphen-minus becomes the minus sign U+2212.
QString withMinusSign(const QString& text);

// A text that reads as a number of magnitude below 1e-6 loses its
// hyphen-minus signs (blanks in their place), so no "-0.00" is shown.
QString blankNegativeZero(const QString& text);

// A fraction without its trailing zeros, and without the point when none
// is left ("2.50" gives "2.5", "3.00" gives "3").
QString stripTrailingZeros(QString number);

// The numbers of one axis's labels, in one notation for the whole axis:
// each to `significant` digits in plain decimals, trailing zeros dropped;
// in exponent notation ("1e-07") for every label when one of them would
// need more than kMaxAxisDecimals places or more than kMaxAxisIntegerDigits
// before the point. A value that is float noise against the axis's largest
// (an accumulated step that should have met 0) reads as 0.
constexpr int kMaxAxisDecimals = 6;
constexpr int kMaxAxisIntegerDigits = 9;
QStringList axisNumbers(const QVector<double>& values, int significant);

#endif
