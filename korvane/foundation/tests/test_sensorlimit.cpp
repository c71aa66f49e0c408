// One decision for a value against a sensor's limit, and the numbers a field
// reads: a value equal to a limit at its digits is the limit.
#include "foundation/qtnumericedit.h"
#include "foundation/sensorlimit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Holds limit checks, decimal rounding and a numeric field's parsing to one idea of equality, so
// binary noise in the last digits never moves a value off a limit. One table drives both the
// inside check and the clamp, since a value accepted through slack must still come back as the
// exact limit. The field test closes the loop by formatting a limit and parsing it back to the
// same double.
TEST(SensorLimit, ValuesEqualToALimitAtItsDigitsAreInside)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value, min, max;
        bool inside;
        double clamped;
    } cases[] = {
        {10 * 1e-6, 1e-5, 0.1, true, 1e-5},                 // 9.999999999999999e-06
        {1e-5 * (1 - 1e-13), 1e-5, 0.1, true, 1e-5},
        {1e-5 * (1 - 1e-9), 1e-5, 0.1, false, 1e-5},          // one step beyond at 12 digits
        {0.1 + 1e-17, 1e-5, 0.1, true, 0.1},
        {0.1 * (1 + 1e-9), 1e-5, 0.1, false, 0.1},
        {0.05, 1e-5, 0.1, true, 0.05},
        {-1e-30, 0, 1, false, 0},                            // a zero limit has no slack
        {0, 0, 1, true, 0},
        {0.1 + 0.2, 0, 0.3, true, 0.3},                       // 0.30000000000000004
        {18e9 * (1 + 1e-13), 1e6, 18e9, true, 18e9},
        {-200 - 1e-13, -200, 200, true, -200},
        {nan, 0, 1, false, nan},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isWithinLimits(c.value, c.min, c.max), c.inside) << c.value;
        const double clamped = clampToLimits(c.value, c.min, c.max);
        // NaN compares unequal even to itself, so EXPECT_EQ would fail here on a correct result.
        if (std::isnan(c.clamped))
            EXPECT_TRUE(std::isnan(clamped));
        else
            EXPECT_EQ(clamped, c.clamped) << c.value;
    }
    EXPECT_FALSE(isBelowLimit(10 * 1e-6, 1e-5));
    EXPECT_TRUE(isBelowLimit(9.9e-6, 1e-5));
    // Doubles near 0.1 lie about 1.4e-17 apart, so this sum rounds to the next double up and a
    // plain > would call it above.
    EXPECT_FALSE(isAboveLimit(0.1 + 1e-17, 0.1));
    EXPECT_TRUE(isAboveLimit(0.1001, 0.1));
}

TEST(SensorLimit, DecimalValueDropsArithmeticNoise)
{
    EXPECT_EQ(decimalValue(10 * 2e-7), 2e-6);
    EXPECT_EQ(decimalValue(10 * 1e-6), 1e-5);
    EXPECT_EQ(decimalValue(0.1 + 0.2), 0.3);
    // Twelve significant digits must survive, so the rounding may not keep fewer.
    EXPECT_EQ(decimalValue(1.23456789012e9), 1.23456789012e9);
    EXPECT_EQ(decimalValue(0.0), 0.0);
    EXPECT_EQ(decimalValue(-5e-7), -5e-7);
    EXPECT_TRUE(std::isnan(decimalValue(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(decimalValue(HUGE_VAL), HUGE_VAL);
}

TEST(SensorLimit, AFieldReadsItsPrefixedDecimalsExactly)
{
    QtNumericEdit::Format f;
    f.unit = QStringLiteral("s");
    f.decimals = 3;
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"10 us", 1e-5}, {"10.000 us", 1e-5}, {"200 ns", 2e-7}, {"576.563 us", 576.563e-6},
        {"0.3 ms", 3e-4}, {"1e1 us", 1e-5}, {"-5 us", -5e-6}, {"1. us", 1e-6}, {".5 ms", 5e-4},
    };
    for (const auto& c : cases) {
        double v = 0;
        ASSERT_TRUE(QtNumericEdit::parseNumber(QString::fromLatin1(c.text), f, v)) << c.text;
        // Compared exactly because scaling by the prefix can miss: 10 * 1e-6 falls just under the
        // 1e-5 that "10 us" must give.
        EXPECT_EQ(v, c.value) << c.text;
    }
    // What the field shows at a limit reads back as the limit.
    double shown = 0;
    ASSERT_TRUE(QtNumericEdit::parseNumber(QtNumericEdit::formatNumber(1e-5, f, false), f, shown));
    EXPECT_EQ(shown, 1e-5);
}
