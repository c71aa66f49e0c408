// The two-port Touchstone grammar. Kept in this one translation unit
// because Spirit grammars compile slowly.
#include "s2p_data.h"

#include "spirit_fast_real.h"

#include "marlowan/parse_error_reporter.h"

#include <kvn_common/hugepages.h>

#include <boost/fusion/include/adapt_struct.hpp>
#include <boost/phoenix/bind/bind_function.hpp>
#include <boost/phoenix/core.hpp>
#include <boost/phoenix/function.hpp>
#include <boost/phoenix/operator.hpp>
#include <boost/spirit/include/qi.hpp>
#include <boost/spirit/repository/include/qi_distinct.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace ferrolyn {
namespace {
// What the grammar fills: the rows as lists, flattened into the record's
// table afterwards.
struct s2p_parse_record {
    s2p_option_line_t s2p_option_line;
    std::vector<std::vector<double>> rows;
};
} // namespace
} // namespace ferrolyn

// The option line fills these four; option_line_missing is kept apart.
BOOST_FUSION_ADAPT_STRUCT(s2p_option_line_t, frequency_unit, s2p_parameter_type,
                          s2p_data_format, impedance)
BOOST_FUSION_ADAPT_STRUCT(ferrolyn::s2p_parse_record, s2p_option_line, rows)

namespace ferrolyn {

const CFreqUnit kFreqHz = {"Hz", 1u};
const CFreqUnit kFreqKHz = {"kHz", 1000u};
const CFreqUnit kFreqMHz = {"MHz", 1000000u};
const CFreqUnit kFreqGHz = {"GHz", 1000000000u};
const CFreqUnit kFreqUnknown = {"unknown unit", 0u};

const CParamType kParamSParameter = {"S-Parameter"};
const CParamType kParamOther = {"Other"};
const CParamType kParamUncertainty = {"Uncertainty"};

const CDataFormat kFormatMA = {"MA (linear magnitude/phase angle in degrees)", &kTransformMA2RI};
const CDataFormat kFormatDB = {"DB (magnitude in dB/phase angle in degrees)", &kTransformDB2RI};
const CDataFormat kFormatRI = {"RI (linear real/imaginary part)", &kTransformRI2RI};

namespace {

namespace qi = boost::spirit::qi;
namespace iso = boost::spirit::iso8859_1;
namespace phx = boost::phoenix;
using boost::spirit::repository::qi::distinct;

typedef const char* Iterator;

int numbersPerDataLine(const CParamType* type)
{
    return type == &kParamUncertainty ? 5 : 9;
}

void reserveRow(std::vector<double>& row, int count)
{
    row.reserve(static_cast<std::size_t>(count));
}

void appendRow(std::vector<std::vector<double>>& rows, std::vector<double>& row)
{
    rows.push_back(std::move(row));
}

// Blanks and "!" comments up to (not including) the end of line; line ends
// are tokens of the grammar. Written out rather than as a rule: it runs
// before every number of a file.
struct s2p_skipper : qi::primitive_parser<s2p_skipper> {
    template <typename Context, typename It>
    struct attribute {
        typedef boost::spirit::unused_type type;
    };

    template <typename Context, typename Skipper, typename Attribute>
    bool parse(Iterator& first, const Iterator& last, Context&, const Skipper&, Attribute&) const
    {
        const Iterator start = first;
        while (first != last) {
            if (*first == ' ' || *first == '\t') {
                ++first;
            } else if (*first == '!') {
                while (first != last && *first != '\r' && *first != '\n')
                    ++first;
            } else {
                break;
            }
        }
        return first != start;
    }

