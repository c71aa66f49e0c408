/*
 * Checks the numeric conversions between double and the stored formats: signed and unsigned fixed
 * point scaled by 2^30, float, the records built from both, and the integer polynomial scales. The
 * table tests run each row through errorCode, where 0 stands for no error, and compare the result
 * only in rows that expect none. Codes 212 and 214 separate fixed-point from float range errors.
 */
#include "test_helpers.h"

#include <cmath>
#include <limits>

using namespace tavendra;

namespace {
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kTwoM30 = 1.0 / 1073741824.0;
}

TEST(Conversions, FixedPointTable)
{
    // Values are scaled by 2^30 and cut towards zero: -1.5e-9 becomes about -1.61 and is stored as
    // -1. The range test applies to the scaled value before the cut, so anything strictly between
    // -2^31-1 and 2^31 passes. NaN gives INT32_MIN without an error.
    struct { double x; bool clip; int64_t result; int32_t error; } cases[] = {
        {1.0, false, 1073741824, 0},
        {-2.0, false, INT32_MIN, 0},
        {2.0, false, 0, 212},
        {2.0, true, INT32_MAX, 0},
        {-1.5e-9, false, -1, 0},
        {1.5e-9, false, 1, 0},
        {-2.0 - 0.5 * kTwoM30, false, INT32_MIN, 0},   // s between -2^31-1 and -2^31
        {-2.0 - kTwoM30, false, 0, 212},               // s = -2^31-1 exactly
        {-2.0 - kTwoM30, true, INT32_MIN, 0},
        {kInf, true, INT32_MAX, 0},
        {-kInf, false, 0, 212},
        {kNaN, false, INT32_MIN, 0},
        {2.0 - kTwoM30, false, INT32_MAX, 0},
    };
    for (const auto& c : cases) {
        int32_t r = 0;
        EXPECT_EQ(c.error, errorCode([&] { r = CTavendra::ConvertToFixedPoint(c.x, c.clip); })) << c.x;
        if (!c.error) {
            EXPECT_EQ(c.result, r) << c.x;
        }
    }
}

TEST(Conversions, UnsignedFixedPointTable)
{
    // -1e-10 scales to about -0.107 and cuts to 0, while -1e-9 scales to about -1.07 and is out of
    // range. 4.0 scales to 2^32, one more than fits.
    struct { double x; bool clip; uint32_t result; int32_t error; } cases[] = {
        {-1e-10, false, 0u, 0},
        {-1e-9, false, 0u, 212},
        {-1e-9, true, 0u, 0},
        {4.0, true, 4294967295u, 0},
        {4.0, false, 0u, 212},
        {3.0, false, 3221225472u, 0},
        {kInf, true, 4294967295u, 0},
        {kNaN, false, 0u, 0},   // open case: no error, a defined result
    };
    for (const auto& c : cases) {
        uint32_t r = 0;
        EXPECT_EQ(c.error, errorCode([&] { r = CTavendra::ConvertToFixedPointU(c.x, c.clip); })) << c.x;
        if (!c.error) {
            EXPECT_EQ(c.result, r) << c.x;
        }
    }
}

TEST(Conversions, FloatTable)
{
    const float maxF = std::numeric_limits<float>::max();
    // Infinity is treated like any value out of range: clipped to the largest float or refused
    // with 214.
    struct { double x; bool clip; float result; int32_t error; } cases[] = {
        {1e39, false, 0, 214},
        {-1e39, true, -maxF, 0},
        {kInf, true, maxF, 0},
        {-kInf, false, 0, 214},
        {3.4028234663852886e38, false, maxF, 0},
        {0.1, false, 0.1f, 0},
    };
    for (const auto& c : cases) {
        float r = 0;
        EXPECT_EQ(c.error, errorCode([&] { r = CTavendra::ConvertToFloat(c.x, c.clip); })) << c.x;
        if (!c.error) {
            EXPECT_EQ(c.result, r) << c.x;
        }
    }
    // NaN stays outside the table because it compares unequal even to itself.
    EXPECT_TRUE(std::isnan(CTavendra::ConvertToFloat(kNaN, false)));
}

