// The sensor database grammar. Kept in this one translation unit because
// Spirit grammars compile slowly.
#include "sensordb_filter.h"

#include "marlowan/parse_error_reporter.h"

#include <kvn_common/hugepages.h>

#include <boost/fusion/include/adapt_struct.hpp>
#include <boost/fusion/include/boost_tuple.hpp>
#include <boost/fusion/include/std_pair.hpp>
#include <boost/math/special_functions/round.hpp>
#include <boost/phoenix/core.hpp>
#include <boost/phoenix/function.hpp>
#include <boost/phoenix/operator.hpp>
#include <boost/phoenix/stl/container.hpp>
#include <boost/spirit/include/qi.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <sstream>

// Spirit fills a struct by position: the n-th name listed here receives the value of the n-th part
// of the rule with that attribute. The names must therefore stand in the order used by the rules
// in sensordb_grammar, and a new field needs the same place in both.
BOOST_FUSION_ADAPT_STRUCT(sensordb_data_t, version, devdesc, sensor)
BOOST_FUSION_ADAPT_STRUCT(sensordb_version_t, format, date)
BOOST_FUSION_ADAPT_STRUCT(ddt_def_t, usbtmc, ep0ps, ep0pshs, cfg0, cfg0if0ep1, cfg0if0ep2,
                          cfg0if0ep3, cfg0if0ep1hs, cfg0if0ep2hs, cfg0if0ep3hs, cfg0if1ep1,
                          cfg0if1ep2, cfg0if1ep1hs, cfg0if1ep2hs)
BOOST_FUSION_ADAPT_STRUCT(sensor_data_t, identity, hardware, usb, calibration, perftest, limits,
                          firmware, service, selftest_limits)
BOOST_FUSION_ADAPT_STRUCT(sensor_data_identity_t, name, stocknumber, attribute)
BOOST_FUSION_ADAPT_STRUCT(sensor_data_hardware_t, connector, operation, imp, paths, fullscale,
                          rfgain, rdiv, diodes, rload, lfgain, dgain, dshift, vref, ts_chop,
                          ts_glmf, td_trig, vdtest, crterm, hwfbits, t_ovld, p_ovld, version,
                          variant, subvariant, det_assy, detector, aboard, dboard, iboard,
                          attenuator)
BOOST_FUSION_ADAPT_STRUCT(sensor_data_usb_t, pid, ddt)
BOOST_FUSION_ADAPT_STRUCT(sensor_data_calibration_t, channels, pseudochannels, llsmethod,
                          spcdefault, spclock, spdev, tempcal, linearize, ldrc, cddg, voltinterp,
                          tempinterp, intpolytype, intpolydegree, intpolydata, configurations,
                          zerodefault, tref, fref, diodepar, modelpar, gmodelpar, noise, format,
                          revision, properties)
BOOST_FUSION_ADAPT_STRUCT(sensor_data_perftest_t, calrepl, calfreqs, calfreqs4rep, calfreqsclip,
                          callevels, calfilt, calavgf, calaper, calvres, calerrlimitsf,
                          calerrlimits, rederrlimits, path2path, linrepl, linlevels,
                          linlevels4test, linfilt, linavgf, linvres, linerrlimitsf, linerrlimits,
                          reflrepl, refllimits, maxzero, pref4harm, dnoise1s, unczero, wmxcaper,
                          wmxcavgf, forcegc, lockgc, usirc, sprepl, spnomatt, splimits_s11,
                          splimits_s22, splimits_s21, sp4cal, spsuppr, measure_with_att,
                          callevel_with_att, calpath_with_att, calfilt_with_att,
                          calavgf_with_att, calerrlimits_with_att, calint)
BOOST_FUSION_ADAPT_STRUCT(sensor_data_limits_t, freq, power, power_with_att)
BOOST_FUSION_ADAPT_STRUCT(sensor_data_firmware_t, platform, features, application, bootloader)
BOOST_FUSION_ADAPT_STRUCT(sensor_data_service_t, exchangekit)
BOOST_FUSION_ADAPT_STRUCT(sensor_data_selftest_limits_t, r_term, r_vid, u_n)

// Real numbers: Spirit's real parser, plus the old reading of "1nan" and
// "1inf" (a bare integer part of value 1 directly followed by a NaN or
// infinity word) that newer Spirit versions dropped.
namespace marlowan {
namespace real_terminals {
// These make only the placeholders used in the grammar. What they parse is settled by the
// use_terminal and make_primitive specialisations below, one pair for each tag.
BOOST_SPIRIT_TERMINAL(signed_real)
BOOST_SPIRIT_TERMINAL(unsigned_real)
} // namespace real_terminals

// Runs Spirit's real_parser first and looks further only after a plain 1 or -1. So 1inf gives
// infinity and -1inf minus infinity, while 2inf and 1.0inf stop after the number and leave the
// word to the next parser. Policies decides whether a sign is accepted.
template <typename Policies>
struct real_with_one_special_parser
    : boost::spirit::qi::primitive_parser<real_with_one_special_parser<Policies>> {
    template <typename Context, typename Iterator>
    struct attribute {
        typedef double type;
    };

    // True when [begin, end) is an optional sign, digits and an optional
    // trailing dot: no fraction digits and no exponent were read.
    template <typename Iterator>
    static bool bareIntegerPart(Iterator begin, Iterator end)
    {
        if (begin != end && (*begin == '+' || *begin == '-'))
            ++begin;
        bool digits = false;
        while (begin != end && *begin >= '0' && *begin <= '9') {
            digits = true;
            ++begin;
        }
        if (begin != end && *begin == '.')
            ++begin;
        // Accepts "+1" and "1." but not "1.0" or "1e0", where the scan stops before end. The
        // digits flag rules out a lone sign or dot.
        return digits && begin == end;
    }

    template <typename Iterator, typename Context, typename Skipper, typename Attribute>
    bool parse(Iterator& first, Iterator const& last, Context&, Skipper const& skipper,
               Attribute& attr) const
    {
        boost::spirit::qi::skip_over(first, last, skipper);
        // Taken after the skip, so that bareIntegerPart sees the number's own text and no blanks
        // in front of it.
        const Iterator start = first;
        double value = 0.0;
        if (!boost::spirit::qi::parse(first, last, boost::spirit::qi::real_parser<double, Policies>(), value))
            return false;
        if ((value == 1.0 || value == -1.0) && bareIntegerPart(start, first)) {
            // The word is tried on a copy: first moves past it only when a NaN or infinity was
            // read, otherwise the plain 1 stands.
            Iterator it = first;
            double special = 0.0;
            if (Policies::parse_nan(it, last, special) || Policies::parse_inf(it, last, special)) {
                // The sign was read with the integer part, so it is carried over to the special
                // value here.
                value = value < 0 ? -special : special;
                first = it;
            }
        }
        boost::spirit::traits::assign_to(value, attr);
        return true;
    }

    template <typename Context>
    boost::spirit::info what(Context&) const
    {
        return boost::spirit::info("real");
    }
};
} // namespace marlowan