    template <typename Context>
    boost::spirit::info what(Context&) const
    {
        return boost::spirit::info("s2p_skipper");
    }
};

struct s2p_grammar : qi::grammar<Iterator, s2p_parse_record(), s2p_skipper> {
    // optionLineSeen is set once the "#" of the option line has been read.
    explicit s2p_grammar(bool& optionLineSeen) : s2p_grammar::base_type(input)
    {
        using qi::_1;
        using qi::_2;
        using qi::_3;
        using qi::_4;
        using qi::attr;
        using qi::eol;
        using qi::lit;
        using qi::no_case;
        using qi::omit;
        const fast_real_terminal double_ = {{}};
        // The numbers of data and noise lines stand apart: blanks or tabs
        // between them, not one run into the next.
        const separated_real_terminal table_double_ = {{}};
        phx::function<marlowan::wmx_error_handler_impl> errorHandler;

// An option word: without regard to case and not followed by a letter.
#define KVN_OPTION(word, tag) (distinct(iso::alpha)[no_case[lit(word)]] >> attr(&(tag)))

        input = (omit[*eol] >> option_line) > omit[*ignored_option_line] > data_line_list
              > omit[noise_params] > qi::eoi;
        head = (omit[*eol] >> option_line) > omit[*ignored_option_line];

        option_line %= lit('#')[phx::ref(optionLineSeen) = true]
                     > -(frequency_unit ^ param_type[phx::ref(m_perLine) = phx::bind(
                                                         &numbersPerDataLine, _1)]
                         ^ data_format ^ impedance)
                     > omit[+eol];

        ignored_option_line = (lit('#') >> omit[*(iso::char_ - eol)]) > omit[+eol];

        frequency_unit = KVN_OPTION("hz", kFreqHz) | KVN_OPTION("khz", kFreqKHz)
                       | KVN_OPTION("mhz", kFreqMHz) | KVN_OPTION("ghz", kFreqGHz);
        param_type = KVN_OPTION("s", kParamSParameter) | KVN_OPTION("y", kParamOther)
                   | KVN_OPTION("z", kParamOther) | KVN_OPTION("h", kParamOther)
                   | KVN_OPTION("g", kParamOther) | KVN_OPTION("u", kParamUncertainty);
        data_format = KVN_OPTION("ma", kFormatMA) | KVN_OPTION("db", kFormatDB)
                    | KVN_OPTION("ri", kFormatRI);
#undef KVN_OPTION
        impedance = qi::lexeme[no_case[lit('r')] >> omit[+iso::blank]] >> double_;

        // One allocation per row: reserved up front, moved into the list.
        data_line %= (qi::eps[phx::bind(&reserveRow, qi::_val, phx::cref(m_perLine))]
                    >> qi::repeat(phx::ref(m_perLine))[table_double_])
                   > omit[+eol];
        data_line_list = +(data_line[phx::bind(&appendRow, qi::_val, _1)]);
        noise_params = *(qi::repeat(5)[table_double_] > omit[+eol]);

        input.name("input");
        option_line.name("option_line");
        ignored_option_line.name("ignored_option_line");
        frequency_unit.name("frequency_unit");
        param_type.name("param_type");
        data_format.name("data_format");
        impedance.name("impedance");
        data_line.name("data_line");
        data_line_list.name("data_line_list");
        noise_params.name("noise_params");

        qi::on_error<qi::fail>(input, errorHandler(_4, _3, _2));
    }

    int m_perLine = 9;

