// The number syntax of the text readers: a table of texts with the value
// read and how many characters it took.
#include "spirit_fast_real.h"

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

using ferrolyn::parse_real_number;
using ferrolyn::parse_real_number_inline;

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
    // Both readers, the inline one on its own way (room behind the number)
    // and at the end of the text.
    using Reader = const char* (*)(const char*, const char*, double&);
    const std::pair<const char*, Reader> readers[] = {{"full", parse_real_number},
                                                      {"inline", parse_real_number_inline}};
    for (const RealCase& c : cases) {
        for (const bool padded : {false, true}) {
            const std::string text = std::string(c.text) + (padded ? std::string(60, ' ') : "");
            for (const auto& [name, read] : readers) {
                SCOPED_TRACE(std::string(name) + (padded ? ", padded: " : ": ") + c.text);
                const char* first = text.data();
                double value = -12345.0;
                const char* end = read(first, first + text.size(), value);
                if (c.length == 0) {
                    EXPECT_EQ(end, nullptr);
                    continue;
                }
                ASSERT_NE(end, nullptr);
                EXPECT_EQ(end - first, c.length);
                if (std::isnan(c.value))
                    EXPECT_TRUE(std::isnan(value));
                else
                    EXPECT_EQ(value, c.value);
                EXPECT_EQ(std::signbit(value), std::signbit(c.value));
            }
        }
    }
}