namespace boost {
namespace spirit {
// Admits the tag to qi expressions; without it the rules that use the terminal would not compile.
template <>
struct use_terminal<qi::domain, marlowan::real_terminals::tag::signed_real> : mpl::true_ {};
template <>
struct use_terminal<qi::domain, marlowan::real_terminals::tag::unsigned_real> : mpl::true_ {};
namespace qi {
template <typename Modifiers>
struct make_primitive<marlowan::real_terminals::tag::signed_real, Modifiers> {
    // real_policies takes an optional sign. The ureal_policies of the other terminal take none, so
    // a value read with that one cannot start with + or -.
    typedef marlowan::real_with_one_special_parser<qi::real_policies<double>> result_type;
    result_type operator()(unused_type, unused_type) const { return result_type(); }
};
template <typename Modifiers>
struct make_primitive<marlowan::real_terminals::tag::unsigned_real, Modifiers> {
    typedef marlowan::real_with_one_special_parser<qi::ureal_policies<double>> result_type;
    result_type operator()(unused_type, unused_type) const { return result_type(); }
};
} // namespace qi
} // namespace spirit
} // namespace boost

namespace marlowan {
namespace {

namespace qi = boost::spirit::qi;
namespace iso = boost::spirit::iso8859_1;
namespace phx = boost::phoenix;

// The parsers below count on plain pointers into one contiguous text: they measure distances,
// index ahead and call memchr and memmem on it.
typedef const char* Iterator;

// One white-space character or one comment, "<!--" up to and including the
// first "-->" after it; the rules run it until it matches nothing. Written
// out rather than as a rule, as it runs before every token and a rule is
// called through a function object.
struct sensordb_skipper : qi::primitive_parser<sensordb_skipper> {
    template <typename Context, typename It>
    struct attribute {
        typedef boost::spirit::unused_type type;
    };

    template <typename Context, typename Skipper, typename Attribute>
    [[gnu::always_inline]] bool parse(Iterator& first, Iterator const& last, Context&, Skipper const&,
                                      Attribute&) const
    {
        if (first == last)
            return false;
        // The length is checked before the bytes behind the bracket are read, here and in
        // skipComment, which relies on this test. A bracket that opens no comment is left for the
        // grammar.
        if (*first == '<')
            return last - first >= 4 && first[1] == '!' && skipComment(first, last);
        // The cast matters for bytes from 0x80 up, which are negative where char is signed and
        // would be no valid index into a character table.
        if (boost::spirit::char_encoding::iso8859_1::isspace(static_cast<unsigned char>(*first))) {
            ++first;
            return true;
        }
        return false;
    }

    // Moves first behind the end of the comment or leaves it where it was. An unclosed comment is
    // thus not skipped, and the next parser meets its opening as ordinary text. Kept out of line,
    // so that the inlined blank skipping stays small.
    [[gnu::noinline]] static bool skipComment(Iterator& first, Iterator last)
    {
        if (first[2] != '-' || first[3] != '-')
            return false;
        // Starts behind the four opening characters, so that their dashes cannot also serve as the
        // closing ones. memchr jumps from dash to dash; one that does not begin the closing mark
        // only moves the search on by one byte.
        for (Iterator p = first + 4; last - p >= 3; ++p) {
            p = static_cast<Iterator>(std::memchr(p, '-', static_cast<std::size_t>(last - p)));
            if (!p || last - p < 3)
                return false;
            if (p[1] == '-' && p[2] == '>') {
                first = p + 3;
                return true;
            }
        }
        return false;
    }

    template <typename Context>
    boost::spirit::info what(Context&) const
    {
        return boost::spirit::info("sensordb_skipper");
    }
};

} // namespace
} // namespace marlowan

// The skip runs before every token and every try of a group member, so it is
// inlined into the token parsers instead of being called.
template <>
[[gnu::always_inline]] inline void boost::spirit::qi::skip_over(
    marlowan::Iterator& first, marlowan::Iterator const& last,
    marlowan::sensordb_skipper const& skipper)
{
    // Blanks and comments may alternate, so one call is not enough: a space, a comment and another
    // space take three successful calls and a fourth that finds nothing.
    while (skipper.parse(first, last, unused, unused, unused))
        ;
}

