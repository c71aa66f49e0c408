// A Spirit Qi real-number parser on std::from_chars: the syntax of
// qi::double_ (optional sign, fraction, exponent, a leading or trailing
// point, nan, inf and infinity in any case) at several times its speed and
// correctly rounded. Measurement tables hold millions of numbers.
#ifndef FERROLYN_SPIRIT_FAST_REAL_H
#define FERROLYN_SPIRIT_FAST_REAL_H

#include <boost/spirit/include/qi.hpp>

#include <cstdint>
#include <cstring>

namespace ferrolyn {

// Parses a number at [first, last); returns its end, or null when there is
// no number. Values beyond the range of double become ±inf or 0, as strtod
// makes them.
const char* parse_real_number(const char* first, const char* last, double& value);

namespace detail {

constexpr double kExactPowersOf10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr uint64_t kIntegerPowersOf10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

inline bool isDecimalDigit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

// Eight bytes of text as one little-endian word, the first byte lowest.
// An exclusive or with '0' in every byte turns a digit into its value 0-9,
// as a subtraction would, but never borrows from a neighbouring byte; any
// other byte becomes something other than 0-9.
constexpr uint64_t kEveryByte = 0x0101010101010101ull;
constexpr uint64_t kZeroDigits = 0x30 * kEveryByte;

// The bytes of such a word (less '0') that were no digit, each marked in
// its high nibble: a value 0-9 has no high nibble and a low nibble that
// stays below 16 when 6 is added. The sum of a nibble and 6 never carries
// into the next byte, so each byte speaks for itself.
inline uint64_t nonDigitBytes(uint64_t lessZero)
{
    const uint64_t lowNibbles = lessZero & (0x0F * kEveryByte);
    return (lessZero | (lowNibbles + 6 * kEveryByte)) & (0xF0 * kEveryByte);
}

// The number written by eight digit values, the first byte the most
// significant digit. Neighbours are joined pairwise, in three rounds that
// double the width of a lane: bytes into two-digit lanes of 16 bits, those
// into four-digit lanes of 32 bits, those into the whole. A lane never
// holds more than its digits need (99, 9999), so no round spills into the
// next lane.
inline uint64_t eightDigitNumber(uint64_t values)
{
    constexpr uint64_t kLowByteOfEach16 = 0x00FF00FF00FF00FFull;
    constexpr uint64_t kLow16OfEach32 = 0x0000FFFF0000FFFFull;
    const uint64_t twoDigits = (values & kLowByteOfEach16) * 10 + ((values >> 8) & kLowByteOfEach16);
    const uint64_t fourDigits = (twoDigits & kLow16OfEach32) * 100 + ((twoDigits >> 16) & kLow16OfEach32);
    return (fourDigits & 0xFFFFFFFFull) * 10000 + (fourDigits >> 32);
}

// The digits among the eight bytes at p, up to the first other byte: their
// count (0 to 8) and value. Needs eight readable bytes.
inline int leadingDigits(const char* p, uint64_t& value)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t word;
    std::memcpy(&word, p, 8);
    word ^= kZeroDigits;
    const uint64_t others = nonDigitBytes(word);
    // The lowest marked bit lies in the first byte that is no digit.
    const int count = others ? __builtin_ctzll(others) / 8 : 8;
    value = 0;
    if (count == 0)
        return 0;
    // The digits moved up to the last bytes: the bytes behind them drop
    // out, and zeros stand before them as leading zeros.
    value = eightDigitNumber(word << (8 * (8 - count)));
    return count;
#else
    int count = 0;
    value = 0;
    while (count < 8 && isDecimalDigit(p[count]))
        value = value * 10 + static_cast<unsigned>(p[count++] - '0');
    return count;
#endif
}

} // namespace detail