    qi::rule<Iterator, s2p_parse_record(), s2p_skipper> input;
    // The start of input up to the data lines, without the error handler.
    qi::rule<Iterator, s2p_option_line_t(), s2p_skipper> head;
    qi::rule<Iterator, s2p_option_line_t(), s2p_skipper> option_line;
    qi::rule<Iterator, s2p_skipper> ignored_option_line;
    qi::rule<Iterator, const CFreqUnit*(), s2p_skipper> frequency_unit;
    qi::rule<Iterator, const CParamType*(), s2p_skipper> param_type;
    qi::rule<Iterator, const CDataFormat*(), s2p_skipper> data_format;
    qi::rule<Iterator, double(), s2p_skipper> impedance;
    qi::rule<Iterator, std::vector<double>(), s2p_skipper> data_line;
    qi::rule<Iterator, std::vector<std::vector<double>>(), s2p_skipper> data_line_list;
    qi::rule<Iterator, s2p_skipper> noise_params;
};

// Line ends plus one; memchr is many times faster than a byte loop here.
std::size_t countLines(const char* first, const char* last)
{
    std::size_t lines = 1;
    while (first != last) {
        const void* end = std::memchr(first, '\n', static_cast<std::size_t>(last - first));
        if (!end)
            break;
        first = static_cast<const char*>(end) + 1;
        ++lines;
    }
    return lines;
}

} // namespace

bool parse_s2p_text(const char* first, const char* last, s2p_data_t& data)
{
    // A data row per line at most: the list of rows reserved once instead
    // of regrowing through fresh memory (a million rows are 24 MB of it).
    // Only a hint: a text of blank lines must not ask for more than rows of
    // five one-digit numbers could fill.
    s2p_parse_record record;
    record.s2p_option_line = data.s2p_option_line;
    std::vector<std::vector<double>>& rows = record.rows;
    const std::size_t mostRows = static_cast<std::size_t>(last - first) / 10 + 1;
    try {
        rows.reserve(std::min(countLines(first, last), mostRows));
        kvn::adviseHugePages(rows.data(), rows.capacity() * sizeof rows[0]);
    } catch (const std::bad_alloc&) {
    }
    bool optionLineSeen = false;
    const s2p_grammar grammar(optionLineSeen);
    const s2p_skipper skipper;
    const bool matched = qi::phrase_parse(first, last, grammar, skipper, record);
    data.s2p_option_line = record.s2p_option_line;
    data.s2p_option_line.option_line_missing = !optionLineSeen;
    // Every row has the length the parameter type asks for.
    data.s2p_data_vector.reset(numbersPerDataLine(record.s2p_option_line.s2p_parameter_type));
    data.s2p_data_vector.reserve(rows.size());
    for (const std::vector<double>& row : rows)
        if (row.size() == data.s2p_data_vector.width())
            data.s2p_data_vector.append(row.data());
    return matched;
}

const char* parse_s2p_head(const char* first, const char* last, s2p_option_line_t& option,
                           int& numbersPerLine)
{
    bool optionLineSeen = false;
    const s2p_grammar grammar(optionLineSeen);
    const s2p_skipper skipper;
    try {
        if (!qi::phrase_parse(first, last, grammar.head, skipper, option))
            return nullptr;
    } catch (const qi::expectation_failure<Iterator>&) {
        return nullptr;
    }
    option.option_line_missing = false;
    numbersPerLine = grammar.m_perLine;
    return first;
}

} // namespace ferrolyn

s2p_rows_t::s2p_rows_t(const s2p_rows_t& other) : m_width(other.m_width)
{
    grow(other.m_size);
    std::copy(other.m_values, other.m_values + other.m_size, m_values);
    m_size = other.m_size;
}

s2p_rows_t::~s2p_rows_t()
{
    std::free(m_values);
}

void s2p_rows_t::swap(s2p_rows_t& other) noexcept
{
    std::swap(m_values, other.m_values);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
    std::swap(m_width, other.m_width);
}

void s2p_rows_t::reserve(std::size_t rows)
{
    if (m_width && rows > std::numeric_limits<std::size_t>::max() / sizeof(double) / m_width)
        throw std::bad_alloc();
    if (rows * m_width > m_capacity)
        grow(rows * m_width);
}

void s2p_rows_t::grow(std::size_t atLeast)
{
    std::size_t capacity = std::max<std::size_t>(atLeast, 64);
    if (capacity < m_capacity * 2)
        capacity = m_capacity * 2;
    if (capacity > std::numeric_limits<std::size_t>::max() / sizeof(double))
        throw std::bad_alloc();
    void* grown = std::realloc(m_values, capacity * sizeof(double));
    if (!grown)
        throw std::bad_alloc();
    m_values = static_cast<double*>(grown);
    m_capacity = capacity;
    kvn::adviseHugePages(m_values, m_capacity * sizeof(double));
}