namespace marlowan {
namespace {



// Semantic action that turns start, step and stop into single values. The grammar assigns its
// result to _pass, so false makes the interval fail as if it had not matched. The values are
// collected apart and appended at the end, so a refused interval adds nothing and costs no budget.
struct interval_expander {
    rounder_impl rounder;
    std::size_t* budget = nullptr;   // values still allowed in this parse
    typedef bool result_type;
    bool operator()(std::vector<double>& values, const tuple3d_t& interval) const
    {
        const double start = boost::get<0>(interval);
        const double step = boost::get<1>(interval);
        const double stop = boost::get<2>(interval);
        // The loop below needs a positive step to come nearer to its end, and finite bounds for
        // that end to mean anything. The negated comparison refuses zero and negative steps alike.
        if (!std::isfinite(start) || !std::isfinite(step) || !std::isfinite(stop) || !(step > 0.0))
            return false;
        // Whichever limit is tighter holds: with 400 values left in the budget, an interval of 401
        // fails although it is far below the limit for one interval.
        const std::size_t allowed = std::min(kMaxValuesPerInterval, *budget);
        std::vector<double> generated;
        // Half a step of slack keeps the stop value in spite of rounding errors: from 0 to 0.3 in
        // steps of 0.1 the sum reaches 0.30000000000000004, still below 0.35. From 1 to 6 in steps
        // of 2 the limit is 7, and 1, 3 and 5 come out. A start beyond the limit gives no values
        // and still succeeds.
        const double end = stop + 0.5 * step;
        // The count test inside also ends the loop when step is too small to change x at all.
        for (double x = start; x < end; x += step) {
            // A value that cannot be rounded is bad input, not an escape of
            // the rounding library's own exception.
            if (generated.size() >= allowed || !std::isfinite(x * rounder.factor))
                return false;
            // Rounding removes the error of the repeated addition: with factor 10,
            // 0.30000000000000004 is stored as 0.3.
            generated.push_back(rounder(x));
        }
        *budget -= generated.size();
        values.insert(values.end(), generated.begin(), generated.end());
        return true;
    }
};

// Character classes of the text values, ISO-8859-1 as in the rest of the
// grammar.
struct name_char {
    static bool accepts(unsigned char c)
    {
        return boost::spirit::char_encoding::iso8859_1::isalnum(c) || c == '-' || c == '_' || c == '.';
    }
};
struct name_or_blank_char {
    static bool accepts(unsigned char c)
    {
        return name_char::accepts(c) || boost::spirit::char_encoding::iso8859_1::isblank(c);
    }
};
// Takes no dash, unlike name_char, so a property name ends in front of one.
struct property_name_char {
    static bool accepts(unsigned char c)
    {
        return boost::spirit::char_encoding::iso8859_1::isalnum(c) || c == '_' || c == '.';
    }
};

// A run of characters of one class, appended to the string in one piece
// rather than character by character: *(class), or +(class) with NonEmpty.
template <typename Class, bool NonEmpty>
struct char_run_parser : qi::primitive_parser<char_run_parser<Class, NonEmpty>> {
    template <typename Context, typename It>
    struct attribute {
        typedef std::string type;
    };

    template <typename Context, typename Skipper, typename Attribute>
    bool parse(Iterator& first, Iterator const& last, Context&, Skipper const& skipper,
               Attribute& attr) const
    {
        // The string rules of the grammar declare no skipper, so this skips nothing when called
        // from them. Blanks in front of the text are skipped by the rule itself as it is entered,
        // and blanks inside it reach the character class.
        qi::skip_over(first, last, skipper);
        Iterator end = first;
        while (end != last && Class::accepts(static_cast<unsigned char>(*end)))
            ++end;
        if (NonEmpty && end == first)
            return false;
        attr.append(first, end);
        first = end;
        return true;
    }

    template <typename Context>
    boost::spirit::info what(Context&) const
    {
        return boost::spirit::info(NonEmpty ? "plus" : "kleene");
    }
};

typedef qi::rule<Iterator, sensor_data_t(), sensordb_skipper> sensor_rule;

// Number of "<sensor" tags in [first, last), the list tag aside: an upper
// bound of the sensors still to come, as comments and quoted texts may hold
// tags too.
std::size_t countSensorTags(const char* first, const char* last)
{
    // Closing tags are not counted, as their slash stands between the bracket and the name.
    static const char tag[] = "<sensor";
    static const char listTag[] = "<sensorlist";
    std::size_t count = 0;
    for (const char* p = first;; ++p) {
        p = static_cast<const char*>(
            ::memmem(p, static_cast<std::size_t>(last - p), tag, sizeof tag - 1));
        if (!p)
            break;
        // The list tag begins with the sensor tag and is found too, hence the second comparison.
        // The length is tested first, so that memcmp does not read past last.
        if (static_cast<std::size_t>(last - p) < sizeof listTag - 1
            || std::memcmp(p, listTag, sizeof listTag - 1) != 0)
            ++count;
    }
    return count;
}

// The sensors of the list, *(sensor) with each sensor read straight into a
// new last element of the rule's vector and removed again when the filter
// drops it or the sensor fails: a record of about 2 KB is neither built
// apart and moved nor copied when the vector grows, as the vector is
// reserved for all sensors when the filter keeps every one.
template <typename SensorRule>
struct sensors_in_place_parser : qi::primitive_parser<sensors_in_place_parser<SensorRule>> {
    template <typename Context, typename It>
    struct attribute {
        typedef boost::spirit::unused_type type;
    };

    sensors_in_place_parser(const SensorRule& rule, is_match_impl isMatch)
        : sensorRule(rule), isMatch(std::move(isMatch))
    {
    }

    // Null patterns accept every sensor in both filter modes, so only then does the tag count tell
    // how many records will be kept. With a pattern set, the list grows by itself instead of
    // reserving room for sensors that are dropped.
    bool keepsEverySensor() const
    {
        const sensordb_filter& f = isMatch.filter;
        return !f.namePattern && !f.stocknumberPattern && !f.attributePattern;
    }

    template <typename Context, typename Skipper, typename Attribute>
    bool parse(Iterator& first, Iterator const& last, Context& context, Skipper const& skipper,
               Attribute&) const
    {
        // The target is the attribute of the rule this parser stands in, not its own, which is
        // unused. It therefore works only inside a rule such as sensorlist, whose attribute is a
        // vector of sensor_data_t.
        std::vector<sensor_data_t>& list = boost::fusion::at_c<0>(context.attributes);
        // Entries already in the list are kept, and the reserve and shrink sums count from here.
        const std::size_t before = list.size();
        if (keepsEverySensor()) {
            try {
                // One more than the tags: the last try, the one that meets
                // the end of the list, takes a slot too, and a full list would
                // grow to twice its size and move every record there.
                list.reserve(before + countSensorTags(first, last) + 1);
                // About 2 KB per record, mostly empty containers: a database
                // of many small entries spends more on page faults than on
                // its text.
                kvn::adviseHugePages(list.data() + before,
                                     (list.capacity() - before) * sizeof(sensor_data_t));
            } catch (const std::bad_alloc&) {
                // Only a hint: the list grows as it goes.
            }
        }
        // Each round opens a slot, parses into it and keeps it only if the sensor matched and
        // passed the filter. Slot's destructor removes it otherwise, also on the break. With three
        // sensors of which the second is dropped, the fourth round meets the closing tag and two
        // records remain.
        for (;;) {
            list.emplace_back();
            // Removes the element being read when the sensor throws.
            struct Slot {
                std::vector<sensor_data_t>* list;
                ~Slot()
                {
                    if (list)
                        list->pop_back();
                }
            } slot{&list};
            // Returns false only when no sensor tag follows, as the parts after that tag are
            // joined by > and throw. Malformed content thus ends the whole parse, even in a sensor
            // the filter would have dropped.
            if (!sensorRule.parse(first, last, context, skipper, list.back()))
                break;
            if (isMatch(list.back()))
                slot.list = nullptr;
        }
        // Tags in comments or texts can ask for far more than was read.
        if (list.capacity() - before > 2 * (list.size() - before) + 64)
            list.shrink_to_fit();
        // Succeeds even without a single sensor, like a Kleene star. Whatever stopped the loop is
        // judged by the closing tag that sensorlist expects next, and an empty result by
        // CSensorDB::Parse.
        return true;
    }

