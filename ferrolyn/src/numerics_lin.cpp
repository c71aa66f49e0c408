/*
 * Evaluates the linearity polynomials and absolute factors held by a CTavendra set. The two _at
 * functions look up the segment of x and hand over to lin_value or lin_slope, which both work on
 * |x|; lin_inverse drives that pair in a Newton loop. The set is read and not changed, and errors
 * leave through fail.
 */
#include "numerics_lin.h"

#include "error_texts.h"

#include "tavendra/ctavendra.h"

#include <algorithm>
#include <cmath>

namespace ferrolyn {

namespace {

// The scale of a polynomial type; 106 outside 1..12. Type 2 (square root)
// is not a linear scale and is handled by the callers.
const TransformIntPoly& scaleOf(const CTavendra& set)
{
    const TransformIntPoly* scale = tavendra::intPolyTransform(set.GetIntPolyType());
    if (!scale)
        fail(errc::int_poly_error);
    return *scale;
}

constexpr int32_t kSquareRootType = 2;

} // namespace

// Horner's scheme from the highest coefficient down: coefficients 1, 2, 3 at x = 2 run through 3,
// 8, 17 before scaling. The polynomial sees |x| and the sign is put back afterwards, so negative x
// mirrors positive x.
double lin_value(const CTavendra& set, int32_t ch, double x, int32_t s)
{
    const TransformIntPoly& scale = scaleOf(set);
    const double ax = std::fabs(x);
    double q = 0.0;
    for (int32_t c = set.GetIntPolyDegree(); c >= 0; --c)
        q = q * ax + set.GetLinCoeff(ch, s, c);
    const double g = set.GetIntPolyType() == kSquareRootType ? std::sqrt(q) : scale.scale(q);
    return x < 0.0 ? -g : g;
}

double lin_slope(const CTavendra& set, int32_t ch, double x, int32_t s)
{
    const TransformIntPoly& scale = scaleOf(set);
    const int32_t degree = set.GetIntPolyDegree();
    if (degree <= 0)
        return 0.0;
    const double ax = std::fabs(x);
    double dq = 0.0;
    for (int32_t c = degree; c >= 1; --c)
        dq = dq * ax + c * set.GetLinCoeff(ch, s, c);
    // The derivative of sqrt(q) is q' / (2 sqrt(q)); passing ax keeps the root's sign positive.
    if (set.GetIntPolyType() == kSquareRootType)
        return dq / (2.0 * lin_value(set, ch, ax, s));
    return scale.scale(dq);
}

double lin_value_at(const CTavendra& set, int32_t ch, double x)
{
    if (set.GetLinCalPointNumber() == 0)
        return x;
    return lin_value(set, ch, x, set.GetLinLevelIndex(ch, x));
}

double lin_slope_at(const CTavendra& set, int32_t ch, double x)
{
    if (set.GetLinCalPointNumber() == 0)
        return 0.0;
    return lin_slope(set, ch, x, set.GetLinLevelIndex(ch, x));
}

double lin_inverse(const CTavendra& set, int32_t ch, double y)
{
    // Relative with a floor, so that y = 0 can still be met: y = 0.001 gives 1e-9, y = 1e-9 gives
    // 1e-12.
    const double tolerance = std::max(std::fabs(y) * 0.000001, 1e-12);
    double x = y;
    for (int corrections = 0;; ++corrections) {
        const double e = lin_value_at(set, ch, x) - y;
        if (std::fabs(e) < tolerance)
            return x;
        if (corrections == 100)
            fail(errc::tvd_convergence_error);
        // Without linearity points the slope is 0, but the value is then x itself, so a finite y
        // has already returned on the first pass.
        x -= e / lin_slope_at(set, ch, x);
    }
}

double abso_cf_at_frequency(const CTavendra& set, int32_t ch, double f)
{
    const int32_t i = set.GetAbsoFreqIndex(f);
    if (i < 0)
        return set.GetAbsoCF(0, 0, ch).first;
    if (i == set.GetAbsoFreqNumber() - 1)
        return set.GetAbsoCF(i, 0, ch).first;
    const double a0 = set.GetAbsoCF(i, 0, ch).first;
    const double a1 = set.GetAbsoCF(i + 1, 0, ch).first;
    const double f0 = set.GetAbsoFreq(i);
    const double f1 = set.GetAbsoFreq(i + 1);
    // Factors 1.0 at 1 GHz and 1.2 at 2 GHz give 1.1 at 1.5 GHz.
    return a0 + (a1 - a0) * (f - f0) / (f1 - f0);
}

} // namespace ferrolyn