// parse_real_number for the numbers of measurement tables, inline: a plain
// decimal ("-1.234567890123E-01") of at most 19 digits whose digits fit a
// double exactly and whose power of ten is exact is one correctly rounded
// multiplication or division, the value from_chars gives. Every other text
// goes to parse_real_number. Signs are as often one as the other in such
// tables: they are taken without branches.
__attribute__((always_inline)) inline const char* parse_real_number_inline(const char* first, const char* last,
                                                                          double& value)
{
    using detail::isDecimalDigit;
    using detail::kIntegerPowersOf10;
    using detail::leadingDigits;
    // Room for the longest number taken here and the eight bytes read past
    // it; only the last numbers before `last` go the slower way.
    if (last - first < 48)
        return parse_real_number(first, last, value);
    const char* p = first;
    const bool negative = *p == '-';
    p += negative;
    // Runs of up to eight digits; at most 19 digits in all, so that they
    // fit 64 bits.
    uint64_t digits = 0;
    uint64_t run = 0;
    int n = leadingDigits(p, digits);
    int total = n;
    p += n;
    if (n == 8) {
        n = leadingDigits(p, run);
        if (n == 8)
            return parse_real_number(first, last, value);
        digits = digits * kIntegerPowersOf10[n] + run;
        total += n;
        p += n;
    }
    // No digits before a point: the full reader.
    if (total == 0)
        return parse_real_number(first, last, value);
    long fractionDigits = 0;
    if (*p == '.') {
        ++p;
        do {
            n = leadingDigits(p, run);
            if (total + n > 19)
                return parse_real_number(first, last, value);
            digits = digits * kIntegerPowersOf10[n] + run;
            total += n;
            fractionDigits += n;
            p += n;
        } while (n == 8);
        if (fractionDigits == 0)
            return parse_real_number(first, last, value);
    }
    long exponent = 0;
    if ((*p | 0x20) == 'e') {
        const char* q = p + 1;
        const long negativeExponent = *q == '-';
        q += *q == '-' || *q == '+';
        if (!isDecimalDigit(*q))
            return parse_real_number(first, last, value);
        exponent = *q++ - '0';
        for (int i = 0; i < 3 && isDecimalDigit(*q); ++i)
            exponent = exponent * 10 + (*q++ - '0');
        if (isDecimalDigit(*q))
            return parse_real_number(first, last, value);
        exponent = (exponent ^ -negativeExponent) + negativeExponent;
        p = q;
    }
    exponent -= fractionDigits;
    if (digits > (uint64_t(1) << 53) || exponent < -22 || exponent > 22)
        return parse_real_number(first, last, value);
    double v = static_cast<double>(digits);
    v = exponent < 0 ? v / detail::kExactPowersOf10[-exponent] : v * detail::kExactPowersOf10[exponent];
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits |= uint64_t(negative) << 63;
    std::memcpy(&value, &bits, sizeof bits);
    return p;
}

// Whether a number of a table ends here, apart from the next: at a blank,
// a tab, a line end, a comment or the end of the text. "1e-014.331" is two
// numbers run together, not a separated pair.
inline bool endsSeparatedNumber(const char* end, const char* last)
{
    return end == last || *end == ' ' || *end == '\t' || *end == '\r' || *end == '\n' || *end == '!';
}

// Separated: the number must be followed by what endsSeparatedNumber takes.
template <bool Separated>
struct basic_fast_real_parser : boost::spirit::qi::primitive_parser<basic_fast_real_parser<Separated>> {
    template <typename Context, typename Iterator>
    struct attribute {
        typedef double type;
    };

    template <typename Context, typename Skipper, typename Attribute>
    bool parse(const char*& first, const char* const& last, Context&, const Skipper& skipper,
               Attribute& attr) const
    {
        boost::spirit::qi::skip_over(first, last, skipper);
        double value = 0.0;
        const char* end = parse_real_number(first, last, value);
        if (!end || (Separated && !endsSeparatedNumber(end, last)))
            return false;
        first = end;
        boost::spirit::traits::assign_to(value, attr);
        return true;
    }

    template <typename Context>
    boost::spirit::info what(Context&) const
    {
        return boost::spirit::info("real");
    }
};

using fast_real_parser = basic_fast_real_parser<false>;
using separated_real_parser = basic_fast_real_parser<true>;

// The parsers as terminals of grammar expressions:
// "const fast_real_terminal double_ = {{}};".
using fast_real_terminal = boost::proto::terminal<fast_real_parser>::type;
using separated_real_terminal = boost::proto::terminal<separated_real_parser>::type;

} // namespace ferrolyn

#endif
