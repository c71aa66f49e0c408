// A Spirit Qi real-number parser on std::from_chars: the syntax of
// qi::double_ (optional sign, fraction, exponent, a leading or trailing
// point, nan, inf and infinity in any case) at several times its speed and
// correctly rounded. Measurement tables hold millions of numbers.
#ifndef FERROLYN_SPIRIT_FAST_REAL_H
#define FERROLYN_SPIRIT_FAST_REAL_H

#include <boost/spirit/include/qi.hpp>

namespace ferrolyn {

// Parses a number at [first, last); returns its end, or null when there is
// no number. Values beyond the range of double become ±inf or 0, as strtod
// makes them.
const char* parse_real_number(const char* first, const char* last, double& value);

struct fast_real_parser : boost::spirit::qi::primitive_parser<fast_real_parser> {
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
        if (!end)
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

// The parser as a terminal of grammar expressions:
// "const fast_real_terminal double_ = {{}};".
using fast_real_terminal = boost::proto::terminal<fast_real_parser>::type;

} // namespace ferrolyn

#endif
