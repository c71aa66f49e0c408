#ifndef KVN_SENSORLIMIT_H
#define KVN_SENSORLIMIT_H

// One decision for every value held against a sensor's limit. A limit is
// stated in decimal digits (a table, a reply, a field); a value that equals
// it at those digits but carries binary noise from a unit conversion or a
// sum (10 x 1e-6 = 9.999999999999999e-06 against 1e-05) is the limit itself.

// Significant digits a limit is taken to be stated in.
constexpr int kLimitDigits = 12;

// The value rounded to kLimitDigits significant digits: what a number sent
// or compared means, without the noise of the arithmetic that made it.
double decimalValue(double value);

bool isBelowLimit(double value, double minimum);
bool isAboveLimit(double value, double maximum);
// False for NaN.
bool isWithinLimits(double value, double minimum, double maximum);
// The limit itself for a value beyond it or equal to it at its digits; NaN
// stays NaN, and limits that cross (min > max) leave the value as it is.
double clampToLimits(double value, double minimum, double maximum);

#endif