TEST(Conversions, RecordConversions)
{
    // Element 1 (the float) is converted first.
    EXPECT_FERROLYN(214, CTavendra::ConvertToKAtt({3.0, 1e39}, {false, false}));
    // The first flag clips the fixed-point element, the second the float. With the float clipped,
    // 3.0 * 2^30 = 3221225472 still exceeds INT32_MAX, hence 212.
    EXPECT_FERROLYN(212, CTavendra::ConvertToKAtt({3.0, 1e39}, {false, true}));
    EXPECT_FERROLYN(214, CTavendra::ConvertToUKAtt({5.0, 1e39}, {false, false}));
    EXPECT_FERROLYN(212, CTavendra::ConvertToUKAtt({5.0, 1.0}, {false, false}));
    const auto u = CTavendra::ConvertToUKAtt({5.0, 1.0}, {true, false});
    EXPECT_EQ(4294967295u, u.first);
    EXPECT_FERROLYN(212, CTavendra::ConvertToZeroOffset({0.5, -3.0}, false));
    EXPECT_FERROLYN(214, CTavendra::ConvertToComplexFloat(CTavendra::ValueTriple(0, 0, 1e40), false));

    // Both numbers are exact in fixed point, 0.5 * 2^30 = 536870912, so the way back gives equal
    // doubles.
    const ZeroOffset z = CTavendra::ConvertToZeroOffset({0.5, -0.25}, false);
    EXPECT_EQ(536870912, z.first);
    EXPECT_EQ(-268435456, z.second);
    EXPECT_EQ(CTavendra::ValuePair(0.5, -0.25), CTavendra::ConvertFromZeroOffset(z));
    // 0.01 has no exact float form, so the expected value takes the same detour through float.
    const auto k = CTavendra::ConvertToKAtt({0.75, 0.01}, {false, false});
    EXPECT_EQ(CTavendra::ValuePair(0.75, double(0.01f)), CTavendra::ConvertFromKAtt(k));
    const auto uk = CTavendra::ConvertToUKAtt({3.5, 0.02}, {false, false});
    EXPECT_EQ(CTavendra::ValuePair(3.5, double(0.02f)), CTavendra::ConvertFromUKAtt(uk));
    const auto f = CTavendra::ConvertToFKAtt({1e20, 0.5}, false);
    EXPECT_EQ(CTavendra::ValuePair(double(1e20f), 0.5), CTavendra::ConvertFromFKAtt(f));
    const auto c = CTavendra::ConvertToComplexFloat(CTavendra::ValueTriple(0.5, -0.25, 0.125), false);
    EXPECT_EQ(CTavendra::ValueTriple(0.5, -0.25, 0.125), CTavendra::ConvertFromComplexFloat(c));
}

TEST(Conversions, FixedPointRoundTripTruncates)
{
    // -1.999999999 scales to about -2147483646.93 and must come back as -2147483646 / 2^30, not as
    // the nearer -2147483647 / 2^30. 1e-12 comes back as zero.
    for (double x : {0.123456789012, -1.999999999, 1e-12, -0.3333333333333}) {
        const double back = CTavendra::ConvertFromFixedPoint(CTavendra::ConvertToFixedPoint(x, false));
        EXPECT_EQ(std::trunc(x * 1073741824.0) / 1073741824.0, back) << x;
    }
}

TEST(Conversions, IntPolyScales)
{
    // Integer scaling cuts towards zero on both sides: type 3 multiplies by 5/4, so 7 gives 8.75
    // and then 8, and -7 gives -8. Results wrap to 32 bits: INT32_MAX * 5/4 is 2684354558, or
    // 0x9FFFFFFE, which reads as a negative int32_t.
    struct { int32_t type; double x, dx; int32_t n, dn; } cases[] = {
        {1, 3.0, 3.0, 7, 7},
        {3, 4.0, 5.0, 7, 8},
        {3, 4.0, 5.0, -7, -8},
        {3, 4.0, 5.0, -5, -6},
        {4, 2.0, 3.0, 5, 7},
        {5, 1.5, 3.0, -3, -6},
        {8, 1.0, 16.0, 3, 48},
        {12, 1.0, 256.0, 1, 256},
        {12, 1.0, 256.0, 0x01000000, 0},   // shifted out of the 32-bit word
        {3, 1.0, 1.25, INT32_MAX, static_cast<int32_t>(0x9FFFFFFEu)},
    };
    for (const auto& c : cases) {
        const TransformIntPoly* t = intPolyTransform(c.type);
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(c.dx, t->scale(c.x)) << c.type;
        EXPECT_EQ(c.dn, t->scale(c.n)) << c.type << " " << c.n;
    }
    EXPECT_TRUE(std::isnan(kTransformIntPoly2.scale(1.0)));
    EXPECT_EQ(-1, kTransformIntPoly2.scale(int32_t(12345)));
    EXPECT_EQ(nullptr, intPolyTransform(0));
    EXPECT_EQ(nullptr, intPolyTransform(13));
}