    template <typename Context>
    boost::spirit::info what(Context& context) const
    {
        return boost::spirit::info("kleene", sensorRule.what(context));
    }

    // A reference, since sensorlist is built before sensor gets its definition and must see it
    // later. The rule has to live as long as this parser; both belong to the same grammar object.
    const SensorRule& sensorRule;
    is_match_impl isMatch;
};

// The opening tag of a group member written as lit("<tag>") > ..., or null
// for a member whose first token is not known here.
template <typename Component>
const char* openingTag(const Component&)
{
    // Null makes mayStartHere let the member through, so its own parser decides at each position.
    return nullptr;
}

// Overload resolution prefers this more specialised form for a sequence joined by > whose first
// part is a literal string, which is how KVN_MEMBER writes a member.
template <typename String, typename Tail>
const char* openingTag(
    const qi::expect_operator<boost::fusion::cons<qi::literal_string<String, true>, Tail>>& member)
{
    return member.elements.car.str;
}

// Spirit's permutation step, which tries every member not yet taken at the
// current position, with one shortcut: a member that starts with a known tag
// is called only when that tag stands there after the skip, as it fails
// without any effect otherwise. The skip is done once per position.
template <typename Context, typename Skipper>
struct tag_checked_permute_function {
    tag_checked_permute_function(Iterator& first, Iterator const& last, Context& context,
                                 Skipper const& skipper)
        : first(first), last(last), context(context), skipper(skipper)
    {
    }

    template <typename Component, typename Attribute>
    bool operator()(Component const& component, Attribute& attr)
    {
        // A member already taken is not tried again. A second name element in one identity
        // therefore ends the group, and the closing tag expected there fails the parse.
        const bool matched = !*taken && mayStartHere(openingTag(component))
                          && component.parse(first, last, context, skipper, attr);
        if (matched)
            *taken = true;
        // Moves on whether or not the member matched, to stay in step with the walk over the
        // elements; otherwise later members would read and set the wrong flag.
        ++taken;
        return matched;
    }

    template <typename Component>
    bool operator()(Component const& component)
    {
        // Used for members that carry no attribute, where the walk passes the parser alone.
        return (*this)(component, boost::spirit::unused);
    }

    // Tells whether the tag stands behind the blanks and comments at first, without moving first.
    // The skipped position is reused for the remaining members and worked out anew once a match
    // has moved first.
    bool mayStartHere(const char* tag)
    {
        if (!tag)
            return true;
        if (!skipped || skippedFrom != first) {
            skippedFrom = first;
            skippedTo = first;
            qi::skip_over(skippedTo, last, skipper);
            skipped = true;
        }
        Iterator at = skippedTo;
        // The tags include their closing bracket, so the tag of cfg0 is not taken for the start of
        // cfg0if0ep1. Reaching last inside the tag counts as no match.
        for (; *tag; ++tag, ++at) {
            if (at == last || *at != *tag)
                return false;
        }
        return true;
    }

    Iterator& first;
    Iterator const& last;
    Context& context;
    Skipper const& skipper;
    bool* taken = nullptr;
    // Needed beside skippedFrom, whose initial null could equal a null first before a skip has
    // been done.
    bool skipped = false;
    Iterator skippedFrom = nullptr;
    Iterator skippedTo = nullptr;
};

// An unordered group (Spirit's a ^ b ^ ...): the same passes, attributes
// and description, with the member shortcut above.
template <typename Elements>
struct tag_checked_permutation : qi::primitive_parser<tag_checked_permutation<Elements>> {
    typedef qi::permutation<Elements> plain_permutation;

    // Takes over the attribute type of Spirit's own permutation, so that the adapted structs fit
    // the group in the same way.
    template <typename Context, typename It>
    struct attribute : plain_permutation::template attribute<Context, It> {
    };

    explicit tag_checked_permutation(const Elements& elements) : elements(elements) {}

    // Walks over the members in declared order until a pass takes none. One pass can take several:
    // for members a, b, c the text "a b c" needs one pass and an empty one, the text "c a b" two
    // and an empty one. A group in which nothing matched fails, so at least one member is
    // required.
    template <typename Context, typename Skipper, typename Attribute>
    bool parse(Iterator& first, Iterator const& last, Context& context, Skipper const& skipper,
               Attribute& attr_) const
    {
        typedef boost::spirit::traits::attribute_not_unused<Context, Iterator> predicate;
        tag_checked_permute_function<Context, Skipper> f(first, last, context, skipper);
        // One flag per member, kept over all passes; only the pointer into them returns to the
        // start before each pass.
        boost::array<bool, boost::fusion::result_of::size<Elements>::value> flags;
        flags.fill(false);
        // any_if_ns walks members and attributes side by side, so an attribute that is not a
        // sequence is wrapped into one.
        typename boost::spirit::traits::wrap_if_not_tuple<Attribute>::type attr_local(attr_);
        bool result = false;
        f.taken = flags.begin();
        while (boost::spirit::any_if_ns(elements, attr_local, f, predicate())) {
            f.taken = flags.begin();
            result = true;
        }
        return result;
    }

    template <typename Context>
    boost::spirit::info what(Context& context) const
    {
        return plain_permutation(elements).what(context);
    }

