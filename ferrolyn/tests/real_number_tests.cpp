// The number syntax of the text readers: a table of texts with the value
// read and how many characters it took.
#include "spirit_fast_real.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>

using ferrolyn::parse_real_number;

namespace {

struct RealCase {
    const char* text;
    double value;   // NaN: a NaN is expected
    int length;     // 0: no number
};

TEST(RealNumbers, SyntaxOfTheReaders)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const RealCase cases[] = {
        {"1", 1.0, 1},
        {"-2.5", -2.5, 4},
        {"+2.5", 2.5, 4},
        {".5", 0.5, 2},
        {"5.", 5.0, 2},
        {"-.5e1", -5.0, 5},
        {"1E+09", 1e9, 5},
        {"1.000000000000000E-02", 0.01, 21},
        {"1e", 1.0, 1},          // the exponent needs digits
        {"1e+x", 1.0, 1},
        {"2.5.3", 2.5, 3},
        {"0x10", 0.0, 1},        // no hexadecimal numbers
        {"nan", nan, 3},
        {"NaN", nan, 3},
        {"-inf", -inf, 4},
        {"Infinity", inf, 8},
        {"+INF", inf, 4},
        {"1e400", inf, 5},       // beyond double: as strtod
        {"-1e400", -inf, 6},
        {"1e-400", 0.0, 6},
        {"0.1", 0.1, 3},          // correctly rounded
        {"+-1", 0.0, 0},
        {"++1", 0.0, 0},
        {"-+1", 0.0, 0},
        {"+", 0.0, 0},
        {"-", 0.0, 0},
        {".", 0.0, 0},
        {"e5", 0.0, 0},
        {"", 0.0, 0},
        {" 1", 0.0, 0},          // blanks are the skipper's
    };
    for (const RealCase& c : cases) {
        const char* first = c.text;
        const char* last = c.text + std::strlen(c.text);
        double value = -12345.0;
        const char* end = parse_real_number(first, last, value);
        if (c.length == 0) {
            EXPECT_EQ(end, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_EQ(end - first, c.length) << c.text;
        if (std::isnan(c.value))
            EXPECT_TRUE(std::isnan(value)) << c.text;
        else
            EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(RealNumbers, PointWhateverTheProcessLocale)
{
    // A locale with a decimal comma, where one is installed.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    const bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    double value = 0.0;
    const char text[] = "1.5e400";
    EXPECT_NE(parse_real_number(text, text + 3, value), nullptr);
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(parse_real_number(text, text + 7, value), text + 7);
    EXPECT_EQ(value, std::numeric_limits<double>::infinity());
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma)
        GTEST_SKIP() << "no German locale here; checked in the C locale only";
}

} // namespace
