#include "foundation/sensorlimit.h"

#include <charconv>
#include <cmath>

namespace {

// How far a value may lie beyond a limit and still equal it at its digits:
// half a step of the last of kLimitDigits significant digits.
double slack(double limit)
{
    return std::fabs(limit) * 5e-12;
}

} // namespace

double decimalValue(double value)
{
    if (!std::isfinite(value) || value == 0)
        return value;
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, kLimitDigits - 1).ptr;
    double rounded = value;
    std::from_chars(text, end, rounded);
    return rounded;
}

bool isBelowLimit(double value, double minimum)
{
    return value < minimum - slack(minimum);
}

bool isAboveLimit(double value, double maximum)
{
    return value > maximum + slack(maximum);
}

bool isWithinLimits(double value, double minimum, double maximum)
{
    return !std::isnan(value) && !isBelowLimit(value, minimum) && !isAboveLimit(value, maximum);
}

double clampToLimits(double value, double minimum, double maximum)
{
    if (std::isnan(value) || !(minimum <= maximum))
        return value;
    if (value <= minimum + slack(minimum))
        return minimum;
    if (value >= maximum - slack(maximum))
        return maximum;
    return value;
}
