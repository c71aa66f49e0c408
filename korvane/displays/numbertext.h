#ifndef KVN_DISPLAYS_NUMBERTEXT_H
#define KVN_DISPLAYS_NUMBERTEXT_H

#include <QString>

// Number texts of the readouts and plots, always in the C locale.

// The text the printf pattern "%<width>.<decimals>f" gives; decimals below 0
// count as 0.
QString fixedText(double value, int width, int decimals);

// Every hyphen-minus becomes the minus sign U+2212.
QString withMinusSign(const QString& text);

// A text that reads as a number of magnitude below 1e-6 loses its
// hyphen-minus signs (blanks in their place), so no "-0.00" is shown.
QString blankNegativeZero(const QString& text);

#endif