    Elements elements;
};

// Compiles the expression at once, as its nodes refer to temporaries that end with the statement,
// and puts the resulting parsers into the checked version. A member that is itself a rule would
// gain nothing, since its first tag is hidden inside; input and sensor therefore use the plain
// permutation.
template <typename Expr>
auto member_group(const Expr& expr)
{
    auto compiled = boost::spirit::compile<qi::domain>(expr);
    return tag_checked_permutation<decltype(compiled.elements)>(compiled.elements);
}

typedef qi::rule<Iterator, sensordb_skipper> skip_rule_base;

// Holds the rules, which refer to each other inside this object. In a sequence joined by >, a
// failure of the first part is a plain mismatch, while a failure of a later part throws an
// expectation failure that ends up in the handler set on input. Alternatives are thus chosen by
// their first part alone, and there is no way back after it.
struct sensordb_grammar : qi::grammar<Iterator, sensordb_data_t(), sensordb_skipper> {
    sensordb_grammar(const sensordb_filter& filter, const double& calfreqsFactor,
                     const double& linlevelsFactor, std::size_t& expansionBudget)
        : sensordb_grammar::base_type(input)
    {
        using phx::push_back;
        using qi::_1;
        using qi::_2;
        using qi::_3;
        using qi::_4;
        using qi::_pass;
        using qi::_val;
        using qi::eoi;
        using qi::lit;
        using qi::omit;
        const real_terminals::signed_real_type double_ = real_terminals::signed_real;
        const real_terminals::unsigned_real_type ureal = real_terminals::unsigned_real;
        const qi::uint_parser<uint32_t, 10> uint_;
        const qi::int_parser<int32_t, 10> int_;
        const qi::uint_parser<uint32_t, 16> hex32;
        const qi::bool_parser<bool> bool_;
        const auto& char_ = iso::char_;
        const auto& digit = iso::digit;

        // Both expanders point to the same counter, so the values of calfreqs and linlevels
        // intervals are charged to one budget. The counter must outlive the grammar, while the
        // factors are copied into the rounders.
        phx::function<interval_expander> expandCalfreqs(
            interval_expander{rounder_impl{calfreqsFactor}, &expansionBudget});
        phx::function<interval_expander> expandLinlevels(
            interval_expander{rounder_impl{linlevelsFactor}, &expansionBudget});
        phx::function<wmx_error_handler_impl> errorHandler;

// Once the opening tag has matched, the value and the closing tag are compulsory: a letter in a
// number element fails the parse instead of letting another member try.
#define KVN_MEMBER(tag, value) (lit("<" tag ">") > value > lit("</" tag ">"))

        // At least one processing instruction must open the text. Its absence is a plain mismatch,
        // whereas later errors reach the handler. The three main parts may come in any order, each
        // at most once, and eoi refuses text behind the closing tag other than blanks and
        // comments.
        input = omit[+(lit("<?") >> *(char_ - lit("?>")) >> lit("?>"))]
              > lit("<sensordb") > attr_p > lit('>')
              > (version ^ ddtmap ^ sensorlist)
              > lit("</sensordb>") > eoi;

        version = lit("<version>")
                > member_group(KVN_MEMBER("format", uint_) ^ KVN_MEMBER("date", iso_date_p))
                > lit("</version>");

        // Each definition yields a key and a value that are inserted into the map. Insertion does
        // not overwrite, so a repeated key keeps its first definition.
        ddtmap = lit("<ddtmap>")
               > *(lit("<ddtdef") > attr_p > lit('>') > lit("<key>") > non_empty_string_p
                   > lit("</key>") > ddtval > lit("</ddtdef>"))
               > lit("</ddtmap>");

        ddtval = lit("<val>")
               > member_group(KVN_MEMBER("usbtmc", bool_) ^ KVN_MEMBER("ep0ps", uint_)
                  ^ KVN_MEMBER("ep0pshs", uint_) ^ KVN_MEMBER("cfg0", uint_ > uint_)
                  ^ KVN_MEMBER("cfg0if0ep1", uint_ > uint_ > uint_ > uint_)
                  ^ KVN_MEMBER("cfg0if0ep2", uint_ > uint_ > uint_ > uint_)
                  ^ KVN_MEMBER("cfg0if0ep3", uint_ > uint_ > uint_ > uint_)
                  ^ KVN_MEMBER("cfg0if0ep1hs", uint_ > uint_ > uint_ > uint_)
                  ^ KVN_MEMBER("cfg0if0ep2hs", uint_ > uint_ > uint_ > uint_)
                  ^ KVN_MEMBER("cfg0if0ep3hs", uint_ > uint_ > uint_ > uint_)
                  ^ KVN_MEMBER("cfg0if1ep1", uint_ > uint_ > uint_ > uint_)
                  ^ KVN_MEMBER("cfg0if1ep2", uint_ > uint_ > uint_ > uint_)
                  ^ KVN_MEMBER("cfg0if1ep1hs", uint_ > uint_ > uint_ > uint_)
                  ^ KVN_MEMBER("cfg0if1ep2hs", uint_ > uint_ > uint_ > uint_))
               > lit("</val>");

        // Every sensor is read in full; only the selected ones are kept.
        sensorlist = lit("<sensorlist>") > sensors_in_place_parser<sensor_rule>(sensor, is_match_impl{filter})
                   > lit("</sensorlist>");

        // The blocks may come in any order, each at most once and at least one of them. A block
        // left out keeps the defaults of its struct, as the record is newly made for each try.
        sensor = lit("<sensor") > attr_p > lit('>')
               > (identity ^ hardware ^ usb ^ calibration ^ perftest ^ limits ^ firmware
                  ^ service ^ selftest_limits)
               > lit("</sensor>");

        identity = lit("<identity>")
                 > member_group(KVN_MEMBER("name", string_p) ^ KVN_MEMBER("stocknumber", stocknumber_p)
                    ^ KVN_MEMBER("attribute", string_p))
                 > lit("</identity>");

        // List lengths are not compared with paths here, since paths may come after the lists.
        // firstSensorIsConsistent does that after the parse, for the first selected sensor.
        hardware = lit("<hardware>")
                 > member_group(KVN_MEMBER("connector", string_p) ^ KVN_MEMBER("operation", string_p)
                    ^ KVN_MEMBER("imp", ureal_p) ^ KVN_MEMBER("paths", uint_)
                    ^ KVN_MEMBER("fullscale", ureal_array_p) ^ KVN_MEMBER("rfgain", ureal_array_p)
                    ^ KVN_MEMBER("rdiv", ureal_array_p) ^ KVN_MEMBER("diodes", uint_array_p)
                    ^ KVN_MEMBER("rload", ureal_p) ^ KVN_MEMBER("lfgain", ureal_array_p)
                    ^ KVN_MEMBER("dgain", real_array_p) ^ KVN_MEMBER("dshift", int_)
                    ^ KVN_MEMBER("vref", ureal_p) ^ KVN_MEMBER("ts_chop", ureal_p)
                    ^ KVN_MEMBER("ts_glmf", ureal_p) ^ KVN_MEMBER("td_trig", ureal_p)
                    ^ KVN_MEMBER("vdtest", ureal_p) ^ KVN_MEMBER("crterm", ureal_p)
                    ^ KVN_MEMBER("hwfbits", dec_hex_p) ^ KVN_MEMBER("t_ovld", ureal_p)
                    ^ KVN_MEMBER("p_ovld", ureal_p) ^ KVN_MEMBER("version", bcd9_p)
                    ^ KVN_MEMBER("variant", bcd9_p) ^ KVN_MEMBER("subvariant", bcd9_p)
                    ^ KVN_MEMBER("det_assy", stocknumber_p) ^ KVN_MEMBER("detector", stocknumber_p)
                    ^ KVN_MEMBER("aboard", stocknumber_p) ^ KVN_MEMBER("dboard", stocknumber_p)
                    ^ KVN_MEMBER("iboard", stocknumber_p)
                    ^ KVN_MEMBER("attenuator", stocknumber_p))
                 > lit("</hardware>");

        usb = lit("<usb>") > member_group(KVN_MEMBER("pid", dec_hex_p) ^ KVN_MEMBER("ddt", non_empty_string_p))
            > lit("</usb>");

        // format and revision take one character each, whatever it is. Which pairs are allowed is
        // also left to firstSensorIsConsistent, as is the number of intpolydata values.
        calibration = lit("<calibration>")
                    > member_group(KVN_MEMBER("channels", uint_) ^ KVN_MEMBER("pseudochannels", bool_)
                       ^ KVN_MEMBER("llsmethod", uint_) ^ KVN_MEMBER("spcdefault", bool_)
                       ^ KVN_MEMBER("spclock", bool_) ^ KVN_MEMBER("spdev", string_with_spaces_p)
                       ^ KVN_MEMBER("tempcal", bool_) ^ KVN_MEMBER("linearize", bool_)
                       ^ KVN_MEMBER("ldrc", bool_) ^ KVN_MEMBER("cddg", bool_)
                       ^ KVN_MEMBER("voltinterp", string_p) ^ KVN_MEMBER("tempinterp", string_p)
                       ^ KVN_MEMBER("intpolytype", uint_) ^ KVN_MEMBER("intpolydegree", uint_)
                       ^ KVN_MEMBER("intpolydata", intpoly_p)
                       ^ KVN_MEMBER("configurations", uint_)
                       ^ KVN_MEMBER("zerodefault", real_array_p) ^ KVN_MEMBER("tref", ureal_p)
                       ^ KVN_MEMBER("fref", ureal_p) ^ KVN_MEMBER("diodepar", *diodepar_p)
                       ^ KVN_MEMBER("modelpar", *modelpar_p)
                       ^ KVN_MEMBER("gmodelpar", ureal_p > double_ > double_)
                       ^ KVN_MEMBER("noise", ureal_p > ureal_p) ^ KVN_MEMBER("format", char_)
                       ^ KVN_MEMBER("revision", char_) ^ KVN_MEMBER("properties", *property_p))
                    > lit("</calibration>");

        // A starred member takes a list of groups, and the numbers of a group are joined by >. For
        // refllimits, "1 2 3 4" gives two pairs, while "1 2 3" fails the parse because the 3 has
        // no partner.
        perftest = lit("<perftest>")
                 > member_group(KVN_MEMBER("calrepl", bool_) ^ KVN_MEMBER("calfreqs", calfreqs_p)
                    ^ KVN_MEMBER("calfreqs4rep", calfreqs_p)
                    ^ KVN_MEMBER("calfreqsclip", double_ > double_)
                    ^ KVN_MEMBER("callevels", real_array_p) ^ KVN_MEMBER("calfilt", uint_array_p)
                    ^ KVN_MEMBER("calavgf", uint_array_p) ^ KVN_MEMBER("calaper", ureal_p)
                    ^ KVN_MEMBER("calvres", ureal_p) ^ KVN_MEMBER("calerrlimitsf", ureal_p)
                    ^ KVN_MEMBER("calerrlimits", ureal_array_p)
                    ^ KVN_MEMBER("rederrlimits", *ureal2_p)
                    ^ KVN_MEMBER("path2path", uint_ > uint_ > uint_ > uint_)
                    ^ KVN_MEMBER("linrepl", bool_) ^ KVN_MEMBER("linlevels", linlevels_p)
                    ^ KVN_MEMBER("linlevels4test", linlevels_p) ^ KVN_MEMBER("linfilt", uint_)
                    ^ KVN_MEMBER("linavgf", uint_) ^ KVN_MEMBER("linvres", ureal_p)
                    ^ KVN_MEMBER("linerrlimitsf", ureal_p)
                    ^ KVN_MEMBER("linerrlimits", *linerrlimits_p)
                    ^ KVN_MEMBER("reflrepl", bool_) ^ KVN_MEMBER("refllimits", *ureal2_p)
                    ^ KVN_MEMBER("maxzero", ureal_p) ^ KVN_MEMBER("pref4harm", ureal_p)
                    ^ KVN_MEMBER("dnoise1s", ureal_p) ^ KVN_MEMBER("unczero", ureal_p)
                    ^ KVN_MEMBER("wmxcaper", ureal_p) ^ KVN_MEMBER("wmxcavgf", uint_array_p)
                    ^ KVN_MEMBER("forcegc", bool_) ^ KVN_MEMBER("lockgc", bool_)
                    ^ KVN_MEMBER("usirc", bool_) ^ KVN_MEMBER("sprepl", bool_)
                    ^ KVN_MEMBER("spnomatt", double_) ^ KVN_MEMBER("splimits_s11", *ureal2_p)
                    ^ KVN_MEMBER("splimits_s22", *ureal2_p)
                    ^ KVN_MEMBER("splimits_s21", *s21limits_p) ^ KVN_MEMBER("sp4cal", bool_)
                    ^ KVN_MEMBER("spsuppr", bool_) ^ KVN_MEMBER("measure_with_att", bool_)
                    ^ KVN_MEMBER("callevel_with_att", double_)
                    ^ KVN_MEMBER("calpath_with_att", uint_)
                    ^ KVN_MEMBER("calfilt_with_att", uint_)
                    ^ KVN_MEMBER("calavgf_with_att", uint_)
                    ^ KVN_MEMBER("calerrlimits_with_att", *ureal2_p) ^ KVN_MEMBER("calint", uint_))
                 > lit("</perftest>");

        limits = lit("<limits>")
               > member_group(KVN_MEMBER("freq", ureal_p > ureal_p) ^ KVN_MEMBER("power", ureal_p > ureal_p)
                  ^ KVN_MEMBER("power_with_att", ureal_p > ureal_p))
               > lit("</limits>");

        // features repeats the non-empty string form on purpose: a Kleene star over a parser that
        // can match nothing would never end.
        firmware = lit("<firmware>")
                 > member_group(KVN_MEMBER("platform", string_p)
                    ^ KVN_MEMBER("features", *non_empty_string_p)
                    ^ KVN_MEMBER("application", stocknumber_p)
                    ^ KVN_MEMBER("bootloader", stocknumber_p))
                 > lit("</firmware>");

        // The struct has a single member, so no group is needed and the element cannot be left
        // out.
        service = lit("<service>") > lit("<exchangekit>") > stocknumber_p > lit("</exchangekit>")
                > lit("</service>");

        selftest_limits = lit("<selftest_limits>")
                        > member_group(KVN_MEMBER("r_term", ureal_p > ureal_p)
                           ^ KVN_MEMBER("r_vid", ureal_p > ureal_p)
                           ^ KVN_MEMBER("u_n", ureal_p > ureal_p))
                        > lit("</selftest_limits>");
#undef KVN_MEMBER

        // Value notations.
        dec_hex_p = (qi::no_case[lit("0x")] > hex32) | uint_;
        ureal_p = ureal;
        // *(alnum | '-' | '_' | '.') and the like, read as one run.
        string_p = char_run_parser<name_char, false>();
        non_empty_string_p = char_run_parser<name_char, true>();
        // Blanks before the text are skipped on entry to the rule, but those between and after the
        // words belong to the value.
        string_with_spaces_p = char_run_parser<name_or_blank_char, false>();
        property_name_p = char_run_parser<property_name_char, true>();
        // hold: a quoted form that never closes must not leave bytes behind
        // for the token form.
        property_value_p = qi::hold[lit('"') >> *(char_ - lit('"')) >> lit('"')]
                         | +(char_('\x21', '\x7e') - lit('<'));
        // These two replace a non-empty default ("000000000", "xxxx-xx-xx")
        // instead of appending to it.
        bcd9_p %= qi::eps[phx::clear(_val)]
               >> (digit > digit > digit > digit > digit > digit > digit > digit > digit);
        // The accepted forms are 1234.5678.90 and 1234.5678K90, without blanks inside. The text is
        // appended to the string, so the field should be empty beforehand.
        stocknumber_p = digit > digit > digit > digit > char_('.') > digit > digit > digit > digit
                      > (char_('.') | char_('K')) > digit > digit;
        // A rule with a semantic action no longer stores its attribute by itself; %= turns that
        // back on, or the digits would be matched and lost. The same holds for bcd9_p. The check
        // is by place, digits and dashes, not by the calendar.
        iso_date_p %= qi::eps[phx::clear(_val)]
                   >> (digit > digit > digit > digit > char_('-') > digit > digit > char_('-')
                       > digit > digit);
        uint_array_p = *uint_;
        // The first value is compulsory and unsigned, the following ones may be negative, so an
        // empty intpolydata element fails the parse.
        intpoly_p = ureal_p >> *double_;
        // "[1:1:3] 10" gives 1, 2, 3 and 10. When the expander refuses an interval, _pass turns
        // the match into a failure and the position goes back to the bracket. No number starts
        // there, so the list ends and the closing tag expected next fails the parse.
        calfreqs_p = *(ureal_interval_p[_pass = expandCalfreqs(_val, _1)]
                       | ureal_p[push_back(_val, _1)]);
        // Works like calfreqs_p with signed values: "[-20:0.5:-19]" gives -20, -19.5 and -19.
        // Single values are stored as read; only interval values are rounded.
        linlevels_p = *(real_interval_p[_pass = expandLinlevels(_val, _1)]
                        | double_[push_back(_val, _1)]);
        real_array_p = *double_;
        ureal_array_p = *ureal_p;
        // The bounds may be negative but the step may not, so a descending interval cannot be
        // written.
        real_interval_p = lit('[') > double_ > lit(':') > ureal_p > lit(':') > double_ > lit(']');
        ureal_interval_p = lit('[') > ureal_p > lit(':') > ureal_p > lit(':') > ureal_p > lit(']');
        diodepar_p = ureal_p > ureal_p > ureal_p > double_ > double_ > double_ > double_ > ureal_p;
        modelpar_p = ureal_p > ureal_p > ureal_p > ureal_p > ureal_p;
        // The value ends at a blank or an opening bracket unless it is quoted: a 1 b "x y" gives
        // the pairs a, 1 and b, x y, without the quotes.
        property_p = property_name_p > property_value_p;
        linerrlimits_p = double_ > ureal_p;
        ureal2_p = ureal_p > ureal_p;
        s21limits_p = ureal_p > double_ > double_;
        // Passes over the attributes of a tag without storing them. It stops at the first closing
        // bracket, even one inside a quoted attribute value.
        attr_p = *(char_ - lit('>'));

        // The names describe the expected element in an expectation failure, so they show up in
        // the parse diagnostics. They have no influence on matching.
        input.name("input");
        version.name("version");
        ddtmap.name("ddtmap");
        ddtval.name("ddtval");
        sensorlist.name("sensorlist");
        sensor.name("sensor");
        identity.name("identity");
        hardware.name("hardware");
        usb.name("usb");
        calibration.name("calibration");
        perftest.name("perftest");
        limits.name("limits");
        firmware.name("firmware");
        service.name("service");
        selftest_limits.name("selftest_limits");
        dec_hex_p.name("dec_hex_p");
        ureal_p.name("ureal_p");
        string_p.name("string_p");
        non_empty_string_p.name("non_empty_string_p");
        string_with_spaces_p.name("string_with_spaces_p");
        // The name Spirit gives a rule by default; the three property rules appear under it in the
        // diagnostics.
        property_name_p.name("unnamed-rule");
        property_value_p.name("unnamed-rule");
        bcd9_p.name("bcd9_p");
        stocknumber_p.name("stocknumber_p");
        iso_date_p.name("iso_date_p");
        uint_array_p.name("uint_array_p");
        intpoly_p.name("intpoly_p");
        calfreqs_p.name("calfreqs_p");
        linlevels_p.name("linlevels_p");
        real_array_p.name("real_array_p");
        ureal_array_p.name("ureal_array_p");
        real_interval_p.name("real_interval_p");
        ureal_interval_p.name("ureal_interval_p");
        diodepar_p.name("diodepar_p");
        modelpar_p.name("modelpar_p");
        property_p.name("unnamed-rule");
        linerrlimits_p.name("linerrlimits_p");
        ureal2_p.name("ureal2_p");
        s21limits_p.name("s21limits_p");
        attr_p.name("attr_p");

        // The handler gets what was expected, where the error is and the end of the text. With
        // fail the grammar then returns false instead of throwing, and what was already read stays
        // in the attribute. Other exceptions, such as those of the regular expressions, pass
        // through.
        qi::on_error<qi::fail>(input, errorHandler(_4, _3, _2));
    }