// Compared as bits, a zero's sign and a NaN's payload count too.
uint64_t bitsOf(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The inline reader takes the common forms itself and leaves the rest to
// the full one: both must give the same bits and length for every text.
TEST(RealNumbers, InlineReaderAgreesWithTheFullOne)
{
    std::mt19937_64 random(20261215);
    const char* const formats[] = {"%.*E", "%.*e", "%.*f", "%.*g"};
    const char* const suffixes[] = {"", " ", "\r\n", "x", "e", "E+", ".", "5", "e5x"};
    char number[512];
    int checked = 0;
    for (int i = 0; i < 200000; ++i) {
        // Magnitudes from far below to far beyond the exact powers of ten,
        // digits from none to more than a 64-bit integer holds.
        const double magnitude = std::ldexp(std::uniform_real_distribution<double>(1.0, 2.0)(random),
                                            std::uniform_int_distribution<int>(-1080, 1030)(random));
        const double v = (random() & 1) ? -magnitude : magnitude;
        const int precision = std::uniform_int_distribution<int>(0, 25)(random);
        const char* format = formats[random() % 4];
        if (format[3] == 'f' && std::fabs(v) > 1e40)
            format = formats[0];
        std::snprintf(number, sizeof number, format, precision, v);
        std::string text = number;
        // Forms a printf does not write.
        switch (random() % 8) {
        case 0:
            text = "+" + text;
            break;
        case 1:
            if (text[0] == '0' && text.size() > 1 && text[1] == '.')
                text.erase(0, 1);
            break;
        case 2:
            text = "000" + text;
            break;
        default:
            break;
        }
        text += suffixes[random() % (sizeof suffixes / sizeof suffixes[0])];
        for (const bool padded : {false, true}) {
            const std::string input = text + (padded ? std::string(50, ' ') : "");
            const char* first = input.data();
            const char* last = first + input.size();
            double expected = 0.0;
            double got = 0.0;
            const char* expectedEnd = parse_real_number(first, last, expected);
            const char* gotEnd = parse_real_number_inline(first, last, got);
            ASSERT_EQ(gotEnd, expectedEnd) << input;
            if (!expectedEnd)
                continue;
            ASSERT_EQ(bitsOf(got), bitsOf(expected)) << input;
            ++checked;
        }
    }
    EXPECT_GT(checked, 300000);
}

// The digit run at the start of eight bytes, the slow way: its length and
// the number std::from_chars reads from it.
std::pair<int, uint64_t> digitRunByFromChars(const unsigned char* bytes)
{
    int n = 0;
    while (n < 8 && bytes[n] >= '0' && bytes[n] <= '9')
        ++n;
    uint64_t value = 0;
    const char* text = reinterpret_cast<const char*>(bytes);
    std::from_chars(text, text + n, value);
    return {n, value};
}

void expectLeadingDigits(const unsigned char* bytes)
{
    uint64_t value = 99;
    const int count = ferrolyn::detail::leadingDigits(reinterpret_cast<const char*>(bytes), value);
    const auto [expectedCount, expectedValue] = digitRunByFromChars(bytes);
    ASSERT_EQ(count, expectedCount) << std::string(reinterpret_cast<const char*>(bytes), 8);
    ASSERT_EQ(value, expectedValue) << std::string(reinterpret_cast<const char*>(bytes), 8);
}

// The step that reads eight digits at once: every byte value in every
// place behind a run of digits, then random words biased towards digits
// and the bytes next to them ('/' and ':', digits with the high bit set,
// the values 0-9 themselves).
TEST(RealNumbers, EightDigitStepReadsWhatFromCharsReads)
{
    for (int place = 0; place < 8; ++place) {
        for (int byte = 0; byte < 256; ++byte) {
            unsigned char bytes[8] = {'9', '8', '7', '6', '5', '4', '3', '2'};
            bytes[place] = static_cast<unsigned char>(byte);
            expectLeadingDigits(bytes);
        }
    }
    std::mt19937_64 random(8);
    const unsigned char neighbours[] = {'/', ':', '.', 'e', 'E', '-', '+', ' ', '\r', 0, 9, 0x0A, 0x10, 0x20,
                                        0x3F, 0x70, 0x7F, 0xB0, 0xB9, 0xBA, 0xF0, 0xFF};
    for (int i = 0; i < 400000; ++i) {
        unsigned char bytes[8];
        for (unsigned char& b : bytes) {
            const unsigned pick = random() % 16;
            b = pick < 11 ? static_cast<unsigned char>('0' + random() % 10)
              : pick < 14 ? neighbours[random() % sizeof neighbours]
                          : static_cast<unsigned char>(random());
        }
        expectLeadingDigits(bytes);
    }
}

// Random digit strings around the lengths where the reader changes step
// (8, 16, 19 digits), with and without point, sign and exponent: the
// inline reader gives the bits and the length std::from_chars gives.
TEST(RealNumbers, DigitStringsReadAsFromCharsReadsThem)
{
    std::mt19937_64 random(19);
    auto digits = [&random](int n) {
        std::string d;
        for (int k = 0; k < n; ++k)
            d += static_cast<char>('0' + random() % 10);
        return d;
    };
    const char* const behind[] = {"", " ", "\n", "x", ":", "/", "e", ".", "-"};
    int compared = 0;
    for (int i = 0; i < 300000; ++i) {
        std::string text = (random() % 2) ? "-" : "";
        text += digits(static_cast<int>(random() % 22));
        if (random() % 3)
            text += "." + digits(static_cast<int>(random() % 22));
        if (random() % 3 == 0)
            text += std::string(random() % 2 ? "e" : "E") + (random() % 2 ? "-" : "") + digits(1 + random() % 3);
        text += behind[random() % (sizeof behind / sizeof behind[0])];
        text += std::string(50, ' ');
        const char* first = text.data();
        const char* last = first + text.size();
        double expected = 0.0;
        const std::from_chars_result r = std::from_chars(first, last, expected);
        if (r.ec == std::errc::result_out_of_range)
            continue;
        double got = 0.0;
        const char* end = parse_real_number_inline(first, last, got);
        if (r.ec != std::errc()) {
            ASSERT_EQ(end, nullptr) << text;
            continue;
        }
        ASSERT_EQ(end, r.ptr) << text;
        ASSERT_EQ(bitsOf(got), bitsOf(expected)) << text;
        ++compared;
    }
    EXPECT_GT(compared, 250000);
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
