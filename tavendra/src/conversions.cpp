/*
 * Converts between double and the narrower number formats of the calibration data: signed and
 * unsigned fixed point with 30 fraction bits, and float. The pair and triple converters are built
 * from the scalar ones, and a clip flag decides whether an out-of-range value is limited or
 * reported through fail. The second half defines the twelve interpolation scales, each able to
 * scale a double or a fixed-point integer, and a lookup from type number to scale object.
 */
#include "tavendra/ctavendra.h"

#include "tavendra_internal.h"

#include <cmath>
#include <limits>

using namespace tavendra;

namespace {
// A value of 1.0 becomes 1073741824, so int32_t covers -2 up to just under 2 and uint32_t covers 0
// up to just under 4.
const double kTwo30 = 1073741824.0;
const double kMaxFloat = 3.4028234663852886e38;
}

// Every out-of-range or NaN input gets an explicit result: a double-to-int
// conversion of such a value would be undefined behaviour.
int32_t CTavendra::ConvertToFixedPoint(double x, bool clip)
{
    // NaN is tested first because it would fail both range comparisons and reach the cast. It
    // yields the smallest integer even when clipping is off, without an error.
    const double s = x * kTwo30;
    if (std::isnan(s))
        return std::numeric_limits<int32_t>::min();
    // The limit is one below the smallest int32_t because the fraction is cut off towards zero:
    // -2147483648.5 still becomes -2147483648, which fits.
    if (s <= -2147483649.0) {
        if (!clip)
            fail(kErrFixedRange);
        return std::numeric_limits<int32_t>::min();
    }
    if (s >= 2147483648.0) {
        if (!clip)
            fail(kErrFixedRange);
        return std::numeric_limits<int32_t>::max();
    }
    const double t = std::trunc(s);
    if (t < -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(t);
}

uint32_t CTavendra::ConvertToFixedPointU(double x, bool clip)
{
    const double s = x * kTwo30;
    if (std::isnan(s))
        return 0u;
    // Scaled values between -1 and 0 are not an error, since truncation brings them to 0: x =
    // -1e-10 scales to about -0.107 and returns 0.
    if (s <= -1.0) {
        if (!clip)
            fail(kErrFixedRange);
        return 0u;
    }
    if (s >= 4294967296.0) {
        if (!clip)
            fail(kErrFixedRange);
        return std::numeric_limits<uint32_t>::max();
    }
    if (s < 0.0)
        return 0u;
    return static_cast<uint32_t>(std::trunc(s));
}

// NaN is passed on as NaN, so a "not set" mark survives. The range is checked in double before
// narrowing, and infinities count as out of range: with clipping they become the largest or lowest
// finite float.
float CTavendra::ConvertToFloat(double x, bool clip)
{
    if (std::isnan(x))
        return static_cast<float>(x);
    if (x < -kMaxFloat) {
        if (!clip)
            fail(kErrFloatRange);
        return std::numeric_limits<float>::lowest();
    }
    if (x > kMaxFloat) {
        if (!clip)
            fail(kErrFloatRange);
        return std::numeric_limits<float>::max();
    }
    return static_cast<float>(x);
}

ZeroOffset CTavendra::ConvertToZeroOffset(const ValuePair& v, bool clip)
{
    ZeroOffset z;
    z.second = ConvertToFixedPoint(v.second, clip);
    z.first = ConvertToFixedPoint(v.first, clip);
    return z;
}

Sclr<int32_t, float> CTavendra::ConvertToKAtt(const ValuePair& v, const std::pair<bool, bool>& clip)
{
    Sclr<int32_t, float> r;
    // The float part is converted first, so if both parts are out of range and clipping is off,
    // the float range error is the one reported. Each part has its own clip flag.
    r.second = ConvertToFloat(v.second, clip.second);
    r.first = ConvertToFixedPoint(v.first, clip.first);
    return r;
}

Sclr<uint32_t, float> CTavendra::ConvertToUKAtt(const ValuePair& v, const std::pair<bool, bool>& clip)
{
    Sclr<uint32_t, float> r;
    r.second = ConvertToFloat(v.second, clip.second);
    r.first = ConvertToFixedPointU(v.first, clip.first);
    return r;
}

Sclr<float, float> CTavendra::ConvertToFKAtt(const ValuePair& v, bool clip)
{
    Sclr<float, float> r;
    r.first = ConvertToFloat(v.first, clip);
    r.second = ConvertToFloat(v.second, clip);
    return r;
}

Cplx<float, float> CTavendra::ConvertToComplexFloat(const ValueTriple& v, bool clip)
{
    Cplx<float, float> c;
    c.re = ConvertToFloat(std::get<0>(v), clip);
    c.im = ConvertToFloat(std::get<1>(v), clip);
    c.unc = ConvertToFloat(std::get<2>(v), clip);
    return c;
}

// Dividing by a power of two is exact in double for any 32-bit integer, so converting the result
// back gives the same integer.
double CTavendra::ConvertFromFixedPoint(int32_t n) { return n / kTwo30; }
double CTavendra::ConvertFromFixedPointU(uint32_t n) { return n / kTwo30; }

CTavendra::ValuePair CTavendra::ConvertFromZeroOffset(const ZeroOffset& z)
{
    return ValuePair(ConvertFromFixedPoint(z.first), ConvertFromFixedPoint(z.second));
}

CTavendra::ValuePair CTavendra::ConvertFromKAtt(const Sclr<int32_t, float>& s)
{
    return ValuePair(ConvertFromFixedPoint(s.first), s.second);
}

CTavendra::ValuePair CTavendra::ConvertFromUKAtt(const Sclr<uint32_t, float>& s)
{
    return ValuePair(ConvertFromFixedPointU(s.first), s.second);
}

CTavendra::ValuePair CTavendra::ConvertFromFKAtt(const Sclr<float, float>& s)
{
    return ValuePair(s.first, s.second);
}

CTavendra::ValueTriple CTavendra::ConvertFromComplexFloat(const Cplx<float, float>& c)
{
    return ValueTriple(c.re, c.im, c.unc);
}

// ------------------------------------------------- interpolation scales

namespace {
// 32-bit wrap-around arithmetic done in unsigned form (no signed overflow).
int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
// Bits shifted past the top are lost, so the result can change sign: 1073741824 shifted by 1
// becomes -2147483648.
int32_t shifted(int32_t n, unsigned k) { return static_cast<int32_t>(static_cast<uint32_t>(n) << k); }
}

TransformIntPoly::~TransformIntPoly() = default;

// Defines the destructor and both scale overloads for one type. The DBL and INT expressions must
// use the names x and n, because they are pasted into functions with those parameters.
#define TAVENDRA_DEFINE_TRANSFORM(N, DBL, INT)                           \
    TransformIntPoly##N::~TransformIntPoly##N() = default;              \
    double TransformIntPoly##N::scale(double x) const { return DBL; }   \
    int32_t TransformIntPoly##N::scale(int32_t n) const { return INT; }

// Type 2 has no factor and returns NaN or -1 for any input; its outer brackets keep the comma
// operators from splitting the macro arguments. In types 3 and 4 the integer division truncates,
// so 10 gives 10 + 2 = 12 for type 3 where the double form gives 12.5. From type 5 on, the factor
// doubles with each type.
TAVENDRA_DEFINE_TRANSFORM(1, x, n)
TAVENDRA_DEFINE_TRANSFORM(2, ((void)x, std::numeric_limits<double>::quiet_NaN()), ((void)n, -1))
TAVENDRA_DEFINE_TRANSFORM(3, x * 1.25, wrap(int64_t(n) + n / 4))
TAVENDRA_DEFINE_TRANSFORM(4, x * 1.5, wrap(int64_t(n) + n / 2))
TAVENDRA_DEFINE_TRANSFORM(5, x * 2, shifted(n, 1))
TAVENDRA_DEFINE_TRANSFORM(6, x * 4, shifted(n, 2))
TAVENDRA_DEFINE_TRANSFORM(7, x * 8, shifted(n, 3))
TAVENDRA_DEFINE_TRANSFORM(8, x * 16, shifted(n, 4))
TAVENDRA_DEFINE_TRANSFORM(9, x * 32, shifted(n, 5))
TAVENDRA_DEFINE_TRANSFORM(10, x * 64, shifted(n, 6))
TAVENDRA_DEFINE_TRANSFORM(11, x * 128, shifted(n, 7))
TAVENDRA_DEFINE_TRANSFORM(12, x * 256, shifted(n, 8))
#undef TAVENDRA_DEFINE_TRANSFORM

namespace tavendra {
// Shared instances: intPolyTransform hands out pointers to them, so callers must not delete them.
const TransformIntPoly1 kTransformIntPoly1;
const TransformIntPoly2 kTransformIntPoly2;
const TransformIntPoly3 kTransformIntPoly3;
const TransformIntPoly4 kTransformIntPoly4;
const TransformIntPoly5 kTransformIntPoly5;
const TransformIntPoly6 kTransformIntPoly6;
const TransformIntPoly7 kTransformIntPoly7;
const TransformIntPoly8 kTransformIntPoly8;
const TransformIntPoly9 kTransformIntPoly9;
const TransformIntPoly10 kTransformIntPoly10;
const TransformIntPoly11 kTransformIntPoly11;
const TransformIntPoly12 kTransformIntPoly12;

// Types count from 1, so type 3 reads table[2], the 1.25 scale. The table order must therefore
// follow the type numbers. Outside 1 to 12 the result is null, which callers have to check.
const TransformIntPoly* intPolyTransform(int32_t type)
{
    static const TransformIntPoly* const table[] = {
        &kTransformIntPoly1, &kTransformIntPoly2, &kTransformIntPoly3, &kTransformIntPoly4,
        &kTransformIntPoly5, &kTransformIntPoly6, &kTransformIntPoly7, &kTransformIntPoly8,
        &kTransformIntPoly9, &kTransformIntPoly10, &kTransformIntPoly11, &kTransformIntPoly12};
    return type >= 1 && type <= 12 ? table[type - 1] : nullptr;
}
} // namespace tavendra