    qi::rule<Iterator, sensordb_data_t(), sensordb_skipper> input;
    qi::rule<Iterator, sensordb_version_t(), sensordb_skipper> version;
    qi::rule<Iterator, std::map<std::string, ddt_def_t>(), sensordb_skipper> ddtmap;
    qi::rule<Iterator, ddt_def_t(), sensordb_skipper> ddtval;
    qi::rule<Iterator, std::vector<sensor_data_t>(), sensordb_skipper> sensorlist;
    sensor_rule sensor;
    qi::rule<Iterator, sensor_data_identity_t(), sensordb_skipper> identity;
    qi::rule<Iterator, sensor_data_hardware_t(), sensordb_skipper> hardware;
    qi::rule<Iterator, sensor_data_usb_t(), sensordb_skipper> usb;
    qi::rule<Iterator, sensor_data_calibration_t(), sensordb_skipper> calibration;
    qi::rule<Iterator, sensor_data_perftest_t(), sensordb_skipper> perftest;
    qi::rule<Iterator, sensor_data_limits_t(), sensordb_skipper> limits;
    qi::rule<Iterator, sensor_data_firmware_t(), sensordb_skipper> firmware;
    qi::rule<Iterator, sensor_data_service_t(), sensordb_skipper> service;
    qi::rule<Iterator, sensor_data_selftest_limits_t(), sensordb_skipper> selftest_limits;

