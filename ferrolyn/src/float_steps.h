// Distances counted in representable single-precision values: frequencies
// that are stored as floats somewhere count as equal when only a few float
// steps lie between them.
#ifndef FERROLYN_FLOAT_STEPS_H
#define FERROLYN_FLOAT_STEPS_H

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace ferrolyn {

// Position of a float on the line of all floats, so that neighbours differ
// by one; -0 and +0 meet at 0.
inline int64_t float_ordinal(float v)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    const int64_t magnitude = bits & 0x7FFFFFFFu;
    return (bits & 0x80000000u) ? -magnitude : magnitude;
}

// Whether two floats lie at most 10 single-precision steps apart; never for NaN.
inline bool within_ten_float_steps(float a, float b)
{
    if (std::isnan(a) || std::isnan(b))
        return false;
    return std::llabs(float_ordinal(a) - float_ordinal(b)) <= 10;
}

// The frequency match of the recalibrations: both values as floats at most
// 10 float steps apart. A value that is not finite as a float (NaN,
// infinity, or a double beyond the float range) matches nothing.
inline bool frequencies_match(double a, double b)
{
    const float fa = static_cast<float>(a);
    const float fb = static_cast<float>(b);
    if (!std::isfinite(fa) || !std::isfinite(fb))
        return false;
    return within_ten_float_steps(fa, fb);
}

} // namespace ferrolyn

#endif
