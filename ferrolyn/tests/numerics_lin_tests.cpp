// The linearity function of a calibration data set, its slope and inverse,
// and the absolute calibration factor over frequency, against hand-computed
// values.
#include "ferrolyn_test_support.h"

#include "numerics_lin.h"

#include "tavendra/ctavendra.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ferrolyn;
using namespace ferrolyn_test;

namespace {

// One channel, segments at the given levels, each with the same
// coefficients c0 .. cD.
CTavendra linearitySet(int32_t type, const std::vector<double>& levels,
                       const std::vector<double>& coefficients)
{
    CTavendra set;
    set.SetChannelNumber(1);
    // The degree is one less than the number of coefficients, so the list must not be empty.
    // Counts are set before the values indexed by them; keep that order.
    set.SetIntPolyDegree(static_cast<int32_t>(coefficients.size()) - 1);
    set.SetLinCalPointNumber(static_cast<int32_t>(levels.size()));
    set.SetIntPolyType(type);
    for (std::size_t p = 0; p < levels.size(); ++p) {
        set.SetLinLevel(0, int32_t(p), levels[p]);
        for (std::size_t c = 0; c < coefficients.size(); ++c)
            set.SetLinCoeff(0, int32_t(p), int32_t(c), coefficients[c]);
    }
    return set;
}

TEST(Linearity, ValueAndSlopeForEveryType)
{
    // q = 1 + 2·|x| + 3·x², at |x| = 0.5: q = 2.75, q' = 5.
    const struct {
        // Type 1 is q itself and type 2 its square root, with slope q'/(2·sqrt(q)). Types 3 and 4
        // scale q by 1.25 and 1.5; from type 5 on the factor doubles from 2 up to 256 at type 12,
        // which gives 2.75·256 = 704.
        int32_t type;
        double value;
        double slope;
    } cases[] = {
        {1, 2.75, 5.0},           {2, std::sqrt(2.75), 5.0 / (2.0 * std::sqrt(2.75))},
        {3, 3.4375, 6.25},        {4, 4.125, 7.5},
        {5, 5.5, 10.0},           {6, 11.0, 20.0},
        {7, 22.0, 40.0},          {8, 44.0, 80.0},
        {9, 88.0, 160.0},         {10, 176.0, 320.0},
        {11, 352.0, 640.0},       {12, 704.0, 1280.0},
    };
    for (const auto& c : cases) {
        // Both segments carry the same coefficients, so passing segment 1 for x = -0.5 does not
        // affect the expected value. The _at variants look up the segment from x themselves.
        const CTavendra set = linearitySet(c.type, {-1.0, 0.0}, {1.0, 2.0, 3.0});
        EXPECT_DOUBLE_EQ(lin_value(set, 0, 0.5, 1), c.value) << c.type;
        // Negative x: the value changes its sign, the slope does not.
        EXPECT_DOUBLE_EQ(lin_value(set, 0, -0.5, 1), -c.value) << c.type;
        EXPECT_DOUBLE_EQ(lin_slope(set, 0, 0.5, 1), c.slope) << c.type;
        EXPECT_DOUBLE_EQ(lin_slope(set, 0, -0.5, 1), c.slope) << c.type;
        EXPECT_DOUBLE_EQ(lin_value_at(set, 0, 0.5), c.value) << c.type;
        EXPECT_DOUBLE_EQ(lin_slope_at(set, 0, 0.5), c.slope) << c.type;
    }
}

TEST(Linearity, SquareRootTypeOfANegativeLevel)
{
    const CTavendra set = linearitySet(2, {-5.0}, {4.0});
    // The root is taken of the polynomial, 4, and the sign of x is applied afterwards: sqrt(4) = 2
    // becomes -2. Applying the sign first would take the root of a negative number.
    EXPECT_EQ(lin_value(set, 0, -1.0, 0), -2.0);
    // Degree 0: no slope.
    EXPECT_EQ(lin_slope(set, 0, -1.0, 0), 0.0);
}

TEST(Linearity, Failures)
{
    // Types outside 1 to 12 fail with "106" in all three functions, while a segment or channel
    // index out of range fails with "105".
    for (int32_t type : {0, 13, -1}) {
        const CTavendra set = linearitySet(type, {0.0}, {1.0, 2.0});
        EXPECT_EQ(thrownError([&] { lin_value(set, 0, 1.0, 0); }), "106") << type;
        EXPECT_EQ(thrownError([&] { lin_slope(set, 0, 1.0, 0); }), "106") << type;
        EXPECT_EQ(thrownError([&] { lin_inverse(set, 0, 1.0); }), "106") << type;
    }
    const CTavendra set = linearitySet(1, {0.0, 1.0}, {1.0, 2.0});
    // Below the first level the segment index is −1.
    EXPECT_EQ(thrownError([&] { lin_value_at(set, 0, -2.0); }), "105");
    EXPECT_EQ(thrownError([&] { lin_value(set, 0, 1.0, 2); }), "105");
    EXPECT_EQ(thrownError([&] { lin_value(set, 1, 1.0, 0); }), "105");
}

TEST(Linearity, WithoutPointsTheIdentity)
{
    CTavendra set;
    set.SetChannelNumber(1);
    set.SetIntPolyType(1);
    // With no calibration points the value and the inverse return their argument unchanged, while
    // the slope is reported as 0.
    EXPECT_EQ(lin_value_at(set, 0, -3.5), -3.5);
    EXPECT_EQ(lin_slope_at(set, 0, -3.5), 0.0);
    EXPECT_EQ(lin_inverse(set, 0, 7.25), 7.25);
}

TEST(Linearity, InverseByNewton)
{
    // Two segments: y = 2x from 0, y = 1 + x + x² (|x|) from 1.
    CTavendra set = linearitySet(1, {-10.0, 1.0}, {0.0, 2.0, 0.0});
    set.SetLinCoeff(0, 1, 0, 1.0);
    set.SetLinCoeff(0, 1, 1, 1.0);
    set.SetLinCoeff(0, 1, 2, 1.0);
    EXPECT_NEAR(lin_inverse(set, 0, 1.0), 0.5, 0.5e-6);
    EXPECT_NEAR(lin_inverse(set, 0, -1.0), -0.5, 0.5e-6);
    // 1 + x + x² = 7 at x = 2.
    EXPECT_NEAR(lin_inverse(set, 0, 7.0), 2.0, 7e-6);
    EXPECT_NEAR(lin_value_at(set, 0, lin_inverse(set, 0, 7.0)), 7.0, 7e-6);

    const CTavendra root = linearitySet(2, {-10.0}, {0.0, 4.0});   // y = 2·sqrt(|x|)
    // 2·sqrt(x) = 3 means sqrt(x) = 1.5, so x = 2.25.
    EXPECT_NEAR(lin_inverse(root, 0, 3.0), 2.25, 1e-5);
}

TEST(Linearity, InverseWithoutARootFailsAfterItsSteps)
{
    // y = 1 + x² never reaches 0.5.
    const CTavendra set = linearitySet(1, {-1e300}, {1.0, 0.0, 1.0});
    EXPECT_EQ(thrownError([&] { lin_inverse(set, 0, 0.5); }), "211");
    // No comparison with NaN holds, so the iteration cannot be accepted as converged.
    EXPECT_EQ(thrownError([&] { lin_inverse(set, 0, NAN); }), "211");
}

CTavendra absoluteSet()
{
    CTavendra set;
    set.SetChannelNumber(2);
    set.SetAbsoCalPointNumber(3, 1);
    const double freqs[] = {1e9, 2e9, 4e9};
    for (int32_t i = 0; i < 3; ++i) {
        set.SetAbsoFreq(i, freqs[i]);
        // The two channels share the frequencies but get different factors, 1, 2, 3 and 10, 20,
        // 30, so a mixed-up channel index changes the result.
        set.SetAbsoCF(i, 0, 0, {1.0 + i, 0.01});
        set.SetAbsoCF(i, 0, 1, {10.0 * (i + 1), 0.01});
    }
    return set;
}

TEST(AbsoluteFactor, InterpolatedBetweenAndHeldOutside)
{
    const CTavendra set = absoluteSet();
    const struct {
        int32_t ch;
        double f;
        double factor;
    } cases[] = {
        {0, 1e6, 1.0},  {0, 1e9, 1.0},  {0, 1.5e9, 1.5}, {0, 2e9, 2.0},
        {0, 3e9, 2.5},  {0, 4e9, 3.0},  {0, 9e9, 3.0},   {1, 1.5e9, 15.0},
        {1, 3.5e9, 27.5}, {1, 0.0, 10.0},
    };
    // Between points the factor is linear in frequency: channel 1 at 3.5e9 is three quarters of
    // the way from 2e9 to 4e9, so 20 + 0.75·10 = 27.5. Outside the range the nearest end value
    // holds.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(abso_cf_at_frequency(set, c.ch, c.f), c.factor) << c.ch << ' ' << c.f;
    EXPECT_EQ(thrownError([&] { abso_cf_at_frequency(set, 2, 1e9); }), "105");
    CTavendra empty;
    empty.SetChannelNumber(1);
    // Without any points there is no end value to hold, so this fails, unlike the linearity
    // functions, which fall back to the identity.
    EXPECT_EQ(thrownError([&] { abso_cf_at_frequency(empty, 0, 1e9); }), "105");
}

} // namespace