    // The rules without a skipper are single tokens: blanks and comments may precede them but not
    // stand inside. Hexadecimal is tried first, so 0x1F gives 31; the decimal form alone would
    // read the 0 and stop at the x.
    qi::rule<Iterator, uint32_t()> dec_hex_p;
    qi::rule<Iterator, double()> ureal_p;
    qi::rule<Iterator, std::string()> string_p;
    qi::rule<Iterator, std::string()> non_empty_string_p;
    qi::rule<Iterator, std::string()> string_with_spaces_p;
    qi::rule<Iterator, std::string()> property_name_p;
    qi::rule<Iterator, std::string()> property_value_p;
    qi::rule<Iterator, std::string()> bcd9_p;
    qi::rule<Iterator, std::string()> stocknumber_p;
    qi::rule<Iterator, std::string()> iso_date_p;
    // The list and tuple rules carry the skipper, which lets their values be separated by blanks,
    // line ends or comments.
    qi::rule<Iterator, std::vector<int32_t>(), sensordb_skipper> uint_array_p;
    qi::rule<Iterator, std::vector<double>(), sensordb_skipper> intpoly_p;
    qi::rule<Iterator, std::vector<double>(), sensordb_skipper> calfreqs_p;
    qi::rule<Iterator, std::vector<double>(), sensordb_skipper> linlevels_p;
    qi::rule<Iterator, std::vector<double>(), sensordb_skipper> real_array_p;
    qi::rule<Iterator, std::vector<double>(), sensordb_skipper> ureal_array_p;
    qi::rule<Iterator, tuple3d_t(), sensordb_skipper> real_interval_p;
    qi::rule<Iterator, tuple3d_t(), sensordb_skipper> ureal_interval_p;
    qi::rule<Iterator, tuple8d_t(), sensordb_skipper> diodepar_p;
    qi::rule<Iterator, tuple5d_t(), sensordb_skipper> modelpar_p;
    qi::rule<Iterator, string_pair_t(), sensordb_skipper> property_p;
    qi::rule<Iterator, interval_t(), sensordb_skipper> linerrlimits_p;
    qi::rule<Iterator, interval_t(), sensordb_skipper> ureal2_p;
    qi::rule<Iterator, tuple3d_t(), sensordb_skipper> s21limits_p;
    // Has neither attribute nor skipper: the characters are dropped, and a comment mark within a
    // tag is ordinary text.
    qi::rule<Iterator> attr_p;
};

} // namespace

double rounder_impl::operator()(double x) const
{
    // Halves are rounded away from zero: with factor 10, 0.25 becomes 2.5, then 3, and 0.3 is
    // returned. factor must not be 0.
    return boost::math::round(x * factor) / factor;
}

bool runSensordbGrammar(const char* first, const char* last, sensordb_data_t& data,
                        const sensordb_filter& filter, const double& calfreqsFactor,
                        const double& linlevelsFactor, double& parseSeconds)
{
    // Starts afresh for each parse and is counted down by the interval expanders.
    std::size_t expansionBudget = kMaxExpandedValuesPerParse;
    // Built for each call, as the rules hold this call's filter and budget, and before the clock
    // starts, so that its construction is not part of the reported time.
    const sensordb_grammar grammar(filter, calfreqsFactor, linlevelsFactor, expansionBudget);
    const sensordb_skipper skipper;
    const auto started = std::chrono::steady_clock::now();
    // Needs no check that first has reached last, since the grammar itself demands the end of the
    // text.
    const bool matched = qi::phrase_parse(first, last, grammar, skipper, data);
    const auto ended = std::chrono::steady_clock::now();
    // Converts nanoseconds to seconds: 2500000 ns give 0.0025, which CSensorDB::Write prints as
    // 2.5 ms.
    parseSeconds =
        static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(ended - started).count())
        / 1e9;
    return matched;
}

} // namespace marlowan
